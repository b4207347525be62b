# The anti-rootkit module is not in the data storage: the scan engine
# factory answers 0x8000004b, nothing is scanned, and the module (with what
# it loaded) unloads leaving nothing behind.
exit_code 1
no_leaks
has_line '^module: the engine modules did not start: 0x8000004b'
no_line '^files:'
untouched docs/a.txt
grep -Eq '^300 .*startup_scanner_holder_impl:[0-9]+\(accessor->LoadModule' "$AFTER/scanner/trace.log" || fail "the trace log does not name the failed step"
