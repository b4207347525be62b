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
