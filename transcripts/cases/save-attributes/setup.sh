# An earlier save with a user attribute, and one with an ACL that lets user
# 65534 read it. Where the tools or the file system lack them, the files stay
# plain and check.sh reports the case skipped.
printf 'earlier noted\n' >noted.txt
printf 'earlier shared\n' >shared.txt
if command -v setfattr >/dev/null && command -v setfacl >/dev/null; then
  setfattr -n user.note -v kept noted.txt 2>/dev/null
  setfacl -m u:65534:r shared.txt 2>/dev/null
fi
exit 0
