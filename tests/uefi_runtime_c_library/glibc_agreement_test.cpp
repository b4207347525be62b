// The runtime's character, multibyte and memory functions next to the host C
// library on the inputs where both must answer alike, and, in their own table,
// the inputs where the runtime differs on purpose.
#include <gtest/gtest.h>

#include <cctype>
#include <climits>
#include <clocale>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "tests/uefi_runtime_c_library/host_utf8_locale.h"
#include "uefi_runtime/rt_ctype.h"
#include "uefi_runtime/rt_errno.h"
#include "uefi_runtime/rt_locale.h"
#include "uefi_runtime/rt_string.h"
#include "uefi_runtime/rt_wchar.h"

namespace {

int Sign(int v) {
    return (v > 0) - (v < 0);
}

using GlibcAgreement = vyn::test::HostUtf8Locale;

bool IsSurrogate(uint32_t v) {
    return v >= 0xD800 && v <= 0xDFFF;
}

TEST_F(GlibcAgreement, ValidBmpUtf8DecodesAndEncodesAlike) {
    for (uint32_t v = 1; v <= 0xFFFF; ++v) {
        if (IsSurrogate(v)) {
            continue;
        }
        char hostBytes[MB_LEN_MAX];
        std::mbstate_t hostState{};
        const size_t hostLength = std::wcrtomb(hostBytes, static_cast<wchar_t>(v), &hostState);
        ASSERT_NE(hostLength, static_cast<size_t>(-1)) << std::hex << v;

        char bytes[3];
        ASSERT_EQ(RT_C(wcrtomb)(bytes, static_cast<rt_wchar_t>(v), nullptr), hostLength) << std::hex << v;
        ASSERT_EQ(std::string(bytes, hostLength), std::string(hostBytes, hostLength)) << std::hex << v;

        // Decoding from a longer buffer: only the sequence's own bytes count.
        const std::string input = std::string(hostBytes, hostLength) + "\x80\x80\x80";
        wchar_t hostUnit = 0;
        hostState = std::mbstate_t{};
        const size_t hostUsed = std::mbrtowc(&hostUnit, input.data(), input.size(), &hostState);
        rt_wchar_t unit = 0;
        ASSERT_EQ(RT_C(mbrtowc)(&unit, input.data(), input.size(), nullptr), hostUsed) << std::hex << v;
        ASSERT_EQ(static_cast<uint32_t>(unit), static_cast<uint32_t>(hostUnit)) << std::hex << v;
    }
}

TEST_F(GlibcAgreement, SingleBytesConvertAlike) {
    for (int c = -1; c < 256; ++c) {
        EXPECT_EQ(RT_C(btowc)(c), static_cast<rt_wint_t>(std::btowc(c))) << c;
    }
    for (uint32_t wc = 0; wc <= 0x10000; ++wc) {
        if (!IsSurrogate(wc)) {
            ASSERT_EQ(RT_C(wctob)(wc), std::wctob(wc)) << std::hex << wc;
        }
    }
}

struct NarrowPair {
    const char* name;
    int (*runtime)(int);
    int (*host)(int);
};

TEST_F(GlibcAgreement, NarrowClassesAndCaseOfEveryByte) {
    const NarrowPair pairs[] = {
        {"alnum", RT_C(isalnum), [](int c) { return std::isalnum(c); }},
        {"alpha", RT_C(isalpha), [](int c) { return std::isalpha(c); }},
        {"cntrl", RT_C(iscntrl), [](int c) { return std::iscntrl(c); }},
        {"digit", RT_C(isdigit), [](int c) { return std::isdigit(c); }},
        {"graph", RT_C(isgraph), [](int c) { return std::isgraph(c); }},
        {"lower", RT_C(islower), [](int c) { return std::islower(c); }},
        {"print", RT_C(isprint), [](int c) { return std::isprint(c); }},
        {"punct", RT_C(ispunct), [](int c) { return std::ispunct(c); }},
        {"space", RT_C(isspace), [](int c) { return std::isspace(c); }},
        {"upper", RT_C(isupper), [](int c) { return std::isupper(c); }},
        {"xdigit", RT_C(isxdigit), [](int c) { return std::isxdigit(c); }},
        {"blank", RT_C(isblank), [](int c) { return std::isblank(c); }},
    };
    for (int c = -1; c < 256; ++c) {
        for (const NarrowPair& pair : pairs) {
            EXPECT_EQ(pair.runtime(c) != 0, pair.host(c) != 0) << pair.name << " " << c;
        }
        EXPECT_EQ(RT_C(tolower)(c), std::tolower(c)) << c;
        EXPECT_EQ(RT_C(toupper)(c), std::toupper(c)) << c;
    }
}

// The wide classes agree on ASCII and on the Cyrillic letters both fold, apart
// from the rows of the difference table below.
TEST_F(GlibcAgreement, WideClassesAndCaseOfAsciiAndCyrillic) {
    std::vector<uint32_t> units;
    for (uint32_t wc = 0; wc < 0x80; ++wc) {
        units.push_back(wc);
    }
    for (uint32_t wc = 0x410; wc <= 0x44F; ++wc) {
        units.push_back(wc);
    }
    units.push_back(0x401);
    units.push_back(0x451);
    const char* names[] = {"alnum", "alpha", "blank", "cntrl", "digit", "graph",
                           "lower", "print", "punct", "space", "upper", "xdigit"};
    for (uint32_t wc : units) {
        for (const char* name : names) {
            const bool differsOnPurpose =
                (std::strcmp(name, "space") == 0 && wc == u'\f') ||
                (std::strcmp(name, "print") == 0 && wc >= u'\t' && wc <= u'\r' && wc != u'\f');
            if (differsOnPurpose) {
                continue;
            }
            EXPECT_EQ(RT_C(iswctype)(wc, RT_C(wctype)(name)) != 0, std::iswctype(wc, std::wctype(name)) != 0)
                << name << " " << std::hex << wc;
        }
        EXPECT_EQ(RT_C(towupper)(wc), static_cast<rt_wint_t>(std::towupper(wc))) << std::hex << wc;
        EXPECT_EQ(RT_C(towlower)(wc), static_cast<rt_wint_t>(std::towlower(wc))) << std::hex << wc;
    }
}

// One answer of either side, written out so a row reads as text.
std::string Decoded(size_t used, uint32_t unit) {
    if (used == static_cast<size_t>(-1)) {
        return "error";
    }
    if (used == static_cast<size_t>(-2)) {
        return "incomplete";
    }
    char text[32];
    std::snprintf(text, sizeof(text), "%zu U+%04X", used, unit);
    return text;
}

std::string RuntimeDecode(const std::string& bytes, size_t n) {
    rt_wchar_t unit = 0xAAAA;
    const size_t used = RT_C(mbrtowc)(&unit, bytes.data(), n, nullptr);
    return Decoded(used, unit);
}

std::string HostDecode(const std::string& bytes, size_t n) {
    wchar_t unit = 0xAAAA;
    std::mbstate_t state{};
    const size_t used = std::mbrtowc(&unit, bytes.data(), n, &state);
    return Decoded(used, static_cast<uint32_t>(unit));
}

std::string Hex(const char* bytes, size_t length) {
    std::string text;
    for (size_t i = 0; i < length; ++i) {
        char hex[4];
        std::snprintf(hex, sizeof(hex), "%02X", static_cast<unsigned char>(bytes[i]));
        text += hex;
    }
    return text;
}

std::string RuntimeEncode(char16_t unit) {
    char bytes[4];
    return Hex(bytes, RT_C(wcrtomb)(bytes, unit, nullptr));
}

std::string HostEncode(wchar_t unit) {
    char bytes[MB_LEN_MAX];
    std::mbstate_t state{};
    const size_t length = std::wcrtomb(bytes, unit, &state);
    return length == static_cast<size_t>(-1) ? "error" : Hex(bytes, length);
}

std::string Flag(bool value) {
    return value ? "true" : "false";
}

TEST_F(GlibcAgreement, DeliberateDifferences) {
    struct Row {
        const char* what;
        std::function<std::string()> runtime;
        std::function<std::string()> host;
        const char* runtimeAnswer;
        const char* hostAnswer;
    };
    const auto runtimeClass = [](uint32_t wc, const char* name) {
        return Flag(RT_C(iswctype)(wc, RT_C(wctype)(name)) != 0);
    };
    const auto hostClass = [](uint32_t wc, const char* name) {
        return Flag(std::iswctype(wc, std::wctype(name)) != 0);
    };
    const Row rows[] = {
        {"overlong zero is accepted", [] { return RuntimeDecode("\xC0\x80", 2); },
         [] { return HostDecode("\xC0\x80", 2); }, "2 U+0000", "error"},
        {"surrogate value is accepted", [] { return RuntimeDecode("\xED\xA0\x80", 3); },
         [] { return HostDecode("\xED\xA0\x80", 3); }, "3 U+D800", "error"},
        {"a cut sequence is an error", [] { return RuntimeDecode("\xC3\xA9", 1); },
         [] { return HostDecode("\xC3\xA9", 1); }, "error", "incomplete"},
        {"n of zero is an error", [] { return RuntimeDecode("A", 0); }, [] { return HostDecode("A", 0); },
         "error", "incomplete"},
        {"beyond 0xFFFF is no wide character", [] { return RuntimeDecode("\xF0\x9F\x98\x80", 4); },
         [] { return HostDecode("\xF0\x9F\x98\x80", 4); }, "error", "4 U+1F600"},
        {"the zero byte stores nothing", [] { return RuntimeDecode(std::string(1, '\0'), 1); },
         [] { return HostDecode(std::string(1, '\0'), 1); }, "0 U+AAAA", "0 U+0000"},
        {"a surrogate unit is encoded on its own", [] { return RuntimeEncode(0xD800); },
         [] { return HostEncode(0xD800); }, "EDA080", "error"},
        {"wcrtomb into null answers 0", [] { return std::to_string(RT_C(wcrtomb)(nullptr, u'A', nullptr)); },
         [] {
             std::mbstate_t state{};
             return std::to_string(std::wcrtomb(nullptr, L'A', &state));
         },
         "0", "1"},
        {"form feed is no wide space", [&] { return runtimeClass(u'\f', "space"); },
         [&] { return hostClass(u'\f', "space"); }, "false", "true"},
        {"tab is printable", [&] { return runtimeClass(u'\t', "print"); },
         [&] { return hostClass(u'\t', "print"); }, "true", "false"},
        {"line feed is printable", [&] { return runtimeClass(u'\n', "print"); },
         [&] { return hostClass(u'\n', "print"); }, "true", "false"},
        {"e acute is no letter", [&] { return runtimeClass(0xE9, "alpha"); },
         [&] { return hostClass(0xE9, "alpha"); }, "false", "true"},
        {"Greek alpha is no letter", [&] { return runtimeClass(0x3B1, "lower"); },
         [&] { return hostClass(0x3B1, "lower"); }, "false", "true"},
        {"e acute is not folded", [] { return std::to_string(RT_C(towupper)(0xE9)); },
         [] { return std::to_string(std::towupper(0xE9)); }, "233", "201"},
        {"U+0450 is not folded", [] { return std::to_string(RT_C(towupper)(0x450)); },
         [] { return std::to_string(std::towupper(0x450)); }, "1104", "1024"},
        {"U+0402 is not folded", [] { return std::to_string(RT_C(towlower)(0x402)); },
         [] { return std::to_string(std::towlower(0x402)); }, "1026", "1106"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.runtime(), row.runtimeAnswer) << row.what;
        EXPECT_EQ(row.host(), row.hostAnswer) << row.what;
    }
}

TEST_F(GlibcAgreement, MemoryAndStringFunctionsOnRandomBuffers) {
    std::mt19937 random(20261226);
    std::uniform_int_distribution<int> byte(0, 255);
    // Few distinct values, so equal runs and matches happen often.
    std::uniform_int_distribution<int> narrowByte(0, 3);
    for (int round = 0; round < 2000; ++round) {
        const size_t n = random() % 48;
        std::vector<unsigned char> a(n + 1), b(n + 1);
        for (size_t i = 0; i < n; ++i) {
            a[i] =
                static_cast<unsigned char>(narrowByte(random) == 0 ? byte(random) : 'a' + narrowByte(random));
            b[i] =
                static_cast<unsigned char>(narrowByte(random) == 0 ? byte(random) : 'a' + narrowByte(random));
        }
        if (round % 3 == 0) {
            b = a;
            if (n > 0) {
                b[random() % n] ^= static_cast<unsigned char>(1u << (random() % 8));
            }
        }
        a[n] = b[n] = 0;
        const char* sa = reinterpret_cast<const char*>(a.data());
        const char* sb = reinterpret_cast<const char*>(b.data());
        ASSERT_EQ(Sign(RT_C(memcmp)(a.data(), b.data(), n)), Sign(std::memcmp(a.data(), b.data(), n)))
            << round;
        ASSERT_EQ(Sign(RT_C(strcmp)(sa, sb)), Sign(std::strcmp(sa, sb))) << round;
        ASSERT_EQ(Sign(RT_C(strcoll)(sa, sb)), Sign(std::strcoll(sa, sb))) << round;
        ASSERT_EQ(RT_C(strlen)(sa), std::strlen(sa)) << round;
        const int wanted = byte(random);
        ASSERT_EQ(RT_C(memchr)(a.data(), wanted, n), std::memchr(a.data(), wanted, n)) << round;

        const size_t limit = random() % (n + 2);
        std::vector<char> ours(n + 2, 'x'), host(n + 2, 'x');
        ASSERT_EQ(RT_C(strxfrm)(ours.data(), sa, limit), std::strxfrm(host.data(), sa, limit)) << round;
        // A text that does not fit leaves the host's buffer unspecified.
        if (std::strlen(sa) < limit) {
            ASSERT_EQ(ours, host) << round;
        }
    }
}

TEST_F(GlibcAgreement, CopiesAndOverlappingMovesOnRandomBuffers) {
    std::mt19937 random(7);
    for (int round = 0; round < 3000; ++round) {
        std::vector<unsigned char> ours(128);
        for (unsigned char& c : ours) {
            c = static_cast<unsigned char>(random());
        }
        std::vector<unsigned char> host = ours;
        const size_t n = random() % 64;
        const size_t from = random() % (ours.size() - n);
        const size_t to = random() % (ours.size() - n);
        RT_C(memmove)(ours.data() + to, ours.data() + from, n);
        std::memmove(host.data() + to, host.data() + from, n);
        ASSERT_EQ(ours, host) << "memmove from " << from << " to " << to << " n " << n;

        // memcpy between separate buffers at any alignment.
        std::vector<unsigned char> copyOurs(128, 0), copyHost(128, 0);
        RT_C(memcpy)(copyOurs.data() + to, ours.data() + from, n);
        std::memcpy(copyHost.data() + to, ours.data() + from, n);
        ASSERT_EQ(copyOurs, copyHost) << "memcpy from " << from << " to " << to << " n " << n;

        const int fill = static_cast<int>(random());
        RT_C(memset)(ours.data() + from, fill, n);
        std::memset(host.data() + from, fill, n);
        ASSERT_EQ(ours, host) << "memset at " << from << " n " << n;
    }
}

TEST_F(GlibcAgreement, CLocaleConventions) {
    const rt_lconv* ours = RT_C(localeconv)();
    const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    ASSERT_NE(cLocale, static_cast<locale_t>(0));
    const locale_t previous = uselocale(cLocale);
    const std::lconv* host = std::localeconv();
    EXPECT_STREQ(ours->decimal_point, host->decimal_point);
    EXPECT_STREQ(ours->thousands_sep, host->thousands_sep);
    EXPECT_STREQ(ours->grouping, host->grouping);
    EXPECT_STREQ(ours->int_curr_symbol, host->int_curr_symbol);
    EXPECT_STREQ(ours->currency_symbol, host->currency_symbol);
    EXPECT_STREQ(ours->mon_decimal_point, host->mon_decimal_point);
    EXPECT_STREQ(ours->positive_sign, host->positive_sign);
    EXPECT_STREQ(ours->negative_sign, host->negative_sign);
    EXPECT_EQ(ours->frac_digits, host->frac_digits);
    EXPECT_EQ(ours->p_cs_precedes, host->p_cs_precedes);
    EXPECT_EQ(ours->int_n_sign_posn, host->int_n_sign_posn);
    uselocale(previous);
    freelocale(cLocale);
}

}  // namespace
