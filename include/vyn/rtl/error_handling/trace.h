#pragma once
// Trace records: a UTF-8 line written straight into a buffer that the host's
// tracer lends, through a small formatting stream with the state of a standard
// stream (flags, width, fill), and the failed-check record that every failed
// check of the module writes.
//
// At a call site a record is one expression:
//     return vyn::TraceFailedCall(GetTracer(), kSource, 61, "m_engine->Init()", code);
//     return vyn::TraceFailedBool(GetTracer(), kSource, 24, "passwd", vyn::eInvalidArgument);
//     vyn::TraceText(GetTracer(), vyn::kTraceInfo, "PUPs: rule match result = ", matched);
// and VYN_CHECK_CALL below wraps call, check and record in one line.

#include <cstddef>
#include <cstdint>

#include "vyn/rtl/basic_string.h"
#include "vyn/rtl/config.h"
#include "vyn/rtl/result_code.h"
#include "vyn/rtl/tracer.h"

namespace vyn {

class Exception;

// One record: holds a reference on the tracer for its whole life and the
// buffer the tracer lent for it (null when the tracer did not want it).
class TraceRecord {
public:
    TraceRecord(ITracer* tracer, std::uint32_t level);
    ~TraceRecord();
    TraceRecord(const TraceRecord&) = delete;
    TraceRecord& operator=(const TraceRecord&) = delete;

    ITracer* tracer() const { return m_tracer; }
    char* buffer() const { return m_buffer; }
    // False when nothing may be written: callers test this before opening a stream.
    explicit operator bool() const { return m_buffer != nullptr; }

private:
    ITracer* m_tracer;
    char* m_buffer;
};

// The formatting stream over one record's lent buffer. A stream serves one
// record; it writes nothing when the record has no buffer.
class TraceStream {
public:
    // Flag bits, with the values of the standard stream format flags.
    static constexpr std::uint32_t kInternal = 0x10;
    static constexpr std::uint32_t kLeft = 0x20;
    static constexpr std::uint32_t kRight = 0x80;
    static constexpr std::uint32_t kAdjustField = 0xb0;
    static constexpr std::uint32_t kDec = 0x2;
    static constexpr std::uint32_t kHex = 0x8;
    static constexpr std::uint32_t kOct = 0x40;
    static constexpr std::uint32_t kBaseField = 0x4a;
    static constexpr std::uint32_t kShowBase = 0x200;
    static constexpr std::uint32_t kSkipWs = 0x1000;

    explicit TraceStream(const TraceRecord& record);
    TraceStream(const TraceStream&) = delete;
    TraceStream& operator=(const TraceStream&) = delete;

    // Hands the buffer back with the length written, once; later calls do nothing.
    void Commit();

    // Low-level writes; each may grow the buffer through the tracer. Write and
    // Extend answer where the bytes go, or null when they could not be placed.
    char* Write(const char* data, std::size_t count);
    char* Extend(std::size_t count);
    void Fill(std::size_t count);

    // One field of output: prefix and text padded with the fill character to
    // the width, by the adjustment flags; the width is then reset to 0.
    void WritePadded(const char* prefix, std::size_t prefixLength, const char* text, std::size_t textLength);
    // The same with UTF-16 text, converted to UTF-8; the padding counts the
    // text's UTF-16 units.
    void WritePaddedWide(const char* prefix, std::size_t prefixLength, const wchar* text, std::size_t units);

    // Switches the record to hexadecimal numbers with "0x" and writes
    // "label: " ("(null): " for a null label).
    TraceStream& WriteHexLabel(const char* label);

    std::uint32_t flags() const { return m_flags; }
    void flags(std::uint32_t value) { m_flags = value; }
    // Sets the bits of value within mask, clearing the rest of mask.
    void setf(std::uint32_t value, std::uint32_t mask) { m_flags = (m_flags & ~mask) | (value & mask); }
    std::size_t width() const { return m_width; }
    void width(std::size_t value) { m_width = value; }
    char fill() const { return m_fill; }
    void fill(char value) { m_fill = value; }
    std::int32_t precision() const { return m_precision; }

    const char* data() const { return m_buffer; }
    std::size_t length() const { return m_length; }
    std::size_t capacity() const { return m_capacity; }

private:
    bool Reserve(std::size_t count);
    template <class WriteText>
    void WriteField(const char* prefix, std::size_t prefixLength, std::size_t units,
                    const WriteText& writeText);

    ITracer* m_tracer;
    char* m_buffer;
    std::size_t m_capacity;
    std::size_t m_length;
    std::uint32_t m_flags;
    std::int32_t m_precision;
    std::size_t m_width;
    char m_fill;
};

// A failed check: where it is, what was called and what was checked, and the
// value that failed the check (a result_t or a bool).
template <class Value>
struct CheckFailure {
    const char* file;
    std::int32_t line;
    const char* expression;
    const char* condition;
    const Value* value;
};

// result_t and u32 are the same C++ type, so a result code is written in its
// "0x" + 8 digits form only when wrapped: stream << AsResultCode(code).
struct ResultCodeOperand {
    result_t code;
};
constexpr ResultCodeOperand AsResultCode(result_t code) {
    return ResultCodeOperand{code};
}

// A wide text whose null or empty value writes only the field's fill, where a
// plain wide pointer writes "(null)".
struct NullAsEmptyOperand {
    const wchar* text;
};
constexpr NullAsEmptyOperand NullAsEmpty(const wchar* text) {
    return NullAsEmptyOperand{text};
}

// Output operators. Integers follow the stream's base and showbase flags,
// texts go out as they are, "(null)" for a null pointer.
TraceStream& operator<<(TraceStream& stream, const char* text);
TraceStream& operator<<(TraceStream& stream, char character);
TraceStream& operator<<(TraceStream& stream, const wchar* text);
TraceStream& operator<<(TraceStream& stream, NullAsEmptyOperand text);
TraceStream& operator<<(TraceStream& stream, const wstring_t& text);
TraceStream& operator<<(TraceStream& stream, std::int32_t value);
TraceStream& operator<<(TraceStream& stream, std::uint32_t value);
TraceStream& operator<<(TraceStream& stream, ResultCodeOperand code);
TraceStream& operator<<(TraceStream& stream, const CheckFailure<result_t>& failure);
TraceStream& operator<<(TraceStream& stream, const CheckFailure<bool>& failure);
// The exception's full text. Building it allocates and may throw std::bad_alloc.
TraceStream& operator<<(TraceStream& stream, const Exception& exception);
// A bool would otherwise become an int silently; it is written as 1 or 0 on purpose.
inline TraceStream& operator<<(TraceStream& stream, bool value) {
    return stream << static_cast<std::int32_t>(value ? 1 : 0);
}
// Any other pointer would become that bool silently and be written as "1": it
// is no operand. The text operators above still take narrow and wide texts,
// being better matches than this template.
template <class T>
TraceStream& operator<<(TraceStream& stream, const T* pointer) = delete;

// Manipulators: stream << vyn::hex << value.
using TraceManipulator = TraceStream& (*)(TraceStream&);
inline TraceStream& operator<<(TraceStream& stream, TraceManipulator manipulator) {
    return manipulator(stream);
}
template <std::uint32_t Value, std::uint32_t Mask>
TraceStream& SetTraceFlags(TraceStream& stream) {
    stream.setf(Value, Mask);
    return stream;
}
inline constexpr TraceManipulator dec = &SetTraceFlags<TraceStream::kDec, TraceStream::kBaseField>;
inline constexpr TraceManipulator hex = &SetTraceFlags<TraceStream::kHex, TraceStream::kBaseField>;
inline constexpr TraceManipulator oct = &SetTraceFlags<TraceStream::kOct, TraceStream::kBaseField>;
inline constexpr TraceManipulator showbase = &SetTraceFlags<TraceStream::kShowBase, TraceStream::kShowBase>;
inline constexpr TraceManipulator noshowbase = &SetTraceFlags<0, TraceStream::kShowBase>;
inline constexpr TraceManipulator left = &SetTraceFlags<TraceStream::kLeft, TraceStream::kAdjustField>;
inline constexpr TraceManipulator right = &SetTraceFlags<TraceStream::kRight, TraceStream::kAdjustField>;
inline constexpr TraceManipulator internal =
    &SetTraceFlags<TraceStream::kInternal, TraceStream::kAdjustField>;
struct TraceWidth {
    std::size_t width;
};
struct TraceFill {
    char fill;
};
inline TraceStream& operator<<(TraceStream& stream, TraceWidth width) {
    stream.width(width.width);
    return stream;
}
inline TraceStream& operator<<(TraceStream& stream, TraceFill fill) {
    stream.fill(fill.fill);
    return stream;
}

// UTF-16 to UTF-8. Paired surrogates become one 4-byte sequence; every other
// unit, a lone surrogate included, is a code point of its own.
std::size_t CountUtf8Length(const wchar* text, std::size_t units);
// Answers sOk, or eOutOfMemory when the output runs out (whole sequences only
// are written); *written receives the bytes written either way.
result_t ConvertUtf16ToUtf8(const wchar* text, std::size_t units, char* out, std::size_t outSize,
                            std::size_t* written);

// --- one-call records ------------------------------------------------------

// Starts a record of the level and, when the tracer wants it, hands the stream
// to write(stream) and commits. The writer may throw; the buffer is committed
// with what it holds before the exception goes on.
template <class Writer>
void Trace(ITracer* tracer, std::uint32_t level, Writer&& write) {
    TraceRecord record(tracer, level);
    if (!record) {
        return;
    }
    TraceStream stream(record);
    try {
        write(stream);
    } catch (...) {
        stream.Commit();
        throw;
    }
    stream.Commit();
}

// A record of the given pieces, written one after the other.
template <class... Parts>
void TraceText(ITracer* tracer, std::uint32_t level, const Parts&... parts) {
    Trace(tracer, level, [&](TraceStream& stream) { (void)(stream << ... << parts); });
}

// Where a failed-check record says it was written: a fixed site number and
// the expression text of the check. The hosts' logs know every record of the
// module by its file, number and text, so these stay as they are when the
// code around them moves: the number is the record's id, not the line it now
// stands on, and the text names the check as those logs know it, which is not
// always how the code here spells it. Each file keeps its sites together,
// under names, so that a changed number shows as a changed id.
struct CheckSite {
    std::int32_t number;
    const char* expression;
};

// The failed-check record (level 300) of a call that answered code; answers code.
result_t TraceFailedCall(ITracer* tracer, const char* file, std::int32_t line, const char* expression,
                         result_t code);
// The same with a check of its own, such as "((vyn::sFalse) == _result)".
result_t TraceFailedCheck(ITracer* tracer, const char* file, std::int32_t line, const char* expression,
                          const char* condition, result_t code);
// The failed-check record of a bool check (condition "bool", value 0); answers code.
result_t TraceFailedBool(ITracer* tracer, const char* file, std::int32_t line, const char* expression,
                         result_t code);

// The same two records at a named site.
inline result_t TraceFailedCall(ITracer* tracer, const char* file, const CheckSite& site, result_t code) {
    return TraceFailedCall(tracer, file, site.number, site.expression, code);
}
inline result_t TraceFailedBool(ITracer* tracer, const char* file, const CheckSite& site, result_t code) {
    return TraceFailedBool(tracer, file, site.number, site.expression, code);
}

}  // namespace vyn

// Calls `call`; when it fails, writes its failed-check record and returns the
// code from the enclosing function.
#define VYN_CHECK_CALL(tracer, file, line, call)                                     \
    do {                                                                             \
        const ::vyn::result_t _result = (call);                                      \
        if (!VYN_SUCCEEDED(_result)) {                                               \
            return ::vyn::TraceFailedCall((tracer), (file), (line), #call, _result); \
        }                                                                            \
    } while (false)
