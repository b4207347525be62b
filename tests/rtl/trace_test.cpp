/*
 * Checks what reaches a tracer when text, numbers and failed checks are written through
 * TraceStream. A TraceRecord asks the tracer for a buffer at a given level, the stream formats
 * into that buffer and asks for a larger one when space runs out, and Commit hands the text back.
 * RecordingTracer stands at the far end and keeps requests, committed texts and its reference
 * count, so the tests can compare output and protocol alike. Formatting tests run their writes
 * through Written, while tests about growth, refusal or exceptions set up a tracer themselves. A
 * record has to end before the reference count can return to zero.
 */
#include "vyn/rtl/error_handling/trace.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>

#include "tests/doubles/recording_tracer.h"
#include "vyn/rtl/object.h"

namespace {

using doubles::RecordingTracer;
using vyn::TraceStream;

// Runs write on a fresh stream of a level-300 record and answers the committed text.
std::string Written(const std::function<void(TraceStream&)>& write) {
    // The tracer sits outside the inner block so that it outlives the record and the stream. The
    // checks after the block read its counters once both are destroyed; inside the block the
    // record would still hold its reference.
    RecordingTracer tracer;
    {
        vyn::TraceRecord record(&tracer, vyn::kTraceError);
        TraceStream stream(record);
        write(stream);
        stream.Commit();
    }
    EXPECT_EQ(tracer.references(), 0u);
    EXPECT_EQ(tracer.protocol_faults(), 0u);
    EXPECT_EQ(tracer.open_records(), 0u);
    // The ASSERT macros of gtest return without a value, so they cannot be used in a function that
    // answers a string. This branch reports the failure and leaves before records()[0] is read
    // from a list that may be empty.
    if (tracer.records().size() != 1) {
        ADD_FAILURE() << "expected one record, got " << tracer.records().size();
        return {};
    }
    return tracer.records()[0].text;
}

// Takes unsigned char because a constant such as 0xC3 does not fit a signed char, and that
// narrowing is an error inside braces. Spelled-out bytes also keep the expected UTF-8 independent
// of how this source is encoded.
std::string Bytes(std::initializer_list<unsigned char> bytes) {
    return std::string(bytes.begin(), bytes.end());
}

TEST(TraceRecord, TracerDecidesPerLevelAndReferencesBalance) {
    RecordingTracer tracer;
    tracer.RefuseLevel(vyn::kTraceInfo);
    {
        vyn::TraceRecord info(&tracer, vyn::kTraceInfo);
        EXPECT_FALSE(info);
        // A refused record tests false but still holds its reference to the tracer until the scope
        // ends, so the count is 1 here and not 0.
        EXPECT_EQ(tracer.references(), 1u);
        vyn::TraceRecord error(&tracer, vyn::kTraceError);
        ASSERT_TRUE(error);
        TraceStream stream(error);
        stream << "kept";
        stream.Commit();
        stream.Commit();  // a second commit hands nothing back
    }
    vyn::TraceText(&tracer, vyn::kTraceInfo, "dropped");
    vyn::TraceText(&tracer, vyn::kTraceError, "also ", 2u);
    EXPECT_EQ(tracer.texts(), (std::vector<std::string>{"kept", "also 2"}));
    EXPECT_EQ(tracer.texts(vyn::kTraceError).size(), 2u);
    EXPECT_EQ(tracer.references(), 0u);
    EXPECT_EQ(tracer.protocol_faults(), 0u);
    // Two records and two TraceText calls make four requests. Refused requests are logged as well,
    // and the short texts fit the first buffer, so no growth request is among them.
    ASSERT_EQ(tracer.requests().size(), 4u);
    EXPECT_EQ(tracer.requests()[0].size, vyn::kTraceInitialSize);
}

// Callers need not test for a tracer before tracing: the record is false, the stream accepts
// writes but its length stays 0, and the one-call helper answers the code it was given, so it can
// stand in a return statement.
TEST(TraceRecord, NullTracerGivesEmptyRecordAndOneCallsStillAnswer) {
    vyn::TraceRecord record(nullptr, vyn::kTraceError);
    EXPECT_FALSE(record);
    TraceStream stream(record);
    stream << "nowhere" << 5;  // writes nothing and must not touch memory
    stream.Commit();
    EXPECT_EQ(stream.length(), 0u);
    EXPECT_EQ(vyn::TraceFailedCall(nullptr, "f", 1, "x()", vyn::eNotFound), vyn::eNotFound);
}

TEST(TraceStream, NewStreamState) {
    RecordingTracer tracer;
    vyn::TraceRecord record(&tracer, vyn::kTraceError);
    TraceStream stream(record);
    // The same flags value appears in the rows of later tests, where it gives decimal output
    // without a prefix. The capacity of 512 checked below is the starting point for the sums in
    // the growth tests.
    EXPECT_EQ(stream.flags(), 0x1002u);
    EXPECT_EQ(stream.width(), 0u);
    EXPECT_EQ(stream.fill(), ' ');
    EXPECT_EQ(stream.precision(), 6);
    EXPECT_EQ(stream.capacity(), 512u);
    EXPECT_EQ(stream.length(), 0u);
    stream.Commit();
}

TEST(TraceStream, GrowthAsksForLargerOfNeedAndTwiceCapacity) {
    struct Row {
        std::size_t first, second;  // two writes
        std::vector<std::size_t> growths;
    };
    // Starting from 512: 600 needs less than 1024, so 1024 is asked for; 2000 exceeds 1024 and is
    // asked for as it is; 512 fits exactly and asks for nothing. With 300 and 300 the second write
    // brings the need to 600, hence 1024. With 600 and 1000 the buffer first becomes 1024, then
    // the need of 1600 is below twice that, hence 2048.
    const Row rows[] = {
        {600, 0, {1024}}, {2000, 0, {2000}}, {512, 0, {}}, {300, 300, {1024}}, {600, 1000, {1024, 2048}},
    };
    for (const Row& row : rows) {
        RecordingTracer tracer;
        const std::string first(row.first, 'a');
        const std::string second(row.second, 'b');
        vyn::TraceText(&tracer, vyn::kTraceError, first.c_str(), second.c_str());
        std::vector<std::size_t> growths;
        // The log also holds the request that opened the record, so the level is needed to pick
        // out the growth requests. Without this filter each row would show one entry too many.
        for (const auto& request : tracer.requests()) {
            if (request.level == vyn::kTraceGrow) {
                growths.push_back(request.size);
            }
        }
        EXPECT_EQ(growths, row.growths) << row.first << "+" << row.second;
        ASSERT_EQ(tracer.texts().size(), 1u);
        EXPECT_EQ(tracer.texts()[0], first + second) << "contents kept across growth";
        EXPECT_EQ(tracer.protocol_faults(), 0u);
    }
}

TEST(TraceStream, RefusedGrowthDropsTextAndStartsAgainFromNothing) {
    RecordingTracer tracer;
    // "head" and the 600 bytes need 604 in a buffer of 512, so the stream asks for 1024, and this
    // is the request that gets refused.
    tracer.RefuseNthGrowth(1);
    const std::string big(600, 'x');
    vyn::TraceText(&tracer, vyn::kTraceError, "head", big.c_str(), "tail");
    // "head" is dropped with the refused 600 bytes; "tail" then asks again
    // from capacity 0 for exactly what it needs.
    ASSERT_EQ(tracer.texts().size(), 1u);
    EXPECT_EQ(tracer.texts()[0], "tail");
    ASSERT_EQ(tracer.requests().size(), 3u);
    EXPECT_EQ(tracer.requests()[1].size, 1024u);
    EXPECT_EQ(tracer.requests()[2].level, vyn::kTraceGrow);
    // The refusal left a capacity of 0, so the larger of the need, 4, and twice the capacity, 0,
    // is 4. The doubling rule therefore gives no spare room on a restart.
    EXPECT_EQ(tracer.requests()[2].size, 4u);
    EXPECT_EQ(tracer.protocol_faults(), 0u);

    // Only growth is refused here, not the record itself, so the tracer has still given out a
    // first buffer that must come back. The commit must happen even though the 600 bytes never
    // fitted.
    RecordingTracer never;
    never.RefuseGrowth();
    vyn::TraceText(&never, vyn::kTraceError, big.c_str());
    EXPECT_EQ(never.texts(), (std::vector<std::string>{""})) << "still committed, empty";
}

TEST(TraceStream, Integers) {
    const std::uint32_t hexFlags = TraceStream::kHex | TraceStream::kSkipWs;
    const std::uint32_t octFlags = TraceStream::kOct;
    struct Row {
        std::uint32_t flags;
        std::size_t width;
        char fill;
        bool isSigned;
        // Sixty-four bits let one column hold both INT_MIN and UINT32_MAX. The loop casts the
        // value to the 32-bit type chosen by isSigned, and that cast selects the operator under
        // test.
        std::int64_t value;
        const char* expected;
    };
    // Hex and octal show a negative number as its 32-bit pattern, so -5 becomes 2^32 - 5, or
    // fffffffb. The prefix is written for zero too, giving "0x0" and "00", while decimal has none.
    // Without an adjustment bit the fill goes in front, as in "007". Internal adjustment puts it
    // after the sign or prefix: "0x" and "1a" take 4 of 6 places, so two zeros go between them and
    // give "0x001a".
    const Row rows[] = {
        {0x1002, 0, ' ', true, -5, "-5"},
        {hexFlags, 0, ' ', true, -5, "fffffffb"},
        {hexFlags | TraceStream::kShowBase, 0, ' ', true, -5, "0xfffffffb"},
        {octFlags | TraceStream::kShowBase, 0, ' ', true, 8, "010"},
        {0x1002, 3, '0', true, 7, "007"},
        {hexFlags | TraceStream::kShowBase, 0, ' ', false, 0, "0x0"},
        {octFlags | TraceStream::kShowBase, 0, ' ', false, 0, "00"},
        {0x1002 | TraceStream::kShowBase, 0, ' ', true, 0, "0"},
        {0x1002, 0, ' ', true, INT_MIN, "-2147483648"},
        {0x1002, 0, ' ', false, UINT32_MAX, "4294967295"},
        {TraceStream::kHex | TraceStream::kOct, 0, ' ', false, 26, "26"},  // several base bits: decimal
        {0, 0, ' ', false, 26, "26"},
        {hexFlags, 0, ' ', false, 0xABCDEF, "abcdef"},
        {0x1002 | TraceStream::kInternal, 5, '.', true, -5, "-...5"},
        {0x1002 | TraceStream::kLeft, 4, '.', true, -5, "-5.."},
        {0x1002 | TraceStream::kRight, 4, '.', true, -5, "..-5"},
        {hexFlags | TraceStream::kShowBase | TraceStream::kInternal, 6, '0', false, 0x1a, "0x001a"},
        {hexFlags | TraceStream::kShowBase | TraceStream::kLeft, 6, '.', false, 0x1a, "0x1a.."},
    };
    for (const Row& row : rows) {
        const std::string text = Written([&](TraceStream& stream) {
            // State is set through the members and not by manipulators, so a row can hold flag
            // combinations such as two base bits at once. Each row has a fresh stream, so nothing
            // carries over from the row before.
            stream.flags(row.flags);
            stream.width(row.width);
            stream.fill(row.fill);
            if (row.isSigned) {
                stream << static_cast<std::int32_t>(row.value);
            } else {
                stream << static_cast<std::uint32_t>(row.value);
            }
            EXPECT_EQ(stream.width(), 0u) << "width is used once";
        });
        EXPECT_EQ(text, row.expected)
            << "flags " << std::hex << row.flags << " value " << std::dec << row.value;
    }
}

TEST(TraceStream, ResultCodeIsAlwaysEightZeroFilledDigits) {
    struct Row {
        std::uint32_t flags;
        std::size_t width;
        vyn::result_t code;
        const char* expected;
    };
    const std::uint32_t hexShow = TraceStream::kHex | TraceStream::kShowBase;
    // The digits ignore the base flags: even under kOct the text is "0x" and eight hex digits. The
    // width behaves as if it were spent on the two characters "0x" alone, so width 2 adds nothing
    // and width 5 adds 5 - 2 = 3 fill characters, although the whole text is already ten
    // characters long.
    const Row rows[] = {
        {0x1002, 0, vyn::eOperationCanceled, "0x80000051"},
        {0x1002, 0, vyn::sOk, "0x00000000"},
        {hexShow, 0, vyn::sOk, "0x00000000"},
        {hexShow | TraceStream::kLeft, 0, 0x51, "0x00000051"},
        {TraceStream::kOct, 0, 0xffffffff, "0xffffffff"},
        {0x1002, 2, 0x51, "0x00000051"},
        {0x1002, 5, 0x51, "***0x00000051"},
        {TraceStream::kRight, 5, 0x51, "***0x00000051"},
        {TraceStream::kInternal, 5, 0x51, "***0x00000051"},
        // Left adjustment pads after "0x", and the digits keep their zeros in front.
        {TraceStream::kLeft, 5, 0x51, "0x***00000051"},
    };
    for (const Row& row : rows) {
        std::uint32_t flagsAfter = 0;
        char fillAfter = 0;
        // Starts at 1 so that the 0 expected below must have been read from the stream. The three
        // values are copied out inside the lambda because the stream is gone when Written returns.
        std::size_t widthAfter = 1;
        const std::string text = Written([&](TraceStream& stream) {
            stream.flags(row.flags);
            stream.width(row.width);
            stream.fill('*');
            stream << vyn::AsResultCode(row.code);
            flagsAfter = stream.flags();
            fillAfter = stream.fill();
            widthAfter = stream.width();
        });
        EXPECT_EQ(text, row.expected) << std::hex << row.flags << " width " << row.width;
        // The code is printed in hex with zero fill whatever the caller had set, so flags and fill
        // must be put back afterwards. Otherwise a result code in the middle of a line would
        // change how later numbers look.
        EXPECT_EQ(flagsAfter, row.flags);
        EXPECT_EQ(fillAfter, '*');
        EXPECT_EQ(widthAfter, 0u);
    }
}

// The label adds ": " and leaves the stream in hex with a prefix for the writes that follow, bools
// included, which is why true comes out as 0x1. A null label is written as "(null)".
TEST(TraceStream, HexLabelSwitchesLaterNumbers) {
    EXPECT_EQ(Written([](TraceStream& s) { s.WriteHexLabel("Cache") << 26; }), "Cache: 0x1a");
    EXPECT_EQ(Written([](TraceStream& s) { s.WriteHexLabel(nullptr) << 0u << ", " << true; }),
              "(null): 0x0, 0x1");
    // A result code between the label and the number must not end the hex mode, so the first 26 is
    // still 0x1a. After dec the second one is a plain 26.
    EXPECT_EQ(Written([](TraceStream& s) {
                  s.WriteHexLabel("Cache")
                      << vyn::AsResultCode(vyn::eOperationCanceled) << ' ' << 26 << vyn::dec << ' ' << 26;
              }),
              "Cache: 0x80000051 0x1a 26");
    // Setting hex by the manipulator alone gives no prefix: 26 is "1a", and width 4 with fill '0'
    // adds two zeros in front.
    EXPECT_EQ(
        Written([](TraceStream& s) { s << vyn::hex << vyn::TraceWidth{4} << vyn::TraceFill{'0'} << 26u; }),
        "001a");
}

TEST(TraceStream, Texts) {
    // Typed null variables are needed because a bare nullptr would not say whether the narrow or
    // the wide operator is meant.
    const vyn::wchar* nullWide = nullptr;
    const char* nullNarrow = nullptr;
    // These are the valid pair for U+1F600 and three broken orders. 0xD83D gives 0x3D << 10 =
    // 0xF400, 0xDE00 gives 0x200, and their sum plus 0x10000 is 0x1F600. The zero at the end is
    // required because the stream gets a bare pointer without a length.
    const vyn::wchar grin[] = {0xD83D, 0xDE00, 0};
    const vyn::wchar loneHigh[] = {u'a', 0xD800, 0};
    const vyn::wchar loneLow[] = {0xDC00, u'b', 0};
    const vyn::wchar swapped[] = {0xDE00, 0xD83D, 0};
    struct Row {
        const char* name;
        std::function<void(TraceStream&)> write;
        std::string expected;
    };
    // A valid surrogate pair becomes one four-byte sequence, but an unpaired half is written as
    // three bytes of its own instead of being replaced or dropped, so 0xD800 gives ED A0 80. An
    // empty text still uses up the width and gives only padding. In the row counted in units, two
    // units in width 3 need one space, although they take five bytes.
    const Row rows[] = {
        {"null narrow", [&](TraceStream& s) { s << nullNarrow; }, "(null)"},
        {"null wide", [&](TraceStream& s) { s << nullWide; }, "(null)"},
        {"null wide as empty", [&](TraceStream& s) { s << vyn::NullAsEmpty(nullWide); }, ""},
        {"null wide as empty, width",
         [&](TraceStream& s) { s << vyn::TraceWidth{3} << vyn::NullAsEmpty(nullWide); }, "   "},
        {"empty wide as empty, width",
         [&](TraceStream& s) { s << vyn::TraceWidth{2} << vyn::NullAsEmpty(u""); }, "  "},
        {"wide text", [&](TraceStream& s) { s << u"Path " << vyn::NullAsEmpty(u"a\u00e9"); },
         "Path a" + Bytes({0xC3, 0xA9})},
        {"framework string", [&](TraceStream& s) { s << vyn::wstring_t(u"obj \u20ac"); },
         "obj " + Bytes({0xE2, 0x82, 0xAC})},
        {"surrogate pair", [&](TraceStream& s) { s << grin; }, Bytes({0xF0, 0x9F, 0x98, 0x80})},
        {"lone high at end", [&](TraceStream& s) { s << loneHigh; }, "a" + Bytes({0xED, 0xA0, 0x80})},
        {"lone low", [&](TraceStream& s) { s << loneLow; }, Bytes({0xED, 0xB0, 0x80}) + "b"},
        {"low before high", [&](TraceStream& s) { s << swapped; },
         Bytes({0xED, 0xB8, 0x80, 0xED, 0xA0, 0xBD})},
        // The padding of wide text counts UTF-16 units, not UTF-8 bytes.
        {"wide width in units", [&](TraceStream& s) { s << vyn::TraceWidth{3} << u"\u00e9\u20ac"; },
         " " + Bytes({0xC3, 0xA9, 0xE2, 0x82, 0xAC})},
        {"narrow width in bytes",
         [&](TraceStream& s) { s << vyn::left << vyn::TraceWidth{4} << "ab" << '|'; }, "ab  |"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(Written(row.write), row.expected) << row.name;
    }
}

// Whether `stream << value` compiles for a value of type T.
template <class T, class = void>
struct Writable : std::false_type {};
// Chosen when the expression in void_t is well formed. If no operator accepts T, substitution
// fails without an error and the false default above applies, which lets the test assert that
// something does not compile.
template <class T>
struct Writable<T, std::void_t<decltype(std::declval<TraceStream&>() << std::declval<T>())>>
    : std::true_type {};

// Narrow and wide texts, characters, bools and integers are operands; any
// other pointer is refused when compiled instead of being written as the
// bool "1".
TEST(TraceStream, PointersOtherThanTextsAreNoOperands) {
    static_assert(Writable<const char*>::value);
    static_assert(Writable<char*>::value);
    static_assert(Writable<const char(&)[3]>::value);
    static_assert(Writable<const vyn::wchar*>::value);
    static_assert(Writable<vyn::wchar*>::value);
    static_assert(Writable<const vyn::wchar(&)[3]>::value);
    static_assert(Writable<bool>::value);
    static_assert(Writable<char>::value);
    static_assert(Writable<std::uint32_t>::value);
    static_assert(Writable<vyn::TraceManipulator>::value);

    // C++ converts any of these pointers to bool implicitly, so a plain operator for bool would
    // accept them. If one of these lines fails, an overload has become too wide.
    static_assert(!Writable<const void*>::value);
    static_assert(!Writable<void*>::value);
    static_assert(!Writable<vyn::IObject*>::value);
    static_assert(!Writable<const vyn::ITracer*>::value);
    static_assert(!Writable<const int*>::value);
    static_assert(!Writable<const unsigned char*>::value);
    // wchar_t and char32_t are types distinct from char16_t, even where wchar_t also has 16 bits,
    // so texts of those types must not slip through.
    static_assert(!Writable<const wchar_t*>::value);
    static_assert(!Writable<const char32_t*>::value);

    // The writable pointers still go to the text operators, not to bool.
    char narrow[] = "ab";
    vyn::wchar wide[] = u"cd";
    // Both arrays are non-const, so overload choice has to add const to reach the text operators.
    // If the bool operator won instead, the result would be "111".
    EXPECT_EQ(Written([&](TraceStream& s) { s << narrow << wide << true; }), "abcd1");
}

TEST(Utf16ToUtf8, CountsAndStopsAtWholeSequencesWhenSpaceRunsOut) {
    const vyn::wchar text[] = {u'A', 0x00E9, 0x20AC, 0xD83D, 0xDE00};  // 1 + 2 + 3 + 4 bytes
    EXPECT_EQ(vyn::CountUtf8Length(text, 5), 10u);
    // With only four units the last one is 0xD83D without its partner, which counts as three
    // bytes: 1 + 2 + 3 + 3 = 9.
    EXPECT_EQ(vyn::CountUtf8Length(text, 4), 9u) << "a high surrogate cut off by the length stands alone";
    struct Row {
        std::size_t space;
        vyn::result_t result;
        std::size_t written;
    };
    // Output stops before the first sequence that does not fit whole. With 9 bytes the first three
    // characters take 6 and the last would need 10, so 6 are written; with 2 bytes only 'A' fits,
    // because the next character ends at 3.
    const Row rows[] = {{10, vyn::sOk, 10},
                        {20, vyn::sOk, 10},
                        {9, vyn::eOutOfMemory, 6},
                        {2, vyn::eOutOfMemory, 1},
                        {0, vyn::eOutOfMemory, 0}};
    for (const Row& row : rows) {
        char out[20] = {};
        // Starts at 99 to show that the count is stored on failure too, even when it is 0.
        std::size_t written = 99;
        EXPECT_EQ(vyn::ConvertUtf16ToUtf8(text, 5, out, row.space, &written), row.result) << row.space;
        EXPECT_EQ(written, row.written) << row.space;
    }
}

TEST(CheckFailureRecord, LayoutOfResultAndBoolValues) {
    const vyn::result_t code = vyn::eInvalidArgument;
    // CheckFailure takes the value by address, so each value needs a named variable that lives
    // until the rows have been written.
    const bool no = false;
    const bool yes = true;
    struct Row {
        const char* name;
        std::function<void(TraceStream&)> write;
        const char* expected;
    };
    // The record is built from ordinary stream writes, so stream state reaches into it. A pending
    // width is spent by the first write, the file name, giving two spaces before "f" at width 3.
    // After a hex label the line number 26 becomes 0x1a and the bool 0x0. A result code keeps its
    // eight digits in any case, and null texts become "(null)".
    const Row rows[] = {
        {"result",
         [&](TraceStream& s) {
             s << vyn::CheckFailure<vyn::result_t>{"scan_engine_impl", 61, "m_engine->Init(x)",
                                                   "VYN_SUCCEEDED(_result)", &code};
         },
         "scan_engine_impl:61(m_engine->Init(x)),(VYN_SUCCEEDED(_result)) failed: result = 0x80000046"},
        {"bool",
         [&](TraceStream& s) {
             s << vyn::CheckFailure<bool>{"f", 24, "passwd", "bool", &no};
         },
         "f:24(passwd),(bool) failed: result = 0"},
        {"bool true",
         [&](TraceStream& s) {
             s << vyn::CheckFailure<bool>{"f", 24, "x", "bool", &yes};
         },
         "f:24(x),(bool) failed: result = 1"},
        {"nulls",
         [&](TraceStream& s) {
             s << vyn::CheckFailure<vyn::result_t>{nullptr, -1, nullptr, nullptr, &code};
         },
         "(null):-1((null)),((null)) failed: result = 0x80000046"},
        {"width applies to the file only",
         [&](TraceStream& s) {
             s << vyn::TraceWidth{3} << vyn::CheckFailure<bool>{"f", 7, "e", "c", &no};
         },
         "  f:7(e),(c) failed: result = 0"},
        {"hex label before it",
         [&](TraceStream& s) {
             s.WriteHexLabel("L") << vyn::CheckFailure<bool>{"f", 26, "e", "bool", &no};
         },
         "L: f:0x1a(e),(bool) failed: result = 0x0"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(Written(row.write), row.expected) << row.name;
    }
}

// Shows what the macro does to the function around it: on success control goes on and reached is
// counted, on failure the function returns the failing code at once. The success path answers
// sFalse, not sOk, so the caller can tell that the end was reached and not that the checked value
// was passed through.
vyn::result_t Checked(vyn::ITracer* tracer, vyn::result_t answer, int* reached) {
    // The spelling of this expression is recorded as text and compared below, so changing it here
    // means changing the expected row as well.
    VYN_CHECK_CALL(tracer, "checked_impl", 12, vyn::result_t(answer));
    ++*reached;
    return vyn::sFalse;
}

TEST(CheckFailureRecord, OneCallWritesAndAnswers) {
    RecordingTracer tracer;
    EXPECT_EQ(
        vyn::TraceFailedCall(&tracer, "io_scanner_base", 61, "GetScanOptions(scanOptions)", vyn::eNotFound),
        vyn::eNotFound);
    // The code that is answered and the value that is recorded differ here: the caller gets
    // eOperationCanceled, while the record shows the failed bool as 0.
    EXPECT_EQ(vyn::TraceFailedBool(&tracer, "io_scanner_base", 70, "!ShouldCancelProcessing()",
                                   vyn::eOperationCanceled),
              vyn::eOperationCanceled);
    EXPECT_EQ(vyn::TraceFailedCheck(&tracer, "io_scanner_base", 80, "ShouldObjectBeSkippedBeforeScan()",
                                    "((vyn::sFalse) == _result)", 0x22200001),
              0x22200001u);
    int reached = 0;
    EXPECT_EQ(Checked(&tracer, vyn::sOk, &reached), vyn::sFalse);
    EXPECT_EQ(Checked(&tracer, vyn::eAccessDenied, &reached), vyn::eAccessDenied);
    EXPECT_EQ(reached, 1);

    const auto checks = tracer.checks();
    // Five calls ran, but the one with sOk must leave no record. The loop below indexes expected
    // by the size of checks, so a wrong count has to stop the test here.
    ASSERT_EQ(checks.size(), 4u);
    EXPECT_EQ(tracer.texts(vyn::kTraceError).size(), 4u);
    struct Expected {
        const char* file;
        int line;
        const char* expression;
        const char* condition;
        const char* value;
    };
    const Expected expected[] = {
        {"io_scanner_base", 61, "GetScanOptions(scanOptions)", "VYN_SUCCEEDED(_result)", "0x8000004c"},
        {"io_scanner_base", 70, "!ShouldCancelProcessing()", "bool", "0"},
        {"io_scanner_base", 80, "ShouldObjectBeSkippedBeforeScan()", "((vyn::sFalse) == _result)",
         "0x22200001"},
        {"checked_impl", 12, "vyn::result_t(answer)", "VYN_SUCCEEDED(_result)", "0x80000045"},
    };
    for (std::size_t i = 0; i < checks.size(); ++i) {
        EXPECT_EQ(checks[i].file, expected[i].file) << i;
        EXPECT_EQ(checks[i].line, expected[i].line) << i;
        EXPECT_EQ(checks[i].expression, expected[i].expression) << i;
        EXPECT_EQ(checks[i].condition, expected[i].condition) << i;
        EXPECT_EQ(checks[i].value, expected[i].value) << i;
    }
    EXPECT_EQ(tracer.references(), 0u);

    // When the tracer declines the level, nothing is recorded, yet the caller still gets its error
    // code. Tracing must not alter the result of a failed check.
    RecordingTracer refusing;
    refusing.RefuseLevel(vyn::kTraceError);
    EXPECT_EQ(vyn::TraceFailedBool(&refusing, "f", 1, "x", vyn::eInvalidArgument), vyn::eInvalidArgument);
    EXPECT_TRUE(refusing.records().empty());
    EXPECT_EQ(refusing.references(), 0u);
}

// The exception leaves Trace unchanged, but the text written before it is committed on the way
// out. A buffer that was not handed back would show as an open record.
TEST(TraceWriter, ThrowingWriterStillHandsTheBufferBack) {
    RecordingTracer tracer;
    EXPECT_THROW(vyn::Trace(&tracer, vyn::kTraceError,
                            [](TraceStream& s) {
                                s << "partial";
                                throw std::bad_alloc();
                            }),
                 std::bad_alloc);
    EXPECT_EQ(tracer.texts(), (std::vector<std::string>{"partial"}));
    EXPECT_EQ(tracer.open_records(), 0u);
    EXPECT_EQ(tracer.references(), 0u);
}

}  // namespace
