#pragma once
// The runtime's printf family: an integer-and-string formatter with no
// floating-point conversions. Its data model is the firmware's: "l" is 32
// bits, "ll", "j", "z", "t" and "I64" are 64; "p" is 16 upper-case digits.
// Wide text ("lc", "C", "ls", "S") is UTF-16 and comes out as UTF-8.
//
// A conversion the engine does not know (a floating-point one, "n", a flag
// after the width, ...) is written out as it stands and the call answers -1;
// the rest of the format is still formatted.

#include <stdarg.h>

#include "uefi_runtime/rt_types.h"

namespace rt {

// Takes each piece of output; answers 0, or non-zero when it failed (the
// format then answers -1 but goes on).
using FormatSink = int (*)(void* context, const char* bytes, size_t count);

// Answers 0, or -1 when the format held an invalid conversion or the sink
// failed (a null format answers -1 and writes nothing).
int FormatWithSink(FormatSink sink, void* context, const char* format, va_list arguments);

}  // namespace rt

extern "C" {

// Answers the length the whole output has (without the terminator) and keeps
// what fits in size bytes, always terminated when size is above 0; -1 for a
// null format, a null buffer with a size other than 0, an invalid conversion,
// or output longer than an int can count.
int RT_C(vsnprintf)(char* buffer, size_t size, const char* format, va_list arguments);
int RT_C(snprintf)(char* buffer, size_t size, const char* format, ...);
// The same with no limit on the buffer.
int RT_C(vsprintf)(char* buffer, const char* format, va_list arguments);
int RT_C(sprintf)(char* buffer, const char* format, ...);

}  // extern "C"

// Formats through the narrow engine and answers the units written without the
// terminator; -1 when the result and its terminator do not fit in n units,
// when memory runs out, or (errno EILSEQ) when narrow text in the output is no
// UTF-8 of the basic plane. Wide text keeps its units, surrogate pairs too.
// With a buffer and n above 0 the buffer is terminated within n on every
// answer, -1 included.
RT_WIDE_LINKAGE int RT_C(vswprintf)(rt_wchar_t* buffer, size_t n, const rt_wchar_t* format, va_list arguments)
    RT_WIDE_SYMBOL(vswprintf);
RT_WIDE_LINKAGE int RT_C(swprintf)(rt_wchar_t* buffer, size_t n, const rt_wchar_t* format, ...)
    RT_WIDE_SYMBOL(swprintf);
