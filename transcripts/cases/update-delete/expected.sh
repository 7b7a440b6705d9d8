# UPDATE and DELETE are parsed and change nothing; the dispatcher lists the
# tokens each leaves. UPDATE consumes its table name and stops at the ")" of
# its assignments; DELETE stops at the table name. Tokens behind those points
# are not read. The SHOW at the end proves the table unchanged.
. "$(dirname "$0")/../../lib.sh"
startup
line 'CREATE TABLE Menu ( id INTEGER , dish VARCHAR(20) ) ;'
cmd CREATE; args ';'
line 'INSERT INTO Menu VALUES FROM ( 1 , "Pancakes" ) ;'
cmd INSERT; args ';'
line 'UPDATE Menu SET ( dish = "Waffles" , id = 2 ) ;'
cmd UPDATE; args ')' ';'
line 'UPDATE Menu SET ( dish = "Waffles" id = 2 ) ;'
cmd UPDATE; args ')' ';'
line 'UPDATE Menu ( dish = 2 ) ;'
cmd UPDATE; syntax 1; args '(' dish = 2 ')' ';'
line 'UPDATE Menu SET dish = 2 ;'
cmd UPDATE; args dish = 2 ';'
line 'UPDATE Menu SET ( dish 2 ) ;'  # 2 is read as a second column name
cmd UPDATE; syntax 2; syntax 2; args ')' ';'
line 'UPDATE NoSuchTable SET ( a = 1 ) ;'
cmd UPDATE; args ')' ';'
line 'UPDATE Menu SET ( dish = "Toast" ) WHERE ( id = 1 ) ;'
cmd UPDATE; args ')' WHERE '(' id = 1 ')' ';'
line 'DELETE FROM Menu ;'
cmd DELETE; args Menu ';'
line 'DELETE Menu ;'
cmd DELETE; syntax; args Menu ';'
line 'DELETE FROM ;'
cmd DELETE; args ';'
line 'DELETE FROM Menu WHERE ( id = 1 ) ;'
cmd DELETE; args Menu WHERE '(' id = 1 ')' ';'
line 'SHOW Menu ;'
cmd SHOW; tab Menu; col id INTEGER 1; col dish 'VARCHAR(20)' Pancakes; endtab
prompt
