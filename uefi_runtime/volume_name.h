#pragma once
// The name a volume has in the runtime's name space: "0x" and the 16
// upper-case hexadecimal digits of its device handle, an entry of the
// directory "efifs" under the root. The volume directory writes these names;
// the debug log reads one back from its target path "\efifs\0x<digits>\...".

#include <cstddef>

#include "uefi_runtime/uefi/uefi.h"

namespace rt {

// The units of a volume's name without its terminator.
constexpr std::size_t kVolumeNameUnits = 18;

// The directory under the root that holds the volumes.
extern const CHAR16 kEfifsDirectoryName[];

// Writes the name of a volume's handle and its terminator into [buffer, end):
// 0, or -1 with EINVAL (null handle or empty buffer) or ERANGE (fewer than 19
// units).
int FormatVolumeName(EFI_HANDLE handle, CHAR16* buffer, CHAR16* end);

// Reads a volume's name at the start of `text`: "0x" and hexadecimal digits of
// either case, as many as a handle holds (none reads as a null handle). Gives
// the handle and the first unit behind the digits; false without "0x" or for
// digits beyond a handle's width, which would wrap onto another volume.
bool ParseVolumeName(const CHAR16* text, EFI_HANDLE* handle, const CHAR16** rest);

}  // namespace rt
