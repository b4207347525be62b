#!/usr/bin/env bash
# Build-time checks of a linked UEFI image: what the firmware would only show
# as a crash or a refusal.
#   check_uefi_image.sh <elf> <efi> <efi-bsd|efi-app> <readelf> <objdump>
set -euo pipefail
elf=$1 efi=$2 subsystem=$3 readelf=$4 objdump=$5
fail() { echo "check_uefi_image: $(basename "$efi"): $*" >&2; rm -f "$efi"; exit 1; }

# The image relocates itself and only knows R_X86_64_RELATIVE (NONE is padding).
others=$("$readelf" -rW "$elf" | awk '/^[0-9a-f]+ +[0-9a-f]+ R_X86_64_/ && $3 != "R_X86_64_RELATIVE" && $3 != "R_X86_64_NONE" {print $3}' | sort -u)
[ -z "$others" ] || fail "relocations the image cannot apply to itself: $others"

# Firmware interrupts may write below the stack pointer: nothing may keep data there.
# (An address computed with lea is no access.)
redzone=$("$objdump" -d -j .text --no-show-raw-insn "$elf" | grep -E -- '-0x[0-9a-f]+\(%rsp[,)]' | grep -Ev '\slea[lq]?\s' | head -5 || true)
[ -z "$redzone" ] || fail "red-zone access below %rsp:
$redzone"

# Every allocated section must reach the PE file, and there is no thread pointer
# for thread-local storage. The dynamic-linking tables are not needed.
sections=$("$readelf" -SW "$elf" | sed -n 's/^ *\[ *[0-9]*\] //p')
tls=$(awk '$1 ~ /^\./ && $0 ~ / [WAXMSIL]*T[WAXMSIL]* / {print $1}' <<<"$sections")
[ -z "$tls" ] || fail "thread-local storage: $tls"
left=$(awk '$1 ~ /^\./ && $7 ~ /A/ {print $1}' <<<"$sections" |
       grep -Ev '^\.(text|rodata|data|dynamic|rela|edata|reloc|dynsym|dynstr|hash|gnu\.hash)$' || true)
[ -z "$left" ] || fail "sections left out of the image: $left"

# What a signing tool digests: a file whose length is not a multiple of 8 is
# padded when signed, so the signed image's digest would differ from the built
# one's. The COFF symbol table is what made it odd; it has no place in the
# shipped image (the ELF beside it keeps the symbols).
length=$(stat -c %s "$efi")
[ $((length % 8)) -eq 0 ] || fail "file length $length is not a multiple of 8: signing would pad it and change its digest"
# Little-endian fields of the file: le <offset> <bytes>.
le() { od -An -tu"$2" -j "$1" -N "$2" "$efi" | tr -d ' '; }
coff=$(($(le 60 4) + 4))
symbols=$(le $((coff + 8)) 4) symbol_count=$(le $((coff + 12)) 4)
[ "$symbols" -eq 0 ] && [ "$symbol_count" -eq 0 ] ||
  fail "carries a COFF symbol table ($symbol_count entries): strip it, the ELF keeps the symbols"

headers=$("$objdump" -p "$efi")
grep -q 'Magic[[:space:]]*020b' <<<"$headers" || fail "not PE32+"
case $subsystem in
  efi-bsd) want=0000000b ;;
  efi-app) want=0000000a ;;
  *) fail "unknown subsystem $subsystem" ;;
esac
grep -Eq "Subsystem[[:space:]]+$want" <<<"$headers" || fail "subsystem is not $want"
grep -q 'Base Relocation Directory' <<<"$headers" || fail "no base relocation directory"
if grep -q 'RELOCS_STRIPPED' <<<"$headers"; then fail "relocations stripped: the firmware refuses it"; fi
exit 0
