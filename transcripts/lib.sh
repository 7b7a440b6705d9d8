# Building blocks for the expected.sh scripts of the cases in cases/.
# Each expected.sh sources this file and prints, piece by piece, exactly what
# the program must write to standard output. Every piece is spelled out here
# once, by hand, from the documented output format of the program.
#
#   startup          the listing printed before the first prompt
#   prompt           "Enter DBMS Commands: " (no line break)
#   line 'TEXT'      the prompt, then the token list of the input line TEXT
#                    (TEXT is split at blanks; use `prompt; tl ...` for tabs
#                    or carriage returns)
#   tl TOKEN...      "TokenList: ", each token followed by two blanks, a line break
#   cmd KEYWORD      the echo printed for a recognised statement keyword
#   args TOKEN...    "arguments: " and the tokens a statement left unconsumed
#   tab NAME / col NAME TYPELINE CELL... / endtab
#                    the display form of a table and of its columns
#   food, moarfood   the two sample tables as they are at start-up
#   notfound         the lookup failure (no line break after it)
#   syntax [N]       "Syntax error!" (or "Syntax error! N") and a line break
set -f  # tokens such as "(" or "*" are never file name patterns

lib_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

startup() { cat "$lib_dir/startup.txt"; }
prompt() { printf 'Enter DBMS Commands: '; }
tl() {
  local t
  printf 'TokenList: '
  for t in "$@"; do printf '%s  ' "$t"; done
  printf '\n'
}
# shellcheck disable=SC2086  # the split at blanks is the point
line() { prompt; tl $1; }
cmd() { printf '\nPassing the following arguments to dbEngine: \nCommand: %s\n' "$1"; }
args() {
  local t
  printf 'arguments: \nTokenList: \n'
  for t in "$@"; do printf '%s\n' "$t"; done
}
tab() { printf -- '--------------------------\n%s\n' "$1"; }
endtab() { printf -- '--------------------------\n'; }
col() {
  printf -- '-------------\n%s\n%s\n\n' "$1" "$2"
  local c
  shift 2
  for c in "$@"; do printf '%s\n' "$c"; done
  printf -- '-------------\n'
}
food() {
  tab Food
  col Breakfast 'VARCHAR(20)' Pancakes Waffles Biscuits
  col Lunch 'VARCHAR(20)' 'Turkey Sandwich' 'Caesar Salad' Pizza
  col Dinner 'VARCHAR(20)' Steak Shrimp Ribs
  endtab
}
moarfood() {
  tab MoarFood
  col Dessert 'VARCHAR(20)' 'Ice Cream Sundae' 'Chocolate Bar'
  col 'Midnight Snack' 'VARCHAR(20)' 'Hummus and Carrots' 'Potato Chips'
  endtab
}
notfound() { printf 'FAILURE TO FIND: could not locate a Relation with this name.'; }
syntax() { printf 'Syntax error!%s\n' "${1:+ $1}"; }
