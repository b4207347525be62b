/*
 * Checks conversion of multibyte text into 16-bit strings and the helpers that append padded text
 * and numbers to them. ToWideString returns a new string or throws std::bad_cast, while
 * ConvertMultibyteToWide writes into an existing target from an offset and reports refused text
 * through its result; both run over one shared table of byte sequences. ConvertWideToWide follows
 * the same offset rule without decoding. The formatting tests go from padding, through the digits
 * of a value, to both combined in an interface id.
 */
#include "vyn/rtl/text_conversion.h"

#include <gtest/gtest.h>

#include <string>
#include <typeinfo>
#include <vector>

#include "tests/doubles/counting_allocator.h"
#include "tests/doubles/framework_text.h"

namespace {

using vyn::wstring_t;

using doubles::Text;

struct ConversionRow {
    const char* name;
    std::string bytes;
    std::u16string units;  // expected when accepted
    bool accepted;
};

// Shared by the throwing and the result-returning conversion, so a row added here must hold for
// both.
const std::vector<ConversionRow>& ConversionRows() {
    // Each character must fit one 16-bit unit: E2 82 AC decodes to 0x20AC and is accepted, while
    // F0 9F 98 80 would need a surrogate pair and is refused. Texts with zeros inside are built
    // with an explicit length, since a plain literal would end at the first zero.
    static const std::vector<ConversionRow> rows = {
        {"empty", "", u"", true},
        {"ascii", "abc", u"abc", true},
        {"zero inside", std::string("A\0B", 3), std::u16string(u"A\0B", 3), true},
        {"zeros only", std::string("\0\0", 2), std::u16string(2, u'\0'), true},
        {"two bytes", "\xC3\xA9", u"\u00e9", true},
        {"three bytes", "\xE2\x82\xAC", u"\u20ac", true},
        {"mixed", "a\xC3\xA9z\xE2\x82\xAC", u"a\u00e9z\u20ac", true},
        {"largest unit", "\xEF\xBF\xBF", u"\uffff", true},
        {"long", "0123456789abcdefghij", u"0123456789abcdefghij", true},
        // What the runtime's decoder lets through arrives as it decodes it.
        {"overlong zero", "\xC0\x80", std::u16string(1, u'\0'), true},
        {"surrogate value", "\xED\xA0\x80", std::u16string(1, char16_t(0xD800)), true},
        {"above U+FFFF", "\xF0\x9F\x98\x80", u"", false},
        {"U+10FFFF", "\xF4\x8F\xBF\xBF", u"", false},
        {"lone continuation", "\x80", u"", false},
        {"lead byte at the end", "ab\xC3", u"", false},
        {"cut three-byte sequence", "\xE2\x82", u"", false},
        {"bad continuation", "\xC3\x41", u"", false},
        {"invalid lead", "\xFF", u"", false},
        {"valid text then invalid byte", "hello\xC3\xA9\x80", u"", false},
    };
    return rows;
}

TEST(TextConversion, ToWideStringDecodesOneUnitPerCharacter) {
    for (const ConversionRow& row : ConversionRows()) {
        SCOPED_TRACE(row.name);
        if (row.accepted) {
            const wstring_t fromRange = vyn::text::ToWideString(row.bytes.data(), row.bytes.size());
            const wstring_t fromString = vyn::text::ToWideString(row.bytes);
            EXPECT_EQ(Text(fromRange), row.units);
            EXPECT_EQ(Text(fromString), row.units);
            // A zero follows the last unit and is not part of size(), also when the text itself
            // contains zeros.
            EXPECT_EQ(fromRange.c_str()[fromRange.size()], 0);
            EXPECT_EQ(fromString.get_allocator(), nullptr);
        } else {
            // One bad sequence refuses the whole text, even after a valid start such as "hello".
            EXPECT_THROW(vyn::text::ToWideString(row.bytes.data(), row.bytes.size()), std::bad_cast);
            EXPECT_THROW(vyn::text::ToWideString(row.bytes), std::bad_cast);
        }
    }
}

TEST(TextConversion, ToWideStringOfATerminatedText) {
    // A null pointer reads as empty text and does not throw.
    EXPECT_TRUE(vyn::text::ToWideString(static_cast<const char*>(nullptr)).empty());
    EXPECT_EQ(Text(vyn::text::ToWideString("file\xC3\xA9.efi")), u"file\u00e9.efi");
    // The terminator ends the text: what follows it is not read.
    EXPECT_EQ(Text(vyn::text::ToWideString("ab\0\x80")), u"ab");
    EXPECT_THROW(vyn::text::ToWideString("\xF0\x9F\x98\x80"), std::bad_cast);
}

// A refused text leaves the target as it was; an accepted one replaces the
// units from offset on and sets the length to offset + characters.
TEST(TextConversion, ConvertMultibyteToWideWritesFromTheOffset) {
    for (const ConversionRow& row : ConversionRows()) {
        SCOPED_TRACE(row.name);
        // Start, inside, last unit and past the end of the ten-unit target. For "abc", offset 2
        // gives "01abc", dropping the old tail, and offset 12 gives the ten digits, two zero units
        // and then "abc".
        const std::size_t offsets[] = {0, 2, 9, 12};
        for (std::size_t offset : offsets) {
            SCOPED_TRACE(offset);
            // Declared outside the inner block so that the target is destroyed before the blocks
            // are counted, and before the allocator itself goes.
            doubles::CountingAllocator alloc;
            {
                wstring_t target(u"0123456789", &alloc);
                const vyn::result_t answer = vyn::text::ConvertMultibyteToWide(
                    row.bytes.data(), row.bytes.data() + row.bytes.size(), target, offset);
                if (!row.accepted) {
                    EXPECT_EQ(answer, vyn::eInvalidArgument);
                    // Even at offset 0 the valid beginning of a refused text must not show up in
                    // the target.
                    EXPECT_EQ(Text(target), u"0123456789");
                    continue;
                }
                EXPECT_EQ(answer, vyn::sOk);
                // At offset 12 substr simply stops at the ten units there are, and the resize
                // below adds the two zeros.
                std::u16string expected = std::u16string(u"0123456789").substr(0, offset);
                expected.resize(offset, u'\0');  // positions past the old end start as 0
                expected += row.units;
                EXPECT_EQ(Text(target), expected);
                EXPECT_EQ(target.c_str()[target.size()], 0);
                // Growing must keep the target on the allocator it was built with.
                EXPECT_EQ(target.get_allocator(), &alloc);
            }
            EXPECT_EQ(alloc.outstanding_blocks(), 0u);
        }
    }
}

TEST(TextConversion, FailedGrowthLeavesTheTargetUnchanged) {
    doubles::CountingAllocator alloc;
    wstring_t target(u"abc", &alloc);
    // Switched on only after the target exists, so its own construction cannot be what fails.
    alloc.FailAllAllocations();
    const std::string text = "0123456789";
    // The old text can survive only if the new block is obtained before the length or any unit of
    // the target changes.
    EXPECT_THROW(vyn::text::ConvertMultibyteToWide(text.data(), text.data() + text.size(), target, 0),
                 std::bad_alloc);
    EXPECT_EQ(Text(target), u"abc");
    const char16_t wide[] = u"0123456789";
    // Offset 1 plus ten units asks for eleven, again more than the target can take without a new
    // block.
    EXPECT_THROW(vyn::text::ConvertWideToWide(wide, wide + 10, target, 1), std::bad_alloc);
    EXPECT_EQ(Text(target), u"abc");
    alloc.StopFailing();
}

TEST(TextConversion, ConvertWideToWideCopiesUnitsUnchanged) {
    struct Row {
        std::u16string initial;
        std::u16string source;
        std::size_t offset;
        std::u16string expected;
    };
    // The new length is offset plus source length, whatever was there before: "XY" at 2 leaves
    // four units, and an empty source at 1 cuts "abc" to "a". Offset 4 in a two-unit target leaves
    // two zeros in between. Unpaired surrogates pass because nothing is decoded.
    const Row rows[] = {
        {u"", u"avengine", 0, u"avengine"},
        {u"avengine", u".efi", 8, u"avengine.efi"},
        {u"avengine", u"XY", 2, u"avXY"},
        {u"ab", u"cd", 4, std::u16string(u"ab\0\0cd", 6)},
        {u"abc", u"", 1, u"a"},
        {u"x", std::u16string(u"\xD800\0\xDC00", 3), 1, std::u16string(u"x\xD800\0\xDC00", 4)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::PrintToString(row.expected));
        wstring_t target(row.initial.data(), row.initial.size());
        EXPECT_EQ(vyn::text::ConvertWideToWide(row.source.data(), row.source.data() + row.source.size(),
                                               target, row.offset),
                  vyn::sOk);
        EXPECT_EQ(Text(target), row.expected);
        EXPECT_EQ(target.c_str()[target.size()], 0);
    }
}

// The units may come from the target itself, also when it has to grow.
TEST(TextConversion, ConvertWideToWideFromTheTargetItself) {
    struct Row {
        std::size_t from;
        std::size_t count;
        std::size_t offset;
    };
    // Covers appending to itself, overlap in both directions and a gap with growth. In the last
    // row the units move up by one inside the buffer: the right result is "00123", whereas a plain
    // front-to-back copy would overwrite its source and give "00000".
    const Row rows[] = {{0, 10, 10}, {0, 10, 3}, {5, 5, 0}, {2, 6, 30}, {0, 4, 1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.from << "," << row.count << "," << row.offset);
        const std::u16string initial = u"0123456789";
        wstring_t target(initial.data(), initial.size());
        // Taken from the separate copy, because the call overwrites the target's own units.
        const std::u16string piece = initial.substr(row.from, row.count);
        std::u16string expected = initial.substr(0, row.offset);
        expected.resize(row.offset, u'\0');
        expected += piece;
        // Both source pointers lead into the target's buffer, so if growth replaces that buffer,
        // the units have to be copied out before the old one is released.
        vyn::text::ConvertWideToWide(target.data() + row.from, target.data() + row.from + row.count, target,
                                     row.offset);
        EXPECT_EQ(Text(target), expected);
    }
}

// Builds a spec with radix 10 and the last flag off. The members are filled by position: width,
// radix, precision, alignment, fill, flag. The default precision of -1 sets no limit on the text.
vyn::FormatSpec Spec(std::int32_t width, std::int32_t align, std::uint32_t fill,
                     std::int32_t precision = -1) {
    return vyn::FormatSpec{width, 10, precision, align, fill, false};
}

TEST(TextFormatting, FormatTextPadsAndCuts) {
    struct Row {
        vyn::FormatSpec spec;
        const char16_t* text;
        const char16_t* expected;  // appended after "["
        // Units appended by the call, fill included; the "[" already in the target is not counted.
        std::size_t answer;
    };
    // Precision cuts the text first, then the fill makes up the width: width 5 with precision 1
    // turns "ab" into four spaces and "a". Width alone never shortens, so "abcd" in width 2 stays
    // whole. A fill above 0xFFFF does not fit one unit and switches padding off, and null text
    // counts as empty.
    const Row rows[] = {
        {Spec(5, 1, u' '), u"ab", u"   ab", 5},
        {Spec(5, 0, u' '), u"ab", u"   ab", 5},
        {Spec(5, -1, u' '), u"ab", u"ab   ", 5},
        {Spec(5, 1, u' ', 1), u"ab", u"    a", 5},
        {Spec(5, 1, u' ', 0), u"ab", u"     ", 5},
        {Spec(5, 1, u' ', 9), u"ab", u"   ab", 5},
        {Spec(0, 1, u' '), u"iid = 0x", u"iid = 0x", 8},
        {Spec(2, 1, u'*'), u"abcd", u"abcd", 4},
        {Spec(-4, -1, u'*'), u"ab", u"ab", 2},
        {Spec(4, 1, u'*'), nullptr, u"****", 4},
        {Spec(4, 1, u'*'), u"", u"****", 4},
        {Spec(3, 1, 0xFFFF), u"a",
         u"\xFFFF\xFFFF"
         u"a",
         3},
        {Spec(5, 1, 0x10000), u"ab", u"ab", 2},
        {Spec(5, -1, 0xFFFFFFFF), u"ab", u"ab", 2},
        {Spec(20, 1, u'.'), u"x", u"...................x", 20},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::PrintToString(std::u16string(row.expected)));
        // The existing bracket shows that formatting appends and does not replace.
        wstring_t target(u"[");
        EXPECT_EQ(vyn::FormatText(target, row.spec, row.text), row.answer);
        EXPECT_EQ(Text(target), u"[" + std::u16string(row.expected));
    }
}

TEST(TextFormatting, FormatIntegerPlacesTheFillByAlignment) {
    struct Row {
        vyn::FormatSpec spec;
        const char16_t* prefix;
        const char16_t* expected;
        std::size_t answer;
    };
    // Width 8 minus two prefix units and two digits leaves four fill units. Alignment 1 puts them
    // before the prefix, 0 between prefix and digits, as in 0x00002f, and -1 after the digits.
    // FormatText, having no prefix, treats 0 like 1.
    const Row rows[] = {
        {Spec(8, 1, u'0'), u"", u"0000002f", 8},    {Spec(8, 0, u'0'), u"0x", u"0x00002f", 8},
        {Spec(8, 1, u' '), u"0x", u"    0x2f", 8},  {Spec(8, -1, u'0'), u"", u"2f000000", 8},
        {Spec(8, -1, u' '), u"0x", u"0x2f    ", 8}, {Spec(2, 1, u'0'), u"0x", u"0x2f", 4},
        {Spec(0, 1, u'0'), u"", u"2f", 2},          {Spec(8, 1, 0x10000), u"0x", u"0x2f", 4},
        {Spec(8, 0, 0x10000), u"", u"2f", 2},
    };
    // Ready-made digits without a terminator, so the count is passed along. They are hexadecimal
    // although the spec says radix 10, because this call does not convert anything.
    const char16_t digits[] = {u'2', u'f'};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::PrintToString(std::u16string(row.expected)));
        wstring_t target(u">");
        const std::size_t prefixCount = std::char_traits<char16_t>::length(row.prefix);
        EXPECT_EQ(vyn::FormatInteger(target, row.spec, digits, 2, row.prefix, prefixCount), row.answer);
        EXPECT_EQ(Text(target), u">" + std::u16string(row.expected));
    }
}

TEST(TextFormatting, DigitsOfAValue) {
    struct Row {
        std::uint32_t value;
        std::int32_t radix;
        bool showbase;
        const char16_t* digits;
        const char16_t* prefix;
    };
    // Radix 0 and 37 lie outside 2 to 36 and fall back to decimal. 1295 is 35 * 36 + 35, hence
    // "zz". With showbase on, radix 16 yields "0x" and radix 8 yields "0", while 10 and 36 yield
    // no prefix. Radix 2 gives the longest result, 32 digits for the largest value.
    const Row rows[] = {
        {0, 16, false, u"0", u""},
        {0xFFFFFFFF, 16, false, u"ffffffff", u""},
        {0x1AF3, 16, false, u"1af3", u""},
        {0x1AF3, 16, true, u"1af3", u"0x"},
        {4294967295u, 10, false, u"4294967295", u""},
        {0, 10, true, u"0", u""},
        {8, 8, true, u"10", u"0"},
        {0xFFFFFFFF, 2, false, u"11111111111111111111111111111111", u""},
        {35, 36, false, u"z", u""},
        {1295, 36, true, u"zz", u""},
        {255, 0, false, u"255", u""},
        {255, 37, false, u"255", u""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.value << " radix " << row.radix);
        const vyn::IntegerDigits spelt(row.value, row.radix, row.showbase);
        // Digits and prefix are read by pointer and count, so the test does not rely on a
        // terminator.
        EXPECT_EQ(std::u16string(spelt.digits(), spelt.digit_count()), row.digits);
        EXPECT_EQ(std::u16string(spelt.prefix(), spelt.prefix_count()), row.prefix);
    }
}

// How an interface id is written into an exception's description.
TEST(TextFormatting, InterfaceIdAsEightHexDigits) {
    struct Row {
        std::uint32_t iid;
        const char16_t* expected;
    };
    const Row rows[] = {
        {0x6ef3329b, u"iid = 0x6ef3329b"},
        {0xabc, u"iid = 0x00000abc"},
        {0, u"iid = 0x00000000"},
    };
    for (const Row& row : rows) {
        wstring_t text;
        // Width 0 appends the label as it stands. It already carries the "0x", so the number's
        // spec below leaves its flag off.
        vyn::FormatText(text, vyn::FormatSpec{0, 10, -1, 1, u' ', false}, u"iid = 0x");
        // 0xabc has three digits, so five zeros fill it to width 8. The answer is 8 for this call
        // alone, without the eight units of the label.
        EXPECT_EQ(vyn::FormatUnsigned(text, vyn::FormatSpec{8, 16, -1, 1, u'0', false}, row.iid), 8u);
        EXPECT_EQ(Text(text), row.expected);
    }
}

}  // namespace
