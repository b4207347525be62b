/*
 * Formats trace records as UTF-8 text directly in memory lent by the host's tracer. A TraceRecord
 * takes a reference on the tracer and asks it for a buffer; a TraceStream opened on that record
 * appends to the buffer until Commit hands it back. Output operators end in WritePadded or
 * WritePaddedWide, which share WriteField for the padding and reach the memory through Extend and
 * Reserve. Flags, width and fill live in the stream, so one output can affect the next. The record
 * must outlive its stream, and Commit must run before the record goes, because the record's
 * destructor gives back only the reference.
 */
#include "vyn/rtl/error_handling/trace.h"

#include <cstring>
#include <string>
#include <typeinfo>

#include "vyn/rtl/error_handling/exceptions.h"

namespace vyn {

namespace {

constexpr char kNull[] = "(null)";
constexpr char kDigits[] = "0123456789abcdef";
constexpr char kFailedResult[] = ") failed: result = ";
constexpr char kConversionError[] = "<Exception display text conversion error>";

std::size_t TextLength(const char* text) {
    return text == nullptr ? 0 : std::strlen(text);
}

void WriteText(TraceStream& stream, const char* text) {
    if (text == nullptr) {
        // Replaced before the length is taken, so "(null)" is padded to the field width like any
        // other text.
        text = kNull;
    }
    stream.WritePadded(nullptr, 0, text, TextLength(text));
}

// Digits of value in base, most significant first, into the end of out; answers
// where they begin. out must hold 32 characters (base 8 needs 11, 16 needs 8).
char* SpellDigits(std::uint32_t value, std::uint32_t base, char* outEnd) {
    char* first = outEnd;
    // The body runs once even for 0, which therefore spells "0" and not an empty text.
    do {
        *--first = kDigits[value % base];
        value /= base;
    } while (value != 0);
    return first;
}

// Integer output: magnitude and sign come from the caller so that one routine
// serves i32 and u32; hexadecimal and octal always show the 32 bits unsigned.
void WriteInteger(TraceStream& stream, std::uint32_t bits, bool negative) {
    // Only an exact hex or octal setting leaves the decimal path; no base bit, or several at once,
    // means decimal.
    const std::uint32_t base = stream.flags() & TraceStream::kBaseField;
    const bool showBase = (stream.flags() & TraceStream::kShowBase) != 0;
    char digits[32];
    char* const end = digits + sizeof(digits);
    if (base == TraceStream::kHex || base == TraceStream::kOct) {
        const std::uint32_t radix = base == TraceStream::kHex ? 16 : 8;
        const char* first = SpellDigits(bits, radix, end);
        const char* prefix = !showBase ? "" : radix == 16 ? "0x" : "0";
        // The prefix is passed apart from the digits so that internal adjustment can pad between
        // them: -42 in decimal with width 8 and fill '0' becomes "-0000042".
        stream.WritePadded(prefix, std::strlen(prefix), first, static_cast<std::size_t>(end - first));
        return;
    }
    // The magnitude of INT_MIN is 2^31, which fits the unsigned 32 bits.
    const std::uint32_t magnitude = negative ? 0u - bits : bits;
    const char* first = SpellDigits(magnitude, 10, end);
    stream.WritePadded(negative ? "-" : "", negative ? 1 : 0, first, static_cast<std::size_t>(end - first));
}

// Writes everything up to the failed value, giving for example
// "a.cpp:61(Init()),(VYN_SUCCEEDED(_result)) failed: result = ". The line number follows the
// stream's current base, and a width set beforehand is used up by the file name.
template <class Value>
void WriteCheckText(TraceStream& stream, const CheckFailure<Value>& failure) {
    WriteText(stream, failure.file);
    stream << ':' << failure.line << '(';
    WriteText(stream, failure.expression);
    stream << "),(";
    WriteText(stream, failure.condition);
    stream << kFailedResult;
}

std::size_t Utf8SequenceLength(std::uint32_t codePoint) {
    // A lone surrogate lies between 0x800 and 0x10000 and so counts as three bytes.
    return codePoint < 0x80 ? 1 : codePoint < 0x800 ? 2 : codePoint < 0x10000 ? 3 : 4;
}

// Next code point of text at *pos, pairing a high surrogate with a low one that follows.
std::uint32_t NextCodePoint(const wchar* text, std::size_t units, std::size_t* pos) {
    const std::uint32_t unit = text[*pos];
    ++*pos;
    // The bound on *pos keeps a high surrogate in the last unit from reading past the text; it is
    // then answered as it stands.
    if (unit >= 0xD800 && unit <= 0xDBFF && *pos < units) {
        const std::uint32_t low = text[*pos];
        if (low >= 0xDC00 && low <= 0xDFFF) {
            ++*pos;
            // Each half carries ten bits: 0xD83D 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600.
            return 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        }
    }
    return unit;
}

}  // namespace

// --- record ------------------------------------------------------------------

TraceRecord::TraceRecord(ITracer* tracer, std::uint32_t level) : m_tracer(tracer), m_buffer(nullptr) {
    if (m_tracer == nullptr) {
        return;
    }
    m_tracer->AddRef();
    // Anything but sOk, other success codes included, counts as "not wanted". The buffer is then
    // cleared, since the call received its address and may have stored something there.
    if (m_tracer->GetRecordBuffer(level, &m_buffer, kTraceInitialSize) != sOk) {
        m_buffer = nullptr;
    }
}

TraceRecord::~TraceRecord() {
    if (m_tracer != nullptr) {
        m_tracer->Release();
    }
}

// --- stream ------------------------------------------------------------------

TraceStream::TraceStream(const TraceRecord& record)
    : m_tracer(record.tracer()),
      m_buffer(record.buffer()),
      m_capacity(kTraceInitialSize),
      m_length(0),
      m_flags(kDec | kSkipWs),
      m_precision(6),
      m_width(0),
      m_fill(' ') {}

void TraceStream::Commit() {
    if (m_tracer == nullptr || m_buffer == nullptr) {
        return;
    }
    // The tracer is told the length explicitly; no terminating zero is written. Clearing the
    // pointer afterwards also stops later writes, because Reserve refuses a null buffer.
    m_tracer->CommitRecord(m_buffer, m_length);
    m_buffer = nullptr;
}

// Makes room for count more bytes. A refused growth drops what the record
// held, so that the record still ends as one consistent, shorter line.
bool TraceStream::Reserve(std::size_t count) {
    // The second test keeps m_length + count from wrapping round to a small number that would seem
    // to fit.
    if (m_buffer == nullptr || count > SIZE_MAX - m_length) {
        return false;
    }
    const std::size_t needed = m_length + count;
    if (needed <= m_capacity) {
        return true;
    }
    // Growth at least doubles, so many short writes cause few requests. With capacity 100 and
    // length 90, 20 more bytes ask for 200, while 500 more ask for 590. Near the top of the range
    // the doubling stops at SIZE_MAX.
    const std::size_t doubled = m_capacity > SIZE_MAX / 2 ? SIZE_MAX : m_capacity * 2;
    const std::size_t size = needed > doubled ? needed : doubled;
    // The tracer works on a copy of the pointer, so after a refusal m_buffer still names the
    // buffer that Commit has to hand back.
    char* buffer = m_buffer;
    if (m_tracer->GetRecordBuffer(kTraceGrow, &buffer, size) != sOk || buffer == nullptr) {
        // With capacity 0 as well, the next non-empty write asks the tracer again and, if granted,
        // starts at the beginning of the record.
        m_length = 0;
        m_capacity = 0;
        return false;
    }
    // Nothing is copied here: the tracer's grow request has to carry over the bytes already
    // written. Pointers from earlier Extend calls must not be used after this.
    m_buffer = buffer;
    m_capacity = size;
    return true;
}

char* TraceStream::Extend(std::size_t count) {
    if (!Reserve(count)) {
        return nullptr;
    }
    char* place = m_buffer + m_length;
    // The bytes count as written from here on, so the caller must fill all of them before the
    // record is committed.
    m_length += count;
    return place;
}

char* TraceStream::Write(const char* data, std::size_t count) {
    char* place = Extend(count);
    // A missing prefix arrives as a null pointer with count 0, which must not reach memcpy.
    if (place != nullptr && count != 0) {
        std::memcpy(place, data, count);
    }
    return place;
}

void TraceStream::Fill(std::size_t count) {
    char* place = Extend(count);
    if (place != nullptr && count != 0) {
        std::memset(place, m_fill, count);
    }
}

// The one padded field behind every output: units is the text's length as the
// padding counts it, writeText puts the text itself.
template <class WriteText>
void TraceStream::WriteField(const char* prefix, std::size_t prefixLength, std::size_t units,
                             const WriteText& writeText) {
    const std::size_t used = prefixLength + units;
    // Text wider than the field is written whole, never cut; the test also keeps the unsigned
    // subtraction from wrapping.
    const std::size_t pad = m_width > used ? m_width - used : 0;
    const std::uint32_t adjust = m_flags & kAdjustField;
    if (adjust == kLeft) {
        Write(prefix, prefixLength);
        writeText();
        Fill(pad);
    } else if (adjust == kInternal) {
        Write(prefix, prefixLength);
        Fill(pad);
        writeText();
    } else {
        // Right adjustment is also the default, as a new stream has no adjustment bit set.
        Fill(pad);
        Write(prefix, prefixLength);
        writeText();
    }
    m_width = 0;
}

void TraceStream::WritePadded(const char* prefix, std::size_t prefixLength, const char* text,
                              std::size_t textLength) {
    WriteField(prefix, prefixLength, textLength, [&] { Write(text, textLength); });
}

void TraceStream::WritePaddedWide(const char* prefix, std::size_t prefixLength, const wchar* text,
                                  std::size_t units) {
    WriteField(prefix, prefixLength, units, [&] {
        // Bytes are reserved by UTF-8 length although the padding counted units: a single U+00E9
        // in width 3 gets two fills and two bytes. The place is exactly as large as the conversion
        // needs, so its result is not looked at.
        const std::size_t bytes = CountUtf8Length(text, units);
        char* place = Extend(bytes);
        if (place != nullptr) {
            std::size_t written = 0;
            ConvertUtf16ToUtf8(text, units, place, bytes, &written);
        }
    });
}

TraceStream& TraceStream::WriteHexLabel(const char* label) {
    // The flags stay set after the call, so the numbers that follow are hexadecimal too: label
    // "code" and then 255 give "code: 0xff".
    setf(kHex | kShowBase, kBaseField | kShowBase);
    return *this << label << ": ";
}

// --- operators ---------------------------------------------------------------

TraceStream& operator<<(TraceStream& stream, const char* text) {
    WriteText(stream, text);
    return stream;
}

TraceStream& operator<<(TraceStream& stream, char character) {
    stream.WritePadded(nullptr, 0, &character, 1);
    return stream;
}

TraceStream& operator<<(TraceStream& stream, const wchar* text) {
    if (text == nullptr) {
        WriteText(stream, nullptr);
    } else {
        stream.WritePaddedWide(nullptr, 0, text, wstring_t::text_length(text));
    }
    return stream;
}

TraceStream& operator<<(TraceStream& stream, NullAsEmptyOperand text) {
    // Zero units mean the null pointer is not read, yet the padding is still written.
    stream.WritePaddedWide(nullptr, 0, text.text,
                           text.text == nullptr ? 0 : wstring_t::text_length(text.text));
    return stream;
}

TraceStream& operator<<(TraceStream& stream, const wstring_t& text) {
    stream.WritePaddedWide(nullptr, 0, text.data(), text.size());
    return stream;
}

TraceStream& operator<<(TraceStream& stream, std::int32_t value) {
    WriteInteger(stream, static_cast<std::uint32_t>(value), value < 0);
    return stream;
}

TraceStream& operator<<(TraceStream& stream, std::uint32_t value) {
    WriteInteger(stream, value, false);
    return stream;
}

TraceStream& operator<<(TraceStream& stream, ResultCodeOperand code) {
    // Saved because the digits need settings of their own, which must not leak into the next
    // output.
    const std::uint32_t flags = stream.flags();
    const char fill = stream.fill();
    // The width pads only the "0x"; the digits are always eight, zero-filled
    // before them whatever the adjustment asked for.
    stream.WritePadded(nullptr, 0, "0x", 2);
    // Set only now, since writing "0x" used the caller's adjustment and reset the width. With
    // width 4 and blank fill, code 0x41 becomes two blanks and then "0x00000041".
    stream.setf(TraceStream::kHex | TraceStream::kRight, TraceStream::kBaseField | TraceStream::kAdjustField);
    stream.width(8);
    stream.fill('0');
    char digits[8];
    const char* first = SpellDigits(code.code, 16, digits + sizeof(digits));
    stream.WritePadded(nullptr, 0, first, static_cast<std::size_t>(digits + sizeof(digits) - first));
    stream.fill(fill);
    stream.flags(flags);
    return stream;
}

TraceStream& operator<<(TraceStream& stream, const CheckFailure<result_t>& failure) {
    WriteCheckText(stream, failure);
    // A failure without a value pointer is written as sOk; the bool form below writes 0.
    return stream << AsResultCode(failure.value == nullptr ? sOk : *failure.value);
}

TraceStream& operator<<(TraceStream& stream, const CheckFailure<bool>& failure) {
    WriteCheckText(stream, failure);
    return stream << (failure.value != nullptr && *failure.value);
}

// The full text goes out as one field of UTF-8. This is the one output that
// allocates (the text and its narrow copy), so it may throw; a part of the
// text that is no UTF-8 (the class or file name) is no failure of the record
// but the fixed conversion-error text in its place.
TraceStream& operator<<(TraceStream& stream, const Exception& exception) {
    wstring_t text;
    std::string narrow;
    std::size_t written = 0;
    bool converted = true;
    try {
        // The whole text is built before the first write, so when std::bad_alloc leaves here the
        // stream is untouched and a caller can write a substitute into the same record.
        text = exception.full_text();
    } catch (const std::bad_cast&) {
        converted = false;
    }
    if (converted) {
        // Measured first, then converted; both passes use NextCodePoint, so the size matches
        // exactly.
        narrow.assign(CountUtf8Length(text.data(), text.size()), '\0');
        converted = ConvertUtf16ToUtf8(text.data(), text.size(), &narrow[0], narrow.size(), &written) == sOk;
    }
    if (!converted) {
        stream.WritePadded(nullptr, 0, kConversionError, sizeof(kConversionError) - 1);
        return stream;
    }
    // The padding counts UTF-8 bytes here, unlike the wide-text operators.
    stream.WritePadded(nullptr, 0, narrow.data(), written);
    return stream;
}

// --- UTF-16 to UTF-8 ---------------------------------------------------------

std::size_t CountUtf8Length(const wchar* text, std::size_t units) {
    std::size_t bytes = 0;
    std::size_t pos = 0;
    while (pos < units) {
        bytes += Utf8SequenceLength(NextCodePoint(text, units, &pos));
    }
    return bytes;
}

result_t ConvertUtf16ToUtf8(const wchar* text, std::size_t units, char* out, std::size_t outSize,
                            std::size_t* written) {
    std::size_t bytes = 0;
    std::size_t pos = 0;
    result_t result = sOk;
    while (pos < units) {
        const std::uint32_t cp = NextCodePoint(text, units, &pos);
        const std::size_t length = Utf8SequenceLength(cp);
        // bytes never exceeds outSize, so the subtraction cannot wrap. Testing before the first
        // byte is stored keeps a sequence from being split.
        if (length > outSize - bytes) {
            result = eOutOfMemory;
            break;
        }
        unsigned char* place = reinterpret_cast<unsigned char*>(out + bytes);
        switch (length) {
            case 1:
                place[0] = static_cast<unsigned char>(cp);
                break;
            case 2:
                place[0] = static_cast<unsigned char>(0xC0 | (cp >> 6));
                place[1] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
                break;
            case 3:
                place[0] = static_cast<unsigned char>(0xE0 | (cp >> 12));
                place[1] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
                place[2] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
                break;
            default:
                // For 0x1F600 the four bytes are F0 9F 98 80: three bits of the code point in the
                // lead byte, then six in each of the others.
                place[0] = static_cast<unsigned char>(0xF0 | (cp >> 18));
                place[1] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
                place[2] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
                place[3] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
                break;
        }
        bytes += length;
    }
    if (written != nullptr) {
        *written = bytes;
    }
    return result;
}

// --- one-call records ----------------------------------------------------------

result_t TraceFailedCheck(ITracer* tracer, const char* file, std::int32_t line, const char* expression,
                          const char* condition, result_t code) {
    TraceRecord record(tracer, kTraceError);
    // Without a tracer or buffer only the record is skipped; the code is answered all the same, so
    // callers can return this call directly.
    if (record) {
        TraceStream stream(record);
        stream << CheckFailure<result_t>{file, line, expression, condition, &code};
        stream.Commit();
    }
    return code;
}

result_t TraceFailedCall(ITracer* tracer, const char* file, std::int32_t line, const char* expression,
                         result_t code) {
    return TraceFailedCheck(tracer, file, line, expression, "VYN_SUCCEEDED(_result)", code);
}

result_t TraceFailedBool(ITracer* tracer, const char* file, std::int32_t line, const char* expression,
                         result_t code) {
    TraceRecord record(tracer, kTraceError);
    if (record) {
        TraceStream stream(record);
        // Callers come here only after the check has failed, so the value is fixed. The code is
        // passed through to the caller and does not appear in the record.
        const bool value = false;
        stream << CheckFailure<bool>{file, line, expression, "bool", &value};
        stream.Commit();
    }
    return code;
}

}  // namespace vyn
