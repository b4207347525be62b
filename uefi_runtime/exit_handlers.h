#pragma once
// The exit-handler and pre-exit-handler tables that the runtime's finalisation
// runs, last registered first, and atexit on top of them.

#include <cstdint>

#include "uefi_runtime/rt_name.h"
#include "uefi_runtime/uefi/uefi_types.h"

namespace rt {

using ExitHandler = void (*)();

constexpr std::uint32_t kExitHandlerSlots = 0x200;
constexpr std::uint32_t kPreExitHandlerSlots = 0x20;

EFI_STATUS RegisterExitHandler(ExitHandler handler);
// Each handler is taken out of the table before it runs, so one registered
// during the run is run in the same pass and none runs twice.
void RunExitHandlers();
void ClearExitHandlers();
std::uint32_t ExitHandlerCount();

EFI_STATUS RegisterPreExitHandler(ExitHandler handler);
void RunPreExitHandlers();
void ClearPreExitHandlers();
std::uint32_t PreExitHandlerCount();

}  // namespace rt

extern "C" int RT_C(atexit)(void (*handler)());
