#pragma once
// On the build machine there is no firmware, but the module times each object
// with the firmware's timer events. The host build's demo host therefore
// gives the runtime a boot-services table of its own that has exactly the
// four timer operations (create, set relative, check, close) over the
// machine's clock; every other slot is empty.

namespace demo::host {

// Installs the table as the runtime's boot services; call once before the
// module is used.
void InstallHostTimers();

}  // namespace demo::host
