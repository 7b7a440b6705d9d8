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
# keep the session; the greeting and the hints; Ctrl-Z and fg; the terminal's
# mode after a signal ends the program; every byte pasted reaching the
# command log) and that input or output that is no terminal keeps the
# default signals and exit statuses and gets no hints.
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
  echo "----- screen (its last 100 rows) -----"
  screen | tail -n 100
  echo "------------------"
  exit 1
}

# Polls `cond` (a command) up to $tries times (400 unless set), 50 ms apart.
wait_for() {
  local what=$1
  shift
  local i
  for ((i = 0; i < ${tries:-400}; i++)); do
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
# The program with a home of its own and the locale $locale (C.UTF-8 unless
# set), whatever tmux's environment holds.
program_cmd() {
  printf 'env HOME=%q EDITRC=%q TERM=xterm LC_ALL=%q %q' "$work/home" "$work/home/.editrc" "${locale:-C.UTF-8}" "$prog"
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

# The rows printed after the last line entered as $1, up to the next prompt.
printed_after() {
  screen | L="$prompt $1" P="$prompt" awk '
    $0 == ENVIRON["L"] { buf = ""; on = 1; next }
    on && index($0, ENVIRON["P"]) == 1 { on = 0 }
    on { buf = buf $0 "\n" }
    END { printf "%s", buf }'
}
# Runs the line $1 and checks the rows it printed against $2.
expect_after() {
  run_line "$1"
  [ "$(printed_after "$1")" = "$2" ] || fail "after '$1' the screen shows: $(printed_after "$1")"
}
# Without -q: grep would stop at the first match, and with pipefail the
# SIGPIPE of a long screen's capture would count as no match.
has_line() { screen | grep -xF -- "$1" >/dev/null; }
has_text() { screen | grep -F -- "$1" >/dev/null; }

# Pastes the bytes $1 (printf escapes) as a terminal paste does: in one
# write, every byte as it is.
paste_bytes() {
  printf "$1" >"$work/paste"
  t load-buffer -b paste "$work/paste"
  t paste-buffer -d -b paste -t "$session"
}

# The mode of this session's terminal, as stty -g prints it.
pane_tty() { t display-message -p -t "$session" '#{pane_tty}'; }
tty_mode() { stty -F "$(pane_tty)" -g; }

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
# SIGTERM ends a piped program at once, as it ends any filter.
printf 'echo $$ >pid.piped_sigterm\nexec %s 0<>never\n' "$(program_cmd)" >"$work/run.piped_sigterm"
start_pane piped_sigterm "sh run.piped_sigterm"
wait_for "the first prompt" prompt_count_is 1
kill -TERM "$(cat "$work/pid.piped_sigterm")"
expect_end "signal 15" "SIGTERM with input from a pipe"
echo "ok: input or output that is no terminal: default SIGINT and SIGTERM, fatal errors end with status 1"

# ---------------------------------------------------------------------------
# Every build: a person at a terminal is greeted after the start-up listing,
# and a line that shows a newcomer's first mistakes gets a hint of one line
# after its own output. None of it goes into the command log.
if [ "$mode" = editline ]; then
  greeting='End statements with " ;" (SHOW Food ;). Tab completes, EXIT ; quits.'
  help='End statements with a blank and ; (SHOW Food ;). Tab completes, Tab Tab lists. EXIT ; or Ctrl-D quits.'
else
  greeting='End statements with " ;" (SHOW Food ;). EXIT ; quits.'
  help='End statements with a blank and ; (SHOW Food ;). EXIT ; or Ctrl-D quits.'
fi
start hints
[ "$(screen | grep -v '^$' | grep -B2 -m1 "^$prompt" | head -n 2)" = "--------------------------
$greeting" ] || fail "the greeting does not stand between the start-up listing and the first prompt"
[ "$(screen | grep -cxF -- "$greeting")" = 1 ] || fail "the greeting is not printed once"

expect_after 'show Pets ;' 'TokenList: show  Pets  ;
Keywords are upper-case: SHOW'
run_line 'CREATE TABLE Pets ( name VARCHAR(20) ) ;'
expect_after 'SHOW Pets;' 'TokenList: SHOW  Pets;
ERROR! missing semicolon
Put a blank before the closing ;'
expect_after 'show Pets;' 'TokenList: show  Pets;
ERROR! missing semicolon
Keywords are upper-case: SHOW
Put a blank before the closing ;'
for word in help quit exit '\q' '?'; do
  expect_after "$word" "TokenList: $word
ERROR! missing semicolon
$help"
done
expect_after 'exit ;' "TokenList: exit  ;
$help"
# A line without a mistake gets none.
run_line 'SHOW Pets ;'
[ "$(printed_after 'SHOW Pets ;' | tail -n 1)" = '--------------------------' ] ||
  fail "a hint followed a good line: $(printed_after 'SHOW Pets ;')"
expect_log hints 'show Pets ;
CREATE TABLE Pets ( name VARCHAR(20) ) ;
SHOW Pets;
show Pets;
help
quit
exit
\q
?
exit ;
SHOW Pets ;
SAVE hints ;'
end_with_ctrl_d
echo "ok: greeting, hints (keyword case, glued semicolon, help, quit, exit, \\q, ?), none in the log"

# ---------------------------------------------------------------------------
# Every build: bytes that are no character in the locale reach the
# statements and the command log exactly as pasted, in a UTF-8 locale and in
# "C". The editor shows each as \U+DCxx and edits around it; the plain
# reader gets them from the terminal as they are.
for loc in C.UTF-8 C; do
  name=bytes_utf8
  [ "$loc" = C ] && name=bytes_c
  locale=$loc start "$name"
  before=$(prompts)
  paste_bytes 'SHOW \xff\xfe\xc3 ;'
  keys Enter
  wait_for "the prompt after the pasted SHOW" prompt_count_is $((before + 1))
  if [ "$mode" = editline ]; then
    wait_for "the pasted line as the editor shows it" has_line "$prompt"' SHOW \U+DCFF\U+DCFE\U+DCC3 ;'
    # A character typed among them, and the line recalled from the history.
    paste_bytes 'OPEN a\xffb\xe2\x82 ;'
    keys Left Left Left Left
    type_text 'é'
    keys Enter
    wait_for "the prompt after the edited OPEN" prompt_count_is $((before + 2))
    keys Up
    keys Enter
    wait_for "the prompt after the recalled OPEN" prompt_count_is $((before + 3))
    printf 'SHOW \xff\xfe\xc3 ;\nOPEN a\xffb\xc3\xa9\xe2\x82 ;\nOPEN a\xffb\xc3\xa9\xe2\x82 ;\nSAVE bytes ;\n' >"$work/bytes.want"
  else
    printf 'SHOW \xff\xfe\xc3 ;\nSAVE bytes ;\n' >"$work/bytes.want"
  fi
  run_line 'SAVE bytes ;'
  cmp -s "$work/bytes.txt" "$work/bytes.want" ||
    fail "in $loc the saved log differs from the bytes pasted: $(od -c "$work/bytes.txt" | head -n 8)"
  end_with_ctrl_d
  rm -f "$work/bytes.txt"
done
echo "ok: bytes that are no character reach the command log as pasted (C.UTF-8 and C)"

# ---------------------------------------------------------------------------
# Every build: a signal that ends the program while a line is being typed
# leaves the terminal in the mode it had before the program started. The
# pane's sh, like many shells, does not repair a mode a program left behind,
# and takes the mode after the program ended itself.
for sig in TERM HUP QUIT; do
  name=end_$sig
  printf 'echo $$ >pid.%s\nexec %s\n' "$name" "$(program_cmd)" >"$work/run.$name"
  start_pane "$name" "ulimit -c 0; stty -g >before.$name; sh run.$name; s=\$?; stty -g >after.$name; (exit \$s)"
  wait_for "the first prompt" prompt_count_is 1
  type_text 'SHOW Fo'
  wait_for "the half-typed line" last_line_is "$prompt SHOW Fo"
  if [ "$mode" = editline ]; then
    [ "$(tty_mode)" != "$(cat "$work/before.$name")" ] || fail "the editor did not set a mode of its own"
  fi
  kill "-$sig" "$(cat "$work/pid.$name")"
  expect_end "signal $(kill -l "$sig")" "SIG$sig at a terminal"
  cmp -s "$work/before.$name" "$work/after.$name" ||
    fail "SIG$sig left the terminal in another mode: $(cat "$work/after.$name") instead of $(cat "$work/before.$name")"
done
echo "ok: SIGTERM, SIGHUP and SIGQUIT at a terminal leave its mode as it was"

# ---------------------------------------------------------------------------
# Every build: Ctrl-Z stops the program with the terminal in its own mode;
# after fg the prompt is back (with the editor, the half-typed line too, the
# cursor where it was), and what runs is what the screen shows. The shell is
# an interactive sh with job control, which leaves the terminal's mode as a
# stopped program left it.
start_pane jobs "env -u ENV PS1='$ ' sh -i"
wait_for "the shell's prompt" last_line_is '$'
shell_mode=$(tty_mode)
type_text "$(program_cmd)"
keys Enter
wait_for "the first prompt" prompt_count_is 1
stopped() { [ "$(screen | grep -c 'Stopped')" -eq "$1" ]; }
# Stops the program with Ctrl-Z (the stop number $1), checks the terminal's
# mode, and brings it back with fg.
stop_and_fg() {
  keys C-z
  wait_for "the shell to report the stop" stopped "$1"
  wait_for "the shell's prompt" last_line_is '$'
  [ "$(tty_mode)" = "$shell_mode" ] || fail "the terminal is not in its own mode while the program is stopped"
  type_text 'fg'
  keys Enter
}
if [ "$mode" = editline ]; then
  type_text 'OPEN abc'
  keys Left Left
  wait_for "the half-typed line" last_line_is "$prompt OPEN abc"
  before=$(prompts)
  stop_and_fg 1
  wait_for "the prompt drawn again after fg" prompt_count_is $((before + 1))
  edit_line_is "$prompt OPEN abc" || fail "after fg the line reads: $(edit_line)"
  [ "$(tty_mode)" != "$shell_mode" ] || fail "after fg the editor did not take its mode again"
  type_text 'X'
  wait_for "the key typed after fg, where the cursor was" edit_line_is "$prompt OPEN aXbc"
  keys Enter
  wait_for "the prompt after OPEN" prompt_count_is $((before + 2))
  [ "$(printed_after 'OPEN aXbc' | head -n 1)" = 'TokenList: OPEN  aXbc' ] ||
    fail "the line run is not the line shown: $(printed_after 'OPEN aXbc')"

  # Up after fg recalls the line where it can be seen.
  stop_and_fg 2
  wait_for "the prompt drawn again after fg" prompt_count_is $((before + 3))
  keys Up
  wait_for "Up after fg" edit_line_is "$prompt OPEN aXbc"

  # A line longer than a row, with the cursor on its first row: the shell's
  # report goes after the whole line, not over the end of it.
  keys C-u
  long="OW Food $(printf 'y%.0s' $(seq 130)) ;"
  type_text "$long"
  keys Home
  wait_for "the long line" edit_line_is "$prompt $long"
  stop_and_fg 3
  has_text "$prompt $long^Z" || fail "the report of the stop stands over the long line"
  wait_for "the long line drawn again after fg" edit_line_is "$prompt $long"
  type_text 'SH'
  wait_for "the key typed after fg at the start" edit_line_is "$prompt SH$long"
  before=$(prompts)
  keys Enter
  wait_for "the prompt after the long SHOW" prompt_count_is $((before + 1))
  last_show | grep -qx 'Pancakes' || fail "the long SHOW did not run as shown"
  expect_log jobs "OPEN aXbc
SH$long
SAVE jobs ;"
else
  type_text 'OPEN abc'
  wait_for "the half-typed line" last_line_is "$prompt OPEN abc"
  before=$(prompts)
  stop_and_fg 1
  wait_for "the prompt shown again after fg" prompt_count_is $((before + 1))
  wait_for "an empty prompt after fg" last_line_is "$prompt"
  run_line 'SHOW MoarFood ;'
  [ "$(screen | grep -c '^Command: ')" = 1 ] || fail "the line typed before Ctrl-Z ran"
  expect_log jobs 'SHOW MoarFood ;
SAVE jobs ;'
fi
keys C-d
wait_for "the shell's prompt after Ctrl-D" last_line_is '$'
type_text 'exit'
keys Enter
expect_end "status 0" "Ctrl-D after Ctrl-Z and fg"
echo "ok: Ctrl-Z gives the terminal its mode, fg brings the prompt back$([ "$mode" = editline ] && echo ' and the line as it was')"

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

# Types text, presses Tab, and waits for the edit line to read `want`.
tab_to() {
  type_text "$1"
  keys Tab
  wait_for "Tab after '$1' to give '$2'" edit_line_is "$prompt $2"
}

tab_to 'sh' 'SHOW'  # a keyword typed in small letters
keys C-u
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

# Café and Cafès share "Caf" and the first byte of their fourth character:
# Tab gives "Caf", and a second Tab lists them.
run_line 'CREATE TABLE Café ( a INTEGER ) ;'
run_line 'CREATE TABLE Cafès ( a INTEGER ) ;'
tab_to 'SHOW C' 'SHOW Caf'
keys Tab
wait_for "the second Tab to list Café and Cafès" has_line 'Cafès  Café'
wait_for "the line drawn again after the list" edit_line_is "$prompt SHOW Caf"
tab_to 'é' 'SHOW Café'
run_line ';'
grep -qx 'Café' <<<"$(last_show)" || fail "the completed SHOW did not show Café"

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
pane_width_is() { [ "$(stty -F "$(pane_tty)" size | cut -d' ' -f2)" = "$1" ]; }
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
CREATE TABLE Café ( a INTEGER ) ;
CREATE TABLE Cafès ( a INTEGER ) ;
SHOW Café ;
UPDATE Food SET ( Lunch = "Soup" ) ;
CREATE TABLE Pets ( name VARCHAR(20) , legs INTEGER ) PRIMARY KEY ( name ) ;
INSERT INTO Pets VALUES FROM '"$long"'
SHOW MoarFood ;
SAVE completed ;'
end_with_ctrl_d
echo "ok: Tab completion (keywords in any case, tables, columns, types, a list on the second Tab, a prefix cut between characters), resize redraw"

# ---------------------------------------------------------------------------
# Line editing, session 4: among 10,000 tables a second Tab lists at most 100
# names without asking; above that it asks first, as shells do, and lists
# them in columns that fit the screen, sorted, down and then across.
start many
for i in $(seq -w 0 9999); do printf 'CREATE TABLE t%s ( ) ;\n' "$i"; done >"$work/many.sql"
printf 'SAVE made ;\n' >>"$work/many.sql"
t load-buffer -b many "$work/many.sql"
t paste-buffer -d -b many -t "$session"
tries=2400 wait_for "the 10000 tables" test -f "$work/made.txt"
wait_for "the prompt after the tables" last_line_is "$prompt"
t clear-history -t "$session"
row() {  # the row of the list that begins with t$1, $3 names $2 apart
  local c
  local r=""
  for ((c = 0; c < $3; c++)); do r="$r${r:+  }$(printf 't%04d' $(($1 + c * $2)))"; done
  printf '%s' "$r"
}

tab_to 'SHOW t00' 'SHOW t00'
keys Tab
wait_for "a hundred names listed without a question" has_line "$(row 0 6 17)"
has_text 'possibilities' && fail "a hundred names were asked about"
keys C-u
tab_to 'SHOW t' 'SHOW t'
keys Tab
wait_for "the question" last_line_is 'Display all 10000 possibilities? (y or n)'
before=$(prompts)
keys n
wait_for "the line drawn again after n" prompt_count_is $((before + 1))
edit_line_is "$prompt SHOW t" || fail "after n the line reads: $(edit_line)"
has_line "$(row 0 589 17)" && fail "n listed the names"
keys Tab Tab
wait_for "the question again" last_line_is 'Display all 10000 possibilities? (y or n)'
keys y
wait_for "the list after y" has_line "$(row 0 589 17)"
wait_for "the line drawn again after the list" edit_line_is "$prompt SHOW t"
listed() { screen | awk '/^Display all/ { on = 1; rows = "" ; next } on && /^t[0-9]/ { rows = rows $0 "\n" } END { printf "%s", rows }'; }
[ "$(listed | wc -l)" = 589 ] || fail "the list does not take 589 rows"
[ "$(listed | tail -n 1)" = "$(row 588 589 16)" ] || fail "the last row of the list is not t0588 ... t9423"
[ -z "$(listed | awk 'length > 119')" ] || fail "a row of the list does not fit the screen"
tab_to '9999' 'SHOW t9999'
run_line ';'
[ "$(last_show | grep -v '^$')" = $'--------------------------\nt9999\n--------------------------' ] ||
  fail "SHOW t9999 printed: $(last_show)"
# Ctrl-C at the question abandons the line.
tab_to 'SHOW t' 'SHOW t'
keys Tab
wait_for "the question" last_line_is 'Display all 10000 possibilities? (y or n)'
before=$(prompts)
keys C-c
wait_for "a fresh prompt after Ctrl-C at the question" prompt_count_is $((before + 1))
last_line_is "$prompt" || fail "the prompt after Ctrl-C at the question is not empty"
end_with_ctrl_d
echo "ok: 10000 tables: a hundred listed at once, more after a question, in columns"
