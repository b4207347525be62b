#pragma once
// The fixed English texts of result codes, and the narrow "0x" + 8 hex digits
// form in which a code is written into texts.

#include <string>

#include "vyn/rtl/basic_string.h"
#include "vyn/rtl/config.h"
#include "vyn/rtl/result_code.h"

namespace vyn {

// The text of a framework code, or "Unknown result code". The facility is not
// looked at: a platform code reads "Unknown result code" here.
const wchar* GetResultCodeDescription(result_t code) noexcept;

// Facility 1 reads from the platform table ("Unknown platform result code"
// where it has no text), everything else as GetResultCodeDescription. The
// string holds no allocator: its storage comes from the C heap.
wstring_t GetResultCodeText(result_t code);

// "0x" and exactly 8 lower-case hexadecimal digits, zero-filled:
// 0x80000051 -> "0x80000051", 0 -> "0x00000000". Used where a code is spelt
// into an exception's description; the image has no iostreams to do it.
std::string FormatResultCode(result_t code);

}  // namespace vyn
