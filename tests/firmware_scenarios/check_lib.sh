# The checks a scenario's check.sh uses. REPORT is the scan report, AFTER the
# volume read back from the disk image, BEFORE the volume as it went onto the
# disk, CODE the host application's exit code.
failures=0
fail() {
  echo "check: $*"
  failures=$((failures + 1))
}
# The report has a line matching the extended regular expression.
has_line() {
  grep -Eq "$1" "$REPORT" || fail "the report has no line matching: $1"
}
no_line() {
  ! grep -Eq "$1" "$REPORT" || fail "the report has a line matching: $1"
}
# The line number of the first line matching, 0 if none.
line_of() {
  grep -En "$1" "$REPORT" | head -1 | cut -d: -f1 || true
}
exit_code() {
  [ "$CODE" -eq "$1" ] || fail "exit code $CODE, expected $1"
}
untouched() {
  local f
  for f in "$@"; do
    cmp -s "$BEFORE/$f" "$AFTER/$f" || fail "$f was changed"
  done
}
gone() {
  local f
  for f in "$@"; do
    [ ! -e "$AFTER/$f" ] || fail "$f is still on the volume"
  done
}
# Cured in place: the file holds the overwritten pattern and kept its size.
cured() {
  local f stars
  stars=$(printf '%68s' '' | tr ' ' '*')
  for f in "$@"; do
    grep -qF "$stars" "$AFTER/$f" || fail "$f does not hold the overwritten pattern"
    [ "$(wc -c <"$AFTER/$f")" -eq "$(wc -c <"$BEFORE/$f")" ] || fail "$f changed its size"
  done
}
backed_up() {
  local f
  for f in "$@"; do
    cmp -s "$BEFORE/$f" "$AFTER/scanner/backup/$(tr / _ <<<"$f")" || fail "no backup of $f as it was"
  done
}
no_backup() {
  local f
  for f in "$@"; do
    [ ! -e "$AFTER/scanner/backup/$(tr / _ <<<"$f")" ] || fail "a backup of $f was kept"
  done
}
# Nothing the host or the module made is left.
no_leaks() {
  has_line '^leaks: none \(host blocks 0, host objects 0, module objects 0\)$'
  has_line '^module: unloaded$'
}
finish() {
  if [ "$failures" -ne 0 ]; then
    echo "check: $failures failure(s); the report was:"
    cat "$REPORT"
    exit 1
  fi
}
