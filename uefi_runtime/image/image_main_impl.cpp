// The module's main: lists every volume of the firmware under "/efifs" and
// leaves the image resident.
#include "uefi_runtime/efifs_directory.h"

int main(int argc, char** argv) {
    return rt::MountVolumesMain(argc, argv);
}
