#pragma once
// Character classes of the runtime's one locale, "C". Narrow tests know the
// ASCII codes only; wide tests know ASCII and the Cyrillic letters, and so do
// the wide case mappings: every other character is left as it is.

#include "uefi_runtime/rt_types.h"

extern "C" {

int RT_C(isalnum)(int c);
int RT_C(isalpha)(int c);
int RT_C(iscntrl)(int c);
int RT_C(isdigit)(int c);
int RT_C(isgraph)(int c);
int RT_C(islower)(int c);
int RT_C(isprint)(int c);
int RT_C(ispunct)(int c);
int RT_C(isspace)(int c);
int RT_C(isupper)(int c);
int RT_C(isxdigit)(int c);
int RT_C(isblank)(int c);
int RT_C(tolower)(int c);
int RT_C(toupper)(int c);

// Class names "alnum", "alpha", "blank", "cntrl", "digit", "graph", "lower",
// "print", "punct", "space", "upper", "xdigit" give 1 to 12; any other 0.
rt_wctype_t RT_C(wctype)(const char* name);
int RT_C(iswctype)(rt_wint_t wc, rt_wctype_t desc);
rt_wint_t RT_C(towlower)(rt_wint_t wc);
rt_wint_t RT_C(towupper)(rt_wint_t wc);

}  // extern "C"

namespace rt {

// The bits of the narrow class table; a class test holds when the code has any
// bit of the test's mask.
enum NarrowClass : uint16_t {
    kClassControl = 0x01,
    kClassSpace = 0x02,
    kClassPunct = 0x04,
    kClassDigit = 0x08,
    kClassUpper = 0x10,
    kClassLower = 0x20,
    kClassHexLetter = 0x40,
    // Characters that quote or separate path parts: the apostrophe and the
    // slash. Nothing in the module tests it; it is kept so the table stays whole.
    kClassQuoteOrSlash = 0x80,
    kClassPrintableSpace = 0x100,
    kClassGraphic = 0x200,
    kClassBlank = 0x400,
    // A letter class beyond upper and lower case; no ASCII code has it.
    kClassOtherLetter = 0x1000,
};

// The class bits of a code; 0 for codes outside ASCII and for EOF.
uint16_t NarrowClassMask(int c);

}  // namespace rt
