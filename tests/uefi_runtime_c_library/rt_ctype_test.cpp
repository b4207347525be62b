#include "uefi_runtime/rt_ctype.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using NarrowTest = int (*)(int);

struct NarrowClassRow {
    const char* name;
    NarrowTest test;
    const char* members;  // every ASCII code of the class, in order
};

const NarrowClassRow kNarrowClasses[] = {
    {"alnum", RT_C(isalnum), "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"},
    {"alpha", RT_C(isalpha), "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"},
    {"digit", RT_C(isdigit), "0123456789"},
    {"lower", RT_C(islower), "abcdefghijklmnopqrstuvwxyz"},
    {"upper", RT_C(isupper), "ABCDEFGHIJKLMNOPQRSTUVWXYZ"},
    {"xdigit", RT_C(isxdigit), "0123456789ABCDEFabcdef"},
    {"punct", RT_C(ispunct), "!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~"},
    {"space", RT_C(isspace), "\t\n\v\f\r "},
    {"blank", RT_C(isblank), "\t "},
};

TEST(RtNarrowClasses, HoldForTheirAsciiMembersOnly) {
    for (const NarrowClassRow& row : kNarrowClasses) {
        SCOPED_TRACE(row.name);
        std::string members;
        for (int c = -1; c < 256; ++c) {
            if (row.test(c)) {
                members += static_cast<char>(c);
            }
        }
        EXPECT_EQ(members, row.members);
    }
}

TEST(RtNarrowClasses, ControlGraphAndPrintRanges) {
    for (int c = 0; c < 128; ++c) {
        const bool control = c < 0x20 || c == 0x7F;
        EXPECT_EQ(RT_C(iscntrl)(c) != 0, control) << c;
        EXPECT_EQ(RT_C(isgraph)(c) != 0, c > 0x20 && c < 0x7F) << c;
        EXPECT_EQ(RT_C(isprint)(c) != 0, c >= 0x20 && c < 0x7F) << c;
    }
    for (int c : {RT_EOF, 0x80, 0xE9, 0xFF, 0x100}) {
        EXPECT_FALSE(RT_C(iscntrl)(c) || RT_C(isgraph)(c) || RT_C(isprint)(c) || RT_C(isalpha)(c)) << c;
    }
}

TEST(RtNarrowClasses, ExtraBitsOfTheTable) {
    std::string quoteOrSlash;
    for (int c = 0; c < 128; ++c) {
        if (rt::NarrowClassMask(c) & rt::kClassQuoteOrSlash) {
            quoteOrSlash += static_cast<char>(c);
        }
        EXPECT_EQ(rt::NarrowClassMask(c) & rt::kClassOtherLetter, 0) << c;
        EXPECT_EQ((rt::NarrowClassMask(c) & rt::kClassPrintableSpace) != 0, c == ' ') << c;
    }
    EXPECT_EQ(quoteOrSlash, "'/");
    EXPECT_EQ(rt::NarrowClassMask(0xE9), 0);
    EXPECT_EQ(rt::NarrowClassMask(RT_EOF), 0);
}

TEST(RtNarrowCase, MapsAsciiLettersAndLeavesTheRest) {
    struct Row {
        int c;
        int lower;
        int upper;
    };
    const Row rows[] = {
        {'A', 'a', 'A'},    {'z', 'z', 'Z'},          {'@', '@', '@'},
        {'[', '[', '['},    {'0', '0', '0'},          {0xC9, 0xC9, 0xC9},
        {0xE9, 0xE9, 0xE9}, {RT_EOF, RT_EOF, RT_EOF}, {0x141, 0x141, 0x141},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(RT_C(tolower)(row.c), row.lower) << row.c;
        EXPECT_EQ(RT_C(toupper)(row.c), row.upper) << row.c;
    }
}

TEST(RtWctype, NumbersTheTwelveClassNames) {
    const char* names[] = {"alnum", "alpha", "blank", "cntrl", "digit", "graph",
                           "lower", "print", "punct", "space", "upper", "xdigit"};
    for (rt_wctype_t i = 0; i < 12; ++i) {
        EXPECT_EQ(RT_C(wctype)(names[i]), i + 1) << names[i];
    }
    for (const char* other : {"Alpha", "alph", "alphas", "", "ALNUM", "word"}) {
        EXPECT_EQ(RT_C(wctype)(other), 0u) << other;
    }
    EXPECT_EQ(RT_C(wctype)(nullptr), 0u);
}

struct WideClassRow {
    const char* className;
    rt_wint_t wc;
    bool holds;
};

TEST(RtIswctype, AsciiAndCyrillicOnly) {
    const WideClassRow rows[] = {
        {"alpha", 0x436, true},    {"alpha", 0xE9, false},   {"alpha", 0x401, true},
        {"alpha", 0x451, true},    {"alpha", 0x400, false},  {"alpha", 0x450, false},
        {"lower", 0x44F, true},    {"lower", 0x42F, false},  {"upper", 0x410, true},
        {"upper", 0x430, false},   {"alnum", u'7', true},    {"alnum", 0x660, false},
        {"space", u'\f', false},   {"space", u'\v', true},   {"space", u'\r', true},
        {"space", 0xA0, false},    {"print", u'\t', true},   {"print", u'\n', true},
        {"print", u'\f', false},   {"print", u' ', true},    {"print", 0x436, true},
        {"print", 0xE9, false},    {"graph", u' ', false},   {"graph", u'~', true},
        {"punct", u'/', true},     {"punct", u'`', true},    {"punct", 0x7F, false},
        {"cntrl", 0x1F, true},     {"cntrl", 0x7F, true},    {"cntrl", 0x80, false},
        {"blank", u'\t', true},    {"blank", u'\n', false},  {"xdigit", u'f', true},
        {"xdigit", u'g', false},   {"digit", 0xFF10, false}, {"alpha", RT_WEOF, false},
        {"alpha", 0x10436, false},
    };
    for (const WideClassRow& row : rows) {
        EXPECT_EQ(RT_C(iswctype)(row.wc, RT_C(wctype)(row.className)) != 0, row.holds)
            << row.className << " " << std::hex << row.wc;
    }
    for (rt_wctype_t desc : {0ul, 13ul, 0xFFFFFFFFul}) {
        EXPECT_EQ(RT_C(iswctype)(u'a', desc), 0) << desc;
    }
}

TEST(RtWideCase, FoldsAsciiAndTheListedCyrillicRanges) {
    struct Row {
        rt_wint_t lower;
        rt_wint_t upper;
    };
    const Row pairs[] = {{u'a', u'A'},   {u'z', u'Z'},   {0x430, 0x410},
                         {0x436, 0x416}, {0x44F, 0x42F}, {0x451, 0x401}};
    for (const Row& row : pairs) {
        EXPECT_EQ(RT_C(towupper)(row.lower), row.upper) << std::hex << row.lower;
        EXPECT_EQ(RT_C(towlower)(row.upper), row.lower) << std::hex << row.upper;
        EXPECT_EQ(RT_C(towupper)(row.upper), row.upper) << std::hex << row.upper;
        EXPECT_EQ(RT_C(towlower)(row.lower), row.lower) << std::hex << row.lower;
    }
    for (rt_wint_t unchanged :
         {0xE9u, 0xC9u, 0x450u, 0x400u, 0x452u, 0x402u, 0x3B1u, 0x10430u, RT_WEOF, 0u}) {
        EXPECT_EQ(RT_C(towupper)(unchanged), unchanged) << std::hex << unchanged;
        EXPECT_EQ(RT_C(towlower)(unchanged), unchanged) << std::hex << unchanged;
    }
}

}  // namespace
