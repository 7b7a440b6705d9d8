# Registers the test that uses the engine the way another program would:
# install this build into a scratch prefix, build the example programs in this
# folder against that prefix with find_package(dbms), run each and compare its
# output with its expected output; and the test that the README's programs
# are these files, with the output the README shows. Included from the
# top-level CMakeLists.txt.

set(_dbms_example_link_flags "")
if(DBMS_SANITIZE)
  # The installed library was compiled with the sanitizers; the program that
  # links it needs their run-time libraries.
  set(_dbms_example_link_flags "-fsanitize=address,undefined")
elseif(DBMS_TSAN)
  set(_dbms_example_link_flags "-fsanitize=thread")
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

add_test(NAME readme_examples
  COMMAND ${CMAKE_COMMAND} -DREADME=${CMAKE_CURRENT_LIST_DIR}/../README.md -DEXAMPLE_SOURCE_DIR=${CMAKE_CURRENT_LIST_DIR}
    -P ${CMAKE_CURRENT_LIST_DIR}/check_readme.cmake)
set_tests_properties(readme_examples PROPERTIES LABELS example)
