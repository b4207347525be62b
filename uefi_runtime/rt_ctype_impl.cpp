/*
 * Classifies characters and maps their case, in separate ways for narrow and wide ones. Narrow
 * codes 0 to 127 use tables built at compile time: each test hands a mask to Has, which checks it
 * against the class bits that NarrowClassMask looks up. Wide characters are judged by range
 * comparisons that know the ASCII characters and the Russian letters. For those, wctype first
 * turns a class name into a number, and iswctype then takes that number with the character.
 * Nothing here changes after the build, so calls do not affect each other.
 */
#include "uefi_runtime/rt_ctype.h"

namespace {

using namespace rt;

// A character may carry several bits at once: 'A' gets upper, hex letter and graphic, while tab
// (0x09) gets control, space and blank.
constexpr uint16_t ClassBits(unsigned c) {
    uint16_t bits = 0;
    const bool upper = c >= 'A' && c <= 'Z';
    const bool lower = c >= 'a' && c <= 'z';
    const bool digit = c >= '0' && c <= '9';
    const bool graphic = c >= 0x21 && c <= 0x7E;
    if (c < 0x20 || c == 0x7F) {
        bits |= kClassControl;
    }
    if ((c >= 0x09 && c <= 0x0D) || c == ' ') {
        bits |= kClassSpace;
    }
    // Punctuation is what is left of the visible characters after letters and digits, so a space
    // is never part of it.
    if (graphic && !upper && !lower && !digit) {
        bits |= kClassPunct;
    }
    if (digit) {
        bits |= kClassDigit;
    }
    if (upper) {
        bits |= kClassUpper;
    }
    if (lower) {
        bits |= kClassLower;
    }
    if ((c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f')) {
        bits |= kClassHexLetter;
    }
    if (c == '\'' || c == '/') {
        bits |= kClassQuoteOrSlash;
    }
    if (c == ' ') {
        bits |= kClassPrintableSpace;
    }
    if (graphic) {
        bits |= kClassGraphic;
    }
    if (c == ' ' || c == '\t') {
        bits |= kClassBlank;
    }
    return bits;
}

struct NarrowTables {
    uint16_t classes[128];
    unsigned char lower[128];
    unsigned char upper[128];
};

constexpr NarrowTables MakeNarrowTables() {
    NarrowTables t{};
    for (unsigned c = 0; c < 128; ++c) {
        t.classes[c] = ClassBits(c);
        // ASCII cases lie 0x20 apart: 'A' (0x41) is stored as 'a' (0x61). A code that is no
        // capital is stored as itself, so the lookup needs no further test.
        t.lower[c] = static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c + 0x20 : c);
        t.upper[c] = static_cast<unsigned char>(c >= 'a' && c <= 'z' ? c - 0x20 : c);
    }
    return t;
}

// Built by the compiler: the image gets the tables as constant data, with no
// start-up code.
constexpr NarrowTables kNarrow = MakeNarrowTables();

// Masks of the class tests.
constexpr uint16_t kAlnum = kClassOtherLetter | kClassLower | kClassUpper | kClassDigit;
// kClassOtherLetter adds nothing with the present tables, since ClassBits sets it for no code.
constexpr uint16_t kAlpha = kClassOtherLetter | kClassLower | kClassUpper;
// Tab has neither bit, so isprint refuses it although the wide print class accepts it.
constexpr uint16_t kPrint = kClassGraphic | kClassPrintableSpace;
constexpr uint16_t kXdigit = kClassHexLetter | kClassDigit;

// One matching bit of the mask is enough; the comparison makes the answer exactly 1 or 0.
int Has(int c, uint16_t mask) {
    return (NarrowClassMask(c) & mask) != 0;
}

// Wide classes in the order of their wctype numbers (1 to 12).
enum WideClass : rt_wctype_t {
    // Starts at 1 because wctype answers 0 for an unknown name. The order must match
    // kWideClassNames, whose index plus one is the class number.
    kWideAlnum = 1,
    kWideAlpha,
    kWideBlank,
    kWideCntrl,
    kWideDigit,
    kWideGraph,
    kWideLower,
    kWidePrint,
    kWidePunct,
    kWideSpace,
    kWideUpper,
    kWideXdigit,
};

constexpr const char* kWideClassNames[] = {"alnum", "alpha", "blank", "cntrl", "digit", "graph",
                                           "lower", "print", "punct", "space", "upper", "xdigit"};

// 0x430 to 0x44F are the small Russian letters in one run; 0x451 lies outside it and needs its own
// test.
bool WideLower(rt_wint_t wc) {
    return (wc >= 'a' && wc <= 'z') || (wc >= 0x430 && wc <= 0x44F) || wc == 0x451;
}

// The capitals of the letters in WideLower. towupper and towlower spell out the same ranges, so a
// new letter pair has to be added there too.
bool WideUpper(rt_wint_t wc) {
    return (wc >= 'A' && wc <= 'Z') || (wc >= 0x410 && wc <= 0x42F) || wc == 0x401;
}

bool WideDigit(rt_wint_t wc) {
    return wc >= '0' && wc <= '9';
}

bool WideAlnum(rt_wint_t wc) {
    return WideLower(wc) || WideUpper(wc) || WideDigit(wc);
}

bool WidePunct(rt_wint_t wc) {
    // These four ranges are what digits and letters leave of ASCII between 0x21 and 0x7E; a dash
    // such as 0x2014 is in none of them.
    return (wc >= 0x21 && wc <= 0x2F) || (wc >= 0x3A && wc <= 0x40) || (wc >= 0x5B && wc <= 0x60) ||
           (wc >= 0x7B && wc <= 0x7E);
}

// Form feed is no wide space, unlike its narrow class.
bool WideSpace(rt_wint_t wc) {
    return wc == ' ' || wc == '\t' || wc == '\n' || wc == '\r' || wc == 0x0B;
}

bool WideClassHolds(rt_wint_t wc, rt_wctype_t desc) {
    switch (desc) {
        case kWideAlnum:
            return WideAlnum(wc);
        case kWideAlpha:
            return WideLower(wc) || WideUpper(wc);
        case kWideBlank:
            return wc == ' ' || wc == '\t';
        case kWideCntrl:
            return wc < 0x20 || wc == 0x7F;
        case kWideDigit:
            return WideDigit(wc);
        case kWideGraph:
            return WideAlnum(wc) || WidePunct(wc);
        case kWideLower:
            return WideLower(wc);
        case kWidePrint:
            // The wide spaces count as printable, tab and line feed included.
            return WideAlnum(wc) || WidePunct(wc) || WideSpace(wc);
        case kWidePunct:
            return WidePunct(wc);
        case kWideSpace:
            return WideSpace(wc);
        case kWideUpper:
            return WideUpper(wc);
        case kWideXdigit:
            return WideDigit(wc) || (wc >= 'A' && wc <= 'F') || (wc >= 'a' && wc <= 'f');
        // Takes in 0, wctype's answer for an unknown name, so that number holds for no character.
        default:
            return false;
    }
}

// Stops at the first difference or at the end of a. The last comparison is true only when both
// strings end there, so "alph" does not match "alpha".
bool SameName(const char* a, const char* b) {
    while (*a != 0 && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

}  // namespace

namespace rt {

uint16_t NarrowClassMask(int c) {
    // The range is checked before the table is read: EOF and codes from 0x80 get an empty mask and
    // fail every narrow test.
    return c >= 0 && c < 128 ? kNarrow.classes[c] : 0;
}

}  // namespace rt

extern "C" {

int RT_C(isalnum)(int c) {
    return Has(c, kAlnum);
}
int RT_C(isalpha)(int c) {
    return Has(c, kAlpha);
}
int RT_C(iscntrl)(int c) {
    return Has(c, kClassControl);
}
int RT_C(isdigit)(int c) {
    return Has(c, kClassDigit);
}
int RT_C(isgraph)(int c) {
    return Has(c, kClassGraphic);
}
int RT_C(islower)(int c) {
    return Has(c, kClassLower);
}
int RT_C(isprint)(int c) {
    return Has(c, kPrint);
}
int RT_C(ispunct)(int c) {
    return Has(c, kClassPunct);
}
int RT_C(isspace)(int c) {
    return Has(c, kClassSpace);
}
int RT_C(isupper)(int c) {
    return Has(c, kClassUpper);
}
int RT_C(isxdigit)(int c) {
    return Has(c, kXdigit);
}
int RT_C(isblank)(int c) {
    return Has(c, kClassBlank);
}

// Codes from 0x80 and EOF map to themselves.
int RT_C(tolower)(int c) {
    return c >= 0 && c < 128 ? kNarrow.lower[c] : c;
}
int RT_C(toupper)(int c) {
    return c >= 0 && c < 128 ? kNarrow.upper[c] : c;
}

rt_wctype_t RT_C(wctype)(const char* name) {
    if (name == nullptr) {
        return 0;
    }
    for (rt_wctype_t i = 0; i < sizeof(kWideClassNames) / sizeof(kWideClassNames[0]); ++i) {
        if (SameName(name, kWideClassNames[i])) {
            // "digit" stands at index 4 and is answered as 5, the value of kWideDigit.
            return i + 1;
        }
    }
    return 0;
}

int RT_C(iswctype)(rt_wint_t wc, rt_wctype_t desc) {
    return WideClassHolds(wc, desc) ? 1 : 0;
}

rt_wint_t RT_C(towupper)(rt_wint_t wc) {
    // Both runs have the same distance between cases: 0x430 becomes 0x410.
    if ((wc >= 'a' && wc <= 'z') || (wc >= 0x430 && wc <= 0x44F)) {
        return wc - 0x20;
    }
    // This pair is 0x50 apart, so the subtraction above cannot serve it.
    return wc == 0x451 ? 0x401 : wc;
}

rt_wint_t RT_C(towlower)(rt_wint_t wc) {
    if ((wc >= 'A' && wc <= 'Z') || (wc >= 0x410 && wc <= 0x42F)) {
        return wc + 0x20;
    }
    return wc == 0x401 ? 0x451 : wc;
}

}  // extern "C"
