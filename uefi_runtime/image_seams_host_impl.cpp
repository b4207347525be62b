// Host stand-ins for what the linked image provides (see image_seams.h).
#if !defined(VYN_IMAGE_BUILD)

#include "uefi_runtime/image_seams.h"

#include <cstdlib>

namespace rt::seams {

namespace {
// No constructors and no destructors: a count of 0, then the null word.
const std::intptr_t kEmptyList[] = {0, 0};
HostImage gHost;
}  // namespace

HostImage& Host() {
    return gHost;
}

const std::intptr_t* ConstructorList() {
    return gHost.constructors != nullptr ? gHost.constructors : kEmptyList;
}

const std::intptr_t* DestructorList() {
    return gHost.destructors != nullptr ? gHost.destructors : kEmptyList;
}

int CallMain(int argc, char** argv) {
    return gHost.main != nullptr ? gHost.main(argc, argv) : 0;
}

void ApplySelfRelocations() {}

void RegisterFrames() {
    if (gHost.registerFrames != nullptr) {
        gHost.registerFrames();
    }
}

void DeregisterFrames() {
    if (gHost.deregisterFrames != nullptr) {
        gHost.deregisterFrames();
    }
}

void Halt() {
    if (gHost.halt != nullptr) {
        gHost.halt();
    }
    std::abort();
}

}  // namespace rt::seams

#endif
