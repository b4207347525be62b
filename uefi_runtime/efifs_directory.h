#pragma once
// The volume directory: every volume the firmware exposes through the simple
// file system protocol appears under "/efifs" as a directory named after its
// device handle ("0x" and 16 upper-case hexadecimal digits), so a file on a
// volume is reached as /efifs/0x<16 digits>/<path on the volume>.

#include <cstddef>

#include "uefi_runtime/directory_node.h"

namespace rt {

// The units of a volume's name without its terminator.
constexpr std::size_t kVolumeNameUnits = 18;

// Rebuilds the volume directory's entries from the firmware, in the
// firmware's order, replacing the whole list in one step.
void MountEfifsVolumes();

// Writes the name of a volume's handle and its terminator into [buffer, end):
// 0, or -1 with EINVAL (null handle or empty buffer) or ERANGE (fewer than 19
// units).
int FormatVolumeName(EFI_HANDLE handle, CHAR16* buffer, CHAR16* end);

DirectoryNode* EfifsDirectory();

// The body of the image's main: mounts the volumes and answers 0, also when
// there is none; the arguments are not read.
int MountVolumesMain(int argc, char** argv);

}  // namespace rt
