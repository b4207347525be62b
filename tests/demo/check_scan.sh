#!/usr/bin/env bash
# Checks one scan of the shipped demo volume, on the host build or in the
# firmware: the report, and the volume as the scan left it against the
# volume as it was before.
#   check_scan.sh REPORT SCANNED_VOLUME VOLUME_BEFORE EXIT_CODE
set -euo pipefail
report=$1
after=$2
before=$3
code=$4
failures=0
fail() {
  echo "check: $*" >&2
  failures=$((failures + 1))
}
has_line() {
  grep -Eq "$1" "$report" || fail "the report has no line matching: $1"
}

[ -f "$report" ] || { echo "check: no report at $report" >&2; exit 1; }
has_line '^module: scan engine started with avengine\.efi and lumen\.rmd$'
has_line '^leaks: none \(host blocks 0, host objects 0, module objects 0\)$'
[ -s "$after/scanner/trace.log" ] || fail "no trace records in scanner/trace.log"

[ "$code" -eq 0 ] || fail "exit code $code"
has_line '^  clean +/docs/readme\.txt$'
has_line '^  cured +/docs/letter\.txt  \(Test\.Pattern; backed up first\)$'
has_line '^  deleted +/tools/dropper\.bin  \(Demo\.Dropper; backed up first\)$'
has_line '^    detected +/archive/bundle\.vpk/payload\.bin  \(Test\.Pattern; inside a container, handled with it\)$'
has_line '^    clean +/archive/bundle\.vpk/readme\.txt$'
has_line '^  deleted +/archive/bundle\.vpk  \(holds a detected object; backed up first\)$'
has_line '^  skipped +/private/diary\.txt  \(excluded by the settings\)$'
has_line '^  skipped +/media/video\.bin  \(over the size limit\)$'
has_line '^  refused +/EFI/demo/loader\.efi  \(Demo\.Dropper; system-critical, not deleted\)$'
has_line '^  cured +/disk/boot\.img:boot-sector  \(Test\.Pattern; backed up first\)$'
has_line '^  clean +/EFI/demo/netdrv\.efi$'
has_line '^  objects scanned +10$'
# In the firmware the host application itself (EFI/BOOT/BOOTX64.EFI) is on
# the volume too, and over the size limit.
too_big=1
if grep -Eq '^  skipped +/EFI/BOOT/BOOTX64\.EFI  \(over the size limit\)$' "$report"; then
  too_big=2
fi
has_line "^  skipped, over the size limit +${too_big}\$"
has_line '^  skipped, excluded by the settings +1$'
has_line '^  detected +5$'
has_line '^  cured +2$'
has_line '^  deleted +2$'
has_line '^  backed up +4$'
has_line '^  refused, system-critical +1$'
has_line '^  cleaned   /junk/leftover\.tmp  \(deleted by the cleanup\)$'
has_line '^  deleted by the cleanup +1$'

# Cured in place: the pattern overwritten, the rest as it was.
stars=$(printf '%68s' '' | tr ' ' '*')
grep -qF "$stars" "$after/docs/letter.txt" || fail "docs/letter.txt does not hold the overwritten pattern"
[ "$(wc -c <"$after/docs/letter.txt")" -eq "$(wc -c <"$before/docs/letter.txt")" ] ||
  fail "docs/letter.txt changed its size"
head -c 512 "$after/disk/boot.img" | grep -qF "$stars" || fail "the boot sector of disk/boot.img is not cured"
# Deleted after a backup; the backups hold the objects as they were.
for f in tools/dropper.bin archive/bundle.vpk junk/leftover.tmp; do
  [ ! -e "$after/$f" ] || fail "$f was not deleted"
done
for pair in docs/letter.txt:docs_letter.txt tools/dropper.bin:tools_dropper.bin \
            archive/bundle.vpk:archive_bundle.vpk disk/boot.img:disk_boot.img; do
  cmp -s "$before/${pair%%:*}" "$after/scanner/backup/${pair##*:}" ||
    fail "scanner/backup/${pair##*:} is not the backup of ${pair%%:*}"
done
# Excluded, too big and system-critical: untouched.
for f in private/diary.txt media/video.bin EFI/demo/loader.efi docs/readme.txt; do
  cmp -s "$before/$f" "$after/$f" || fail "$f was changed"
done

if [ "$failures" -ne 0 ]; then
  echo "check: $failures failure(s); the report was:" >&2
  cat "$report" >&2
  exit 1
fi
echo "check: the report and the scanned volume hold every outcome of the demo volume"
