#!/usr/bin/env bash
# Build-time checks of a linked UEFI image: what the firmware would only show
# as a crash or a refusal, and what a signing pipeline would flag or change.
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

# The checksum over the file as it now is (the image build sets header bits
# after the conversion and must write it again): 16-bit words without the
# checksum field, carries folded in, plus the length.
checksum_field=$((coff + 20 + 64))
stored=$(le $checksum_field 4)
computed=$(od -An -v -tu2 -w2 "$efi" | awk -v skip=$((checksum_field / 2 + 1)) -v bytes="$length" '
  NR != skip && NR != skip + 1 { sum += $1 }
  END { while (sum > 65535) sum = sum % 65536 + int(sum / 65536); printf "%.0f", sum + bytes }')
[ "$stored" -eq "$computed" ] ||
  fail "PE checksum $(printf 0x%08x "$stored") does not match the file ($(printf 0x%08x "$computed"))"

# Signing authorities require UEFI images to declare that they run with
# non-executable data (NX_COMPAT).
characteristics=$(awk '$1 == "DllCharacteristics" {print $2}' <<<"$headers")
[ $((0x$characteristics & 0x0100)) -ne 0 ] ||
  fail "DllCharacteristics 0x$characteristics lacks NX_COMPAT (0x0100)"

# Page protection: the firmware can only protect whole pages, so each section
# starts on the section alignment, and no section is writable and executable.
alignment=$((0x$(awk '$1 == "SectionAlignment" {print $2}' <<<"$headers")))
problems=()
last_page=-1 last_name="" last_writable=""
while read -r name size vma; do
  read -r flags
  [ $((0x$size)) -gt 0 ] || continue
  start=$((0x$vma)) end=$((0x$vma + 0x$size))
  writable=writable
  [[ $flags == *READONLY* ]] && writable=read-only
  [[ $flags == *CODE* && $writable == writable ]] && problems+=("$name is writable and executable")
  if [ $((start / alignment)) -eq "$last_page" ] && [ "$writable" != "$last_writable" ]; then
    problems+=("$last_writable $last_name and $writable $name share the page at $(printf 0x%x $((start / alignment * alignment))): no firmware can protect them apart")
  elif [ $((start % alignment)) -ne 0 ]; then
    problems+=("$name at $(printf 0x%x "$start") does not start on the section alignment $(printf 0x%x "$alignment")")
  fi
  last_page=$(((end - 1) / alignment)) last_name=$name last_writable=$writable
done < <("$objdump" -h "$efi" | awk '/^ *[0-9]+ / { print $2, $3, $4; getline; print }')
[ ${#problems[@]} -eq 0 ] || fail "$(printf '%s\n' "${problems[@]}")"
exit 0
