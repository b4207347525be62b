// The demo host as a UEFI application: the firmware boots it from the volume
// it scans. It loads the module's driver image from /scanner (after checking
// its digest), runs the demo scan over the runtime's file layer, unloads the
// driver and, under QEMU with the isa-debug-exit device, ends the machine with
// the run's exit code.
//
// When the volume holds /scanner/cycles.txt with a number N, it loads,
// starts, scans with and unloads the driver N times in this one boot,
// counting the driver's pool and pages through the boot-services table
// (demo/image/pool_tracker.h), and prints each cycle's time and what of the
// driver's pool was left after its unload.
#include <cstdint>
#include <string>
#include <vector>

#include "demo/host/demo_host.h"
#include "demo/host/system_calls.h"
#include "demo/host/volume.h"
#include "demo/image/firmware_modules.h"
#include "demo/image/image_digests.h"
#include "demo/image/pool_tracker.h"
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

constexpr char kCyclesPath[] = "/scanner/cycles.txt";
constexpr std::uint32_t kMostCycles = 10000;

// The number in /scanner/cycles.txt, or 0 when there is none.
std::uint32_t CyclesAsked(const demo::host::Volume& volume) {
    std::vector<std::uint8_t> text;
    if (!volume.ReadFile(kCyclesPath, 64, text)) {
        return 0;
    }
    std::uint32_t cycles = 0;
    for (std::uint8_t c : text) {
        if (c < '0' || c > '9') {
            break;
        }
        cycles = cycles * 10 + (c - '0');
        if (cycles > kMostCycles) {
            return kMostCycles;
        }
    }
    return cycles;
}

void TrackDriver(const demo::host::LoadedImage& image) {
    demo::host::TrackImage(image.base, image.size);
}

// Loads and starts the driver from its bytes, runs the demo scan with it and
// unloads it; the scan's exit code, or a failure when the driver did not
// start or did not unload.
int ScanWithDriver(const std::string& root, const std::vector<std::uint8_t>& driverBytes,
                   void (*beforeStart)(const demo::host::LoadedImage&), bool& unloaded) {
    using demo::sys::Print;
    unloaded = false;
    demo::host::LoadedImage driver;
    if (VYN_FAILED(demo::host::LoadVerifiedImage(driverBytes, kDriverImageDigest, driver, beforeStart))) {
        Print(std::string("demo host: the module ") + kDriverPath + " failed its check or did not start\n");
        return demo::host::kRunFailed;
    }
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
        unloaded = true;
        Print("module: unloaded\n");
    } else {
        Print("module: the firmware could not unload it\n");
        status = demo::host::kRunFailed;
    }
    return status;
}

std::uint64_t Ticks() {
    std::uint32_t low = 0;
    std::uint32_t high = 0;
    asm volatile("rdtsc" : "=a"(low), "=d"(high));
    return (static_cast<std::uint64_t>(high) << 32) | low;
}

std::string Pool(std::uint64_t bytes, std::uint64_t blocks) {
    return std::to_string(bytes) + " bytes in " + std::to_string(blocks) + " blocks";
}

struct CycleFigures {
    int status = 0;
    bool unloaded = false;
    std::uint64_t ms = 0;
    demo::host::PoolFigures pool;
};

// The cycles: the first one's report is shown whole, the others' only by
// their figures, which follow in one line each, then the totals.
int RunCycles(const std::string& root, const std::vector<std::uint8_t>& driverBytes, std::uint32_t cycles) {
    using demo::sys::Print;
    if (!demo::host::StartPoolTracking()) {
        Print("cycles: the module's pool cannot be counted\n");
        return demo::host::kRunFailed;
    }
    const demo::host::PoolFigures before = demo::host::PoolCounts();
    // The time stamp counter's rate, measured against the firmware's stall.
    const std::uint64_t calibrationStart = Ticks();
    rt::gBootServices->Stall(100000);
    const std::uint64_t ticksPerMs = (Ticks() - calibrationStart) / 100 + 1;

    std::vector<CycleFigures> figures(cycles);
    for (std::uint32_t i = 0; i < cycles; ++i) {
        demo::sys::SetQuiet(i != 0);
        const std::uint64_t started = Ticks();
        figures[i].status = ScanWithDriver(root, driverBytes, &TrackDriver, figures[i].unloaded);
        figures[i].ms = (Ticks() - started) / ticksPerMs;
        figures[i].pool = demo::host::PoolCounts();
        demo::sys::SetQuiet(false);
    }
    demo::host::StopPoolTracking();

    int status = demo::host::kRunCompleted;
    std::uint32_t unloads = 0;
    std::uint64_t total = 0;
    std::uint64_t peakBytes = 0;
    std::uint64_t peakBlocks = 0;
    for (std::uint32_t i = 0; i < cycles; ++i) {
        const CycleFigures& f = figures[i];
        Print("cycle " + std::to_string(i + 1) + ": exit code " + std::to_string(f.status) +
              (f.unloaded ? ", unloaded, " : ", NOT unloaded, ") + std::to_string(f.ms) + " ms, module pool after it " +
              Pool(f.pool.liveBytes, f.pool.liveBlocks) + " (at most " + Pool(f.pool.peakBytes, f.pool.peakBlocks) +
              ")\n");
        unloads += f.unloaded ? 1 : 0;
        total += f.ms;
        peakBytes = f.pool.peakBytes > peakBytes ? f.pool.peakBytes : peakBytes;
        peakBlocks = f.pool.peakBlocks > peakBlocks ? f.pool.peakBlocks : peakBlocks;
        if (f.status != demo::host::kRunCompleted || !f.unloaded || f.pool.liveBlocks != 0) {
            status = demo::host::kRunFailed;
        }
    }
    const demo::host::PoolFigures after = figures.empty() ? before : figures.back().pool;
    Print("cycles: " + std::to_string(cycles) + " cycles, " + std::to_string(unloads) + " unloads succeeded, " +
          std::to_string(cycles == 0 ? 0 : total / cycles) + " ms per cycle\n");
    Print("module pool: before the first cycle " + Pool(before.liveBytes, before.liveBlocks) + ", after the last " +
          Pool(after.liveBytes, after.liveBlocks) + ", at most " + Pool(peakBytes, peakBlocks) + " during a cycle, " +
          std::to_string(after.allocations) + " allocations counted, " + std::to_string(after.untracked) +
          " not counted\n");
    if (after.untracked != 0) {
        status = demo::host::kRunFailed;
    }
    return status;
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
    if (!volume.ReadFile(kDriverPath, kDriverLimit, driverBytes)) {
        Print(std::string("demo host: cannot read the module ") + kDriverPath + "\n");
        return demo::host::kRunFailed;
    }
    const std::uint32_t cycles = CyclesAsked(volume);
    if (cycles != 0) {
        return RunCycles(root, driverBytes, cycles);
    }
    bool unloaded = false;
    return ScanWithDriver(root, driverBytes, nullptr, unloaded);
}

}  // namespace

int main(int, char**) {
    const int status = RunFromBootVolume();
    demo::sys::Print("demo host: finished, exit code " + std::to_string(status) + "\n");
    EndMachine(status);
    return status;
}
