# two.txt's first pattern is overwritten, the write over its second fails:
# the cure is reported failed, the backup is rolled back over the file, which
# is again as it was, and no backup of it is kept. one.txt is cured as usual.
exit_code 0
no_leaks
has_line '^  detected +/docs/two\.txt  \(Test\.Pattern; cure failed\)$'
has_line '^  cured +/docs/one\.txt  \(Test\.Pattern; backed up first\)$'
has_line '^  cured +1$'
untouched docs/two.txt
no_backup docs/two.txt
cured docs/one.txt
backed_up docs/one.txt
