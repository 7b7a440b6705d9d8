# A plain file where a directory is expected, and a directory where the save
# file should go (with a file inside that must survive).
echo 'not a directory' >afile
mkdir target.txt
echo 'inside the directory' >target.txt/inside
