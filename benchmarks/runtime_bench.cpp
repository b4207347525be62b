// The runtime's formatted output and UTF-8 conversion next to the host C
// library's, on the same inputs: a trace-like line through snprintf, and a
// mixed-script UTF-8 text decoded with mbrtowc and encoded back with wcrtomb
// (the host in its C.UTF-8 locale).

#include <benchmark/benchmark.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

#include "uefi_runtime/rt_format.h"
#include "uefi_runtime/rt_wchar.h"

namespace {

// Formatted must pass its arguments in the order and with the types named here, since a variadic
// call converts nothing to fit. The first line reads "[scan_session::ProcessObject]: object 0 of
// -42, size 0, flags 00005a5a, /efifs/v/a.efi|    7|x %"; the path has 14 characters, so the
// 12-wide field adds no padding.
constexpr const char* kFormat = "%s: object %u of %d, size %llu, flags %08x, %-12s|%5d|%c %%";

template <class Format>
void Formatted(benchmark::State& state, Format format) {
    char buffer[256];
    unsigned n = 0;
    for (auto _ : state) {
        // n is widened before the multiplication, so the product is computed in 64 bits and has
        // the type that %llu reads.
        const int written = format(buffer, sizeof buffer, kFormat, "[scan_session::ProcessObject]", n, -42,
                                   static_cast<unsigned long long>(n) * 4096u, n ^ 0x5a5au, "/efifs/v/a.efi", 7,
                                   'x');
        benchmark::DoNotOptimize(written);
        benchmark::DoNotOptimize(buffer);
        ++n;
    }
}

void SnprintfRuntime(benchmark::State& state) {
    // A generic lambda stands in for the variadic function; taking the arguments by value turns
    // the string literals into the pointers that %s needs.
    Formatted(state, [](char* b, std::size_t n, const char* f, auto... a) { return RT_C(snprintf)(b, n, f, a...); });
}

void SnprintfHost(benchmark::State& state) {
    Formatted(state, [](char* b, std::size_t n, const char* f, auto... a) { return std::snprintf(b, n, f, a...); });
}

// Latin, Cyrillic and CJK, as a path of a boot volume might hold (the
// runtime's units are 16 bits: forms beyond them are refused); 64 repetitions.
std::string Utf8Text() {
    std::string text;
    for (int i = 0; i < 64; ++i) {
        // One repetition is 37 bytes: 18 of ASCII around the two words, 1 for the slash between
        // them, 12 for six two-byte letters and 6 for two three-byte ones. The whole text is 64 *
        // 37 = 2368 bytes.
        text += "/efifs/v/EFI/\xd0\x9f\xd1\x80\xd0\xb8\xd0\xbc\xd0\xb5\xd1\x80/\xe6\x96\x87\xe4\xbb\xb6 .efi";
    }
    return text;
}

// Switches the calling thread, not the whole process, to UTF-8 for as long as the object lives.
class HostUtf8 {
public:
    HostUtf8() : m_locale(newlocale(LC_ALL_MASK, "C.UTF-8", static_cast<locale_t>(0))) {
        if (m_locale == static_cast<locale_t>(0)) {
            std::fprintf(stderr, "the host lacks the C.UTF-8 locale\n");
            std::abort();
        }
        m_previous = uselocale(m_locale);
    }
    ~HostUtf8() {
        // The previous locale goes back first, because a locale must not be freed while a thread
        // still uses it.
        uselocale(m_previous);
        freelocale(m_locale);
    }

private:
    locale_t m_locale;
    locale_t m_previous = static_cast<locale_t>(0);
};

void Utf8RoundTripRuntime(benchmark::State& state) {
    const std::string text = Utf8Text();
    std::string back(text.size() + 8, '\0');
    for (auto _ : state) {
        std::size_t at = 0;
        std::size_t out = 0;
        rt_mbstate_t decode{};
        rt_mbstate_t encode{};
        while (at < text.size()) {
            rt_wchar_t unit = 0;
            const std::size_t used = RT_C(mbrtowc)(&unit, text.data() + at, text.size() - at, &decode);
            // Both error values are huge as a size_t, so they must be caught before used is added
            // to at. A result of 0 would stop the loop from advancing, but it comes only from a
            // null character, and the text has none.
            if (used == static_cast<std::size_t>(-1) || used == static_cast<std::size_t>(-2)) {
                std::abort();
            }
            at += used;
            out += RT_C(wcrtomb)(&back[out], unit, &encode);
        }
        benchmark::DoNotOptimize(back);
        benchmark::DoNotOptimize(out);
    }
    // Counts the input bytes once, although each is both decoded and encoded.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void Utf8RoundTripHost(benchmark::State& state) {
    // Must be alive before the first conversion: mbrtowc and wcrtomb follow the thread's current
    // locale.
    const HostUtf8 locale;
    const std::string text = Utf8Text();
    std::string back(text.size() + 8, '\0');
    for (auto _ : state) {
        std::size_t at = 0;
        std::size_t out = 0;
        std::mbstate_t decode{};
        std::mbstate_t encode{};
        while (at < text.size()) {
            wchar_t unit = 0;
            const std::size_t used = std::mbrtowc(&unit, text.data() + at, text.size() - at, &decode);
            if (used == static_cast<std::size_t>(-1) || used == static_cast<std::size_t>(-2)) {
                std::abort();
            }
            at += used;
            out += std::wcrtomb(&back[out], unit, &encode);
        }
        benchmark::DoNotOptimize(back);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

}  // namespace

BENCHMARK(SnprintfRuntime);
BENCHMARK(SnprintfHost);
BENCHMARK(Utf8RoundTripRuntime);
BENCHMARK(Utf8RoundTripHost);
