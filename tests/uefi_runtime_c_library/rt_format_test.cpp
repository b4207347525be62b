/*
 * Tests the runtime's formatting engine through its narrow buffer functions, its sink form and its
 * UTF-16 functions. Tables of delayed calls run through ExpectCases, which checks the text and the
 * answer together, because the engine can write text and still answer -1. The sink tests record
 * each piece handed over, while the wide tests run against a simulated firmware so that pool use,
 * leaks and failed allocations can be observed. The two families differ on short buffers: the
 * narrow one answers the full length, the wide one answers -1. Errno is shared state, so it is
 * cleared before a test relies on it.
 */
#include "uefi_runtime/rt_format.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/doubles/sim_firmware.h"
#include "uefi_runtime/rt_errno.h"

namespace {

using vyn::test::SimFirmware;

// One call of the engine through snprintf into a roomy buffer.
struct Case {
    const char* what;
    // Receives the buffer and its size from ExpectCases, so a row states just the format and its
    // arguments.
    std::function<int(char*, size_t)> call;
    std::string output;
    // The bytes of the output without the terminator, or -1 when a conversion was invalid, even
    // though output then still holds text.
    int result;
};

// Wraps the call in a lambda, so that nothing is formatted until ExpectCases supplies the buffer.
// Local variables named in the arguments are captured by value; for a pointer that copies the
// pointer and not the text, which therefore has to outlive the table.
#define FORMAT(...) [=](char* b, size_t n) { return RT_C(snprintf)(b, n, __VA_ARGS__); }

// Runs each row into a fresh buffer of 256 bytes, which has to hold the row's whole output and the
// terminator. The checks are EXPECT and not ASSERT, so one bad row does not hide those after it.
void ExpectCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        char buffer[256];
        // The filler is not zero, so a terminator the engine forgot to write cannot appear to be
        // there by luck.
        std::memset(buffer, 0x5A, sizeof(buffer));
        const int result = c.call(buffer, sizeof(buffer));
        EXPECT_EQ(result, c.result) << c.what;
        EXPECT_EQ(std::string(buffer), c.output) << c.what;
    }
}

// Turns a plain number into a pointer argument for %p. The address is printed and not read, so it
// need not exist.
const void* Pointer(std::uintptr_t value) {
    return reinterpret_cast<const void*>(value);
}

// Shows which flag gives way when several meet. In "%08.3d" with 7 the precision makes 007 and
// switches zero padding off, so five spaces fill the width of 8. In "%#08x" with 0x2a the zeros go
// between prefix and digits: 0x, four zeros, 2a. In "%#.4o" with 8 the precision already supplies
// a leading zero, so the answer is 0010 without another one.
TEST(RtFormat, IntegersWithFlagsWidthAndPrecision) {
    ExpectCases({
        {"zero-padded width with precision", FORMAT("%08.3d", 7), "     007", 8},
        {"left-aligned", FORMAT("%-5d|", 7), "7    |", 6},
        {"plus", FORMAT("%+d", 7), "+7", 2},
        {"space", FORMAT("% d", 7), " 7", 2},
        {"plus wins over space", FORMAT("%+ d", 7), "+7", 2},
        {"negative with zero padding", FORMAT("%06d", -42), "-00042", 6},
        {"left wins over zero", FORMAT("%-06d|", -42), "-42   |", 7},
        {"int minimum", FORMAT("%d", INT_MIN), "-2147483648", 11},
        {"precision 0 with 0", FORMAT("[%.0d]", 0), "[]", 2},
        {"precision 0 with 0 still padded", FORMAT("[%3.0d]", 0), "[   ]", 5},
        {"alternate hex", FORMAT("%#x", 255), "0xff", 4},
        {"alternate hex of 0", FORMAT("%#x", 0), "0", 1},
        {"alternate upper hex", FORMAT("%#X", 0xABCu), "0XABC", 5},
        {"alternate hex zero padded after the prefix", FORMAT("%#08x", 0x2a), "0x00002a", 8},
        {"alternate octal", FORMAT("%#o", 8), "010", 3},
        {"alternate octal with precision zeros", FORMAT("%#.4o", 8), "0010", 4},
        {"alternate octal of 0", FORMAT("%#o", 0), "0", 1},
        {"unsigned ignores the sign flags", FORMAT("%+u % u", 5u, 5u), "5 5", 3},
        {"star width", FORMAT("%*d|", 4, 7), "   7|", 5},
        {"negative star width is left", FORMAT("%*d|", -4, 7), "7   |", 5},
        {"star precision", FORMAT("%.*d", 3, 7), "007", 3},
        {"negative star precision is none", FORMAT("%0.*d", -1, 7), "7", 1},
        {"negative star precision allows zero padding", FORMAT("%05.*d", -1, 7), "00007", 5},
        {"a lone dot is precision 0", FORMAT("[%.d]", 0), "[]", 2},
    });
}

// Each length cuts the argument to its own size before printing. 0x100000001 under %ld keeps the
// low 32 bits and prints 1. 0x1FF under hh keeps 0xFF, which is -1 signed and 255 unsigned, and
// 0x18000 under h keeps 0x8000, which is -32768 or 32768. The value under %zu needs 40 bits, so it
// would come out wrong if z were 32 bits wide.
TEST(RtFormat, LengthsFollowTheFirmwareDataModel) {
    ExpectCases({
        {"l is 32 bits", FORMAT("%ld", 0x100000001ll), "1", 1},
        {"ll is 64 bits", FORMAT("%lld", 0x100000001ll), "4294967297", 10},
        {"I64", FORMAT("%I64d", 0x100000001ll), "4294967297", 10},
        {"I32", FORMAT("%I32u", 0xFFFFFFFFu), "4294967295", 10},
        {"j z t", FORMAT("%jd %zu %td", -1ll, 0xFFFFFFFFFFull, -2ll), "-1 1099511627775 -2", 19},
        {"hh", FORMAT("%hhd %hhu %hhx", 0x1FF, 0x1FF, 0x1FF), "-1 255 ff", 9},
        {"h", FORMAT("%hd %hu", 0x18000, 0x18000), "-32768 32768", 12},
        {"64-bit extremes", FORMAT("%lld %llu", LLONG_MIN, ULLONG_MAX),
         "-9223372036854775808 18446744073709551615", 41},
        {"64-bit octal", FORMAT("%llo", ULLONG_MAX), "1777777777777777777777", 22},
    });
}

// Pointers print as 16 upper-case hex digits whatever the precision, and width pads them with
// spaces even under the zero flag: 20 wide gives 4 spaces and 16 digits. The 0x of the alternate
// form is left off for null. %c takes the low byte, so 0x16B prints as 0x6B, the letter k. A null
// string becomes (null), which precision can cut but a width of 5 cannot.
TEST(RtFormat, PointersCharactersAndStrings) {
    ExpectCases({
        {"pointer", FORMAT("%p", Pointer(0x1234)), "0000000000001234", 16},
        {"alternate pointer", FORMAT("%#p", Pointer(0x1234)), "0x0000000000001234", 18},
        {"alternate null pointer", FORMAT("%#p", Pointer(0)), "0000000000000000", 16},
        {"pointer ignores zero and precision", FORMAT("%020.3p", Pointer(0xabc)), "    0000000000000ABC", 20},
        {"pointer left", FORMAT("%-18p|", Pointer(1)), "0000000000000001  |", 19},
        {"character", FORMAT("%c%c", 'o', 0x16B), "ok", 2},
        {"character takes no width", FORMAT("[%5c]", 'x'), "[x]", 3},
        {"string", FORMAT("%s", "abc"), "abc", 3},
        {"string width", FORMAT("[%5s][%-5s]", "ab", "ab"), "[   ab][ab   ]", 14},
        {"string zero flag pads with zeros", FORMAT("%05s", "ab"), "000ab", 5},
        {"string precision", FORMAT("%.2s", "abc"), "ab", 2},
        {"null string exceeds the width", FORMAT("[%5s]", static_cast<const char*>(nullptr)), "[(null)]", 8},
        {"null string with precision", FORMAT("%.3s", static_cast<const char*>(nullptr)), "(nu", 3},
        {"percent", FORMAT("100%%"), "100%", 4},
    });
}

// Width and precision count UTF-16 units while the answer counts UTF-8 bytes. The mixed text has 3
// units and 6 bytes, so a width of 4 adds one space and each bracketed field takes 9 bytes, 18 for
// both. A surrogate without its partner, whether it stands alone or precision cut the pair, is
// encoded by itself in three bytes.
TEST(RtFormat, WideCharactersAndStringsComeOutAsUtf8) {
    static const char16_t pairText[] = {0xD83D, 0xDE00, 0};
    static const char16_t loneHighText[] = {u'a', 0xD83D, u'b', 0};
    static const char16_t mixedText[] = {u'A', 0xE9, 0x20AC, 0};
    const char16_t* pair = pairText;
    const char16_t* loneHigh = loneHighText;
    const char16_t* mixed = mixedText;
    ExpectCases({
        {"pair", FORMAT("%ls", pair), "\xF0\x9F\x98\x80", 4},
        {"S", FORMAT("%S", mixed), "A\xC3\xA9\xE2\x82\xAC", 6},
        {"lone surrogate on its own", FORMAT("%ls", loneHigh),
         "a\xED\xA0\xBD"
         "b",
         5},
        {"precision counts units", FORMAT("%.2ls", mixed), "A\xC3\xA9", 3},
        {"precision cutting a pair", FORMAT("%.1ls", pair), "\xED\xA0\xBD", 3},
        {"width counts units", FORMAT("[%4ls][%-4ls]", mixed, mixed),
         "[ A\xC3\xA9\xE2\x82\xAC][A\xC3\xA9\xE2\x82\xAC ]", 18},
        {"null wide string", FORMAT("%ls", static_cast<const char16_t*>(nullptr)), "(null)", 6},
        {"lc", FORMAT("%lc", 0xE9), "\xC3\xA9", 2},
        {"C takes the low 16 bits", FORMAT("%C", 0x120AC), "\xE2\x82\xAC", 3},
        {"lc takes no width", FORMAT("[%3lc]", u'x'), "[x]", 3},
    });
}

TEST(RtFormat, LongWideStringsKeepPairsWholeAcrossPieces) {
    // A pair at every place around the engine's 50-unit pieces.
    for (size_t at = 45; at < 56; ++at) {
        std::u16string text(at, u'a');
        text += u"\xD83D\xDE00";
        text += std::u16string(60, u'b');
        // With at = 49 the high surrogate is the last unit of the first 50 and the low one opens
        // the next piece. They still have to join into one four-byte sequence and not two of three
        // bytes, so the answer is 49 + 4 + 60 = 113.
        const std::string expected = std::string(at, 'a') + "\xF0\x9F\x98\x80" + std::string(60, 'b');
        // One byte more than the text, for the terminator.
        std::vector<char> buffer(expected.size() + 1);
        EXPECT_EQ(RT_C(snprintf)(buffer.data(), buffer.size(), "%ls", text.c_str()),
                  static_cast<int>(expected.size()))
            << at;
        EXPECT_EQ(std::string(buffer.data()), expected) << at;
    }
}

// An invalid conversion is copied as literal text and takes no argument, so the ones after it stay
// in step. In "a%fb%dc%sd" with 7 and "x", %f is copied, %d still gets 7 and %s gets x. The answer
// is -1 all the same, however much was formatted afterwards.
TEST(RtFormat, InvalidConversionsAreWrittenAsTheyStandAndAnswerMinusOne) {
    ExpectCases({
        {"floating point", FORMAT("%f", 1.5), "%f", -1},
        {"exponent", FORMAT("%e|%g", 1.5, 1.5), "%e|%g", -1},
        {"n", FORMAT("%n", static_cast<int*>(nullptr)), "%n", -1},
        {"no class", FORMAT("%y"), "%y", -1},
        {"byte above the table", FORMAT("%\xC3\xA9"), "%\xC3\xA9", -1},
        {"flag after the width", FORMAT("%5-d", 7), "%5-d", -1},
        {"flag after the precision", FORMAT("%.2+d", 7), "%.2+d", -1},
        {"second precision", FORMAT("%.2.3d", 7), "%.2.3d", -1},
        {"second length", FORMAT("%lhd", 7), "%lhd", -1},
        {"w length", FORMAT("%wd", 7), "%wd", -1},
        {"other I form", FORMAT("%I16d", 7), "%I16d", -1},
        {"percent after a flag", FORMAT("%-%"), "%-%", -1},
        {"cut at the end", FORMAT("ab%"), "ab%", -1},
        {"cut after a flag", FORMAT("ab%-5"), "ab%-5", -1},
        {"formatting goes on", FORMAT("a%fb%dc%sd", 7, "x"), "a%fb7cxd", -1},
    });
}

TEST(RtFormat, BufferFormsCountTheWholeOutputAndKeepWhatFits) {
    char small[4] = {'x', 'x', 'x', 'x'};
    // Five characters were due, three fit beside the terminator. An answer of at least the buffer
    // size tells the caller that text was cut.
    EXPECT_EQ(RT_C(snprintf)(small, sizeof(small), "%d", 12345), 5);
    EXPECT_EQ(std::string(small), "123");

    // A null buffer is accepted with size 0, as a way to measure the output, and refused once a
    // size claims there is room.
    EXPECT_EQ(RT_C(snprintf)(nullptr, 0, "%s", "abc"), 3);
    EXPECT_EQ(RT_C(snprintf)(nullptr, 5, "%s", "abc"), -1);
    EXPECT_EQ(RT_C(snprintf)(small, 4, nullptr), -1);

    char one[1] = {'x'};
    EXPECT_EQ(RT_C(snprintf)(one, 1, "abc"), 3);
    EXPECT_EQ(one[0], '\0');

    // Size 0 leaves the buffer alone.
    char untouched[2] = {'x', 'y'};
    EXPECT_EQ(RT_C(snprintf)(untouched, 0, "abc"), 3);
    EXPECT_EQ(untouched[0], 'x');

    // Exactly full: the terminator takes the last byte.
    char exact[4];
    EXPECT_EQ(RT_C(snprintf)(exact, sizeof(exact), "abcd"), 4);
    EXPECT_EQ(std::string(exact), "abc");

    // An invalid conversion still leaves the text it wrote, terminated.
    char invalid[8];
    EXPECT_EQ(RT_C(snprintf)(invalid, sizeof(invalid), "x%fy"), -1);
    EXPECT_EQ(std::string(invalid), "x%fy");

    char unbounded[32];
    EXPECT_EQ(RT_C(sprintf)(unbounded, "%s=%04x", "key", 0xbeef), 8);
    EXPECT_EQ(std::string(unbounded), "key=beef");
    // sprintf has no size to make null a measuring call, so a null buffer is refused.
    EXPECT_EQ(RT_C(sprintf)(nullptr, "abc"), -1);
}

// A total beyond an int has no int answer: -1 instead of a wrapped count.
TEST(RtFormat, OutputLongerThanAnIntCanCountAnswersMinusOne) {
    // The largest countable output: INT_MAX - 1 spaces and one digit. Size 0 means that nothing
    // has to be stored.
    EXPECT_EQ(RT_C(snprintf)(nullptr, 0, "%*d", INT_MAX, 1), INT_MAX);
    // A width written as digits saturates rather than overflows.
    EXPECT_EQ(RT_C(snprintf)(nullptr, 0, "%99999999999d%d", 1, 2), -1);
}

struct Recorded {
    // Gathers the pieces the sink accepted; a refused piece is counted in calls but its text is
    // missing here.
    std::string text;
    int calls = 0;
    // Index of the call to refuse, counted from 0. The default of -1 matches no call, because
    // calls starts at 0.
    int failOnCall = -1;
};

// Appends by count, without expecting a terminator after the piece. The refusal returns 5 so that
// the tests can tell the engine's own -1 from a sink value merely passed through.
int RecordingSink(void* context, const char* bytes, size_t count) {
    auto& r = *static_cast<Recorded*>(context);
    const int call = r.calls++;
    if (call == r.failOnCall) {
        return 5;
    }
    r.text.append(bytes, count);
    return 0;
}

// Opens the argument list that FormatWithSink takes, so that a test can write its arguments
// inline.
int FormatToSink(Recorded& r, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const int result = rt::FormatWithSink(&RecordingSink, &r, format, arguments);
    va_end(arguments);
    return result;
}

TEST(RtFormat, SinkFormHandsEveryPieceOnAndReportsAFailingSink) {
    Recorded ok;
    // Success is 0 here and not a count, unlike the buffer functions.
    EXPECT_EQ(FormatToSink(ok, "[%-30s]%d", "x", 42), 0);
    EXPECT_EQ(ok.text, "[x" + std::string(29, ' ') + "]42");

    // A failing piece makes the answer -1; the pieces after it still come.
    Recorded failing;
    // The pieces are a, 7, b and c. Call 1 is the 7, so the recorded text lacks it, yet all four
    // calls are made.
    failing.failOnCall = 1;
    EXPECT_EQ(FormatToSink(failing, "a%db%s", 7, "c"), -1);
    EXPECT_EQ(failing.text, "abc");
    EXPECT_EQ(failing.calls, 4);

    Recorded none;
    // A null format is refused before the sink is called at all.
    EXPECT_EQ(FormatToSink(none, nullptr), -1);
    EXPECT_EQ(none.calls, 0);
}

// Lets a test pass inline arguments to vswprintf, so the refusals below also cover the form that
// takes a va_list.
int Swprintf(char16_t* buffer, size_t n, const char16_t* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const int result = RT_C(vswprintf)(buffer, n, format, arguments);
    va_end(arguments);
    return result;
}

class RtWideFormat : public ::testing::Test {
protected:
    // Errno outlives a test, so a value left by an earlier one would spoil the checks for 0.
    void SetUp() override { RT_ERRNO = 0; }
    // Runs after each test of this fixture, so the paths that fail must give back their pool
    // memory too.
    void TearDown() override { EXPECT_EQ(fw.LeakReport(), ""); }
    SimFirmware fw;
};

TEST_F(RtWideFormat, FormatsIntoUtf16AndAnswersTheUnits) {
    char16_t buffer[16];
    // Counts units: 2 for 07, the colon, 3 from the wide argument, the bar and 2 from the narrow
    // one, 9 together. The terminator is not counted.
    EXPECT_EQ(RT_C(swprintf)(buffer, 16, u"%02d:%ls|%s", 7, u"\xE9t\x20AC", "ok"), 9);
    EXPECT_EQ(std::u16string(buffer), u"07:\xE9t\x20AC|ok");

    // Units of the format and of a wide argument pass through, a pair of
    // them included, also where a pair meets the end of a piece of 50 units.
    const char16_t pair[] = {0xD83D, 0xDE00, 0};
    EXPECT_EQ(RT_C(swprintf)(buffer, 16, u"\xD83D\xDE00-\xE9"), 4);
    EXPECT_EQ(std::u16string(buffer), u"\xD83D\xDE00-\xE9");
    EXPECT_EQ(RT_C(swprintf)(buffer, 16, u"<%ls|%S>", pair, pair), 7);
    EXPECT_EQ(std::u16string(buffer), u"<\xD83D\xDE00|\xD83D\xDE00>");
    // The pair sits at units 49 and 50, on both sides of the piece boundary. The answer is 49 + 2
    // + 1 = 52, as a pair counts as two units.
    const std::u16string across = std::u16string(49, u'a') + pair + u"b";
    char16_t wide[64];
    EXPECT_EQ(RT_C(swprintf)(wide, 64, u"%ls", across.c_str()), 52);
    EXPECT_EQ(std::u16string(wide), across);
    EXPECT_EQ(RT_ERRNO, 0);
}

// Text that does not fit is an error here and not a length to allocate for: "abc" with room for 3
// leaves ab, terminated, and answers -1. Errno stays 0 in the table's rows, so it does not tell
// these refusals apart.
TEST_F(RtWideFormat, RefusesWhatDoesNotFitOrIsNoBasicPlaneText) {
    struct Row {
        const char* what;
        size_t n;
        const char16_t* format;
        const char16_t* argument;
        int errnoAfter;
        // What the buffer holds afterwards: terminated within n, so a caller
        // that misses the -1 does not read past it.
        std::u16string left;
    };
    const Row rows[] = {
        {"terminator does not fit", 3, u"abc", nullptr, 0, u"ab"},
        {"only the terminator fits", 1, u"abc", nullptr, 0, u""},
        {"no room at all", 0, u"", nullptr, 0, u"#######"},
        {"far too long: cut after what fits", 2, u"%ls", u"\x20AC\x20AC\x20AC\x20AC\x20AC", 0, u"\x20AC"},
        {"invalid conversion", 8, u"%f", nullptr, 0, u""},
        {"null format", 8, nullptr, nullptr, 0, u"#######"},
    };
    for (const Row& row : rows) {
        // Seven marks and a terminator make an untouched buffer readable as a string, so a row
        // that expects them says that nothing was written. An invalid conversion does write: it
        // leaves an empty string, where the narrow form leaves the text.
        char16_t buffer[8] = {u'#', u'#', u'#', u'#', u'#', u'#', u'#', 0};
        RT_ERRNO = 0;
        EXPECT_EQ(Swprintf(buffer, row.n, row.format, row.argument), -1) << row.what;
        EXPECT_EQ(RT_ERRNO, row.errnoAfter) << row.what;
        EXPECT_EQ(std::u16string(buffer), row.left) << row.what;
    }
    char16_t buffer[8];
    // Narrow text is read as the runtime's multibyte text, which has no
    // character above the basic plane.
    RT_ERRNO = 0;
    EXPECT_EQ(RT_C(swprintf)(buffer, 8, u"%s", "\xF0\x9F\x98\x80"), -1);
    EXPECT_EQ(RT_ERRNO, RT_EILSEQ);
    // Exactly enough room.
    EXPECT_EQ(RT_C(swprintf)(buffer, 4, u"abc"), 3);
    // Null with a size above 0 is refused, as in the narrow form.
    EXPECT_EQ(RT_C(swprintf)(nullptr, 4, u"abc"), -1);
}

TEST_F(RtWideFormat, TheScratchIsSizedByTheOutputNotByTheRoomGiven) {
    // A caller may state far more room than a short output needs; only the
    // output's own units are written.
    fw.LimitPoolBlockSize(4096);
    // The sizes go past the pool limit, past an int and up to the largest size_t, where even
    // doubling for two-byte units would wrap. The output needs 4 units with its terminator, so the
    // real buffer of 8 suffices whatever n claims.
    for (size_t n : {size_t{1} << 20, size_t{INT_MAX} + 1, SIZE_MAX}) {
        char16_t buffer[8];
        EXPECT_EQ(RT_C(swprintf)(buffer, n, u"%d|%ls", 5, u"\xE9"), 3) << n;
        EXPECT_EQ(std::u16string(buffer), u"5|\xE9") << n;
    }
    // A long output with little room is cut early, not copied whole.
    const std::string text(100000, 'x');
    char16_t buffer[8];
    // Seven units and the terminator fill the room, and the answer is -1 although the buffer holds
    // usable text.
    EXPECT_EQ(RT_C(swprintf)(buffer, 8, u"%s", text.c_str()), -1);
    EXPECT_EQ(std::u16string(buffer), u"xxxxxxx");
}

TEST_F(RtWideFormat, OutOfMemoryAnswersMinusOneAndLeavesNothing) {
    char16_t buffer[8];
    // The call needs at least two allocations. Skip 0 refuses the first; skip 1 lets it pass and
    // refuses the second, so the first block has to be released on the way out, which TearDown
    // checks.
    for (size_t skip : {0u, 1u}) {
        fw.FailPoolAllocations(skip);
        EXPECT_EQ(RT_C(swprintf)(buffer, 8, u"%d", 5), -1) << skip;
    }
    // The same call works once memory is available again, so a failure leaves no lasting state
    // behind.
    EXPECT_EQ(RT_C(swprintf)(buffer, 8, u"%d", 5), 1);
}

}  // namespace
