# Registers the test that uses the engine the way another program would:
# install this build into a scratch prefix, build the example program in this
# folder against that prefix with find_package(dbms), run it and compare its
# output with expected_output.txt. Included from the top-level CMakeLists.txt.

set(_dbms_example_link_flags "")
if(DBMS_SANITIZE)
  # The installed library was compiled with the sanitizers; the program that
  # links it needs their run-time libraries.
  set(_dbms_example_link_flags "-fsanitize=address,undefined")
endif()

add_test(NAME example_consumer
  COMMAND ${CMAKE_COMMAND}
    -DDBMS_BUILD_DIR=${CMAKE_BINARY_DIR}
    -DCONFIG=$<CONFIG>
    -DEXAMPLE_SOURCE_DIR=${CMAKE_CURRENT_LIST_DIR}
    -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/example-consumer
    -DEXPECTED=${CMAKE_CURRENT_LIST_DIR}/expected_output.txt
    -DGENERATOR=${CMAKE_GENERATOR}
    -DMAKE_PROGRAM=${CMAKE_MAKE_PROGRAM}
    -DCXX_COMPILER=${CMAKE_CXX_COMPILER}
    -DLINK_FLAGS=${_dbms_example_link_flags}
    -P ${CMAKE_CURRENT_LIST_DIR}/run_example.cmake)
set_tests_properties(example_consumer PROPERTIES LABELS example TIMEOUT 600)
unset(_dbms_example_link_flags)
