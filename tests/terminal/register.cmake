# The terminal test: drives the built program through a real pseudo-terminal
# inside tmux. Included from tests/CMakeLists.txt. It runs in both builds:
# with line editing it checks the editor (keys, history, completion), without
# it the plain reader at a terminal; both check what a person at a terminal
# gets in every build (Ctrl-C, Ctrl-D, fatal INSERT errors) and that piped
# input keeps the default signals.
if(TARGET dbms)
  if(DBMS_HAVE_EDITLINE)
    set(_dbms_terminal_test terminal.line_editing)
    set(_dbms_terminal_mode editline)
  else()
    set(_dbms_terminal_test terminal.plain_reader)
    set(_dbms_terminal_mode plain)
  endif()
  add_test(NAME ${_dbms_terminal_test}
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/session.sh ${_dbms_terminal_mode} $<TARGET_FILE:dbms>)
  # The script prints the reason and returns 77 when tmux cannot be found;
  # configure says so too, where a person running the tests reads it.
  set_tests_properties(${_dbms_terminal_test} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
  find_program(DBMS_TMUX tmux)
  if(NOT DBMS_TMUX)
    message(STATUS "${_dbms_terminal_test} will be skipped: tmux was not found. Install the Debian "
      "package tmux to drive the program in a terminal.")
  endif()
  unset(_dbms_terminal_test)
  unset(_dbms_terminal_mode)
endif()
