# One statement on its way through the program: its 13 tokens are listed,
# INSERT is dispatched, the three quoted values lose their quotes and become
# the fourth row of Food, the handler leaves ";" alone, and the remaining
# keyword tests (which see INTO) match nothing. SHOW then prints four rows,
# SAVE writes the three lines typed so far, and EXIT ends the run (status 0).
. "$(dirname "$0")/../../lib.sh"
startup
line 'INSERT INTO Food VALUES FROM ( "Waffles" , "Pizza" , "Steak" ) ;'
cmd INSERT; args ';'
line 'SHOW Food ;'
cmd SHOW; tab Food
col Breakfast 'VARCHAR(20)' Pancakes Waffles Biscuits Waffles
col Lunch 'VARCHAR(20)' 'Turkey Sandwich' 'Caesar Salad' Pizza Pizza
col Dinner 'VARCHAR(20)' Steak Shrimp Ribs Steak
endtab
line 'SAVE savefile ;'
cmd SAVE
line 'EXIT ;'
cmd EXIT
