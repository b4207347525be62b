# The host lists two files as signed (scanner/signers.txt): one by the maker,
# one trusted explicitly. Their detections are let pass and they stay as they
# were; a neighbour sharing the signed file's name, the same name in another
# folder and an unlisted file hold the same pattern and are cured.
exit_code 0
no_leaks
has_line '^signers: 3 file\(s\) signed or trusted in /scanner/signers\.txt$'
for f in tools/fixer.efi tools/mine.bin; do
  has_line "^  excluded +/${f//./\\.}  \\(Test\\.Pattern; detection excluded by the signature exclusions\\)\$"
  untouched "$f"
  no_backup "$f"
done
for f in tools/fixer.efi.old other/fixer.efi tools/plain.txt; do
  has_line "^  cured +/${f//./\\.}  \\(Test\\.Pattern; backed up first\\)\$"
  cured "$f"
  backed_up "$f"
done
has_line '^  excluded by the signature exclusions +2$'
has_line '^  detected +3$'
has_line '^  cured +3$'
