#pragma once
// Build-wide basics of the framework: the wide text unit and the calling
// convention of every operation that crosses the module's binary interface.

namespace vyn {

// Wide text is UTF-16 in 16-bit units in every build, never the host's wchar_t.
using wchar = char16_t;

}  // namespace vyn

// Interface operations, exports and factory getters use the firmware's calling
// convention in both builds, so the module speaks the binary interface of any
// UEFI host or engine module.
#define VYN_CALL __attribute__((ms_abi))

// A check of the module's own bookkeeping that no caller can make fail
// unless the code itself is wrong (a reference released that was never
// taken). It stops at once where it fails, so the fault shows where it is
// made rather than as memory freed twice later; builds with NDEBUG leave it out.
#ifdef NDEBUG
#define VYN_DEBUG_ASSERT(condition) static_cast<void>(0)
#else
#define VYN_DEBUG_ASSERT(condition) ((condition) ? static_cast<void>(0) : __builtin_trap())
#endif
