#pragma once
// What only the linked image has: the linker-laid constructor and destructor
// lists, the module's main, the self-relocation done first at entry and the
// unwinder's frame registry. In the image the glue under image/ provides them;
// in the host build they are settable, so tests stand in for linker and module.

#include <cstdint>

// Start-up stages of the image's static constructors: stage 0 runs first.
// The constructor list runs last to first and the linker sorts prioritised
// entries by rising number, so earlier stages get higher numbers.
#define RT_STARTUP_STAGE_PRIORITY(stage) (65000 - (stage))

namespace rt::seams {

// A list is a first word holding the number of entries or -1 (count up to the
// null word), then the entries, then a null word.
using StaticFunction = void (*)();
using MainFunction = int (*)(int argc, char** argv);

const std::intptr_t* ConstructorList();
const std::intptr_t* DestructorList();
int CallMain(int argc, char** argv);
void ApplySelfRelocations();
void RegisterFrames();
void DeregisterFrames();
// The end of a fatal stop: never returns.
[[noreturn]] void Halt();

#if !defined(VYN_IMAGE_BUILD)
struct HostImage {
    const std::intptr_t* constructors = nullptr;
    const std::intptr_t* destructors = nullptr;
    MainFunction main = nullptr;
    StaticFunction registerFrames = nullptr;
    StaticFunction deregisterFrames = nullptr;
    // Must leave by a jump; the host process is aborted if it returns.
    StaticFunction halt = nullptr;
};
// The stand-in used by the seams above; tests fill it and reset it.
HostImage& Host();
#endif

}  // namespace rt::seams
