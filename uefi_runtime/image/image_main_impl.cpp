// The module's main: lists every volume of the firmware under "/efifs" and
// leaves the image resident; and the guard that keeps it resident while the
// host holds objects or factories of the module.
#include "antimalware/ravel/portico_boot/source/module_exports.h"
#include "uefi_runtime/efifs_directory.h"
#include "uefi_runtime/image_entry.h"
#include "uefi_runtime/image_seams.h"

int main(int argc, char** argv) {
    return rt::MountVolumesMain(argc, argv);
}

// The unload handler refuses while the host holds objects or factories of the
// module: they would be left pointing into freed code.
static int ModuleObjectsAlive() {
    return vynCanUnloadModule() != 0 ? 1 : 0;
}

__attribute__((constructor(RT_STARTUP_STAGE_PRIORITY(1)))) static void GuardUnloadAtStartUp() {
    rt::SetUnloadBusyCheck(&ModuleObjectsAlive);
}
