# Both start-up objects hold a pattern that only deletion removes: the boot
# loader is system-critical and its deletion refused, the other start-up
# object is deleted after a backup.
exit_code 0
no_leaks
has_line '^  refused +/EFI/demo/loader\.efi  \(Demo\.Dropper; system-critical, not deleted\)$'
has_line '^  deleted +/EFI/demo/helper\.efi  \(Demo\.Dropper; backed up first\)$'
has_line '^  refused, system-critical +1$'
untouched EFI/demo/loader.efi
no_backup EFI/demo/loader.efi
gone EFI/demo/helper.efi
backed_up EFI/demo/helper.efi
