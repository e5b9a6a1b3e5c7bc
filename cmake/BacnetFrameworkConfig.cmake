# The libraries of one build of the framework, for a program of one's own:
#   find_package(BacnetFramework REQUIRED PATHS <framework>/build NO_DEFAULT_PATH)
#   target_link_libraries(myprogram PRIVATE bb::spreadsheet)
# The targets bb::platform ... bb::app are the build's own static libraries,
# with the framework's source folder as their include folder; the packages
# they link are found here as the framework's build found them.
include(CMakeFindDependencyMacro)
find_dependency(Qt6 COMPONENTS Core Gui Widgets PrintSupport)
find_dependency(Threads)
find_dependency(ZLIB)
find_dependency(JPEG)
find_dependency(PkgConfig)
if(NOT TARGET PkgConfig::UNICORN)
  pkg_check_modules(UNICORN REQUIRED IMPORTED_TARGET unicorn)
endif()
if(NOT TARGET PkgConfig::FFI)
  pkg_check_modules(FFI REQUIRED IMPORTED_TARGET libffi)
endif()
# The platform layer waits for its windows through XCB where the build found it.
if(NOT TARGET PkgConfig::XCB)
  pkg_check_modules(XCB QUIET IMPORTED_TARGET xcb)
endif()
include(${CMAKE_CURRENT_LIST_DIR}/BacnetFrameworkTargets.cmake)
