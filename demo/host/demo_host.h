#pragma once
// The demo host: reads its settings from the volume, starts the module with
// the two engine modules, runs a boot-sector scan, a start-up scan and a scan
// of every file of the volume, prints one line per object and a summary, and
// checks that everything it and the module made is gone at the end.
//
// Written once over the system calls of system_calls.h; the platform part
// (the host build's main, the UEFI host application) gives the volume's
// root, the module's exports and the module accessor.

#include <cstdint>
#include <string>

#include "antimalware/ravel/portico_boot/source/host_interfaces.h"
#include "vyn/rtl/object_factory.h"

namespace demo::host {

struct HostSetup {
    // Where volume paths start for the system calls.
    std::string root;
    // Shown in the report's first line: where the scan runs.
    std::string platform;
    vyn::FactoryGetter getObjectFactory = nullptr;
    std::uint32_t(VYN_CALL* canUnloadModule)() = nullptr;
    // Loads the engine modules for the module; it must verify them.
    quillon::service_manager::IModuleAccessor* accessor = nullptr;
};

// Exit codes of a run.
constexpr int kRunCompleted = 0;
constexpr int kRunFailed = 1;
constexpr int kRunSettingsRejected = 2;
constexpr int kRunCouldNotScan = 3;

int RunDemoScan(const HostSetup& setup);

}  // namespace demo::host
