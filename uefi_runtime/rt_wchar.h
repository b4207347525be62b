#pragma once
// Multibyte conversion of the runtime: the multibyte encoding is UTF-8, a wide
// character is one UTF-16 unit, so a code point above 0xFFFF is no wide
// character and the character-at-a-time conversions refuse it.

#include "uefi_runtime/rt_types.h"

// Answers the bytes used (1 to 4), 0 for a null s or a zero byte (nothing is
// stored then), or (size_t)-1 with EILSEQ. A sequence cut short by n is an
// error: there is no "incomplete" answer.
RT_WIDE_LINKAGE size_t RT_C(mbrtowc)(rt_wchar_t* pwc, const char* s, size_t n, rt_mbstate_t* ps)
    RT_WIDE_SYMBOL(mbrtowc);

// Writes 1 to 3 bytes (a surrogate unit on its own as three) and answers their
// number; a null s answers 0. Never fails.
RT_WIDE_LINKAGE size_t RT_C(wcrtomb)(char* s, rt_wchar_t wc, rt_mbstate_t* ps) RT_WIDE_SYMBOL(wcrtomb);

extern "C" {

rt_wint_t RT_C(btowc)(int c);
int RT_C(wctob)(rt_wint_t wc);

}  // extern "C"

namespace rt {

// A position in UTF-8 text and the bytes left from it.
struct Utf8Cursor {
    const char* pos;
    size_t left;
};

// A position in a UTF-16 buffer and the units left from it.
struct Utf16Cursor {
    rt_wchar_t* pos;
    size_t left;
};

// The length a UTF-8 lead byte announces: 1 for ASCII, 2 to 4, or 0 for a
// byte that leads nothing (a continuation byte or 0xF8 and above).
size_t Utf8SequenceLength(unsigned char lead);

// Gives the next code point (up to 0x10FFFF) and advances; with no bytes left
// or an invalid or cut sequence answers false and leaves the cursor as it was.
// Overlong forms and surrogate values are accepted.
bool DecodeUtf8CodePoint(Utf8Cursor& cursor, uint32_t& codePoint);

// Stores a code point below 0x10000 as one unit and advances; false (cursor
// unchanged) for a larger code point or a full buffer.
bool EncodeUtf16Unit(Utf16Cursor& cursor, uint32_t codePoint);

// How a path converted. Paths take only the shortest form of each character
// and no surrogate value: an overlong "/" or zero decoded in a path would
// split or end it where a check made on the UTF-8 text saw neither.
enum class PathConversion {
    kConverted,
    kIllegalSequence,  // an overlong form or an encoded surrogate
    kInvalid,          // invalid or cut UTF-8, above 0xFFFF, or no room
};

// Converts a zero-terminated UTF-8 path (null converts as empty) into
// [buffer, end) with its terminating 0.
PathConversion Utf8PathToUtf16(const char* s, rt_wchar_t* buffer, rt_wchar_t* end);

// Utf8PathToUtf16 as a yes or no: false for every refusal, an overlong form
// and an encoded surrogate included.
bool Utf8ToUtf16(const char* s, rt_wchar_t* buffer, rt_wchar_t* end);

// mbrtowc and wcrtomb with int results, in the form handed as function
// pointers to the C library's scanf engine and wide output. The wide character
// given to WcrtombAdapter is narrowed to one unit.
int MbrtowcAdapter(rt_wchar_t* pwc, const char* s, size_t n, rt_mbstate_t* ps);
int WcrtombAdapter(char* s, rt_wint_t wc, rt_mbstate_t* ps);

}  // namespace rt
