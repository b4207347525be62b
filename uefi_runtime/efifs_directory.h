#pragma once
// The volume directory: every volume the firmware exposes through the simple
// file system protocol appears under "/efifs" as a directory named after its
// device handle ("0x" and 16 upper-case hexadecimal digits), so a file on a
// volume is reached as /efifs/0x<16 digits>/<path on the volume>.

#include "uefi_runtime/directory_node.h"
#include "uefi_runtime/volume_name.h"

namespace rt {

// Rebuilds the volume directory's entries from the firmware, in the
// firmware's order, replacing the whole list in one step.
void MountEfifsVolumes();

DirectoryNode* EfifsDirectory();

// The body of the image's main: mounts the volumes and answers 0, also when
// there is none; the arguments are not read.
int MountVolumesMain(int argc, char** argv);

}  // namespace rt
