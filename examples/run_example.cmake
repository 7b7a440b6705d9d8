# cmake -P script behind the example_consumer test (see register_tests.cmake).
# Every path comes in as a -D variable; the script works in WORK_DIR only,
# which it empties first.

foreach(var DBMS_BUILD_DIR EXAMPLE_SOURCE_DIR WORK_DIR EXPECTED GENERATOR)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "run_example.cmake needs -D${var}=...")
  endif()
endforeach()

set(prefix "${WORK_DIR}/prefix")
set(build "${WORK_DIR}/build")
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")

# Runs one step and stops the test with the step's output when it fails.
function(run_step step)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${step} failed (${rc}):\n${output}")
  endif()
endfunction()

set(config_args "")
if(CONFIG)
  set(config_args --config "${CONFIG}")
endif()

run_step("installing the engine" "${CMAKE_COMMAND}" --install "${DBMS_BUILD_DIR}" --prefix "${prefix}" ${config_args})

set(configure_args
  -S "${EXAMPLE_SOURCE_DIR}" -B "${build}" -G "${GENERATOR}"
  "-DCMAKE_PREFIX_PATH=${prefix}"
  # Only the scratch prefix may satisfy find_package(dbms).
  -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
  -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF)
if(MAKE_PROGRAM)
  list(APPEND configure_args "-DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}")
endif()
if(CXX_COMPILER)
  list(APPEND configure_args "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}")
endif()
if(CONFIG)
  list(APPEND configure_args "-DCMAKE_BUILD_TYPE=${CONFIG}")
endif()
if(LINK_FLAGS)
  # The programs are compiled with the sanitizer too, so that it sees their
  # own accesses (a callback's appends on two threads, say).
  list(APPEND configure_args "-DCMAKE_EXE_LINKER_FLAGS=${LINK_FLAGS}" "-DCMAKE_CXX_FLAGS=${LINK_FLAGS}")
endif()
run_step("configuring the example" "${CMAKE_COMMAND}" ${configure_args})

# The package must have come from the scratch prefix, not from a build tree.
file(STRINGS "${build}/CMakeCache.txt" found REGEX "^dbms_DIR:")
string(REGEX REPLACE "^dbms_DIR:[A-Z]+=" "" found "${found}")
file(REAL_PATH "${prefix}" real_prefix)
if(EXISTS "${found}")
  file(REAL_PATH "${found}" found)
endif()
string(FIND "${found}" "${real_prefix}/" at)
if(NOT at EQUAL 0)
  message(FATAL_ERROR "find_package(dbms) used \"${found}\", not the installed copy in \"${prefix}\"")
endif()

run_step("building the example" "${CMAKE_COMMAND}" --build "${build}" ${config_args})

# Runs one program of the example; its standard output must equal the file
# `expected` byte for byte, with nothing on standard error and status 0.
function(check_program name expected)
  set(program "${build}/${name}")
  if(CONFIG AND EXISTS "${build}/${CONFIG}/${name}")
    set(program "${build}/${CONFIG}/${name}")
  endif()
  execute_process(COMMAND "${program}" WORKING_DIRECTORY "${WORK_DIR}"
    RESULT_VARIABLE rc OUTPUT_VARIABLE actual ERROR_VARIABLE errors)
  file(WRITE "${WORK_DIR}/${name}_output.txt" "${actual}")
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${name} exited with ${rc}:\n${actual}${errors}")
  endif()
  if(NOT errors STREQUAL "")
    message(FATAL_ERROR "${name} wrote to standard error:\n${errors}")
  endif()
  file(READ "${expected}" wanted)
  if(NOT actual STREQUAL wanted)
    message(FATAL_ERROR "the output of ${name} (${WORK_DIR}/${name}_output.txt) differs from ${expected}:\n${actual}")
  endif()
  message(STATUS "${name}, built against the installed engine, printed the expected output")
endfunction()

check_program(food_operators "${EXPECTED}")
check_program(million_rows "${EXAMPLE_SOURCE_DIR}/million_rows_output.txt")
check_program(two_engines "${EXAMPLE_SOURCE_DIR}/two_engines_output.txt")
