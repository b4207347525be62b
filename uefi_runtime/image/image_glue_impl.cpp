// What every image of the runtime has and the host build does not: the seams
// of the runtime bound to the linker's lists and to the image's main, the
// unwinder's frame registry, and the handful of C and C++ runtime symbols that
// the standard library expects from a platform. The driver's own start-up
// (its main and its unload guard) is in image_main_impl.cpp.
#include <cstddef>
#include <cstdint>

#include "uefi_runtime/exit_handlers.h"
#include "uefi_runtime/image/self_relocate.h"
#include "uefi_runtime/image_entry.h"
#include "uefi_runtime/image_seams.h"

extern "C" {
// Laid down by the linker script.
extern const std::intptr_t __vyn_constructor_list[] __attribute__((visibility("hidden")));
extern const std::intptr_t __vyn_destructor_list[] __attribute__((visibility("hidden")));
extern char __vyn_eh_frame_begin[] __attribute__((visibility("hidden")));

// The unwinder's frame registry (libgcc).
void __register_frame_info(const void* begin, void* object);
void* __deregister_frame_info(const void* begin);
}

namespace __gnu_cxx {
void __freeres();
}

int main(int argc, char** argv);

namespace {
// The unwinder's bookkeeping record of one registered table; its layout is
// private to the unwinder, which only needs the room (six words suffice).
alignas(16) std::uintptr_t gFrameObject[8];
}  // namespace

namespace rt::seams {

const std::intptr_t* ConstructorList() {
    return __vyn_constructor_list;
}

const std::intptr_t* DestructorList() {
    return __vyn_destructor_list;
}

int CallMain(int argc, char** argv) {
    return main(argc, argv);
}

void ApplySelfRelocations() {
    rt::image::SelfRelocate();
}

void RegisterFrames() {
    __register_frame_info(__vyn_eh_frame_begin, gFrameObject);
}

void DeregisterFrames() {
    __deregister_frame_info(__vyn_eh_frame_begin);
    // The standard library's emergency exception pool has no destructor;
    // without this the unload would leave it in pool memory. Nothing throws
    // after the frames are gone.
    __gnu_cxx::__freeres();
}

void Halt() {
    for (;;) {
        asm volatile("pause");
    }
}

}  // namespace rt::seams

// The first start-up stage: without the frames registered no exception can
// propagate, so it comes before every service and static object.
__attribute__((constructor(RT_STARTUP_STAGE_PRIORITY(0)))) static void RegisterFramesAtStartUp() {
    rt::RegisterExceptionFrames();
}

// --- C++ runtime support ----------------------------------------------------

namespace {
// The standard library's per-thread exception state, kept in one record: the
// firmware has one thread and no thread pointer.
struct ExceptionGlobals {
    void* caughtExceptions;
    unsigned int uncaughtExceptions;
};
ExceptionGlobals gExceptionGlobals = {nullptr, 0};

// __cxa_atexit hands a function with an argument; exit handlers take none.
// Each registration keeps its pair here and registers one trampoline; both
// are last-in first-out, so each trampoline run takes the newest pair.
struct AtExitRecord {
    void (*function)(void*);
    void* argument;
};
AtExitRecord gAtExitRecords[rt::kExitHandlerSlots];
std::uint32_t gAtExitCount = 0;

void RunNewestAtExitRecord() {
    if (gAtExitCount == 0) {
        return;
    }
    const AtExitRecord record = gAtExitRecords[--gAtExitCount];
    record.function(record.argument);
}
}  // namespace

extern "C" {

void* __dso_handle = &__dso_handle;
char __libc_single_threaded = 1;

void* __cxa_get_globals() {
    return &gExceptionGlobals;
}

void* __cxa_get_globals_fast() {
    return &gExceptionGlobals;
}

int __cxa_atexit(void (*function)(void*), void* argument, void*) {
    if (function == nullptr || gAtExitCount >= rt::kExitHandlerSlots) {
        return -1;
    }
    gAtExitRecords[gAtExitCount++] = AtExitRecord{function, argument};
    if (rt::RegisterExitHandler(&RunNewestAtExitRecord) != EFI_SUCCESS) {
        --gAtExitCount;
        return -1;
    }
    return 0;
}

// __cxa_pure_virtual is the standard library's own: it reports "pure virtual
// method called" through the runtime's write on descriptor 2 (the console)
// and terminates, which ends in abort.

// Only registered frames are searched: there is no loader list to ask.
int _dl_find_object(void*, void*) {
    return -1;
}

// No message catalogues in firmware.
char* gettext(const char* message) {
    return const_cast<char*>(message);
}

char* dgettext(const char*, const char* message) {
    return const_cast<char*>(message);
}

// One thread: locks have nothing to guard. The other thread functions stay
// undefined weak, so the standard library sees no threads.
int pthread_mutex_lock(void*) {
    return 0;
}

int pthread_mutex_unlock(void*) {
    return 0;
}

}  // extern "C"

namespace __gnu_cxx {
// Keeps the demangler and stdio out of the image.
void __verbose_terminate_handler() {
    abort();
}
}  // namespace __gnu_cxx
