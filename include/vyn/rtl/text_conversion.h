#pragma once
// Narrow (UTF-8) text into wide framework strings, and texts and numbers
// written into wide strings as fields with a width, an alignment and a fill.

#include <cstddef>
#include <cstdint>
#include <string>

#include "vyn/rtl/basic_string.h"
#include "vyn/rtl/config.h"
#include "vyn/rtl/result_code.h"

namespace vyn {

// The description of one field.
struct FormatSpec {
    std::int32_t width;      // minimum characters of the field; only values above 0 pad
    std::int32_t radix;      // base of a number's digits (2 to 36; anything else counts as 10)
    std::int32_t precision;  // texts: < 0 the whole text, 0 none of it, > 0 at most that many
    std::int32_t align;      // > 0 right, 0 internal (between prefix and digits; texts: right), < 0 left
    std::uint32_t fill;      // code point of the fill; above 0xFFFF no fill is written
    bool showbase;           // "0x" in radix 16, "0" in radix 8, nothing in any other radix
};

// Appends the text (null is empty) as one field; answers the characters
// written, the fill included.
std::size_t FormatText(wstring_t& target, const FormatSpec& spec, const wchar* text);

// Appends a number whose prefix and digits are already spelt, as one field;
// answers the characters written, the fill included.
std::size_t FormatInteger(wstring_t& target, const FormatSpec& spec, const wchar* digits,
                          std::size_t digitCount, const wchar* prefix, std::size_t prefixCount);

// The digits of an unsigned 32-bit value in a radix, most significant first
// (lower-case letters above 9; 0 is the one digit "0"), and the prefix that
// showbase gives that radix.
class IntegerDigits {
public:
    IntegerDigits(std::uint32_t value, std::int32_t radix, bool showbase) noexcept;
    IntegerDigits(const IntegerDigits&) = delete;
    IntegerDigits& operator=(const IntegerDigits&) = delete;

    const wchar* digits() const noexcept { return m_buffer + m_first; }
    std::size_t digit_count() const noexcept { return kBufferSize - m_first; }
    const wchar* prefix() const noexcept { return m_prefix; }
    std::size_t prefix_count() const noexcept { return m_prefixCount; }

private:
    static constexpr std::size_t kBufferSize = 36;
    wchar m_buffer[kBufferSize];  // filled from its end
    std::size_t m_first;
    const wchar* m_prefix;
    std::size_t m_prefixCount;
};

// Spells value in spec.radix (with the showbase prefix) and appends it through
// FormatInteger.
std::size_t FormatUnsigned(wstring_t& target, const FormatSpec& spec, std::uint32_t value);

namespace text {

// A new wide string without allocator; throws std::bad_cast where the
// conversion refuses the text. One wide unit per character; a zero byte is a
// character of its own.
wstring_t ToWideString(const char* first, std::size_t length);
// Null is the empty text.
wstring_t ToWideString(const char* text);
wstring_t ToWideString(const std::string& text);

// Decodes [first, last) one character at a time through the runtime's mbrtowc
// and writes the units from position offset of target on; the length becomes
// offset + characters. Answers sOk, or eInvalidArgument with target unchanged
// for invalid or cut-off UTF-8 or a character above U+FFFF.
result_t ConvertMultibyteToWide(const char* first, const char* last, wstring_t& target, std::size_t offset);

// Copies [first, last) unchanged to position offset of target on; the length
// becomes offset + (last - first). The units may be part of target. Answers
// sOk.
result_t ConvertWideToWide(const wchar* first, const wchar* last, wstring_t& target, std::size_t offset);

}  // namespace text
}  // namespace vyn
