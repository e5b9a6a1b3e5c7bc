# Sources compiled alone rather than in a unity batch (see cmake/Folders.cmake):
# each defines a file-local name that another file of its folder defines too.
set(BB_UNITY_SKIP
)
