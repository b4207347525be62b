/*
 * Checks the runtime's conversions between UTF-8 and 16-bit units, first one character at a time,
 * then by cursor, then over whole texts and paths. Most tests are tables of byte strings and
 * expected answers run through one loop. The character conversions take overlong forms and encoded
 * surrogates at their value, while the text and path conversions refuse them, and the tables hold
 * both behaviours in place. Many outputs are preset to a marker such as 0x5555, so that a store
 * that must not happen shows up.
 */
#include "uefi_runtime/rt_wchar.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "uefi_runtime/rt_errno.h"

namespace {

// The largest size_t, which no length can reach. It is expected for refused and for cut input
// alike, where the C standard's mbrtowc would answer -2 for a sequence that is merely incomplete.
constexpr size_t kError = static_cast<size_t>(-1);

TEST(RtMbrtowc, DecodesOneBmpCharacterAndRefusesTheRest) {
    struct Row {
        const char* name;
        std::string bytes;
        // Kept apart from the size of bytes so that a row can offer less than the string holds: E2
        // 82 AC with n of 2 is a character cut short.
        size_t n;
        size_t answer;
        rt_wchar_t unit;  // stored unit when the answer is a length
    };
    // Overlong forms count at their value: F0 80 81 81 carries the payload bits 000 000000 000001
    // 000001, which make 0x41, and the answer is the four bytes used. Four bytes are thus not
    // refused for their length; F0 9F 98 80 is refused because its value, 0x1F600, does not fit
    // one unit.
    const Row rows[] = {
        {"ascii", "A", 1, 1, u'A'},
        {"ascii with more bytes after", "AB", 2, 1, u'A'},
        {"two bytes", "\xC3\xA9", 2, 2, 0xE9},
        {"three bytes", "\xE2\x82\xAC", 3, 3, 0x20AC},
        {"highest bmp unit", "\xEF\xBF\xBF", 3, 3, 0xFFFF},
        {"overlong zero", "\xC0\x80", 2, 2, 0},
        {"overlong slash", "\xE0\x80\xAF", 3, 3, u'/'},
        {"surrogate value", "\xED\xA0\x80", 3, 3, 0xD800},
        {"four bytes within bmp (overlong)", "\xF0\x80\x81\x81", 4, 4, 0x41},
        {"above bmp", "\xF0\x9F\x98\x80", 4, kError, 0},
        {"above 0x10FFFF", "\xF4\x90\x80\x80", 4, kError, 0},
        {"cut by n", "\xC3\xA9", 1, kError, 0},
        {"cut three bytes by n", "\xE2\x82\xAC", 2, kError, 0},
        {"n of zero", "A", 0, kError, 0},
        {"lone continuation", "\x80", 1, kError, 0},
        {"bad continuation", "\xC3\x41", 2, kError, 0},
        {"lead F8", "\xF8\x88\x80\x80\x80", 5, kError, 0},
        {"lead FF", "\xFF", 1, kError, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // No row expects this value. With a preset of 0, the overlong zero row would pass even if
        // nothing were stored.
        rt_wchar_t unit = 0x5555;
        // Cleared for each row, since an EILSEQ left by an earlier call would hide a failure that
        // sets no error.
        RT_ERRNO = 0;
        // All rows share the null state, so nothing of a cut sequence may carry over: after E2 82
        // is refused, the later lone 80 must be refused too and not complete it.
        EXPECT_EQ(RT_C(mbrtowc)(&unit, row.bytes.data(), row.n, nullptr), row.answer);
        if (row.answer == kError) {
            EXPECT_EQ(RT_ERRNO, RT_EILSEQ);
            EXPECT_EQ(unit, 0x5555) << "nothing is stored on failure";
        } else {
            EXPECT_EQ(RT_ERRNO, 0);
            EXPECT_EQ(unit, row.unit);
        }
    }
}

TEST(RtMbrtowc, NullInputsAndTheZeroByte) {
    rt_wchar_t unit = 0x5555;
    EXPECT_EQ(RT_C(mbrtowc)(&unit, nullptr, 4, nullptr), 0u);
    // The literal still holds its terminator, so n of 1 offers one readable zero byte. The C
    // standard's mbrtowc would store a null character here; callers of this one must not expect
    // unit to be cleared. The overlong zero C0 80 differs: it stores 0 and answers 2.
    EXPECT_EQ(RT_C(mbrtowc)(&unit, "", 1, nullptr), 0u);
    EXPECT_EQ(unit, 0x5555) << "a zero byte stores nothing";
    EXPECT_EQ(RT_C(mbrtowc)(nullptr, "\xC3\xA9", 2, nullptr), 2u) << "a null pwc only counts";
}

TEST(RtWcrtomb, EncodesEachUnitOnItsOwn) {
    struct Row {
        rt_wchar_t unit;
        // The row for unit 0 builds this with a count, because a string made from a literal ends
        // at the first zero byte and would expect no output.
        std::string bytes;
    };
    // The rows stand on both sides of each change of length, 0x7F to 0x80 and 0x7FF to 0x800. A
    // surrogate is not held back for its partner: 0xD800 splits into 1101 100000 000000 and gives
    // ED A0 80.
    const Row rows[] = {
        {0, std::string(1, '\0')},
        {u'A', "A"},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0xE9, "\xC3\xA9"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0x20AC, "\xE2\x82\xAC"},
        {0xD800, "\xED\xA0\x80"},
        {0xDFFF, "\xED\xBF\xBF"},
        {0xFFFF, "\xEF\xBF\xBF"},
    };
    for (const Row& row : rows) {
        char out[4] = {'x', 'x', 'x', 'x'};
        const size_t written = RT_C(wcrtomb)(out, row.unit, nullptr);
        EXPECT_EQ(std::string(out, written), row.bytes) << std::hex << row.unit;
        EXPECT_EQ(out[3], 'x') << "never more than three bytes";
    }
    // The C standard treats a null buffer as a request to encode the null character and answers 1;
    // the answer here is 0.
    EXPECT_EQ(RT_C(wcrtomb)(nullptr, u'A', nullptr), 0u);
}

TEST(RtWcrtomb, EveryUnitRoundTripsThroughMbrtowc) {
    // Zero is left out because it cannot round trip: wcrtomb writes one byte for it, but mbrtowc
    // answers 0 for a zero byte. The counter is wider than a unit, as a 16-bit one would wrap
    // after 0xFFFF and never end the loop.
    for (uint32_t v = 1; v <= 0xFFFF; ++v) {
        char bytes[3];
        const size_t written = RT_C(wcrtomb)(bytes, static_cast<rt_wchar_t>(v), nullptr);
        rt_wchar_t back = 0;
        ASSERT_EQ(RT_C(mbrtowc)(&back, bytes, written, nullptr), written) << std::hex << v;
        ASSERT_EQ(back, v);
    }
}

TEST(RtByteConversion, BtowcAndWctob) {
    // btowc is mbrtowc of the one byte: a refused byte leaves EILSEQ, EOF
    // included (its byte 0xFF is no character).
    struct BtowcRow {
        int c;
        rt_wint_t answer;
        int errnoAfter;  // 0: left as it was
    };
    const BtowcRow btowcRows[] = {
        {0, 0, 0},
        {'A', u'A', 0},
        {0x7F, 0x7F, 0},
        {0x80, RT_WEOF, RT_EILSEQ},
        {0xC3, RT_WEOF, RT_EILSEQ},
        {0xFF, RT_WEOF, RT_EILSEQ},
        {RT_EOF, RT_WEOF, RT_EILSEQ},
    };
    for (const BtowcRow& row : btowcRows) {
        RT_ERRNO = 0;
        EXPECT_EQ(RT_C(btowc)(row.c), row.answer) << row.c;
        EXPECT_EQ(RT_ERRNO, row.errnoAfter) << row.c;
    }
    RT_ERRNO = 0;
    struct WctobRow {
        rt_wint_t wc;
        int answer;
    };
    // 0x10041 has 0x41 as its low 16 bits, so narrowing it before the range check would wrongly
    // answer 'A'.
    const WctobRow wctobRows[] = {
        {0, 0},         {u'A', 'A'},      {0x7F, 0x7F},      {0x80, RT_EOF},
        {0xE9, RT_EOF}, {0x20AC, RT_EOF}, {RT_WEOF, RT_EOF}, {0x10041, RT_EOF},
    };
    for (const WctobRow& row : wctobRows) {
        EXPECT_EQ(RT_C(wctob)(row.wc), row.answer) << std::hex << row.wc;
    }
}

TEST(RtDecodeUtf8CodePoint, AdvancesOnlyOverAWholeSequence) {
    struct Row {
        const char* name;
        std::string bytes;
        size_t left;
        bool ok;
        uint32_t codePoint;
    };
    const Row rows[] = {
        {"ascii", "Ab", 2, true, u'A'},
        {"zero byte", std::string(1, '\0'), 1, true, 0},
        {"above bmp is a code point here", "\xF0\x9F\x98\x80", 4, true, 0x1F600},
        {"highest code point", "\xF4\x8F\xBF\xBF", 4, true, 0x10FFFF},
        {"beyond the code space", "\xF4\x90\x80\x80", 4, false, 0},
        {"no bytes left", "A", 0, false, 0},
        {"cut", "\xE2\x82\xAC", 2, false, 0},
        {"invalid lead", "\xBF", 1, false, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        rt::Utf8Cursor cursor{row.bytes.data(), row.left};
        // Lies above 0x10FFFF, so no valid decode can produce it and a failed call that stores
        // anything is noticed.
        uint32_t codePoint = 0xABCDEF;
        ASSERT_EQ(rt::DecodeUtf8CodePoint(cursor, codePoint), row.ok);
        if (row.ok) {
            EXPECT_EQ(codePoint, row.codePoint);
            // The length is taken from how far pos moved, and left must have shrunk by exactly
            // that; a caller looping on left relies on the two moving together.
            const size_t used = static_cast<size_t>(cursor.pos - row.bytes.data());
            EXPECT_GE(used, 1u);
            EXPECT_EQ(cursor.left, row.left - used);
        } else {
            EXPECT_EQ(cursor.pos, row.bytes.data());
            EXPECT_EQ(cursor.left, row.left);
            EXPECT_EQ(codePoint, 0xABCDEFu);
        }
    }
}

TEST(RtEncodeUtf16Unit, StoresBmpCodePointsWhileThereIsRoom) {
    rt_wchar_t buffer[2] = {0x5555, 0x5555};
    rt::Utf16Cursor cursor{buffer, 2};
    EXPECT_TRUE(rt::EncodeUtf16Unit(cursor, 0xFFFF));
    // A refused code point uses up no room: pos stays at the second unit, which 'z' then fills.
    EXPECT_FALSE(rt::EncodeUtf16Unit(cursor, 0x10000));
    EXPECT_EQ(cursor.pos, buffer + 1);
    EXPECT_TRUE(rt::EncodeUtf16Unit(cursor, u'z'));
    EXPECT_FALSE(rt::EncodeUtf16Unit(cursor, u'!')) << "buffer full";
    EXPECT_EQ(cursor.pos, buffer + 2);
    EXPECT_EQ(cursor.left, 0u);
    EXPECT_EQ(buffer[0], 0xFFFF);
    EXPECT_EQ(buffer[1], u'z');
}

TEST(RtUtf8ToUtf16, ConvertsWholeTextsWithTheirTerminator) {
    struct Row {
        const char* name;
        const char* text;
        // Counts the terminator as well. The mixed row turns 1+2+3+2 bytes into four units and so
        // needs five.
        size_t units;  // buffer size
        bool ok;
        std::u16string expected;
    };
    const Row rows[] = {
        {"three letters into four units", "abc", 4, true, u"abc"},
        {"four letters into four units", "abcd", 4, false, u""},
        {"null text is empty", nullptr, 1, true, u""},
        {"empty text needs room for the terminator", "", 0, false, u""},
        {"mixed widths", "/\xC3\xA9\xE2\x82\xAC\xD0\x96", 5, true, u"/\u00E9\u20AC\u0416"},
        {"above bmp", "a\xF0\x9F\x98\x80", 8, false, u""},
        {"invalid byte", "a\xFF", 8, false, u""},
        {"cut at the end", "a\xE2\x82", 8, false, u""},
        {"overlong slash", "a\xC0\xAF", 8, false, u""},
        {"encoded surrogate", "a\xED\xA0\x80", 8, false, u""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The extra unit lies just past the end handed to the conversion and acts as a guard. It
        // also keeps the storage from being empty when units is 0.
        std::vector<rt_wchar_t> buffer(row.units + 1, 0x5555);
        ASSERT_EQ(rt::Utf8ToUtf16(row.text, buffer.data(), buffer.data() + row.units), row.ok);
        EXPECT_EQ(buffer[row.units], 0x5555) << "nothing written past the end";
        if (row.ok) {
            // Reads up to the terminator, so a missing one shows as trailing markers. After a
            // refusal only the guard is checked, so the rest of the buffer has no promised
            // contents.
            EXPECT_EQ(std::u16string(buffer.data()), row.expected);
        }
    }
}

TEST(RtUtf8PathToUtf16, TellsIllegalSequencesFromOtherRefusals) {
    using rt::PathConversion;
    struct Row {
        const char* name;
        const char* text;
        PathConversion answer;
    };
    // kIllegalSequence is for bytes that follow the bit pattern but encode a forbidden value: F0
    // 8F BF BF comes to 0xFFFF, which fits in three bytes. Stray bytes, values above 0xFFFF and
    // lack of room all give kInvalid.
    const Row rows[] = {
        {"shortest forms", "/\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF", PathConversion::kConverted},
        {"just below and above the surrogates", "\xED\x9F\xBF\xEE\x80\x80", PathConversion::kConverted},
        {"overlong zero", "\xC0\x80", PathConversion::kIllegalSequence},
        {"overlong two-byte top", "\xC1\xBF", PathConversion::kIllegalSequence},
        {"overlong in three bytes", "\xE0\x9F\xBF", PathConversion::kIllegalSequence},
        {"overlong in four bytes", "\xF0\x8F\xBF\xBF", PathConversion::kIllegalSequence},
        {"first surrogate", "\xED\xA0\x80", PathConversion::kIllegalSequence},
        {"last surrogate", "\xED\xBF\xBF", PathConversion::kIllegalSequence},
        {"above the basic plane", "\xF0\x9F\x98\x80", PathConversion::kInvalid},
        {"invalid byte", "\xFF", PathConversion::kInvalid},
        {"no room", "0123456789", PathConversion::kInvalid},
    };
    for (const Row& row : rows) {
        rt_wchar_t buffer[8];
        EXPECT_EQ(rt::Utf8PathToUtf16(row.text, buffer, buffer + 8), row.answer) << row.name;
    }
    // The character conversions keep taking both.
    rt_wchar_t unit = 0;
    EXPECT_EQ(RT_C(mbrtowc)(&unit, "\xC0\xAF", 2, nullptr), 2u);
    EXPECT_EQ(unit, u'/');
}

TEST(RtConversionAdapters, AnswerAsIntegers) {
    rt_wchar_t unit = 0;
    EXPECT_EQ(rt::MbrtowcAdapter(&unit, "\xC3\xA9", 2, nullptr), 2);
    EXPECT_EQ(unit, 0xE9);
    // The failure that mbrtowc reports as the largest size_t must arrive here as a plain -1.
    EXPECT_EQ(rt::MbrtowcAdapter(&unit, "\xC3", 1, nullptr), -1);
    char bytes[3];
    EXPECT_EQ(rt::WcrtombAdapter(bytes, 0x120AC, nullptr), 3) << "narrowed to the unit 0x20AC";
    EXPECT_EQ(std::string(bytes, 3), "\xE2\x82\xAC");
}

}  // namespace
