# The anti-rootkit module's cleanup deletes the three listed files that are
# on the volume, in their folders, and nothing else; the missing one is named.
exit_code 0
no_leaks
has_line '^  missing +/tmp/missing\.bin  \(not on the volume\)$'
for f in tmp/a.bin tmp/b.bin cache/c.bin; do
  has_line "^  cleaned +/${f//./\\.}  \\(deleted by the cleanup\\)\$"
done
gone tmp/a.bin tmp/b.bin cache/c.bin
untouched tmp/keep.bin EFI/demo/netdrv.efi
has_line '^  clean +/tmp/keep\.bin$'
