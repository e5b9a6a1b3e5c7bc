# Run by ctest (cmake -P): configures the outside program in BINARY and
#  - MODE "exported": builds it against the framework build FRAMEWORK_DIR and
#    runs it without a display, expecting the script's INI setting, the
#    script error handed to the program and the recalculated sheet on its
#    output;
#  - MODE "add_subdirectory": configures it with the framework's sources
#    FRAMEWORK_SOURCE and checks that the libraries it links are built from
#    those sources (the build itself would compile the framework again).
foreach(v MODE SOURCE BINARY CXX CC)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "build_and_run.cmake needs -D${v}=...")
  endif()
endforeach()
set(args -S ${SOURCE} -B ${BINARY} -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
  -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_C_COMPILER=${CC})
if(LAUNCHER)
  list(APPEND args -DCMAKE_CXX_COMPILER_LAUNCHER=${LAUNCHER} -DCMAKE_C_COMPILER_LAUNCHER=${LAUNCHER})
endif()
if(SANITIZE)
  # The libraries were compiled with the sanitizers: the program links their runtime.
  list(APPEND args "-DCMAKE_CXX_FLAGS=-fsanitize=address,undefined" "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address,undefined")
endif()
if(MODE STREQUAL "exported")
  list(APPEND args -DBB_FRAMEWORK_BUILD=${FRAMEWORK_DIR})
else()
  list(APPEND args -DBB_FRAMEWORK_SOURCE=${FRAMEWORK_SOURCE})
endif()
file(REMOVE_RECURSE ${BINARY})
execute_process(COMMAND ${CMAKE_COMMAND} ${args} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "configuring the outside program failed")
endif()

if(MODE STREQUAL "add_subdirectory")
  file(READ ${BINARY}/build.ninja ninja)
  foreach(lib platform foundation script database controls drawing reports spreadsheet)
    if(NOT ninja MATCHES "bacnet-framework/lib${lib}\\.a"
       OR NOT ninja MATCHES "build bacnet-framework/CMakeFiles/${lib}\\.dir/")
      message(FATAL_ERROR "the library ${lib} is not built from the framework's sources")
    endif()
  endforeach()
  return()
endif()

execute_process(COMMAND ${CMAKE_COMMAND} --build ${BINARY} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "building the outside program failed")
endif()
file(MAKE_DIRECTORY ${BINARY}/run)
# Without a display, as the page suggests: a script's error that became a
# modal box would wait for ever; the time-out ends such a run as a failure.
execute_process(COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen EXAMPLES_FOLDER=${BINARY}/run/
  ${BINARY}/outside_program RESULT_VARIABLE rc OUTPUT_VARIABLE out TIMEOUT 300)
message(STATUS "outside_program printed:\n${out}")
if(NOT rc EQUAL 0 OR NOT out MATCHES "^43 0\nSCRIPT: FOR sem NEXT[^\n]*\n4;40\n3;7\n$")
  message(FATAL_ERROR "outside_program answered ${rc}")
endif()
