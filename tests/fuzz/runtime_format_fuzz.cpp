// The runtime's formatted output: formats made of fuzzed literal text and
// conversions (flags, width, precision and length in any order and mix,
// known and unknown conversion characters), each conversion handed exactly
// the arguments the engine takes for it, so the format cannot misuse them.
// Besides running clean: nothing is written past the size given; a size
// above 0 always leaves the output terminated; the answer is the same with
// and without a buffer; an answer that fits is the output's length; the wide
// form writes inside its buffer only and answers -1 or a length that fits.

#include <cstring>
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_check.h"
#include "uefi_runtime/rt_format.h"

namespace {

enum class Kind { kNone, kInt, kLongLong, kNarrowText, kWideText, kPointer };

struct Conversion {
    std::string spec;  // from "%" to the conversion character
    int stars = 0;
    int starValues[2] = {0, 0};
    Kind kind = Kind::kNone;
    long long number = 0;
    std::string narrow;
    std::u16string wide;
    bool nullText = false;
};

// What the engine reads for a conversion character under a length.
Kind KindOf(char conversion, const std::string& length) {
    const bool is64 = length == "ll" || length == "j" || length == "z" || length == "t" || length == "I64";
    const bool wide = length == "l";
    switch (conversion) {
        case 'd':
        case 'i':
        case 'u':
        case 'o':
        case 'x':
        case 'X':
            return is64 ? Kind::kLongLong : Kind::kInt;
        case 'c':
        case 'C':
            return Kind::kInt;
        case 's':
            return wide ? Kind::kWideText : Kind::kNarrowText;
        case 'S':
            return Kind::kWideText;
        case 'p':
            return Kind::kPointer;
        default:
            return Kind::kNone;
    }
}

Conversion MakeConversion(FuzzedDataProvider& input) {
    static const char* const kLengths[] = {"", "", "hh", "h", "l", "ll", "j", "z", "t", "I64", "I32", "w", "I", "L"};
    static const char kConversions[] = "diuoxXcCsSp%nfeq";
    Conversion c;
    c.spec = "%";
    const std::uint8_t flags = input.ConsumeIntegral<std::uint8_t>();
    for (int bit = 0; bit < 5; ++bit) {
        if ((flags & (1u << bit)) != 0) {
            c.spec += "-+ #0"[bit];
        }
    }
    std::string length;
    // The parts in their usual order, or shuffled by a few swaps.
    std::vector<std::string> parts;
    switch (input.ConsumeIntegralInRange<int>(0, 3)) {
        case 1:
            parts.push_back(std::to_string(input.ConsumeIntegralInRange<int>(0, 400)));
            break;
        case 2:
            parts.push_back("*");
            break;
        default:
            break;
    }
    switch (input.ConsumeIntegralInRange<int>(0, 3)) {
        case 1:
            parts.push_back("." + std::to_string(input.ConsumeIntegralInRange<int>(0, 400)));
            break;
        case 2:
            parts.push_back(".*");
            break;
        case 3:
            parts.push_back(".");
            break;
        default:
            break;
    }
    length = kLengths[input.ConsumeIntegralInRange<std::size_t>(0, sizeof(kLengths) / sizeof(*kLengths) - 1)];
    parts.push_back(length);
    if (input.ConsumeIntegralInRange<int>(0, 7) == 0 && parts.size() > 1) {
        std::swap(parts[0], parts[parts.size() - 1]);
    }
    for (const std::string& part : parts) {
        for (const char ch : part) {
            if (ch == '*' && c.stars < 2) {
                c.starValues[c.stars++] = input.ConsumeIntegralInRange<int>(-500, 500);
            }
        }
        c.spec += part;
    }
    const char conversion = kConversions[input.ConsumeIntegralInRange<std::size_t>(0, sizeof(kConversions) - 2)];
    if (conversion == '%') {
        // Only as "%%": after a conversion cut short by a misplaced part the
        // rest is literal text, where a "%" would start a conversion of its
        // own that no argument was given for.
        c.spec = "%%";
        c.stars = 0;
        return c;
    }
    c.spec += conversion;
    c.kind = KindOf(conversion, length);
    c.number = input.ConsumeIntegral<long long>();
    c.nullText = input.ConsumeIntegralInRange<int>(0, 15) == 0;
    c.narrow = input.ConsumeRandomLengthString(64);
    c.wide = fuzz::Units(input, 32);
    return c;
}

// Calls format with the conversion's star values, then its value.
template <class Format>
int Call(const Conversion& c, Format format) {
    auto withValue = [&](auto... stars) {
        switch (c.kind) {
            case Kind::kInt:
                return format(stars..., static_cast<int>(c.number));
            case Kind::kLongLong:
                return format(stars..., c.number);
            case Kind::kNarrowText:
                return format(stars..., c.nullText ? static_cast<const char*>(nullptr) : c.narrow.c_str());
            case Kind::kWideText:
                return format(stars..., c.nullText ? static_cast<const char16_t*>(nullptr) : c.wide.c_str());
            case Kind::kPointer:
                return format(stars..., reinterpret_cast<void*>(static_cast<std::uintptr_t>(c.number)));
            default:
                return format(stars...);
        }
    };
    switch (c.stars) {
        case 0:
            return withValue();
        case 1:
            return withValue(c.starValues[0]);
        default:
            return withValue(c.starValues[0], c.starValues[1]);
    }
}

// Literal text without "%" (which would start a conversion) or a zero byte.
std::string Literal(FuzzedDataProvider& input) {
    std::string text = input.ConsumeRandomLengthString(16);
    for (char& ch : text) {
        if (ch == '%' || ch == '\0') {
            ch = '_';
        }
    }
    return text;
}

void CheckNarrow(const std::string& format, const Conversion& c, std::size_t size) {
    constexpr std::size_t kGuard = 16;
    std::vector<char> buffer(size + kGuard, '\x5a');
    const int answer = Call(c, [&](auto... a) { return rt_snprintf(buffer.data(), size, format.c_str(), a...); });
    const int counted = Call(c, [&](auto... a) { return rt_snprintf(nullptr, 0, format.c_str(), a...); });
    FUZZ_CHECK(answer == counted);
    for (std::size_t i = size; i < buffer.size(); ++i) {
        FUZZ_CHECK(buffer[i] == '\x5a');
    }
    if (size > 0) {
        FUZZ_CHECK(std::memchr(buffer.data(), 0, size) != nullptr);
    }
    const bool mayHoldZero = c.spec.back() == 'c' || c.spec.back() == 'C';
    if (answer >= 0 && static_cast<std::size_t>(answer) < size && !mayHoldZero) {
        FUZZ_CHECK(std::strlen(buffer.data()) == static_cast<std::size_t>(answer));
    }
}

void CheckWide(const std::string& format, const Conversion& c, std::size_t size) {
    constexpr std::size_t kGuard = 16;
    std::u16string wideFormat(format.begin(), format.end());
    for (char16_t& unit : wideFormat) {
        unit &= 0xff;
    }
    std::vector<char16_t> buffer(size + kGuard, 0x5a5a);
    const int answer =
        Call(c, [&](auto... a) { return rt_swprintf(buffer.data(), size, wideFormat.c_str(), a...); });
    for (std::size_t i = size; i < buffer.size(); ++i) {
        FUZZ_CHECK(buffer[i] == 0x5a5a);
    }
    FUZZ_CHECK(answer == -1 || (answer >= 0 && static_cast<std::size_t>(answer) < size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    for (int i = 0; i < 8 && input.remaining_bytes() > 0; ++i) {
        const std::string before = Literal(input);
        const Conversion c = MakeConversion(input);
        const std::string format = before + c.spec + Literal(input);
        const std::size_t limit = input.ConsumeIntegralInRange<std::size_t>(0, 600);
        CheckNarrow(format, c, limit);
        CheckWide(format, c, limit);
    }
    return 0;
}
