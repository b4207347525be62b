// Path masks against paths: any mask, any path, both flag values. Besides
// running clean, a path without wildcards and with a name part matches
// itself as a mask, with and without the recursion flag, and an empty path
// matches nothing.

#include "tests/fuzz/fuzz_check.h"
#include "vyn/rtl/path_compare.h"

namespace {

bool IsSeparator(char16_t c) {
    return c == u'/' || c == u'\\';
}

bool HasNamePart(const std::u16string& text) {
    const std::size_t last = text.find_last_of(u"/\\");
    if (last != std::u16string::npos) {
        return last + 1 < text.size();
    }
    const bool drive = text.size() >= 2 && text[1] == u':';
    return text.size() > (drive ? 2u : 0u);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const bool rawUnits = input.ConsumeBool();
    const std::u16string mask = rawUnits ? fuzz::Units(input, 256) : fuzz::PathText(input, 256);
    const std::u16string path = rawUnits ? fuzz::Units(input, 256) : fuzz::PathText(input, 256);
    const vyn::wstring_t wideMask = fuzz::Wide(mask);
    const vyn::wstring_t widePath = fuzz::Wide(path);

    for (const std::uint32_t flags : {0u, vyn::kPathCompareRecurse}) {
        vyn::PathCompare(widePath, wideMask, flags);
        FUZZ_CHECK(!vyn::PathCompare(vyn::wstring_t(), wideMask, flags));
        const bool wildcards = path.find_first_of(u"*?") != std::u16string::npos;
        if (!wildcards && HasNamePart(path)) {
            FUZZ_CHECK(vyn::PathCompare(widePath, widePath, flags));
        }
    }
    const bool equivalent = vyn::PathTextEquivalent(widePath, wideMask);
    FUZZ_CHECK(equivalent == vyn::PathTextEquivalent(wideMask, widePath));
    if (equivalent) {
        FUZZ_CHECK(path.size() == mask.size());
        for (std::size_t i = 0; i < path.size(); ++i) {
            FUZZ_CHECK(IsSeparator(path[i]) == IsSeparator(mask[i]));
        }
    }
    return 0;
}
