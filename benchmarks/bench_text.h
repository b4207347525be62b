#pragma once
// Texts for the benchmarks' generated rules and paths.

#include <cstdio>
#include <string>

#include "vyn/rtl/basic_string.h"

namespace bench {

// An ASCII text as a framework wide string.
inline vyn::wstring_t Wide(const std::string& text) {
    const std::u16string wide(text.begin(), text.end());
    return vyn::wstring_t(wide.data(), wide.size());
}

// format with one number in it.
inline std::string Number(const char* format, int n) {
    char text[160];
    std::snprintf(text, sizeof text, format, n);
    return text;
}

}  // namespace bench
