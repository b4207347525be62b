#pragma once
// What the fuzz targets share: a check that stops the run with the failed
// condition (libFuzzer then keeps the input that broke it), and the readers
// that turn the fuzzer's bytes into texts and numbers.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fuzzer/FuzzedDataProvider.h>

#include "vyn/rtl/basic_string.h"

#define FUZZ_CHECK(condition)                                                                   \
    do {                                                                                        \
        if (!(condition)) {                                                                     \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                       \
        }                                                                                       \
    } while (0)

namespace fuzz {

// Up to max UTF-16 units, two bytes each, low byte first.
inline std::u16string Units(FuzzedDataProvider& input, std::size_t max) {
    const std::size_t count = input.ConsumeIntegralInRange<std::size_t>(0, max);
    std::u16string units;
    for (std::size_t i = 0; i < count && input.remaining_bytes() > 0; ++i) {
        units.push_back(input.ConsumeIntegral<char16_t>());
    }
    return units;
}

// Path-like text: each byte picks a unit from a small alphabet of the
// characters paths and masks are made of, or (rarely) stands for itself.
inline std::u16string PathText(FuzzedDataProvider& input, std::size_t max) {
    static const char16_t kAlphabet[] = {u'/',  u'\\', u'\\', u'*',    u'?',    u'.',    u':',    u'a',
                                         u'A',  u'b',   u'B',   u'z',    u'Z',    u'0',    u' ',    u'_',
                                         0xe9,  0xc9,   0x430,  0x410,   0x130,   0x131,   0xd800,  0xdc00};
    const std::size_t count = input.ConsumeIntegralInRange<std::size_t>(0, max);
    std::u16string text;
    for (std::size_t i = 0; i < count && input.remaining_bytes() > 0; ++i) {
        const std::uint8_t pick = input.ConsumeIntegral<std::uint8_t>();
        const std::size_t size = sizeof(kAlphabet) / sizeof(*kAlphabet);
        text.push_back(pick < 0xf0 ? kAlphabet[pick % size] : static_cast<char16_t>(pick));
    }
    return text;
}

inline vyn::wstring_t Wide(const std::u16string& text, vyn::IAllocator* allocator = nullptr) {
    return vyn::wstring_t(text.data(), text.size(), allocator);
}

}  // namespace fuzz
