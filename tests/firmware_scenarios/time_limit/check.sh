# The slow file runs over its time limit and is skipped untouched, though it
# holds a pattern past its first chunks; the next file is scanned and cured.
exit_code 0
no_leaks
has_line '^  skipped +/media/a_slow\.bin  \(over the time limit\)$'
has_line '^  cured +/media/b_next\.txt  \(Test\.Pattern; backed up first\)$'
has_line '^  skipped, over the time limit +1$'
no_line 'cancelled'
untouched media/a_slow.bin
cured media/b_next.txt
