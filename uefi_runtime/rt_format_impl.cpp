#include "uefi_runtime/rt_format.h"

#include <limits.h>

#include "uefi_runtime/memory.h"
#include "uefi_runtime/rt_errno.h"
#include "uefi_runtime/rt_string.h"
#include "uefi_runtime/rt_wchar.h"

namespace rt {

namespace {

enum FormatFlag : unsigned {
    kFlagPlus = 1u << 0,
    kFlagSpace = 1u << 1,
    kFlagLeft = 1u << 2,
    kFlagAlternate = 1u << 3,
    kFlagZero = 1u << 4,
    kFlagWidth = 1u << 5,
    kFlagPrecision = 1u << 6,
    kFlagUpper = 1u << 7,
};

// kDefault, kLong and k32 all fetch 32-bit integers; kLong is kept apart because it also makes "c"
// and "s" take wide text.
enum class Length { kDefault, kChar, kShort, kLong, k32, k64 };

// Where the parse of one conversion stands: each part may come once, in this
// order.
enum class Phase { kFlags, kWidth, kPrecision, kLength };

struct FormatState {
    FormatSink sink;
    void* context;
    va_list arguments;
    int error;
    // The conversion in progress.
    char conversion;
    unsigned flags;
    int width;
    int precision;
    Length length;
    // For the wide functions: every unit of a wide argument on its own, so a
    // surrogate pair comes back as the same two units instead of one code
    // point the basic plane cannot hold.
    bool unitsApart;
};

// Padding goes to the sink in pieces of this many bytes.
constexpr size_t kPadPiece = 20;
// A wide string is converted in pieces of this many units (one more when a
// piece would split a surrogate pair).
constexpr size_t kWidePiece = 50;

const char kNullText[] = "(null)";
const char kLowerDigits[] = "0123456789abcdef";
const char kUpperDigits[] = "0123456789ABCDEF";

bool IsFlag(unsigned char c) {
    return c == ' ' || c == '#' || c == '+' || c == '-' || c == '0';
}

bool IsDigit(unsigned char c) {
    return c >= '0' && c <= '9';
}

// Letters that may start a length. ReadLength decides whether what follows completes a valid one.
bool IsLength(unsigned char c) {
    return c == 'I' || c == 'h' || c == 'j' || c == 'l' || c == 't' || c == 'w' || c == 'z';
}

// Has to list the same letters as the cases of Convert: one accepted here without a case there
// would print nothing and still count as valid.
bool IsConversion(unsigned char c) {
    switch (c) {
        case 'C':
        case 'S':
        case 'X':
        case 'c':
        case 'd':
        case 'i':
        case 'o':
        case 'p':
        case 's':
        case 'u':
        case 'x':
            return true;
        default:
            return false;
    }
}

void Emit(FormatState& state, const char* bytes, size_t count) {
    // Callers can pass an empty prefix, digit run or text without a check, and the sink is not
    // called for it.
    if (count == 0) {
        return;
    }
    if (state.sink(state.context, bytes, count) != 0) {
        state.error = -1;
    }
}

// Sends one small piece repeatedly, so a large width needs no large buffer: a count of 45 goes out
// as 20, 20 and 5. A count of zero or less sends nothing.
RT_NO_LOOP_TO_CALL void Pad(FormatState& state, char fill, long long count) {
    char piece[kPadPiece];
    for (size_t i = 0; i < kPadPiece; ++i) {
        piece[i] = fill;
    }
    while (count > 0) {
        const size_t n = count < static_cast<long long>(kPadPiece) ? static_cast<size_t>(count) : kPadPiece;
        Emit(state, piece, n);
        count -= static_cast<long long>(n);
    }
}

// Digits saturate: a width or precision beyond an int is no output anyone can
// count, and the buffer forms answer -1 for it.
int ReadNumber(const char*& p) {
    long long value = 0;
    while (IsDigit(static_cast<unsigned char>(*p))) {
        value = value * 10 + (*p - '0');
        // Clamping after each digit keeps value small enough that the next multiplication by ten
        // fits in 64 bits. The loop still consumes the remaining digits, so they are not taken for
        // something else.
        if (value > INT_MAX) {
            value = INT_MAX;
        }
        ++p;
    }
    return static_cast<int>(value);
}

void ReadWidth(FormatState& state, const char*& p, unsigned char first) {
    state.flags |= kFlagWidth;
    if (first == '*') {
        const long long given = va_arg(state.arguments, int);
        // A negative width argument means left alignment: "%*d" with -6 and 42 gives "42" and four
        // spaces.
        if (given < 0) {
            state.flags |= kFlagLeft;
        }
        // Negated in 64 bits, because the most negative int has no positive int counterpart;
        // -2147483648 becomes 2147483648 and is then cut to INT_MAX.
        const long long magnitude = given < 0 ? -given : given;
        state.width = magnitude > INT_MAX ? INT_MAX : static_cast<int>(magnitude);
        return;
    }
    // FormatConversion has already stepped over the first digit; going back lets ReadNumber see
    // the whole number.
    --p;
    state.width = ReadNumber(p);
}

void ReadPrecision(FormatState& state, const char*& p) {
    state.flags |= kFlagPrecision;
    if (*p == '*') {
        ++p;
        const int given = va_arg(state.arguments, int);
        // A negative precision counts as none given, so "%.*s" with -1 prints the whole string.
        if (given < 0) {
            state.flags &= ~kFlagPrecision;
            state.precision = 0;
        } else {
            state.precision = given;
        }
        return;
    }
    // A "." without digits gives precision 0, so "%.s" prints no text.
    state.precision = ReadNumber(p);
}

// False for a length that is none of the runtime's ("w", other "I" forms).
bool ReadLength(FormatState& state, const char*& p, unsigned char first) {
    switch (first) {
        case 'h':
            if (*p == 'h') {
                ++p;
                state.length = Length::kChar;
            } else {
                state.length = Length::kShort;
            }
            return true;
        case 'l':
            if (*p == 'l') {
                ++p;
                state.length = Length::k64;
            } else {
                state.length = Length::kLong;
            }
            return true;
        case 'j':
        case 'z':
        case 't':
            state.length = Length::k64;
            return true;
        case 'I':
            // Testing p[0] first keeps p[1] from being read behind the terminator when the format
            // ends after the "I".
            if (p[0] == '3' && p[1] == '2') {
                p += 2;
                state.length = Length::k32;
                return true;
            }
            if (p[0] == '6' && p[1] == '4') {
                p += 2;
                state.length = Length::k64;
                return true;
            }
            return false;
        default:
            return false;
    }
}

long long SignedArgument(FormatState& state) {
    switch (state.length) {
        case Length::kChar:
            // Types narrower than int arrive promoted to int, so they are fetched as int and then
            // cut down: "%hhd" with 255 gives -1.
            return static_cast<signed char>(va_arg(state.arguments, int));
        case Length::kShort:
            return static_cast<short>(va_arg(state.arguments, int));
        case Length::k64:
            return va_arg(state.arguments, long long);
        default:
            return va_arg(state.arguments, int);
    }
}

unsigned long long UnsignedArgument(FormatState& state) {
    switch (state.length) {
        case Length::kChar:
            // The same cut without a sign: "%hhu" with 300 gives 44.
            return static_cast<unsigned char>(va_arg(state.arguments, unsigned int));
        case Length::kShort:
            return static_cast<unsigned short>(va_arg(state.arguments, unsigned int));
        case Length::k64:
            return va_arg(state.arguments, unsigned long long);
        default:
            return va_arg(state.arguments, unsigned int);
    }
}

// Spaces before or after the body, as the width and the left flag ask.
void PadBefore(FormatState& state, long long bodyLength) {
    // PadBefore and PadAfter test opposite states of the left flag, so calling both around a body
    // pads it on one side at most.
    if ((state.flags & kFlagLeft) == 0 && state.width > bodyLength) {
        Pad(state, ' ', state.width - bodyLength);
    }
}

void PadAfter(FormatState& state, long long bodyLength) {
    if ((state.flags & kFlagLeft) != 0 && state.width > bodyLength) {
        Pad(state, ' ', state.width - bodyLength);
    }
}

// Writes one integer as padding, prefix, zeros, digits and padding. The sign comes in apart from
// the magnitude, so the digit loop works on unsigned values only. "%+.3d" with 7 gives the prefix
// "+", two zeros and one digit: "+007".
void FormatInteger(FormatState& state, unsigned long long magnitude, bool negative, bool isSigned) {
    const char conversion = state.conversion;
    const unsigned base = conversion == 'o' ? 8 : (conversion == 'x' || conversion == 'X') ? 16 : 10;
    const char* digitSet = conversion == 'X' ? kUpperDigits : kLowerDigits;

    // The longest case is a 64-bit value in octal, which takes 22 digits.
    char digits[24];
    size_t count = 0;
    const bool precisionGiven = (state.flags & kFlagPrecision) != 0;
    // An explicit precision of 0 prints no digits for the value 0; a sign or padding can still
    // come out.
    if (!(precisionGiven && state.precision == 0 && magnitude == 0)) {
        unsigned long long v = magnitude;
        do {
            // Division yields the lowest digit first, so the array is filled from its end and the
            // number stands in reading order in the last count bytes.
            digits[sizeof(digits) - 1 - count++] = digitSet[v % base];
            v /= base;
        } while (v != 0);
    }

    // Two bytes are enough: a sign takes one and "0x" two, and they do not meet, because Convert
    // passes hexadecimal values as unsigned.
    char prefix[2];
    size_t prefixLength = 0;
    if (isSigned) {
        if (negative) {
            prefix[prefixLength++] = '-';
        } else if ((state.flags & kFlagPlus) != 0) {
            // Plus is tested before space, so it wins when both flags are given.
            prefix[prefixLength++] = '+';
        } else if ((state.flags & kFlagSpace) != 0) {
            prefix[prefixLength++] = ' ';
        }
    }
    const bool alternate = (state.flags & kFlagAlternate) != 0;
    if (alternate && base == 16 && magnitude != 0) {
        prefix[prefixLength++] = '0';
        prefix[prefixLength++] = conversion == 'X' ? 'X' : 'x';
    }
    const long long digitCount = static_cast<long long>(count);
    long long precisionZeros =
        precisionGiven && state.precision > digitCount ? state.precision - digitCount : 0;
    // Alternate octal needs a leading zero, added only when the precision brings none: with 8,
    // "%#o" gives "010" and "%#.4o" gives "0010".
    if (alternate && base == 8 && magnitude != 0 && precisionZeros == 0) {
        precisionZeros = 1;
    }

    const long long body = static_cast<long long>(prefixLength) + precisionZeros + digitCount;
    // The zero flag gives way both to left alignment and to an explicit precision.
    const bool zeroPadded = (state.flags & (kFlagZero | kFlagLeft)) == kFlagZero && !precisionGiven;
    if (zeroPadded) {
        // The prefix has to go out ahead of the zeros: "%08d" with -42 has a body of 3, so five
        // zeros follow the sign and the result is "-0000042".
        Emit(state, prefix, prefixLength);
        if (state.width > body) {
            Pad(state, '0', state.width - body);
        }
    } else {
        PadBefore(state, body);
        Emit(state, prefix, prefixLength);
    }
    Pad(state, '0', precisionZeros);
    Emit(state, digits + sizeof(digits) - count, count);
    PadAfter(state, body);
}

void FormatPointer(FormatState& state, unsigned long long value) {
    char text[18];
    size_t length = 0;
    if ((state.flags & kFlagAlternate) != 0 && value != 0) {
        text[length++] = '0';
        text[length++] = 'x';
    }
    // Sixteen steps from the top four bits down to the lowest, so leading zeros are kept.
    for (int shift = 60; shift >= 0; shift -= 4) {
        text[length++] = kUpperDigits[(value >> shift) & 0xF];
    }
    PadBefore(state, static_cast<long long>(length));
    Emit(state, text, length);
    PadAfter(state, static_cast<long long>(length));
}

void FormatNarrowString(FormatState& state, const char* s) {
    if (s == nullptr) {
        // The substitute obeys the same width and precision: "%.3s" with a null pointer prints
        // "(nu".
        s = kNullText;
    }
    // With a precision no byte past it is read: the text need not be
    // terminated there.
    size_t length = 0;
    if ((state.flags & kFlagPrecision) != 0) {
        const size_t limit = static_cast<size_t>(state.precision);
        while (length < limit && s[length] != '\0') {
            ++length;
        }
    } else {
        length = RT_C(strlen)(s);
    }
    const long long body = static_cast<long long>(length);
    if ((state.flags & kFlagLeft) == 0 && state.width > body) {
        // The zero flag works on text too: "%05s" with "ab" gives "000ab".
        Pad(state, (state.flags & kFlagZero) != 0 ? '0' : ' ', state.width - body);
    }
    Emit(state, s, length);
    PadAfter(state, body);
}

bool IsHighSurrogate(uint32_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool IsLowSurrogate(uint32_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// One piece of UTF-16 as UTF-8: a surrogate pair is one 4-byte sequence
// (unless the units stay apart), any other unit 1 to 3 bytes.
size_t EncodeWidePiece(const rt_wchar_t* units, size_t count, bool unitsApart, char* out) {
    size_t length = 0;
    for (size_t i = 0; i < count; ++i) {
        const uint32_t unit = units[i];
        if (!unitsApart && IsHighSurrogate(unit) && i + 1 < count && IsLowSurrogate(units[i + 1])) {
            const uint32_t cp = 0x10000 + ((unit - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            out[length++] = static_cast<char>(0xF0 | (cp >> 18));
            out[length++] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out[length++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out[length++] = static_cast<char>(0x80 | (cp & 0x3F));
            ++i;
        } else {
            length += RT_C(wcrtomb)(out + length, static_cast<rt_wchar_t>(unit), nullptr);
        }
    }
    return length;
}

void FormatWideString(FormatState& state, const rt_wchar_t* s) {
    if (s == nullptr) {
        FormatNarrowString(state, kNullText);
        return;
    }
    size_t units = 0;
    if ((state.flags & kFlagPrecision) != 0) {
        const size_t limit = static_cast<size_t>(state.precision);
        while (units < limit && s[units] != 0) {
            ++units;
        }
    } else {
        units = RT_C(wcslen)(s);
    }
    const long long body = static_cast<long long>(units);
    if ((state.flags & kFlagLeft) == 0 && state.width > body) {
        Pad(state, (state.flags & kFlagZero) != 0 ? '0' : ' ', state.width - body);
    }
    char bytes[(kWidePiece + 1) * 3];
    for (size_t at = 0; at < units;) {
        size_t piece = units - at < kWidePiece ? units - at : kWidePiece;
        if (at + piece < units && IsHighSurrogate(s[at + piece - 1]) && IsLowSurrogate(s[at + piece])) {
            ++piece;
        }
        Emit(state, bytes, EncodeWidePiece(s + at, piece, state.unitsApart, bytes));
        at += piece;
    }
    PadAfter(state, body);
}

void FormatUnit(FormatState& state, rt_wchar_t unit) {
    char bytes[3];
    Emit(state, bytes, RT_C(wcrtomb)(bytes, unit, nullptr));
}

void Convert(FormatState& state) {
    // Only a single "l" selects wide text; "%lls" takes the narrow path. "C" and "S" are wide
    // whatever the length says.
    const bool wide = state.length == Length::kLong;
    switch (state.conversion) {
        case 'd':
        case 'i': {
            const long long v = SignedArgument(state);
            // Negated in unsigned arithmetic, because the smallest 64-bit value has no positive
            // signed counterpart.
            const unsigned long long magnitude =
                v < 0 ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
            FormatInteger(state, magnitude, v < 0, true);
            break;
        }
        case 'u':
        case 'o':
        case 'x':
        case 'X':
            FormatInteger(state, UnsignedArgument(state), false, false);
            break;
        case 'p':
            FormatPointer(state, reinterpret_cast<uintptr_t>(va_arg(state.arguments, void*)));
            break;
        case 'c':
            if (wide) {
                FormatUnit(state, static_cast<rt_wchar_t>(va_arg(state.arguments, int)));
            } else {
                const char byte = static_cast<char>(va_arg(state.arguments, int));
                Emit(state, &byte, 1);
            }
            break;
        case 'C':
            FormatUnit(state, static_cast<rt_wchar_t>(va_arg(state.arguments, int)));
            break;
        case 's':
            if (wide) {
                FormatWideString(state, va_arg(state.arguments, const rt_wchar_t*));
            } else {
                FormatNarrowString(state, va_arg(state.arguments, const char*));
            }
            break;
        case 'S':
            FormatWideString(state, va_arg(state.arguments, const rt_wchar_t*));
            break;
        default:
            break;
    }
}

// Parses and formats one conversion; p starts behind its "%" and ends behind
// its last character. False for an invalid one, with p behind the character
// that made it so (or at the format's end).
bool FormatConversion(FormatState& state, const char*& p) {
    // The state is shared by the whole format, so it is reset for each conversion; otherwise the
    // width in "%5d%d" would apply to the second number as well.
    state.flags = 0;
    state.width = 0;
    state.precision = 0;
    state.length = Length::kDefault;
    Phase phase = Phase::kFlags;
    for (;;) {
        const unsigned char c = static_cast<unsigned char>(*p);
        // Leaves p on the terminator, so that the main loop ends there; a step further would read
        // beyond the format.
        if (c == '\0') {
            return false;
        }
        ++p;
        if (c < 0x20 || c > 0x7F) {
            return false;
        }
        // Flags are tested before digits, so a "0" ahead of the width is the zero flag: "%010d"
        // has that flag and the width 10. A zero inside a width does not get here, as ReadNumber
        // consumes it.
        if (IsFlag(c)) {
            if (phase != Phase::kFlags) {
                return false;
            }
            state.flags |= c == '+'   ? kFlagPlus
                           : c == ' ' ? kFlagSpace
                           : c == '-' ? kFlagLeft
                           : c == '#' ? kFlagAlternate
                                      : kFlagZero;
        } else if (IsDigit(c) || c == '*') {
            // Only one width may come, and not after a later part: "%*5d" is refused at the 5.
            if (phase != Phase::kFlags) {
                return false;
            }
            ReadWidth(state, p, c);
            phase = Phase::kWidth;
        } else if (c == '.') {
            // A precision may follow the flags directly, so both earlier phases are accepted.
            if (phase == Phase::kPrecision || phase == Phase::kLength) {
                return false;
            }
            ReadPrecision(state, p);
            phase = Phase::kPrecision;
        } else if (IsLength(c)) {
            if (phase == Phase::kLength || !ReadLength(state, p, c)) {
                return false;
            }
            phase = Phase::kLength;
        } else if (IsConversion(c)) {
            state.conversion = static_cast<char>(c);
            if (c == 'X') {
                state.flags |= kFlagUpper;
            }
            // Any "*" arguments were fetched during the parse, so the value is taken after them,
            // in the order the caller passes them.
            Convert(state);
            return true;
        } else {
            return false;
        }
    }
}

}  // namespace

namespace {

int FormatThroughSink(FormatSink sink, void* context, const char* format, va_list arguments, bool unitsApart) {
    if (format == nullptr) {
        return -1;
    }
    FormatState state{};
    state.sink = sink;
    state.context = context;
    state.unitsApart = unitsApart;
    va_copy(state.arguments, arguments);
    const char* p = format;
    while (*p != '\0') {
        const char* run = p;
        while (*p != '\0' && *p != '%') {
            ++p;
        }
        Emit(state, run, static_cast<size_t>(p - run));
        if (*p == '\0') {
            break;
        }
        const char* conversionStart = p++;
        if (*p == '%') {
            Emit(state, p, 1);
            ++p;
            continue;
        }
        if (!FormatConversion(state, p)) {
            Emit(state, conversionStart, static_cast<size_t>(p - conversionStart));
            state.error = -1;
        }
    }
    va_end(state.arguments);
    return state.error;
}

}  // namespace

int FormatWithSink(FormatSink sink, void* context, const char* format, va_list arguments) {
    return FormatThroughSink(sink, context, format, arguments, false);
}

namespace {

// pos and room move together as bytes are stored. total counts every byte offered, stored or not,
// and so yields the full length of output that was cut.
struct BufferSink {
    char* pos;
    // Bytes left before the end; ignored for an unbounded buffer.
    size_t room;
    bool bounded;
    size_t total;
};

int CopyToBuffer(void* context, const char* bytes, size_t count) {
    auto& sink = *static_cast<BufferSink*>(context);
    sink.total += count;
    const size_t copied = !sink.bounded ? count : count < sink.room ? count : sink.room;
    if (copied != 0) {
        RT_C(memcpy)(sink.pos, bytes, copied);
        sink.pos += copied;
        if (sink.bounded) {
            sink.room -= copied;
        }
    }
    // Running out of room is no failure: a non-zero answer would turn the length that vsnprintf
    // owes its caller into -1.
    return 0;
}

int FormatIntoBuffer(char* buffer, size_t size, bool bounded, const char* format, va_list arguments,
                     bool unitsApart = false) {
    if (format == nullptr || (buffer == nullptr && (size != 0 || !bounded))) {
        return -1;
    }
    BufferSink sink{buffer, size, bounded, 0};
    const int error = FormatThroughSink(&CopyToBuffer, &sink, format, arguments, unitsApart);
    if (!bounded) {
        buffer[sink.total] = '\0';
    } else if (size > 0) {
        buffer[sink.total < size ? sink.total : size - 1] = '\0';
    }
    // A length beyond an int cannot be answered; -1 rather than a wrapped count.
    if (error != 0 || sink.total > static_cast<size_t>(INT_MAX)) {
        return -1;
    }
    return static_cast<int>(sink.total);
}

}  // namespace

}  // namespace rt

extern "C" int RT_C(vsnprintf)(char* buffer, size_t size, const char* format, va_list arguments) {
    return rt::FormatIntoBuffer(buffer, size, true, format, arguments);
}

extern "C" int RT_C(snprintf)(char* buffer, size_t size, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const int result = RT_C(vsnprintf)(buffer, size, format, arguments);
    va_end(arguments);
    return result;
}

extern "C" int RT_C(vsprintf)(char* buffer, const char* format, va_list arguments) {
    // The size is ignored for an unbounded buffer; the caller must provide room for the whole text
    // and its terminator.
    return rt::FormatIntoBuffer(buffer, 0, false, format, arguments);
}

extern "C" int RT_C(sprintf)(char* buffer, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const int result = RT_C(vsprintf)(buffer, format, arguments);
    va_end(arguments);
    return result;
}

namespace {

// Each unit on its own, surrogates not joined: the narrow engine sees the
// format's units one by one.
char* WideFormatToUtf8(const rt_wchar_t* format) {
    const size_t units = RT_C(wcslen)(format);
    // A unit becomes at most three bytes, so this leaves ample room, and the last byte is for the
    // terminator. The caller frees the block.
    char* narrow = static_cast<char*>(RT_C(malloc)(6 * units + 1));
    if (narrow == nullptr) {
        return nullptr;
    }
    size_t length = 0;
    for (size_t i = 0; i < units; ++i) {
        length += RT_C(wcrtomb)(narrow + length, format[i], nullptr);
    }
    narrow[length] = '\0';
    return narrow;
}

// Answers the units written without the terminator, or -1: on invalid UTF-8
// or a code point above the basic plane (errno EILSEQ), or when the text and
// its terminator do not fit in n units. Either way the buffer ends terminated
// within n, a failure after what converted before it: a caller that misses
// the -1 reads a cut text, not past the buffer.
int Utf8ToCallerBuffer(const char* text, size_t length, rt_wchar_t* buffer, size_t n) {
    rt::Utf8Cursor in{text, length};
    // The last unit stays for the terminator.
    rt::Utf16Cursor out{buffer, n - 1};
    bool converted = true;
    while (in.left > 0 && converted) {
        uint32_t codePoint = 0;
        if (!rt::DecodeUtf8CodePoint(in, codePoint) || codePoint > 0xFFFF) {
            RT_ERRNO = RT_EILSEQ;
            converted = false;
        } else {
            converted = rt::EncodeUtf16Unit(out, codePoint);
        }
    }
    *out.pos = 0;
    return converted ? static_cast<int>(out.pos - buffer) : -1;
}

}  // namespace

int RT_C(vswprintf)(rt_wchar_t* buffer, size_t n, const rt_wchar_t* format, va_list arguments) {
    // Nothing fits in no room; and a null buffer is no room to write to.
    if (format == nullptr || buffer == nullptr || n == 0) {
        return -1;
    }
    // Terminated from here on, whatever fails below.
    buffer[0] = 0;
    char* narrowFormat = WideFormatToUtf8(format);
    if (narrowFormat == nullptr) {
        return -1;
    }
    // The output is measured first, and the scratch holds no more of it than
    // can matter: each unit takes 1 to 3 bytes, so the first n - 1 units and
    // the proof that one more follows lie within 3 * n bytes.
    va_list measuring;
    va_copy(measuring, arguments);
    const int length = rt::FormatIntoBuffer(nullptr, 0, true, narrowFormat, measuring, true);
    va_end(measuring);
    int result = -1;
    if (length >= 0) {
        const size_t needed = static_cast<size_t>(length);
        const size_t kept = needed / 3 < n ? needed : 3 * n;
        char* narrow = static_cast<char*>(RT_C(malloc)(kept + 1));
        if (narrow != nullptr) {
            rt::FormatIntoBuffer(narrow, kept + 1, true, narrowFormat, arguments, true);
            result = Utf8ToCallerBuffer(narrow, kept, buffer, n);
            RT_C(free)(narrow);
        }
    }
    RT_C(free)(narrowFormat);
    return result;
}

int RT_C(swprintf)(rt_wchar_t* buffer, size_t n, const rt_wchar_t* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const int result = RT_C(vswprintf)(buffer, n, format, arguments);
    va_end(arguments);
    return result;
}
