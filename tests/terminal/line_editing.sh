#!/usr/bin/env bash
# Drives the program in a real terminal: tmux gives it a pseudo-terminal of a
# fixed size, send-keys types as a person would, and capture-pane reads back
# what the screen shows. Every wait polls the screen a bounded number of times.
#
#   line_editing.sh PATH-TO-DBMS
#
# Exit status: 0 when every check passes, 1 at the first failed check, 77
# (the skip code of the test) when tmux is not installed. With KEEP=1 in the
# environment the work folder and its tmux server are left for inspection.
set -uo pipefail

prog=${1:?usage: line_editing.sh PATH-TO-DBMS}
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

t() { tmux -S "$sock" "$@"; }
# The whole pane, history included, wrapped lines joined, trailing blanks cut.
screen() { t capture-pane -p -J -S - -E - -t "$session" | sed 's/ *$//'; }
prompts() { screen | grep -c "^$prompt"; }
last_line() { screen | grep -v '^$' | tail -n 1; }

fail() {
  echo "FAIL: $*"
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
edit_line_is() { [ "$(screen | grep "^$prompt" | tail -n 1)" = "$1" ]; }
# The program has ended and tmux has its exit status or signal. tmux marks a
# pane dead when its terminal closes, and learns the status only when it
# reaps the process; it now and then misses that child's SIGCHLD and leaves
# it a zombie until another child of the server ends, so each poll runs a
# trivial child to make it reap.
pane_dead() {
  t run-shell true
  [ -n "$(t display-message -p -t "$session" '#{pane_dead_status}#{pane_dead_signal}')" ]
}

# Types text literally. tmux reads an argument that ends in ";" as the end of
# its command, so that semicolon is escaped.
type_text() {
  local text=$1
  if [[ $text == *';' ]]; then text="${text%;}\\;"; fi
  t send-keys -t "$session" -l -- "$text"
}
keys() { t send-keys -t "$session" "$@"; }

# Starts the program in a new session. $1: session name; $2: shell commands
# to run before the program (for example stty settings), or nothing.
start() {
  session=$1
  local before=${2:-}
  local cmd
  cmd="exec env HOME=$(printf %q "$work/home") EDITRC=$(printf %q "$work/home/.editrc") TERM=xterm $(printf %q "$prog")"
  [ -n "$before" ] && cmd="$before && $cmd"
  if ! t -f "$work/tmux.conf" new-session -d -s "$session" -x 120 -y 40 -c "$work" "$cmd"; then
    echo "FAIL: tmux could not start a session"
    exit 1
  fi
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

# Ends the session with Ctrl-D on an empty line and checks the exit status.
end_with_ctrl_d() {
  keys C-d
  wait_for "the program to end after Ctrl-D" pane_dead
  local status
  status=$(t display-message -p -t "$session" 'status #{pane_dead_status}#{?pane_dead_signal, signal #{pane_dead_signal},}')
  [ "$status" = "status 0" ] || fail "Ctrl-D ended the program with $status, not status 0"
}

# What the last SHOW printed: everything after its echo.
last_show() { screen | awk '/^Command: SHOW$/ { buf = ""; on = 1; next } on { buf = buf $0 "\n" } END { printf "%s", buf }'; }

# ---------------------------------------------------------------------------
# Session 1: Ctrl-C reaches the program as SIGINT (the terminal's default).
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
before=$(prompts)
type_text 'INSERT INTO Pets VALUES FROM ( "Ghost'
wait_for "the half-typed line" last_line_is "$prompt"' INSERT INTO Pets VALUES FROM ( "Ghost'
keys C-c
wait_for "a fresh prompt after Ctrl-C" prompt_count_is $((before + 1))
last_line_is "$prompt" || fail "the prompt after Ctrl-C is not empty"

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
run_line 'SAVE typed ;'
expected_log='CREATE TABLE Pets ( name VARCHAR(20) , legs INTEGER ) ;
INSERT INTO Pets VALUES FROM ( "Rex" , 4 ) ;
INSERT INTO Pets VALUES FROM ( "Tweety" , 2 ) ;
INSERT INTO Pets VALUES FROM ( "Rex" , 4 ) ;
SHOW Pets ;
SAVE typed ;'
[ -f "$work/typed.txt" ] || fail "SAVE wrote no file"
[ "$(cat "$work/typed.txt")" = "$expected_log" ] ||
  fail "the command log is not the lines entered: $(cat "$work/typed.txt")"

# Ctrl-D on a line with text deletes a character; on an empty line it ends
# the program with status 0.
type_text 'x'
keys C-a C-d
wait_for "Ctrl-D to delete the character" last_line_is "$prompt"
pane_dead && fail "Ctrl-D on a line with text ended the program"
end_with_ctrl_d
echo "ok: editing, history, Ctrl-R, Home/End, Ctrl-C (SIGINT), command log, Ctrl-D"

# ---------------------------------------------------------------------------
# Session 2: the terminal's interrupt key is moved elsewhere, so Ctrl-C
# reaches the editor as a plain character; it must abandon the line too.
start raw_interrupt 'stty intr ^]'
before=$(prompts)
type_text 'SHOW Fo'
wait_for "the half-typed line" last_line_is "$prompt SHOW Fo"
keys C-c
wait_for "a fresh prompt after Ctrl-C" prompt_count_is $((before + 1))
run_line 'SHOW MoarFood ;'
shown=$(last_show)
grep -qx 'MoarFood' <<<"$shown" || fail "SHOW MoarFood did not print the table"
grep -qx 'Potato Chips' <<<"$shown" || fail "the table MoarFood lacks its cells"
[ "$(screen | grep -c '^Command: SHOW$')" = 1 ] || fail "the abandoned SHOW ran"
end_with_ctrl_d
echo "ok: Ctrl-C as a character, Ctrl-D"
