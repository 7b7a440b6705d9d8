# NUL bytes are ordinary bytes of a token: names and cells keep them, a save under a name with a NUL
# fails with the save message and writes nothing, and ";" followed by a NUL is no closing ";".
. "$(dirname "$0")/../../lib.sh"
startup
prompt; printf 'TokenList: SHOW  Fo\x00od  ;  \n'
cmd SHOW; notfound; food
prompt; printf 'TokenList: CREATE  TABLE  t\x00x  (  a\x00b  INTEGER  )  ;  \n'
cmd CREATE; args ';'
prompt; printf 'TokenList: INSERT  INTO  t\x00x  VALUES  FROM  (  1\x002  )  ;  \n'
cmd INSERT; args ';'
prompt; printf 'TokenList: SHOW  t\x00x  ;  \n'
cmd SHOW
printf -- '--------------------------\nt\x00x\n'
printf -- '-------------\na\x00b\nINTEGER\n\n1\x002\n-------------\n'
endtab
prompt; printf 'TokenList: \x00\x00\x00  \n'
printf 'ERROR! missing semicolon \n'
prompt; printf 'TokenList: SAVE  n\x00ul  ;  \n'
cmd SAVE
printf 'FAILURE TO SAVE: could not write the file "n\x00ul.txt".\n'
prompt; printf 'TokenList: SHOW  MoarFood  ;\x00  \n'
printf 'ERROR! missing semicolon \n'
line 'SHOW MoarFood ;'
cmd SHOW; moarfood
prompt
