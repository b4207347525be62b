#include "vyn/rtl/path_compare.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

vyn::wstring_t Wide(const std::u16string& text) {
    return vyn::wstring_t(text.data(), text.size());
}

std::string Narrow(const std::u16string& text) {
    std::string out;
    for (char16_t c : text) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += "<U+" + std::to_string(static_cast<unsigned>(c)) + ">";
        }
    }
    return out;
}

constexpr std::uint32_t R = vyn::kPathCompareRecurse;

struct Case {
    std::u16string mask;
    std::u16string path;
    std::uint32_t flags;
    bool expected;
};

// clang-format off
const Case kCases[] = {
    // mask                      path                              flags  expected
    // Absolute masks: separators and letter case are free, depth needs the flag.
    {u"C:\\dir\\*.txt",          u"c:/DIR/a.TXT",                  0,     true},
    {u"C:\\dir\\*.txt",          u"C:\\dir\\sub\\a.txt",           0,     false},
    {u"C:\\dir\\*.txt",          u"C:\\dir\\sub\\a.txt",           R,     true},
    {u"C:\\dir\\*.txt",          u"D:\\dir\\a.txt",                R,     false},
    {u"C:\\dir\\*.txt",          u"C:\\dia\\a.txt",                R,     false},
    {u"C:/dir/a",                u"C:\\dir\\a",                    0,     true},
    {u"\\\\srv\\share\\*.txt",   u"//srv/share/a.txt",             0,     true},
    // The path's directory must be at least as long as the mask's, with the flag too.
    {u"C:\\a\\b\\x",             u"C:\\a\\x",                      R,     false},
    // A wildcard in an absolute directory: the units before it are compared,
    // the rest of the directory is left to it.
    {u"C:\\a*\\x.txt",           u"C:\\ab\\x.txt",                 0,     true},
    {u"C:\\a*\\x.txt",           u"C:\\azz\\deep\\x.txt",          0,     true},
    {u"C:\\a*\\x.txt",           u"C:\\b\\c\\x.txt",               0,     false},
    {u"C:\\a*\\x.txt",           u"C:\\ab\\y.txt",                 0,     false},
    {u"C:\\a*\\x.txt",           u"C:\\a\\x.txt",                  R,     false},
    {u"\\\\*\\share\\x",         u"\\\\srv\\share\\x",             0,     true},
    {u"\\\\*\\share\\x",         u"C:\\srv\\share\\x",             0,     false},
    // A wildcard at index 0: nothing of the directory is compared.
    {u"?:\\x",                   u"D:\\x",                         0,     true},
    {u"?:\\x",                   u"D:\\sub\\x",                    0,     true},
    {u"?:\\x",                   u"D:\\y",                         0,     false},
    {u"?:\\x",                   u"x",                             0,     false},
    {u"*:\\x",                   u"ab",                            R,     false},
    // Relative directories: whole names only, the rightmost counting occurrence decides.
    {u"dir\\",                   u"x\\dir\\a",                     0,     true},
    {u"dir\\",                   u"dir\\a",                        0,     true},
    {u"dir\\",                   u"x\\dir\\sub\\a",                0,     false},
    {u"dir\\",                   u"x\\dir\\sub\\a",                R,     true},
    {u"dir\\",                   u"x\\mydir\\a",                   0,     false},
    {u"dir\\",                   u"x\\mydir\\a",                   R,     false},
    {u"dir\\",                   u"x\\DIR/a",                      0,     true},
    {u"a\\b\\",                  u"a\\b\\za\\b\\n",                R,     true},
    {u"a\\b\\",                  u"a\\b\\za\\b\\n",                0,     false},
    {u"a\\b\\",                  u"za\\b\\n",                      R,     false},
    // A leading single separator does not make a mask absolute.
    {u"/efifs/v/EFI/",           u"/efifs/v/EFI/boot.efi",         0,     true},
    {u"/efifs/v/EFI/",           u"/efifs/v/EFI/BOOT/bootx64.efi", R,     true},
    {u"/efifs/v/EFI/",           u"/efifs/v/EFI/BOOT/bootx64.efi", 0,     false},
    {u"/efifs/v/EFI/",           u"/efifs/w/EFI/x",                R,     false},
    {u"/efifs/v/EFI/",           u"/x/efifs/v/EFI/a",              R,     false},
    {u"/efifs/v/EFI/",           u"x//efifs/v/EFI/a",              0,     true},
    // Only two backslashes open an absolute network mask; two slashes do not.
    {u"//srv/share/x",           u"C:\\//srv/share/x",             0,     true},
    {u"\\\\srv\\share\\x",       u"C:\\\\srv\\share\\x",           0,     false},
    // A drive without a separator is a directory of its own, and relative.
    {u"C:*",                     u"C:",                            R,     true},
    {u"C:*",                     u"C:",                            0,     false},
    {u"C:*",                     u"C:x",                           0,     true},
    // The whole path is searched: when the rightmost counting occurrence of the
    // drive begins the name part, it lies outside the directory part.
    {u"a:*",                     u"a:\\x\\b",                      R,     true},
    {u"a:*",                     u"a:\\x\\a:b",                    R,     false},
    // Names: any directory for a mask without one.
    {u"*.exe",                   u"a.EXE",                         0,     true},
    {u"*.exe",                   u"C:\\x\\y\\a.exe",               0,     true},
    {u"*.exe",                   u"a.exe.bak",                     R,     false},
    {u"readme.*",                u"readme",                        0,     true},
    {u"readme.*",                u"readme.txt",                    0,     true},
    {u"readme.",                 u"readme",                        0,     true},
    {u"readme.",                 u"readme.txt",                    0,     false},
    {u"a.*",                     u"ab",                            0,     false},
    {u"a.*",                     u"a.b",                           0,     true},
    {u".",                       u"a",                             0,     false},
    {u"",                        u"C:\\x\\y",                      0,     true},
    {u"",                        u"C:\\dir\\",                     R,     false},
    {u"*",                       u"C:",                            R,     false},
    // A path without a name part.
    {u"C:\\dir\\*",              u"C:\\dir\\",                     0,     false},
    {u"C:\\dir\\*",              u"C:\\dir\\",                     R,     true},
    {u"C:\\dir\\*.*",            u"C:\\dir\\",                     R,     true},
    {u"C:\\dir\\**",             u"C:\\dir\\",                     0,     true},
    {u"C:\\dir\\*a",             u"C:\\dir\\",                     R,     false},
    {u"*",                       u"",                              R,     false},
    {u"",                        u"",                              R,     false},
    // Glob.
    {u"a?c",                     u"abc",                           0,     true},
    {u"a?c",                     u"ac",                            0,     false},
    {u"a?c",                     u"abbc",                          0,     false},
    {u"*b*",                     u"abc",                           0,     true},
    {u"a*",                      u"a",                             0,     true},
    {u"a***",                    u"a",                             0,     true},
    {u"*x",                      u"abc",                           0,     false},
    {u"*ab*abc",                 u"aabaabxabc",                    0,     true},
    {u"ab",                      u"abc",                           0,     false},
    {u"abc",                     u"ab",                            0,     false},
    // "?" is one UTF-16 unit: a surrogate pair takes two.
    {u"?",                       u"\U0001F600",                    0,     false},
    {u"??",                      u"\U0001F600",                    0,     true},
    // Letter case folds through the runtime only: Latin-1 letters stay apart,
    // the Cyrillic ones it knows fold in either direction.
    {u"\u00e9.txt",              u"\u00c9.txt",                    0,     false},
    {u"\u00c9.txt",              u"\u00e9.txt",                    0,     false},
    {u"\u0430\u0451",            u"\u0410\u0401",                  0,     true},
    {u"\u0410\u0401",            u"\u0430\u0451",                  0,     true},
    {u"C:\\\u0434\u0438\u0440\\x", u"c:\\\u0414\u0418\u0420\\X",   0,     true},
    {u"\u044f",                  u"\u042f",                        0,     true},
    {u"\u0450",                  u"\u0400",                        0,     false},
    {u"\u0400",                  u"\u0450",                        0,     false},
};
// clang-format on

TEST(PathCompare, MatchesByTheTable) {
    for (const Case& c : kCases) {
        EXPECT_EQ(vyn::PathCompare(Wide(c.path), Wide(c.mask), c.flags), c.expected)
            << "mask [" << Narrow(c.mask) << "] path [" << Narrow(c.path) << "] flags " << c.flags;
    }
}

// A matcher that backtracks at every "*" needs exponential time here; one
// restart point keeps it at mask length times name length.
TEST(PathCompare, ManyStarsOverALongNameStayFast) {
    std::u16string mask;
    for (int i = 0; i < 30; ++i) {
        mask += u"*a";
    }
    mask += u"*b";
    const std::u16string name(20000, u'a');
    const Case cases[] = {
        {mask, u"C:\\d\\" + name, 0, false},
        {mask, u"C:\\d\\" + name + u"b", 0, true},
        {u"C:\\d\\" + mask, u"C:\\d\\" + name + u"c", R, false},
    };
    const auto start = std::chrono::steady_clock::now();
    for (const Case& c : cases) {
        EXPECT_EQ(vyn::PathCompare(Wide(c.path), Wide(c.mask), c.flags), c.expected);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

}  // namespace
