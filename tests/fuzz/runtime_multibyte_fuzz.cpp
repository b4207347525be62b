// UTF-8 to UTF-16 and back in the runtime: mbrtowc over any bytes with every
// limit, wcrtomb of each unit it gave, and Utf8ToUtf16 into buffers of every
// size. Besides running clean: mbrtowc never takes more than it was allowed
// and each unit it decodes comes back from wcrtomb as bytes that decode to it
// again; Utf8ToUtf16 agrees with a walk of mbrtowc and writes inside its
// buffer only.

#include <vector>

#include "tests/fuzz/fuzz_check.h"
#include "uefi_runtime/rt_wchar.h"

namespace {

constexpr std::size_t kRefused = static_cast<std::size_t>(-1);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    // The first byte cuts every character's limit short, sometimes.
    const std::size_t cut = data[0] % 5;
    const char* text = reinterpret_cast<const char*>(data + 1);
    const std::size_t length = size - 1;

    // Character by character, as the framework's conversion walks it.
    std::vector<rt_wchar_t> walked;
    bool walkFailed = false;
    std::size_t pos = 0;
    while (pos < length) {
        const std::size_t left = length - pos;
        const std::size_t limit = cut != 0 && cut < left ? cut : left;
        rt_mbstate_t state{};
        rt_wchar_t unit = 0xcccc;
        const std::size_t taken = rt_mbrtowc(&unit, text + pos, limit, &state);
        if (taken == kRefused) {
            walkFailed = true;
            break;
        }
        FUZZ_CHECK(taken <= limit && taken <= 4);
        if (taken == 0) {
            FUZZ_CHECK(text[pos] == 0);
            walked.push_back(0);
            ++pos;
            continue;
        }
        walked.push_back(unit);
        // The unit back to bytes, and those bytes to the unit again. An
        // overlong form of the zero character decodes to 0, which goes back
        // as the zero byte that mbrtowc answers 0 for.
        char bytes[8] = {};
        rt_mbstate_t out{};
        const std::size_t written = rt_wcrtomb(bytes, unit, &out);
        FUZZ_CHECK(written >= 1 && written <= 3);
        rt_wchar_t again = 0xcccc;
        rt_mbstate_t in{};
        const std::size_t retaken = rt_mbrtowc(&again, bytes, written, &in);
        FUZZ_CHECK(retaken == (unit == 0 ? 0 : written));
        FUZZ_CHECK(unit == 0 || again == unit);
        pos += taken;
    }

    // The whole text at once, up to its first zero byte, into a buffer of a
    // size the input picks; a guard unit after the buffer must stay.
    const std::size_t zero = std::string(text, length).find('\0');
    const std::string terminated(text, zero == std::string::npos ? length : zero);
    const std::size_t room = 1 + data[0] % (terminated.size() + 2);
    std::vector<rt_wchar_t> buffer(room + 1, 0xabcd);
    const bool converted = rt::Utf8ToUtf16(terminated.c_str(), buffer.data(), buffer.data() + room);
    FUZZ_CHECK(buffer[room] == 0xabcd);
    if (converted) {
        std::size_t units = 0;
        while (buffer[units] != 0) {
            ++units;
        }
        FUZZ_CHECK(units < room);
        if (cut == 0 && !walkFailed) {
            FUZZ_CHECK(std::vector<rt_wchar_t>(buffer.begin(), buffer.begin() + units) ==
                       std::vector<rt_wchar_t>(walked.begin(), walked.begin() + units));
        }
    }
    return 0;
}
