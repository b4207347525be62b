/*
 * Keeps two fixed-size stacks of handlers, one for exit and one for pre-exit, and runs each from
 * the newest to the oldest. Nothing is allocated, so registration fails only on a null handler or
 * a full table.
 */
#include "uefi_runtime/exit_handlers.h"

#include "uefi_runtime/rt_errno.h"

namespace rt {

namespace {

template <std::uint32_t Slots>
struct HandlerTable {
    ExitHandler slots[Slots];
    std::uint32_t count;

    EFI_STATUS Register(ExitHandler handler) {
        if (handler == nullptr) {
            return EFI_INVALID_PARAMETER;
        }
        if (count >= Slots) {
            return EFI_OUT_OF_RESOURCES;
        }
        slots[count++] = handler;
        return EFI_SUCCESS;
    }

    void Run() {
        while (count != 0) {
            // The count drops before the call, so a handler registered by the running one takes
            // the freed slot and runs next.
            --count;
            slots[count]();
        }
    }
};

HandlerTable<kExitHandlerSlots> gExitHandlers = {};
HandlerTable<kPreExitHandlerSlots> gPreExitHandlers = {};

}  // namespace

EFI_STATUS RegisterExitHandler(ExitHandler handler) {
    return gExitHandlers.Register(handler);
}

void RunExitHandlers() {
    gExitHandlers.Run();
}

void ClearExitHandlers() {
    // Forgets the handlers without running them; the slots keep old values that the count puts out
    // of reach.
    gExitHandlers.count = 0;
}

std::uint32_t ExitHandlerCount() {
    return gExitHandlers.count;
}

EFI_STATUS RegisterPreExitHandler(ExitHandler handler) {
    return gPreExitHandlers.Register(handler);
}

void RunPreExitHandlers() {
    gPreExitHandlers.Run();
}

void ClearPreExitHandlers() {
    gPreExitHandlers.count = 0;
}

std::uint32_t PreExitHandlerCount() {
    return gPreExitHandlers.count;
}

}  // namespace rt

extern "C" int RT_C(atexit)(void (*handler)()) {
    if (handler == nullptr) {
        RT_ERRNO = RT_EINVAL;
        return -1;
    }
    // Null was refused above, so a failure here means that the table is full.
    if (rt::RegisterExitHandler(handler) != EFI_SUCCESS) {
        RT_ERRNO = RT_ENOMEM;
        return -1;
    }
    return 0;
}
