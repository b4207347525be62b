/*
 * Tests the memory and string functions, narrow and wide, against results worked out independently
 * in the test. The copy tests sweep lengths and alignments, since an implementation that moves
 * whole words can go wrong at the edges of a block, and they check the bytes around the target as
 * well. The comparison tests look at the sign and use values with the top bit set, where signed
 * and unsigned order differ.
 */
#include "uefi_runtime/rt_string.h"

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "uefi_runtime/rt_errno.h"

namespace {

// Reduces a comparison to -1, 0 or 1, because C promises the sign of the answer and not its size.
int Sign(int v) {
    return (v > 0) - (v < 0);
}

// Bytes 0, 1, 2, ... in an 8-byte aligned block, so tests can pick any
// alignment by offset.
struct alignas(8) Block {
    unsigned char bytes[96];
    // The values run from 1 to 96, so each byte names its own position and none equals the 0xEE
    // filler used below.
    Block() { std::iota(bytes, bytes + sizeof(bytes), static_cast<unsigned char>(1)); }
};

TEST(RtMemcpy, CopiesEveryLengthAtEveryAlignment) {
    // Offsets 0 to 8 cover each position within an 8-byte word and one full step beyond. The
    // furthest byte written is at 8 + 40 - 1 = 47, so some filler remains after the copy in the
    // 64-byte target.
    for (size_t dstOffset = 0; dstOffset < 9; ++dstOffset) {
        for (size_t srcOffset = 0; srcOffset < 9; ++srcOffset) {
            for (size_t n = 0; n <= 40; ++n) {
                Block src;
                alignas(8) unsigned char dst[64];
                std::fill(dst, dst + sizeof(dst), 0xEE);
                EXPECT_EQ(RT_C(memcpy)(dst + dstOffset, src.bytes + srcOffset, n), dst + dstOffset);
                for (size_t i = 0; i < sizeof(dst); ++i) {
                    // Bytes outside the copied range must still hold the filler, which catches a
                    // word-sized write that runs over either end.
                    const bool inside = i >= dstOffset && i < dstOffset + n;
                    ASSERT_EQ(dst[i], inside ? src.bytes[srcOffset + i - dstOffset] : 0xEE)
                        << "dst+" << dstOffset << " src+" << srcOffset << " n=" << n << " byte " << i;
                }
            }
        }
    }
}

TEST(RtMemmove, OverlapsInBothDirections) {
    // Shifts of a block within itself: positive moves the data up (the
    // destination overlaps the source from above), negative moves it down.
    for (int shift : {-17, -9, -8, -1, 1, 3, 8, 9, 16, 17}) {
        for (size_t start = 20; start < 29; ++start) {
            for (size_t n : {0u, 1u, 7u, 11u, 24u, 40u}) {
                Block block;
                std::vector<unsigned char> expected(block.bytes, block.bytes + sizeof(block.bytes));
                // The expected block is built through a separate copy, so the overlap cannot
                // disturb it. The range stays inside the 96 bytes: the lowest start is 20 - 17 = 3
                // and the highest end is 28 + 17 + 40 = 85.
                std::vector<unsigned char> moved(block.bytes + start, block.bytes + start + n);
                std::copy(moved.begin(), moved.end(), expected.begin() + start + shift);
                RT_C(memmove)(block.bytes + start + shift, block.bytes + start, n);
                ASSERT_EQ(std::vector<unsigned char>(block.bytes, block.bytes + sizeof(block.bytes)),
                          expected)
                    << "shift " << shift << " start " << start << " n " << n;
            }
        }
    }
}

TEST(RtMemoryFunctions, SetCompareAndSearch) {
    unsigned char bytes[5] = {1, 2, 3, 4, 5};
    // The value is cut to its low byte, so 0x1AB stores 0xAB.
    EXPECT_EQ(RT_C(memset)(bytes + 1, 0x1AB, 3), bytes + 1);
    EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + 5),
              (std::vector<unsigned char>{1, 0xAB, 0xAB, 0xAB, 5}));

    const unsigned char low[] = {0x10, 0x7F};
    const unsigned char high[] = {0x10, 0x80};
    EXPECT_LT(RT_C(memcmp)(low, high, 2), 0) << "bytes compare as unsigned";
    EXPECT_GT(RT_C(memcmp)(high, low, 2), 0);
    EXPECT_EQ(RT_C(memcmp)(low, high, 1), 0);
    EXPECT_EQ(RT_C(memcmp)(low, high, 0), 0);

    // The literal is split because a hex escape takes as many hex digits as follow, and the
    // letters a and b would be read as part of it.
    const char text[] =
        "ab\xE9"
        "ab";
    EXPECT_EQ(RT_C(memchr)(text, 'b', 5), text + 1);
    EXPECT_EQ(RT_C(memchr)(text, 0xE9, 5), text + 2);
    EXPECT_EQ(RT_C(memchr)(text, 0x1E9, 5), text + 2) << "c is taken as unsigned char";
    EXPECT_EQ(RT_C(memchr)(text, 'b', 1), nullptr);
    // A count of 6 takes in the terminator at index 5, which can be searched for like any other
    // byte.
    EXPECT_EQ(RT_C(memchr)(text, 0, 6), text + 5);
}

TEST(RtNarrowStrings, CompareAsUnsignedBytes) {
    struct Row {
        const char* a;
        const char* b;
        int sign;
    };
    const Row rows[] = {
        {"", "", 0},   {"abc", "abc", 0},    {"abc", "abd", -1}, {"abc", "ab", 1},
        {"", "a", -1}, {"\x7F", "\x80", -1}, {"\xFF", "a", 1},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(Sign(RT_C(strcmp)(row.a, row.b)), row.sign) << row.a << " / " << row.b;
        // In the C locale collation is plain byte order, so both functions must agree.
        EXPECT_EQ(Sign(RT_C(strcoll)(row.a, row.b)), row.sign) << row.a << " / " << row.b;
    }
    EXPECT_EQ(RT_C(strlen)(""), 0u);
    EXPECT_EQ(RT_C(strlen)("ab\xE9"), 3u);
}

// strxfrm and wcsxfrm share one rule; each row runs through both.
TEST(RtTransform, CopiesWhatFitsAndAnswersTheFullLength) {
    struct Row {
        const char* src;
        size_t n;
        const char* stored;
    };
    const Row rows[] = {
        {"abcdef", 4, "abc"}, {"abcdef", 7, "abcdef"}, {"abcdef", 6, "abcde"}, {"abc", 1, ""}, {"", 5, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.src);
        // Ten marks leave a spare one at index n, as the largest n is 7. For "abcdef" with n 4,
        // abc and the terminator fill indexes 0 to 3, index 4 keeps its mark and the answer is
        // still 6.
        std::string narrow(10, 'x');
        EXPECT_EQ(RT_C(strxfrm)(&narrow[0], row.src, row.n), std::string(row.src).size());
        EXPECT_EQ(std::string(narrow.c_str()), row.stored);
        EXPECT_EQ(narrow[row.n], 'x') << "nothing past n";

        const std::u16string wideSrc(row.src, row.src + std::string(row.src).size());
        std::u16string wide(10, u'x');
        EXPECT_EQ(RT_C(wcsxfrm)(&wide[0], wideSrc.c_str(), row.n), wideSrc.size());
        EXPECT_EQ(std::u16string(wide.c_str()),
                  std::u16string(row.stored, row.stored + std::string(row.stored).size()));
        EXPECT_EQ(wide[row.n], u'x');
    }
    char untouched = 'x';
    EXPECT_EQ(RT_C(strxfrm)(&untouched, "abc", 0), 3u) << "n of 0 writes nothing";
    EXPECT_EQ(untouched, 'x');

    RT_ERRNO = 0;
    // Null is refused with EINVAL when n promises room; with n 0, as in the last check, it is a
    // valid way to ask for the length.
    EXPECT_EQ(RT_C(strxfrm)(nullptr, "abc", 4), 0u);
    EXPECT_EQ(RT_ERRNO, RT_EINVAL);
    RT_ERRNO = 0;
    EXPECT_EQ(RT_C(wcsxfrm)(nullptr, u"abc", 4), 0u);
    EXPECT_EQ(RT_ERRNO, RT_EINVAL);
    EXPECT_EQ(RT_C(strxfrm)(nullptr, "abc", 0), 3u);
}

TEST(RtWideStrings, LengthAndUnsignedComparison) {
    // Null counts as an empty string here instead of being read.
    EXPECT_EQ(RT_C(wcslen)(nullptr), 0u);
    EXPECT_EQ(RT_C(wcslen)(u""), 0u);
    // The first character takes one unit and the second a surrogate pair, so the length is 3 units
    // for 2 characters.
    EXPECT_EQ(RT_C(wcslen)(u"\u0416\U0001F600"), 3u);

    struct Row {
        std::u16string a;
        std::u16string b;
        int sign;
    };
    const Row rows[] = {
        {u"", u"", 0},
        {u"abc", u"abc", 0},
        {u"abc", u"abd", -1},
        {u"ab", u"abc", -1},
        {u"\u0100", u"\u00FF", 1},
        {u"\uFFFF", u"a", 1},
        {u"\u7FFF", u"\u8000", -1},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(Sign(RT_C(wcscmp)(row.a.c_str(), row.b.c_str())), row.sign);
        EXPECT_EQ(Sign(RT_C(wcscoll)(row.a.c_str(), row.b.c_str())), row.sign);
        // wmemcmp reads the same count from both sides, so rows of unequal length are left out.
        if (row.a.size() == row.b.size()) {
            EXPECT_EQ(Sign(RT_C(wmemcmp)(row.a.data(), row.b.data(), row.a.size())), row.sign);
        }
    }
}

TEST(RtWideMemory, CopyMoveSetSearch) {
    std::u16string units = u"0123456789";
    EXPECT_EQ(RT_C(wmemcpy)(&units[0], u"ab", 2), &units[0]);
    EXPECT_EQ(units, u"ab23456789");
    // Copying upwards from the front would read units already overwritten and give abababab89.
    RT_C(wmemmove)(&units[2], &units[0], 6);  // up, overlapping
    EXPECT_EQ(units, u"abab234589");
    RT_C(wmemmove)(&units[0], &units[3], 7);  // down, overlapping
    EXPECT_EQ(units, u"b234589589");
    EXPECT_EQ(RT_C(wmemset)(&units[1], 0xFFFF, 3), &units[1]);
    EXPECT_EQ(units, u"b\uFFFF\uFFFF\uFFFF589589");
    EXPECT_EQ(RT_C(wmemchr)(units.data(), 0xFFFF, units.size()), &units[1]);
    EXPECT_EQ(RT_C(wmemchr)(units.data(), u'9', units.size()), &units[6]);
    // The first 9 is at index 6, just past a count of 6.
    EXPECT_EQ(RT_C(wmemchr)(units.data(), u'9', 6), nullptr);
    EXPECT_EQ(RT_C(wmemcmp)(u"\u0100", u"\u00FF", 1) > 0, true);
}

}  // namespace
