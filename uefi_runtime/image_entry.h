#pragma once
// The code the firmware enters and leaves: the image entry point, the unload
// handler, static construction and destruction, the argument vector of main,
// and exit, _Exit and abort with the jump context that exit returns through.

#include <cstdint>

#include "uefi_runtime/jump_buffer.h"
#include "uefi_runtime/rt_name.h"
#include "uefi_runtime/uefi/uefi.h"

extern "C" {
EFI_STATUS EFIAPI RT_C(_ModuleEntryPoint)(EFI_HANDLE imageHandle, EFI_SYSTEM_TABLE* systemTable);
EFI_STATUS EFIAPI RT_C(ImageUnload)(EFI_HANDLE imageHandle);

[[noreturn]] void RT_C(exit)(int status);
[[noreturn]] void RT_C(_Exit)(int status);
[[noreturn]] void RT_C(abort)();
}

namespace rt {

constexpr std::uint32_t kExitJumpArmed = 0x9d4517c1;
constexpr std::uint32_t kSkipDestructors = 0x259e3b37;

extern std::int32_t gExitStatus;
extern JumpBuffer gExitJumpBuffer;
extern std::uint32_t gExitJumpMarker;
extern std::uint32_t gQuickExitMarker;
extern EFI_LOADED_IMAGE_PROTOCOL* gLoadedImage;

int RunStaticConstructors();
int FinalizeRuntime(EFI_HANDLE imageHandle, EFI_SYSTEM_TABLE* systemTable);
int RunMainWithShellArgs(EFI_HANDLE imageHandle, EFI_SYSTEM_TABLE* systemTable);

// A runtime service could not start: the start-up ends through exit, and the
// entry point finalises the image at once and answers this (error) status
// instead of staying resident half-started.
[[noreturn]] void ExitOnFailedStart(EFI_STATUS status);

// Answers non-zero while objects of the module are alive; the unload handler
// then refuses, since the host's objects still point into the image.
using BusyCheck = int (*)();
void SetUnloadBusyCheck(BusyCheck check);

// Where the runtime's debug-log line about lost arguments goes: the debug
// log unless a test puts its own sink there.
using DebugLogSink = void (*)(const char* message);
void SetDebugLogSink(DebugLogSink sink);

[[noreturn]] void FatalStop(const char* message);
void FatalPrint(const char* message);

// First static constructor: registers the image's call-frame table with the
// unwinder and arranges its deregistration as the last exit handler.
void RegisterExceptionFrames();

#if !defined(VYN_IMAGE_BUILD)
// Puts every global of this file and of the handler tables back to its state
// at load, so host tests can enter the image more than once.
void ResetImageStateForTests();
#endif

}  // namespace rt
