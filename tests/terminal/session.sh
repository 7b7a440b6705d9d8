#!/usr/bin/env bash
# Drives the program in a real terminal: tmux gives it a pseudo-terminal of a
# fixed size, send-keys types as a person would, and capture-pane reads back
# what the screen shows. Every wait polls the screen a bounded number of times.
#
#   session.sh MODE PATH-TO-DBMS
#
# MODE says how the program was built: "editline" (line editing, history,
# completion) or "plain" (the plain reader serves the terminal). Both modes
# check what every build gives a person at a terminal (fatal INSERT errors
# keep the session) and that input or output that is no terminal keeps the
# default signals and exit statuses.
#
# Exit status: 0 when every check passes, 1 at the first failed check, 77
# (the skip code of the test) when tmux is not installed. With KEEP=1 in the
# environment the work folder and its tmux server are left for inspection.
set -uo pipefail

mode=${1:-}
prog=${2:-}
if [[ $mode != editline && $mode != plain ]] || [ -z "$prog" ]; then
  echo "usage: session.sh editline|plain PATH-TO-DBMS"
  exit 2
fi
if ! command -v tmux >/dev/null 2>&1; then
  echo "SKIP: tmux is not installed, so the program cannot be driven in a terminal." \
       "Install the Debian package tmux (.ci/run does) to run this test."
  exit 77
fi
prog=$(cd "$(dirname "$prog")" && pwd)/$(basename "$prog")

work=$(mktemp -d "${TMPDIR:-/tmp}/dbms-terminal.XXXXXX")
sock=$work/tmux.sock
unset TMUX
export TERM=xterm

cleanup() {
  [ -n "${KEEP:-}" ] && return
  tmux -S "$sock" kill-server >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT

cat >"$work/tmux.conf" <<'CONF'
set -g default-shell /bin/sh
set -g default-terminal xterm
set -g remain-on-exit on
set -g history-limit 20000
set -g status off
CONF

# A start-up file that would break the statements below if editline read it
# (F would type Q, so FROM would become QROM): the program must not read it.
mkdir -p "$work/home"
printf 'bind -s F Q\n' >"$work/home/.editrc"

prompt='Enter DBMS Commands:'
session=

# No tmux command may hang the test: each gets 20 seconds.
t() { timeout 20 tmux -S "$sock" "$@"; }
# The whole pane, history included, wrapped lines joined, trailing blanks cut.
screen() { t capture-pane -p -J -S - -E - -t "$session" | sed 's/ *$//'; }
prompts() { screen | grep -c "^$prompt"; }
last_line() { screen | grep -v '^$' | tail -n 1; }

fail() {
  echo "FAIL ($session): $*"
  echo "----- screen -----"
  screen
  echo "------------------"
  exit 1
}

# Polls `cond` (a command) up to 400 times, 50 ms apart.
wait_for() {
  local what=$1
  shift
  local i
  for ((i = 0; i < 400; i++)); do
    if "$@"; then return 0; fi
    sleep 0.05
  done
  fail "timed out waiting for $what"
}

prompt_count_is() { [ "$(prompts)" -eq "$1" ]; }
last_line_is() { [ "$(last_line)" = "$1" ]; }
# The line being edited: the last prompt line on screen (during a Ctrl-R
# search the search text stands on a line below it).
edit_line() { screen | grep "^$prompt" | tail -n 1; }
edit_line_is() { [ "$(edit_line)" = "$1" ]; }
# How the program of this session ended, as its pane's shell noted it (see
# start_pane): "status N" or "signal N"; nothing while it runs.
ended() { [ -s "$work/end.$session" ]; }
pane_end() {
  local s
  s=$(cat "$work/end.$session")
  if [ "$s" -gt 128 ]; then echo "signal $((s - 128))"; else echo "status $s"; fi
}
expect_end() {
  wait_for "the program to end ($2)" ended
  local got
  got=$(pane_end)
  [ "$got" = "$1" ] || fail "$2: the program ended with $got, not $1"
}

# Types text literally. tmux reads an argument that ends in ";" as the end of
# its command, so that semicolon is escaped.
type_text() {
  local text=$1
  if [[ $text == *';' ]]; then text="${text%;}\\;"; fi
  t send-keys -t "$session" -l -- "$text"
}
keys() { t send-keys -t "$session" "$@"; }

# Starts a new session whose pane runs the shell commands $2 in the work
# folder, then writes their exit status to end.NAME. The status is not taken
# from tmux: it learns of a child's end through SIGCHLD, which it now and
# then misses under load, and then never marks the pane dead. The pane's
# shell survives Ctrl-C to write the status: it traps SIGINT with a handler,
# which a program it starts does not inherit (an ignored signal would be).
start_pane() {
  session=$1
  if ! t -f "$work/tmux.conf" new-session -d -s "$session" -x 120 -y 40 -c "$work" \
      "trap : INT; $2; echo \$? >end.$session"; then
    echo "FAIL: tmux could not start a session"
    exit 1
  fi
}
program_cmd() {
  printf 'env HOME=%q EDITRC=%q TERM=xterm %q' "$work/home" "$work/home/.editrc" "$prog"
}

# Starts the program in a new session, at the terminal. $1: session name; $2:
# shell commands to run before the program (for example stty settings), or
# nothing.
start() {
  local cmd
  cmd=$(program_cmd)
  [ -n "${2:-}" ] && cmd="$2 && $cmd"
  start_pane "$1" "$cmd"
  wait_for "the first prompt" prompt_count_is 1
}

# Types a statement and Enter, then waits for the prompt after its output.
run_line() {
  local before
  before=$(prompts)
  type_text "$1"
  keys Enter
  wait_for "the prompt after: $1" prompt_count_is $((before + 1))
}

# Types a half line ($1), presses Ctrl-C, and checks that it was abandoned:
# a fresh, empty prompt and nothing run.
abandon_with_ctrl_c() {
  local before
  before=$(prompts)
  type_text "$1"
  wait_for "the half-typed line" last_line_is "$prompt $1"
  keys C-c
  wait_for "a fresh prompt after Ctrl-C" prompt_count_is $((before + 1))
  last_line_is "$prompt" || fail "the prompt after Ctrl-C is not empty"
}

# Ends the session with Ctrl-D on an empty line and checks the exit status.
end_with_ctrl_d() {
  keys C-d
  expect_end "status 0" "Ctrl-D on an empty line"
}

# What the last statement with the keyword $1 printed after its echo, up to
# the next prompt.
output_of() {
  screen | awk -v k="^Command: $1\$" -v p="^$prompt" '
    $0 ~ k { buf = ""; on = 1; next }
    on && $0 ~ p { on = 0 }
    on { buf = buf $0 "\n" }
    END { printf "%s", buf }'
}
last_show() { output_of SHOW; }
last_insert() { output_of INSERT; }

# Saves the command log as NAME.txt and compares it with the expected lines.
expect_log() {
  run_line "SAVE $1 ;"
  [ -f "$work/$1.txt" ] || fail "SAVE wrote no file $1.txt"
  [ "$(cat "$work/$1.txt")" = "$2" ] || fail "the command log is not the lines entered: $(cat "$work/$1.txt")"
}

# ---------------------------------------------------------------------------
# Every build: a fatal INSERT INTO error at a terminal prints its messages,
# stores nothing, says so, and the session goes on with its tables.
not_stored='The row was not stored; the session goes on.'
start fatal

run_line 'CREATE TABLE X ( a INTEGER ) ;'
run_line 'INSERT INTO X VALUES FROM ( "oops" ) ;'
[ "$(last_insert)" = "Incorrect type matching. Tried to insert string.
The values should be: INTEGER
$not_stored" ] || fail "the quoted value for an INTEGER column printed: $(last_insert)"

run_line 'INSERT INTO Food VALUES FROM ( "Turkey Sandwich" , "Pizza" , "Steak" ) ;'
[ "$(last_insert)" = "Incorrect type matching. Tried to insert integer.
The values should be: VARCHAR(20)
VARCHAR(20)
VARCHAR(20)
$not_stored" ] || fail "the quoted value with a blank printed: $(last_insert)"

run_line 'INSERT INTO X VALUES FROM ( 1 , 2 ) ;'
[ "$(last_insert)" = "Too many values trying to be inserted. Only insert 1 values.The values should be: INTEGER
$not_stored" ] || fail "too many values printed: $(last_insert)"

run_line 'INSERT INTO X VALUES FROM ( 7 ) ;'
[ "$(last_insert)" = $'arguments:\nTokenList:\n;' ] || fail "the good INSERT printed: $(last_insert)"

run_line 'SHOW X ;'
[ "$(last_show | grep -v '^$' | grep -v '^---')" = $'X\na\nINTEGER\n7' ] ||
  fail "X should hold the one good row: $(last_show)"
run_line 'SHOW Food ;'
[ "$(last_show | grep -c 'Turkey Sandwich')" = 1 ] || fail "Food changed: $(last_show)"

expect_log fatal 'CREATE TABLE X ( a INTEGER ) ;
INSERT INTO X VALUES FROM ( "oops" ) ;
INSERT INTO Food VALUES FROM ( "Turkey Sandwich" , "Pizza" , "Steak" ) ;
INSERT INTO X VALUES FROM ( 1 , 2 ) ;
INSERT INTO X VALUES FROM ( 7 ) ;
SHOW X ;
SHOW Food ;
SAVE fatal ;'

# EXIT still ends the session, with status 0.
type_text 'EXIT ;'
keys Enter
expect_end "status 0" "EXIT after the fatal errors"
echo "ok: fatal INSERT errors at a terminal keep the session; EXIT"

# ---------------------------------------------------------------------------
# Every build: when standard input or standard output is no terminal, the
# program is the script's program: SIGINT ends it, a fatal error ends it with
# status 1 and nothing more is read.
printf '%s\n' 'INSERT INTO Food VALUES FROM ( 1 ) ;' 'SHOW MoarFood ;' >"$work/fatal.txt"

start_pane piped_fatal "$(program_cmd) <fatal.txt"
expect_end "status 1" "a fatal error with input from a file"
screen | grep -q '^Command: SHOW$' && fail "a line after the fatal error was run"
screen | grep -qF "$not_stored" && fail "input from a file was treated as a person at a terminal"

mkfifo "$work/never"
start_pane piped_sigint "$(program_cmd) 0<>never"
wait_for "the first prompt" prompt_count_is 1
keys C-c
expect_end "signal 2" "Ctrl-C with input from a pipe"

start_pane redirected "$(program_cmd) >out.txt"
type_text 'INSERT INTO Food VALUES FROM ( 1 ) ;'
keys Enter
expect_end "status 1" "a fatal error with output to a file"
grep -qF "$not_stored" "$work/out.txt" && fail "output to a file was treated as a person at a terminal"
grep -q "^$prompt TokenList: INSERT" "$work/out.txt" || fail "the output file lacks the INSERT: $(cat "$work/out.txt")"
echo "ok: input or output that is no terminal: default SIGINT, fatal errors end with status 1"

if [ "$mode" = plain ]; then
  # -------------------------------------------------------------------------
  # The plain reader: the terminal's line discipline edits; Ctrl-C abandons
  # the line, Ctrl-D on an empty line ends the input.
  start plain

  run_line 'CREATE TABLE Pets ( name VARCHAR(20) , legs INTEGER ) ;'
  run_line 'INSERT INTO Pets VALUES FROM ( "Rex" , 4 ) ;'

  # Backspace is the terminal's erase key: the program gets the line as fixed.
  before=$(prompts)
  type_text 'INSERT INTO Pets VALUES FROM ( "Tweety" , 9'
  keys BSpace
  type_text '2 ) ;'
  keys Enter
  wait_for "the prompt after the corrected INSERT" prompt_count_is $((before + 1))

  # Ctrl-C abandons a half-typed line: nothing runs, a fresh prompt appears.
  abandon_with_ctrl_c 'INSERT INTO Pets VALUES FROM ( "Ghost'

  # Ctrl-D in the middle of a line hands the program what was typed so far;
  # Ctrl-C then abandons that part too.
  before=$(prompts)
  type_text 'SHOW Fo'
  keys C-d
  sleep 0.2
  ended && fail "Ctrl-D on a line with text ended the program"
  keys C-c
  wait_for "a fresh prompt after Ctrl-D and Ctrl-C" prompt_count_is $((before + 1))

  run_line 'SHOW Pets ;'
  shown=$(last_show | grep -v '^$')
  [[ $shown == *$'name\nVARCHAR(20)\nRex\nTweety\n'* ]] || fail "the column name does not hold Rex, Tweety"
  [[ $shown == *$'legs\nINTEGER\n4\n2\n'* ]] || fail "the column legs does not hold 4, 2"
  [ "$(screen | grep -c '^Command: ')" = 4 ] || fail "an abandoned line ran"

  expect_log typed 'CREATE TABLE Pets ( name VARCHAR(20) , legs INTEGER ) ;
INSERT INTO Pets VALUES FROM ( "Rex" , 4 ) ;
INSERT INTO Pets VALUES FROM ( "Tweety" , 2 ) ;
SHOW Pets ;
SAVE typed ;'

  end_with_ctrl_d
  echo "ok: plain reader: erase key, Ctrl-C, Ctrl-D within a line, command log, Ctrl-D"
  exit 0
fi

# ---------------------------------------------------------------------------
# Line editing, session 1: Ctrl-C reaches the program as SIGINT (the
# terminal's default).
start editing

run_line 'CREATE TABLE Pets ( name VARCHAR(20) , legs INTEGER ) ;'
run_line 'INSERT INTO Pets VALUES FROM ( "Rex" , 4 ) ;'

# Up recalls the INSERT; its values are replaced before it is sent again.
keys Up
wait_for "Up to recall the INSERT" last_line_is "$prompt"' INSERT INTO Pets VALUES FROM ( "Rex" , 4 ) ;'
before=$(prompts)
for _ in $(seq 13); do keys BSpace; done  # removes: "Rex" , 4 ) ;
type_text '"Tweety" , 2 ) ;'
wait_for "the edited INSERT" last_line_is "$prompt"' INSERT INTO Pets VALUES FROM ( "Tweety" , 2 ) ;'
keys Enter
wait_for "the prompt after the edited INSERT" prompt_count_is $((before + 1))

# Ctrl-C abandons a half-typed line: nothing runs, a fresh prompt appears.
abandon_with_ctrl_c 'INSERT INTO Pets VALUES FROM ( "Ghost'

# Ctrl-R finds the first INSERT again by a word of it; Enter runs it.
before=$(prompts)
keys C-r
type_text 'Rex'
wait_for "Ctrl-R to find the INSERT of Rex" edit_line_is "$prompt"' INSERT INTO Pets VALUES FROM ( "Rex" , 4 ) ;'
keys Enter
wait_for "the prompt after the INSERT found by Ctrl-R" prompt_count_is $((before + 1))

# SHOW, typed with Home and End: "OW Pets", Home, "SH", End, " ;".
before=$(prompts)
type_text 'OW Pets'
keys Home
type_text 'SH'
keys End
type_text ' ;'
wait_for "the SHOW line" last_line_is "$prompt SHOW Pets ;"
keys Enter
wait_for "the prompt after SHOW" prompt_count_is $((before + 1))

shown=$(last_show | grep -v '^$')
expected_cells=$'name\nVARCHAR(20)\nRex\nTweety\nRex\n'
expected_legs=$'legs\nINTEGER\n4\n2\n4\n'
grep -qx 'Pets' <<<"$shown" || fail "SHOW did not print the table Pets"
[[ $shown == *"$expected_cells"* ]] || fail "the column name does not hold Rex, Tweety, Rex"
[[ $shown == *"$expected_legs"* ]] || fail "the column legs does not hold 4, 2, 4"
grep -q 'Ghost' <<<"$shown" && fail "the line abandoned with Ctrl-C was run"
screen | grep -q 'QROM' && fail "editline read the start-up file in HOME"
screen | grep -q 'ERROR\|Syntax error\|FAILURE' && fail "a statement failed"

# Every line that was entered is in the command log, the abandoned one not.
expect_log typed 'CREATE TABLE Pets ( name VARCHAR(20) , legs INTEGER ) ;
INSERT INTO Pets VALUES FROM ( "Rex" , 4 ) ;
INSERT INTO Pets VALUES FROM ( "Tweety" , 2 ) ;
INSERT INTO Pets VALUES FROM ( "Rex" , 4 ) ;
SHOW Pets ;
SAVE typed ;'

# Ctrl-D on a line with text deletes a character; on an empty line it ends
# the program with status 0.
type_text 'x'
keys C-a C-d
wait_for "Ctrl-D to delete the character" last_line_is "$prompt"
ended && fail "Ctrl-D on a line with text ended the program"
end_with_ctrl_d
echo "ok: editing, history, Ctrl-R, Home/End, Ctrl-C (SIGINT), command log, Ctrl-D"

# ---------------------------------------------------------------------------
# Line editing, session 2: the terminal's interrupt key is moved elsewhere,
# so Ctrl-C reaches the editor as a plain character; it must abandon the
# line too.
start raw_interrupt 'stty intr ^]'
abandon_with_ctrl_c 'SHOW Fo'
run_line 'SHOW MoarFood ;'
shown=$(last_show)
grep -qx 'MoarFood' <<<"$shown" || fail "SHOW MoarFood did not print the table"
grep -qx 'Potato Chips' <<<"$shown" || fail "the table MoarFood lacks its cells"
[ "$(screen | grep -c '^Command: SHOW$')" = 1 ] || fail "the abandoned SHOW ran"
end_with_ctrl_d
echo "ok: Ctrl-C as a character, Ctrl-D"

# ---------------------------------------------------------------------------
# Line editing, session 3: Tab completes what the grammar allows at the
# cursor, from the catalogue; a second Tab lists several choices.
start completion

has_line() { screen | grep -qxF -- "$1"; }
# Types text, presses Tab, and waits for the edit line to read `want`.
tab_to() {
  type_text "$1"
  keys Tab
  wait_for "Tab after '$1' to give '$2'" edit_line_is "$prompt $2"
}

tab_to 'SH' 'SHOW'  # a trailing blank is cut from the screen
tab_to 'Mo' 'SHOW MoarFood'
before=$(prompts)
type_text ';'
keys Enter
wait_for "the prompt after SHOW MoarFood" prompt_count_is $((before + 1))
grep -qx 'Potato Chips' <<<"$(last_show)" || fail "the completed SHOW did not show MoarFood"

# Two tables named Moose and MoarFood: "Mo" is ambiguous; the second Tab
# lists each spelling once and draws the line again below the list.
run_line 'CREATE TABLE Moose ( Antlers INTEGER , Lunch VARCHAR(9) ) ;'
run_line 'CREATE TABLE Moose ( Other INTEGER ) ;'
tab_to 'SHOW Mo' 'SHOW Mo'
keys Tab
wait_for "the second Tab to list the tables" has_line 'MoarFood  Moose'
wait_for "the line drawn again after the list" edit_line_is "$prompt SHOW Mo"
tab_to 'o' 'SHOW Moose'
keys C-u
wait_for "Ctrl-U to empty the line" edit_line_is "$prompt"
tab_to 'C' 'C'
keys Tab
wait_for "the second Tab to list the keywords" has_line 'CLOSE   CREATE'
keys C-u

# Column names of the table inside UPDATE ... SET ( ... ); the types, the
# key words and the columns of the line in CREATE TABLE.
tab_to 'UPDATE Food SET ( Lu' 'UPDATE Food SET ( Lunch'
run_line '= "Soup" ) ;'
tab_to 'CREATE TABLE Pets ( name V' 'CREATE TABLE Pets ( name VARCHAR('
tab_to '20) , legs I' 'CREATE TABLE Pets ( name VARCHAR(20) , legs INTEGER'
tab_to ') P' 'CREATE TABLE Pets ( name VARCHAR(20) , legs INTEGER ) PRIMARY'
tab_to 'K' 'CREATE TABLE Pets ( name VARCHAR(20) , legs INTEGER ) PRIMARY KEY'
tab_to '( n' 'CREATE TABLE Pets ( name VARCHAR(20) , legs INTEGER ) PRIMARY KEY ( name'
run_line ') ;'
tab_to 'INSERT I' 'INSERT INTO'
tab_to 'P' 'INSERT INTO Pets'
tab_to 'V' 'INSERT INTO Pets VALUES'
tab_to 'F' 'INSERT INTO Pets VALUES FROM'

# A window resize redraws the line being edited at the new width: the keys
# typed after it land where the screen shows them. tmux may hand keys sent
# right after a resize to the program before it resizes the terminal, so
# the keys wait until the terminal has the new width.
pane_width_is() { [ "$(stty -F "$(t display-message -p -t "$session" '#{pane_tty}')" size | cut -d' ' -f2)" = "$1" ]; }
resize_to() {
  t resize-window -t "$session" -x "$1"
  wait_for "the terminal to be $1 columns wide" pane_width_is "$1"
}
long='( "Rexxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx" , 4 ) ;'
type_text "$long"
wait_for "the long line" edit_line_is "$prompt INSERT INTO Pets VALUES FROM $long"
resize_to 60
keys Home Delete
wait_for "the line edited after the resize" edit_line_is "$prompt NSERT INTO Pets VALUES FROM $long"
type_text 'I'
wait_for "the line after the resize" edit_line_is "$prompt INSERT INTO Pets VALUES FROM $long"
before=$(prompts)
keys Enter
wait_for "the prompt after the INSERT" prompt_count_is $((before + 1))
screen | grep -q 'ERROR\|Syntax error\|FAILURE\|Incorrect' && fail "a completed statement failed"
# A line that fits one row is redrawn where it stands, not on a new row.
type_text 'SHOW Mo'
wait_for "the short line" edit_line_is "$prompt SHOW Mo"
before=$(prompts)
resize_to 120
type_text 'arFood ;'
wait_for "the short line after the resize" edit_line_is "$prompt SHOW MoarFood ;"
[ "$(prompts)" = "$before" ] || fail "a line of one row was drawn again on a new row"
keys Enter
wait_for "the prompt after SHOW" prompt_count_is $((before + 1))

expect_log completed 'SHOW MoarFood ;
CREATE TABLE Moose ( Antlers INTEGER , Lunch VARCHAR(9) ) ;
CREATE TABLE Moose ( Other INTEGER ) ;
UPDATE Food SET ( Lunch = "Soup" ) ;
CREATE TABLE Pets ( name VARCHAR(20) , legs INTEGER ) PRIMARY KEY ( name ) ;
INSERT INTO Pets VALUES FROM '"$long"'
SHOW MoarFood ;
SAVE completed ;'
end_with_ctrl_d
echo "ok: Tab completion (keywords, tables, columns, types, a list on the second Tab), resize redraw"
