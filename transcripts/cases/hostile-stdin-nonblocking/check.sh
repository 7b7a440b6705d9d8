# The same input through a non-blocking pipe, the last two lines 0.3 s late.
set -u
prog=${DBMS_PROGRAM:?run by run_case.sh, which names the program}
case_dir=$(cd "$(dirname "$0")" && pwd)
if ! perl -MFcntl -MTime::HiRes -e 1 2>/dev/null; then
  echo "skipped: perl with Fcntl and Time::HiRes is needed to make a non-blocking pipe"
  exit 77
fi
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1
bash "$case_dir/expected.sh" >want
# The parent writes; the child's standard input is the pipe's read end with
# O_NONBLOCK set on it (shared by both ends of the fork).
perl -MFcntl -MTime::HiRes=sleep -e '
  my ($prog, @lines) = @ARGV;
  pipe(my $r, my $w) or die;
  fcntl($r, F_SETFL, fcntl($r, F_GETFL, 0) | O_NONBLOCK) or die;
  my $pid = fork() // die;
  if ($pid == 0) { close $w; open(STDIN, "<&", $r) or die; exec $prog or die; }
  close $r;
  syswrite $w, "$lines[0]\n";
  sleep 0.3;
  syswrite $w, "$lines[1]\n$lines[2]\n";
  close $w;
  waitpid($pid, 0);
  exit($? >> 8 | ($? & 127 ? 128 + ($? & 127) : 0));
' "$prog" 'SHOW MoarFood ;' 'SAVE late ;' 'SHOW Food ;' >out 2>err
status=$?
fail=0
[ "$status" = 0 ] || { echo "status $status (want 0)"; fail=1; }
[ -s err ] && { echo "standard error:"; head -c 500 err; fail=1; }
cmp -s want out || { echo "output differs"; diff -a want out | head -n 20; fail=1; }
cmp -s "$case_dir/files/late.txt" late.txt || { echo "late.txt missing or wrong"; fail=1; }
exit $fail
