/*
 * Keeps the atomic count of live demo objects, which Object's constructor and destructor change.
 */
#include "demo/common/demo_object.h"

namespace demo {

namespace {
std::uint32_t gLiveObjects = 0;
}  // namespace

std::uint32_t DemoLiveObjects() {
    return __atomic_load_n(&gLiveObjects, __ATOMIC_SEQ_CST);
}

void CountDemoObject(int delta) {
    // A delta of -1 converts to 0xFFFFFFFF, and adding that wraps around to subtract one.
    __atomic_add_fetch(&gLiveObjects, static_cast<std::uint32_t>(delta), __ATOMIC_SEQ_CST);
}

}  // namespace demo
