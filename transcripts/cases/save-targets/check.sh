# What the run left beyond the bytes, then a save through a link to a FIFO.
set -u
prog=${DBMS_PROGRAM:?run by run_case.sh, which names the program}
fail=0
[ "$(stat -c %i linked.txt)" = "$(stat -c %i other-name)" ] || { echo "linked.txt and other-name are no longer one file"; fail=1; }
want_owner="$(id -u):$(id -g) 640"
[ "$(id -u)" = 0 ] && want_owner="65534:65533 640"
got_owner=$(stat -c '%u:%g %a' owned.txt)
[ "$got_owner" = "$want_owner" ] || { echo "owned.txt: owner and mode $got_owner (want $want_owner)"; fail=1; }

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1
mkfifo pipe
ln -s pipe s.txt
timeout 20 cat pipe >got &
reader=$!
printf 'SHOW Food ;\nSAVE s ;\n' | timeout 20 "$prog" >/dev/null 2>err
status=$?
wait "$reader"
[ "$status" = 0 ] && [ ! -s err ] || { echo "FIFO: status $status"; head -c 500 err; fail=1; }
[ "$(cat got)" = $'SHOW Food ;\nSAVE s ;' ] || { echo "FIFO: the reader got '$(cat got)'"; fail=1; }
[ -p pipe ] && [ -L s.txt ] || { echo "FIFO: pipe or link replaced"; fail=1; }
[ "$(ls -A | tr '\n' ' ')" = "err got pipe s.txt " ] || { echo "FIFO: entries $(ls -A)"; fail=1; }
exit $fail
