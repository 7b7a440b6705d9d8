# Running out of memory (ulimit -v 60000) ends the program one way, whichever allocation fails (a
# 100 MB line read into a string; a command log that outgrows the limit): everything printed so far
# reaches standard output, standard error gets the one line "dbms: out of memory", and the status is
# 3. Skipped for sanitizer builds, which need more address space than the limit.
. "$(dirname "$0")/../../lib.sh"
startup
line 'SHOW MoarFood ;'
cmd SHOW; moarfood
prompt
