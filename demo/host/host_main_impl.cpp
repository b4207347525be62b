// The demo host on the build machine: scans a folder as its volume.
//   demo_scan VOLUME_FOLDER
#include <cstdio>
#include <string>

#include "antimalware/ravel/portico_boot/source/module_exports.h"
#include "demo/host/demo_host.h"
#include "demo/host/host_modules.h"
#include "demo/host/host_timers.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s VOLUME_FOLDER\n", argv[0]);
        return demo::host::kRunFailed;
    }
    std::string root = argv[1];
    // Volume paths bring their own leading slash, so "vol//" becomes "vol". A lone "/" is kept, as
    // the root must not end up empty.
    while (root.size() > 1 && root.back() == '/') {
        root.pop_back();
    }
    demo::host::InstallHostTimers();
    // The setup holds only a plain pointer to this accessor, so it has to live until RunDemoScan
    // returns.
    vyn::objptr_t<demo::host::LinkedModules> modules(new demo::host::LinkedModules());
    demo::host::HostSetup setup;
    setup.root = root;
    setup.platform = "the build machine (host build)";
    setup.getObjectFactory = &vynGetObjectFactory;
    setup.canUnloadModule = &vynCanUnloadModule;
    setup.accessor = modules.Get();
    return demo::host::RunDemoScan(setup);
}
