// The runtime's formatter next to the host C library's on the inputs where
// both must answer alike, and, in their own table, the inputs where the
// runtime differs on purpose (its data model, its pointer form, no floating
// point, invalid conversions reported).
#include <gtest/gtest.h>

#include <clocale>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "tests/doubles/sim_firmware.h"
#include "tests/uefi_runtime_c_library/host_utf8_locale.h"
#include "uefi_runtime/rt_format.h"

namespace {

// Both libraries' answer to one call: the text kept and the result.
struct Answer {
    std::string text;
    int result;
    bool operator==(const Answer& o) const { return text == o.text && result == o.result; }
};

std::ostream& operator<<(std::ostream& out, const Answer& a) {
    return out << "[" << a.text << "] " << a.result;
}

Answer Ours(const char* format, ...) {
    char buffer[512] = "";
    va_list arguments;
    va_start(arguments, format);
    const int result = RT_C(vsnprintf)(buffer, sizeof(buffer), format, arguments);
    va_end(arguments);
    return {buffer, result};
}

Answer Host(const char* format, ...) {
    char buffer[512] = "";
    va_list arguments;
    va_start(arguments, format);
    const int result = std::vsnprintf(buffer, sizeof(buffer), format, arguments);
    va_end(arguments);
    return {buffer, result};
}

// The runtime's wide text is UTF-16, the host's wchar_t is 32 bits: the same
// basic-plane characters in each.
std::wstring HostWide(const std::u16string& text) {
    return std::wstring(text.begin(), text.end());
}

using FormatGlibcAgreement = vyn::test::HostUtf8Locale;

std::vector<std::string> FlagSets() {
    const char flags[] = {'-', '+', ' ', '#', '0'};
    std::vector<std::string> sets;
    for (unsigned mask = 0; mask < 32; ++mask) {
        std::string set;
        for (unsigned i = 0; i < 5; ++i) {
            if ((mask & (1u << i)) != 0) {
                set += flags[i];
            }
        }
        sets.push_back(set);
    }
    return sets;
}

TEST_F(FormatGlibcAgreement, IntegerConversionsAgreeOnEveryFlagWidthPrecisionAndLength) {
    const std::vector<long long> values = {
        0,      1,           -1,           7,         8,         127,       -128,  255,
        0x7FFF, 0x8000,      12345,        -12345,    INT32_MAX, INT32_MIN, 65536, -65536,
        0x1FF,  0x100000001, -0x100000001, INT64_MAX, INT64_MIN};
    const char* widths[] = {"", "1", "6", "25"};
    const char* precisions[] = {"", ".", ".0", ".1", ".4", ".30"};
    const char* lengths[] = {"hh", "h", "", "ll", "j", "z", "t"};
    const char conversions[] = {'d', 'i', 'u', 'o', 'x', 'X'};
    size_t compared = 0;
    for (const std::string& flags : FlagSets()) {
        for (const char* width : widths) {
            for (const char* precision : precisions) {
                for (const char* length : lengths) {
                    const bool wide =
                        length[0] == 'l' || length[0] == 'j' || length[0] == 'z' || length[0] == 't';
                    for (char conversion : conversions) {
                        const std::string format =
                            "<%" + flags + width + precision + length + std::string(1, conversion) + ">";
                        // The alternate octal of 0 with no digits: see the differences.
                        const bool noDigitOctal =
                            conversion == 'o' && flags.find('#') != std::string::npos &&
                            (std::string(precision) == "." || std::string(precision) == ".0");
                        for (long long v : values) {
                            const unsigned long long narrowed =
                                wide               ? static_cast<unsigned long long>(v)
                                : length[0] != 'h' ? static_cast<unsigned int>(v)
                                : length[1] == 'h' ? static_cast<unsigned char>(v)
                                                   : static_cast<unsigned short>(v);
                            if (noDigitOctal && narrowed == 0) {
                                continue;
                            }
                            const Answer ours = wide ? Ours(format.c_str(), v) : Ours(format.c_str(), int(v));
                            const Answer host = wide ? Host(format.c_str(), v) : Host(format.c_str(), int(v));
                            ASSERT_EQ(ours, host) << format << " with " << v;
                            ++compared;
                        }
                    }
                }
            }
        }
    }
    EXPECT_GT(compared, 0u);
}

TEST_F(FormatGlibcAgreement, StringsAndCharactersAgree) {
    const char* texts[] = {"", "a", "abc", "hello world"};
    const char* flags[] = {"", "-"};
    const char* widths[] = {"", "1", "3", "12"};
    const char* precisions[] = {"", ".0", ".2", ".5", ".40"};
    for (const char* text : texts) {
        for (const char* flag : flags) {
            for (const char* width : widths) {
                for (const char* precision : precisions) {
                    const std::string format = std::string("|%") + flag + width + precision + "s|";
                    ASSERT_EQ(Ours(format.c_str(), text), Host(format.c_str(), text))
                        << format << " " << text;
                    // ASCII wide text: units and bytes are the same count.
                    const std::string wideFormat = std::string("|%") + flag + width + precision + "ls|";
                    std::u16string units(text, text + std::char_traits<char>::length(text));
                    const std::wstring hostText = HostWide(units);
                    ASSERT_EQ(Ours(wideFormat.c_str(), units.c_str()),
                              Host(wideFormat.c_str(), hostText.c_str()))
                        << wideFormat << " " << text;
                }
            }
        }
    }
    const std::u16string basicPlane = u"A\u00e9\u0416\u20ac\uffee z";
    EXPECT_EQ(Ours("%ls", basicPlane.c_str()), Host("%ls", HostWide(basicPlane).c_str()));
    for (char16_t unit : basicPlane) {
        EXPECT_EQ(Ours("<%lc>", unit), Host("<%lc>", wint_t(unit))) << unit;
    }
    for (int c = 1; c < 128; ++c) {
        EXPECT_EQ(Ours("%c|%%|%s", c, "x"), Host("%c|%%|%s", c, "x")) << c;
    }
    // The supplementary plane through a pair of units.
    const char16_t pair[] = {0xD83D, 0xDE00, 0};
    EXPECT_EQ(Ours("%ls", pair), Host("%ls", L"\U0001F600"));
}

TEST_F(FormatGlibcAgreement, TruncationKeepsTheSamePrefixAndCount) {
    const char* format = "%s-%05d-%x";
    for (size_t size = 0; size < 20; ++size) {
        char ours[24];
        char host[24];
        std::memset(ours, '#', sizeof(ours));
        std::memset(host, '#', sizeof(host));
        const int o = RT_C(snprintf)(size == 0 ? nullptr : ours, size, format, "abc", 42, 0xbeef);
        const int h = std::snprintf(size == 0 ? nullptr : host, size, format, "abc", 42, 0xbeef);
        ASSERT_EQ(o, h) << size;
        ASSERT_EQ(std::string(ours, sizeof(ours)), std::string(host, sizeof(host))) << size;
    }
}

TEST_F(FormatGlibcAgreement, WideFormattingAgreesOnTheBasicPlane) {
    vyn::test::SimFirmware fw;
    for (size_t n : {1u, 4u, 9u, 10u, 32u}) {
        char16_t ours[32];
        wchar_t host[32];
        const int o = RT_C(swprintf)(ours, n, u"%03d:%ls", 7, u"\u00e9t\u20ac");
        const int h = std::swprintf(host, n, L"%03d:%ls", 7, L"\u00e9t\u20ac");
        ASSERT_EQ(o, h) << n;
        if (o >= 0) {
            EXPECT_EQ(HostWide(std::u16string(ours)), std::wstring(host)) << n;
        }
    }
    EXPECT_EQ(fw.LeakReport(), "");
}

// Each row: the runtime's answer and the host's, which differ on purpose.
TEST_F(FormatGlibcAgreement, DeliberateDifferences) {
    const char16_t loneSurrogate[] = {0xD83D, 0};
    const wchar_t hostLone[] = {0xD83D, 0};
    struct Row {
        const char* why;
        Answer ours;
        Answer expectedOurs;
        Answer host;
        Answer expectedHost;
    };
    const Row rows[] = {
        {"l is 32 bits in the firmware's data model",
         Ours("%ld", 0x100000001ll),
         {"1", 1},
         Host("%ld", 0x100000001ll),
         {"4294967297", 10}},
        {"I64 is a length, not the host's locale-digits flag",
         Ours("%I64d", 0x100000001ll),
         {"4294967297", 10},
         Host("%I64d", 0x100000001ll),
         {std::string(63, ' ') + "1", 64}},
        {"pointers are 16 upper-case digits",
         Ours("%p", reinterpret_cast<void*>(0x1234)),
         {"0000000000001234", 16},
         Host("%p", reinterpret_cast<void*>(0x1234)),
         {"0x1234", 6}},
        {"the null pointer is digits too",
         Ours("%p", static_cast<void*>(nullptr)),
         {"0000000000000000", 16},
         Host("%p", static_cast<void*>(nullptr)),
         {"(nil)", 5}},
        {"a character takes no width", Ours("%5c", 'x'), {"x", 1}, Host("%5c", 'x'), {"    x", 5}},
        {"no floating point: written out, -1", Ours("%f", 1.5), {"%f", -1}, Host("%f", 1.5), {"1.500000", 8}},
        {"an unknown conversion answers -1", Ours("%y"), {"%y", -1}, Host("%y"), {"%y", 2}},
        {"a percent after a width is invalid", Ours("%5%"), {"%5%", -1}, Host("%5%"), {"%", 1}},
        {"a second length is invalid", Ours("%lhd", 7), {"%lhd", -1}, Host("%lhd", 7), {"%hd", 3}},
        {"a format cut after the percent keeps it", Ours("ab%"), {"ab%", -1}, Host("ab%"), {"ab", -1}},
        {"the alternate octal of 0 adds no zero", Ours("%#.0o", 0), {"", 0}, Host("%#.0o", 0), {"0", 1}},
        {"the null text is cut by the precision",
         Ours("%.3s", static_cast<const char*>(nullptr)),
         {"(nu", 3},
         Host("%.3s", static_cast<const char*>(nullptr)),
         {"", 0}},
        {"the zero flag pads a string with zeros",
         Ours("%05s", "ab"),
         {"000ab", 5},
         Host("%05s", "ab"),
         {"   ab", 5}},
        {"wide precision counts units, not bytes",
         Ours("%.1ls", u"\u00e9"),
         {"\xC3\xA9", 2},
         Host("%.1ls", L"\u00e9"),
         {"", 0}},
        {"wide width counts units, not bytes",
         Ours("%3ls", u"\u00e9"),
         {"  \xC3\xA9", 4},
         Host("%3ls", L"\u00e9"),
         {" \xC3\xA9", 3}},
        {"a lone surrogate is written as it stands",
         Ours("%ls", loneSurrogate),
         {"\xED\xA0\xBD", 3},
         Host("%ls", hostLone),
         {"", -1}},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.ours, row.expectedOurs) << row.why;
        EXPECT_EQ(row.host, row.expectedHost) << row.why;
    }
}

}  // namespace
