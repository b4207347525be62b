# The host's yield point cancels during the second file's scan, after its
# first chunk: the file before is cured, that file and every later one is
# answered as cancelled and left as it was.
exit_code 1
no_leaks
has_line '^  cured +/docs/a_first\.txt  \(Test\.Pattern; backed up first\)$'
cured docs/a_first.txt
backed_up docs/a_first.txt
for f in docs/b_midway.txt docs/c_after.txt docs/d_after.txt tools/e_after.bin; do
  has_line "^  skipped +/${f//./\\.}  \\(scan cancelled\\)\$"
done
has_line '^files: the scan was cancelled$'
cancel=$(line_of 'scan cancelled')
last_change=$(grep -En '^ +(cured|deleted|refused|detected) +/' "$REPORT" | tail -1 | cut -d: -f1)
[ "$last_change" -lt "$cancel" ] || fail "an object was acted on after the cancel (line $last_change)"
untouched docs/b_midway.txt docs/c_after.txt docs/d_after.txt tools/e_after.bin
no_backup docs/b_midway.txt docs/c_after.txt tools/e_after.bin
