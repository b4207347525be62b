// The demo host as a UEFI application: the firmware boots it from the volume
// it scans. It loads the module's driver image from /scanner (after checking
// its digest), runs the demo scan over the runtime's file layer, unloads the
// driver and, under QEMU with the isa-debug-exit device, ends the machine with
// the run's exit code.
#include <cstdint>
#include <string>
#include <vector>

#include "demo/host/demo_host.h"
#include "demo/host/system_calls.h"
#include "demo/host/volume.h"
#include "demo/image/firmware_modules.h"
#include "demo/image/image_digests.h"
#include "tests/firmware/pe_image.h"
#include "uefi_runtime/efifs_directory.h"
#include "uefi_runtime/firmware_globals.h"
#include "uefi_runtime/image_entry.h"

namespace {

constexpr char kDriverPath[] = "/scanner/wardgate_boot.efi";
constexpr std::uint64_t kDriverLimit = 16 << 20;

// QEMU's isa-debug-exit device: a write ends the machine with (value << 1) | 1.
// On a machine without it the write goes nowhere and the application returns.
void EndMachine(int status) {
    const std::uint8_t value = static_cast<std::uint8_t>(status);
    asm volatile("outb %0, %1" : : "a"(value), "Nd"(static_cast<std::uint16_t>(0xf4)));
}

int RunFromBootVolume() {
    using demo::sys::Print;
    rt::MountEfifsVolumes();
    CHAR16 volumeName[rt::kVolumeNameUnits + 1] = {};
    if (rt::gLoadedImage == nullptr ||
        rt::FormatVolumeName(rt::gLoadedImage->DeviceHandle, volumeName, volumeName + rt::kVolumeNameUnits + 1) != 0) {
        Print("demo host: the boot volume is not known\n");
        return demo::host::kRunFailed;
    }
    std::string root = "/efifs/";
    for (const CHAR16* c = volumeName; *c != 0; ++c) {
        root.push_back(static_cast<char>(*c));
    }
    demo::host::Volume volume(root);

    std::vector<std::uint8_t> driverBytes;
    demo::host::LoadedImage driver;
    if (!volume.ReadFile(kDriverPath, kDriverLimit, driverBytes)) {
        Print(std::string("demo host: cannot read the module ") + kDriverPath + "\n");
        return demo::host::kRunFailed;
    }
    if (VYN_FAILED(demo::host::LoadVerifiedImage(driverBytes, kDriverImageDigest, driver))) {
        Print(std::string("demo host: the module ") + kDriverPath + " failed its check or did not start\n");
        return demo::host::kRunFailed;
    }
    driverBytes.clear();

    vyn::objptr_t<demo::host::FirmwareModules> modules(new demo::host::FirmwareModules());
    demo::host::HostSetup setup;
    setup.root = root;
    setup.platform = "UEFI firmware (volume " + root + ")";
    setup.getObjectFactory =
        reinterpret_cast<vyn::FactoryGetter>(firmware_test::FindExport(driver.base, "vynGetObjectFactory"));
    setup.canUnloadModule = reinterpret_cast<std::uint32_t(VYN_CALL*)()>(
        firmware_test::FindExport(driver.base, "vynCanUnloadModule"));
    setup.accessor = modules.Get();
    int status = demo::host::kRunFailed;
    if (setup.getObjectFactory == nullptr || setup.canUnloadModule == nullptr) {
        Print("demo host: the module has not got its exports\n");
    } else {
        status = demo::host::RunDemoScan(setup);
    }
    modules = nullptr;
    if (rt::gBootServices->UnloadImage(driver.handle) == EFI_SUCCESS) {
        Print("module: unloaded\n");
    } else {
        Print("module: the firmware could not unload it\n");
        status = demo::host::kRunFailed;
    }
    return status;
}

}  // namespace

int main(int, char**) {
    const int status = RunFromBootVolume();
    demo::sys::Print("demo host: finished, exit code " + std::to_string(status) + "\n");
    EndMachine(status);
    return status;
}
