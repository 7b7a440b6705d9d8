# Bytes that are not UTF-8 (stray, truncated, overlong, surrogate and five-byte sequences) pass
# through untouched: in names, cells, the token list, the table display and the saved file and its
# name.
. "$(dirname "$0")/../../lib.sh"
startup
prompt; printf 'TokenList: CREATE  TABLE  \xff\xfe  (  \xc3  VARCHAR(8)  ,  \xed\xa0\x80  INTEGER  )  ;  \n'
cmd CREATE; args ';'
prompt; printf 'TokenList: INSERT  INTO  \xff\xfe  VALUES  FROM  (  "\xc0\xaf"  ,  \xf8\x88\x80\x80\x80  )  ;  \n'
cmd INSERT; args ';'
prompt; printf 'TokenList: SHOW  \xff\xfe  ;  \n'
cmd SHOW
tab $'\xff\xfe'
col $'\xc3' 'VARCHAR(8)' $'\xc0\xaf'
col $'\xed\xa0\x80' INTEGER $'\xf8\x88\x80\x80\x80'
endtab
prompt; printf 'TokenList: SHOW  \xff  ;  \n'
cmd SHOW; notfound; food
prompt; printf 'TokenList: SAVE  \xe2\x82  ;  \n'
cmd SAVE
prompt
