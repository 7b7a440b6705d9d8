# INSERT INTO a table that does not exist: the lookup failure, ended by a line
# break, and the statement stops there. Nothing is stored, in particular not
# in Food (the first table, which a failed lookup would otherwise stand for),
# and the values are never checked: the unquoted 1, which Food's text columns
# would reject with status 1, passes without harm.
. "$(dirname "$0")/../../lib.sh"
startup
line 'INSERT INTO Nowhere VALUES FROM ( "Toast" , "Soup" , "Stew" ) ;'
cmd INSERT; notfound; echo; args VALUES FROM '(' '"Toast"' , '"Soup"' , '"Stew"' ')' ';'
line 'INSERT INTO Nowhere VALUES FROM ( 1 ) ;'
cmd INSERT; notfound; echo; args VALUES FROM '(' 1 ')' ';'
line 'INSERT INTO food VALUES FROM ( "Toast" , "Soup" , "Stew" ) ;'
cmd INSERT; notfound; echo; args VALUES FROM '(' '"Toast"' , '"Soup"' , '"Stew"' ')' ';'
line 'SHOW Food ;'
cmd SHOW; food
prompt
