# What the attributes are after the run.
set -u
for tool in getfattr getfacl; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: no $tool (packages attr and acl)"
    exit 77
  fi
done
fail=0
note=$(getfattr --only-values -n user.note noted.txt 2>/dev/null)
if [ -z "$note" ]; then
  # Set by setup.sh, unless the file system has no user attributes.
  touch probe && setfattr -n user.probe -v 1 probe 2>/dev/null
  supported=$?
  rm -f probe
  if [ "$supported" != 0 ]; then
    echo "skipped: no user attributes on this file system"
    exit 77
  fi
  echo "noted.txt lost its attribute user.note"
  fail=1
elif [ "$note" != kept ]; then
  echo "noted.txt: user.note is '$note' (want 'kept')"
  fail=1
fi
getfacl -c -n shared.txt 2>/dev/null | grep -qx user:65534:r-- ||
  { echo "shared.txt lost its ACL:"; getfacl -c shared.txt; fail=1; }
exit $fail
