# The terminal test: drives the built program through a real pseudo-terminal
# inside tmux. Included from tests/CMakeLists.txt.
if(TARGET dbms AND DBMS_HAVE_EDITLINE)
  add_test(NAME terminal.line_editing
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/line_editing.sh $<TARGET_FILE:dbms>)
  # The script returns 77 when tmux cannot be found.
  set_tests_properties(terminal.line_editing PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
else()
  message(STATUS "terminal test not registered: the program is built without editline")
endif()
