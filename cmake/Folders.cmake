# One library per subsystem folder, built from every .cpp directly in it.
# Sources are globbed so that adding a file needs no edit here.
#
# Build cost: the sources of a library or test program are compiled a few at
# a time as one translation unit (a unity build), so the Qt, GoogleTest and
# standard headers they share are parsed and instantiated once per batch
# rather than once per file. Batches stay small so that touching one file
# recompiles only a few. A file that cannot share a unit with its neighbours
# (a file-local name another file of its folder also defines) is listed in
# cmake/UnitySkip.cmake and compiled alone. -DBB_UNITY=OFF compiles every
# file alone.
option(BB_UNITY "Compile each folder's sources a few at a time as one unit" ON)
set(BB_UNITY_LIBRARY_BATCH 4)
set(BB_UNITY_TEST_BATCH 6)
include(${CMAKE_CURRENT_LIST_DIR}/UnitySkip.cmake)

# Marks the listed files of a folder (paths relative to the source root) to be
# compiled alone; called in the directory that adds the target.
function(bb_unity target batch)
  if(NOT BB_UNITY)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${batch})
  # A file's anonymous-namespace types used by its own classes are only
  # "included" into the unit, which GCC would otherwise warn about.
  target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  get_target_property(_src ${target} SOURCES)
  foreach(f ${_src})
    file(RELATIVE_PATH _rel ${PROJECT_SOURCE_DIR} ${f})
    if(_rel IN_LIST BB_UNITY_SKIP)
      set_source_files_properties(${f} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()

# The tests' environment in a sanitizer build: LeakSanitizer passes over
# leaks inside system libraries the project does not own (see the file).
set(BB_SANITIZER_TEST_ENV "")
if(BB_SANITIZE)
  set(BB_SANITIZER_TEST_ENV ";LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/support/lsan_suppressions.txt")
endif()

# Every folder library also answers to bb::<folder>, the name a program using
# the framework links (the same with add_subdirectory or an exported build).
#
# A folder split into rooms (BB_ROOMS_<folder>: the sub-folders, each of one
# concern) is still one library: its sources are those of every room.
function(bb_folder_library name)
  set(_src "")
  set(_moc "")
  foreach(_dir ${name} ${BB_ROOMS_${name}})
    if(NOT _dir STREQUAL name)
      set(_dir ${name}/${_dir})
    endif()
    file(GLOB _dir_src CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${_dir}/*.cpp)
    file(GLOB _dir_moc CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${_dir}/*.h)
    list(APPEND _src ${_dir_src})
    list(APPEND _moc ${_dir_moc})
  endforeach()
  if(_src)
    add_library(${name} STATIC ${_src} ${_moc})
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
    bb_unity(${name} ${BB_UNITY_LIBRARY_BATCH})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    if(ARGN)
      target_link_libraries(${name} PUBLIC ${ARGN})
    endif()
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    if(ARGN)
      target_link_libraries(${name} INTERFACE ${ARGN})
    endif()
  endif()
  add_library(bb::${name} ALIAS ${name})
endfunction()

# A test program's ctest entries. With `shards` above 1 the program's tests
# are dealt out among that many entries, `<name>_1` ... `<name>_<shards>`
# (GoogleTest's own sharding: GTEST_TOTAL_SHARDS and GTEST_SHARD_INDEX), so
# that no entry runs long. GoogleTest deals tests out by their count, not
# their cost: a test that takes many times its neighbours' time would make
# its entry the longest by far. `alone` lists such tests (GoogleTest filters,
# several tests of one entry joined by ":"), measured: each is an entry of its
# own after the dealt-out ones, `<name>_<shards + 1>` ..., and the dealt-out
# entries leave them out. The entries of one program take the resource
# `lock` in turn, since its tests share the program's folder and their own
# files in it. The time limit is a guard against a hang only
# (BB_TEST_HANG_GUARD seconds): on a busy machine an entry may take many times
# its usual time and still pass. The rest of the arguments are the command.
set(BB_TEST_HANG_GUARD 1800)
function(bb_gtest_entries name shards alone lock environment)
  list(LENGTH alone _alone_count)
  if(shards LESS_EQUAL 1 AND _alone_count EQUAL 0)
    add_test(NAME ${name} COMMAND ${ARGN} WORKING_DIRECTORY ${BB_TEST_DIR})
    set_tests_properties(${name} PROPERTIES
      ENVIRONMENT "${environment}" TIMEOUT ${BB_TEST_HANG_GUARD} RESOURCE_LOCK ${lock})
    return()
  endif()
  set(_rest "")
  if(_alone_count GREATER 0)
    list(JOIN alone ":" _joined)
    set(_rest "--gtest_filter=-${_joined}")
  endif()
  math(EXPR last "${shards} - 1")
  foreach(index RANGE 0 ${last})
    math(EXPR number "${index} + 1")
    add_test(NAME ${name}_${number} COMMAND ${ARGN} ${_rest} WORKING_DIRECTORY ${BB_TEST_DIR})
    set(_env "${environment}")
    if(shards GREATER 1)
      set(_env "${environment};GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${index}")
    endif()
    set_tests_properties(${name}_${number} PROPERTIES
      ENVIRONMENT "${_env}" TIMEOUT ${BB_TEST_HANG_GUARD} RESOURCE_LOCK ${lock})
  endforeach()
  set(number ${shards})
  foreach(tests ${alone})
    math(EXPR number "${number} + 1")
    add_test(NAME ${name}_${number} COMMAND ${ARGN} --gtest_filter=${tests} WORKING_DIRECTORY ${BB_TEST_DIR})
    set_tests_properties(${name}_${number} PROPERTIES
      ENVIRONMENT "${environment}" TIMEOUT ${BB_TEST_HANG_GUARD} RESOURCE_LOCK ${lock})
  endforeach()
endfunction()

# One GoogleTest executable per folder of tests/, registered with ctest as
# BB_TEST_SHARDS_<folder> entries (one when unset) and one more for each of
# the long tests BB_TEST_ALONE_<folder> lists (see bb_gtest_entries).
# In the default build (RelWithDebInfo) the tests are compiled with light
# optimisation and line tables only: they mostly call into the libraries,
# which keep -O2, and a failing test still shows file and line in a debugger.
# The tests of a folder split into rooms lie in the same rooms below tests/<folder>.
function(bb_folder_tests name)
  set(_src "")
  foreach(_dir ${name} ${BB_ROOMS_${name}})
    if(NOT _dir STREQUAL name)
      set(_dir ${name}/${_dir})
    endif()
    file(GLOB _dir_src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${_dir}/*.cpp)
    list(APPEND _src ${_dir_src})
  endforeach()
  if(NOT _src)
    return()
  endif()
  add_executable(test_${name} ${_src})
  set_target_properties(test_${name} PROPERTIES AUTOMOC ON RUNTIME_OUTPUT_DIRECTORY ${BB_TEST_DIR})
  bb_unity(test_${name} ${BB_UNITY_TEST_BATCH})
  target_compile_options(test_${name} PRIVATE $<$<CONFIG:RelWithDebInfo>:-O1>)
  target_link_libraries(test_${name} PRIVATE test_support ${ARGN})
  set(_shards 1)
  if(DEFINED BB_TEST_SHARDS_${name})
    set(_shards ${BB_TEST_SHARDS_${name}})
  endif()
  bb_gtest_entries(${name} ${_shards} "${BB_TEST_ALONE_${name}}" test_folder_${name}
    "QT_QPA_PLATFORM=offscreen;BB_SOURCE_DIR=${PROJECT_SOURCE_DIR};BB_TEST_DIR=${BB_TEST_DIR}${BB_SANITIZER_TEST_ENV}"
    test_${name})
endfunction()

# Links further libraries to a folder library, whether it has sources yet or not.
function(bb_link name)
  get_target_property(_type ${name} TYPE)
  if(_type STREQUAL "INTERFACE_LIBRARY")
    target_link_libraries(${name} INTERFACE ${ARGN})
  else()
    target_link_libraries(${name} PUBLIC ${ARGN})
  endif()
endfunction()
