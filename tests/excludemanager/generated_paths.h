#pragma once
// Masks and paths from one small vocabulary, so that most masks match some
// paths and most paths meet several masks half-way: letter case, both
// separators, drives and server names, wildcards in names and directories,
// names with and without extensions, "." components. For the tests that hold
// the exclusion services' lookups against a plain walk of their rules.

#include <cstdint>
#include <random>
#include <string>

namespace generated {

class PathGenerator {
public:
    explicit PathGenerator(std::uint32_t seed) : m_random(seed) {}

    std::u16string Mask() {
        std::u16string text = Pick(kMaskStarts);
        const int depth = Below(4);
        for (int i = 0; i < depth; ++i) {
            text += Below(5) == 0 ? Pick(kWildDirectories) : Pick(kDirectories);
            text += Separator();
        }
        return text + (Below(2) == 0 ? Pick(kMaskNames) : Pick(kNames));
    }

    std::u16string Path() {
        std::u16string text = Pick(kPathStarts);
        const int depth = Below(5);
        for (int i = 0; i < depth; ++i) {
            text += Pick(kDirectories);
            text += Separator();
        }
        // Now and then a path that names a directory itself.
        return Below(8) == 0 ? text : text + Pick(kNames);
    }

    int Below(int n) { return static_cast<int>(m_random() % static_cast<std::uint32_t>(n)); }

    template <std::size_t N>
    const char16_t* Pick(const char16_t* const (&choices)[N]) {
        return choices[Below(static_cast<int>(N))];
    }

private:
    std::u16string Separator() { return Below(3) == 0 ? u"\\" : u"/"; }

    static constexpr const char16_t* kMaskStarts[] = {u"", u"", u"/", u"/efifs/v/", u"C:\\", u"c:/", u"\\\\",
                                                      u"\\\\srv\\", u"D:", u"C:\\a*\\", u"*\\", u"/EFI/"};
    static constexpr const char16_t* kPathStarts[] = {u"", u"/", u"/efifs/v/", u"/EFIFS/V/", u"C:\\", u"c:/",
                                                      u"\\\\srv\\", u"\\\\SRV/", u"D:", u"C:", u"/efi/",
                                                      u"C:\\ab\\"};
    static constexpr const char16_t* kDirectories[] = {u"EFI", u"efi", u"Boot", u"BOOT", u"a", u"A", u"ab",
                                                       u"dir", u"x.y", u"sub", u"", u"."};
    static constexpr const char16_t* kWildDirectories[] = {u"*", u"a*", u"?", u"E?I", u"*.y"};
    static constexpr const char16_t* kNames[] = {u"app.efi", u"APP.EFI", u"bootx64.efi", u"readme", u"README",
                                                 u"readme.txt", u"a", u"ab", u"a.b.c", u"x.y", u".efi",
                                                 u"EFI", u"Boot", u"a.", u"b"};
    static constexpr const char16_t* kMaskNames[] = {u"*", u"*.*", u"*.efi", u"*.EFI", u"readme.*", u"readme.",
                                                     u"a.*", u"?", u"a?", u"*b", u"b*.c", u"*.b.c", u"a.b.*",
                                                     u"?.efi", u"*a*", u"**", u"*.", u"", u"app.efi", u"a."};

    std::mt19937 m_random;
};

}  // namespace generated
