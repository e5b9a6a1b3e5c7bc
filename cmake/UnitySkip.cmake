# Sources compiled alone rather than in a unity batch (see cmake/Folders.cmake):
# each defines a file-local name that another file of its folder defines too.
set(BB_UNITY_SKIP
  platform/files/side_file_trust.cpp
  tests/platform/files/user_rights_test.cpp
)
