// UTF-8 to UTF-16 and back in the framework: ToWideString and
// ConvertMultibyteToWide over any bytes, CountUtf8Length and
// ConvertUtf16ToUtf8 over any units. Besides running clean: the two narrow
// conversions agree; what converted once converts back and again to the same
// units (unless the units hold a surrogate pair, which becomes one character
// above the basic plane that the narrow side refuses); the UTF-8 length is
// what the conversion writes; a short output stops with eOutOfMemory.

#include <typeinfo>
#include <vector>

#include "tests/fuzz/fuzz_check.h"
#include "vyn/rtl/error_handling/trace.h"
#include "vyn/rtl/text_conversion.h"

namespace {

bool HasSurrogatePair(const vyn::wchar* units, std::size_t count) {
    for (std::size_t i = 0; i + 1 < count; ++i) {
        if (units[i] >= 0xD800 && units[i] <= 0xDBFF && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            return true;
        }
    }
    return false;
}

std::string ToUtf8(const vyn::wchar* units, std::size_t count) {
    std::string narrow(vyn::CountUtf8Length(units, count), '\0');
    std::size_t written = 0;
    FUZZ_CHECK(vyn::ConvertUtf16ToUtf8(units, count, &narrow[0], narrow.size(), &written) == vyn::sOk);
    FUZZ_CHECK(written == narrow.size());
    return narrow;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const char* bytes = reinterpret_cast<const char*>(data);

    // Narrow to wide, both entry points.
    vyn::wstring_t converted;
    const vyn::result_t code = vyn::text::ConvertMultibyteToWide(bytes, bytes + size, converted, 0);
    FUZZ_CHECK(code == vyn::sOk || code == vyn::eInvalidArgument);
    bool thrown = false;
    vyn::wstring_t wide;
    try {
        wide = vyn::text::ToWideString(bytes, size);
    } catch (const std::bad_cast&) {
        thrown = true;
    }
    FUZZ_CHECK(thrown == (code != vyn::sOk));
    if (code != vyn::sOk) {
        FUZZ_CHECK(converted.empty());
    } else {
        FUZZ_CHECK(converted == wide);
        FUZZ_CHECK(wide.size() <= size);
        // Back to UTF-8 and again to UTF-16.
        const std::string narrow = ToUtf8(wide.data(), wide.size());
        if (!HasSurrogatePair(wide.data(), wide.size())) {
            const vyn::wstring_t again = vyn::text::ToWideString(narrow);
            FUZZ_CHECK(again == wide);
        }
    }

    // Wide to narrow over the bytes taken as units, into outputs of every
    // size up to the whole.
    std::vector<vyn::wchar> units(size / 2);
    for (std::size_t i = 0; i < units.size(); ++i) {
        units[i] = static_cast<vyn::wchar>(data[2 * i] | (data[2 * i + 1] << 8));
    }
    const std::string whole = ToUtf8(units.data(), units.size());
    FUZZ_CHECK(whole.size() <= units.size() * 3);
    if (!whole.empty()) {
        const std::size_t shortBy = 1 + data[0] % whole.size();
        std::string cut(whole.size() - shortBy, '\0');
        std::size_t written = 0;
        FUZZ_CHECK(vyn::ConvertUtf16ToUtf8(units.data(), units.size(), &cut[0], cut.size(), &written) ==
                   vyn::eOutOfMemory);
        FUZZ_CHECK(written <= cut.size());
        FUZZ_CHECK(whole.compare(0, written, cut, 0, written) == 0);
    }
    return 0;
}
