# The module is loaded, started, used for every kind of scan and unloaded 100
# times in one boot: every cycle's scan completes, every unload succeeds, and
# after each unload none of the pool or pages allocated from inside the
# module's image is left. The tracker must have seen the module's blocks
# (the most at once is not zero), or the zeros would prove nothing.
exit_code 0
has_line '^cycles: 100 cycles, 100 unloads succeeded, [0-9]+ ms per cycle$'
has_line '^module pool: before the first cycle 0 bytes in 0 blocks, after the last 0 bytes in 0 blocks, at most [1-9][0-9]* bytes in [1-9][0-9]* blocks during a cycle, [1-9][0-9]* allocations counted, 0 not counted$'
good=$(grep -Ec '^cycle [0-9]+: exit code 0, unloaded, [0-9]+ ms, module pool after it 0 bytes in 0 blocks \(at most [1-9][0-9]* bytes in [1-9][0-9]* blocks\)$' "$REPORT" || true)
[ "$good" -eq 100 ] || fail "$good of 100 cycles scanned, unloaded and left no pool"
# The first cycle's report is shown whole.
has_line '^  detected +/EFI/demo/loader\.efi  \(Demo\.Dropper; left in place\)$'
has_line '^    detected +/archive/bundle\.vpk/payload\.bin  \(Test\.Pattern'
has_line '^leaks: none \(host blocks 0, host objects 0, module objects 0\)$'
# actions = none: nothing on the volume changed in 100 scans.
untouched disk/boot.img EFI/demo/loader.efi docs/letter.txt archive/bundle.vpk private/diary.txt
