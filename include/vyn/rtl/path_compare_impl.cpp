#include "vyn/rtl/path_compare.h"

#include <cstddef>

#include "uefi_runtime/rt_ctype.h"

namespace vyn {

namespace {

// A run of UTF-16 units inside one of the two strings.
struct Units {
    const wchar* data;
    std::size_t size;
};

bool IsWildcard(wchar c) {
    return c == u'*' || c == u'?';
}

// The runtime's folding in both builds, so host and image agree on which
// letters are equivalent.
wchar Upper(wchar c) {
    return static_cast<wchar>(RT_C(towupper)(c));
}

// Folding is tried one way in each direction, never both sides at once: two
// letters match only when one of them is the other's capital.
bool Equivalent(wchar a, wchar b) {
    return a == b || (PathIsSeparator(a) && PathIsSeparator(b)) || a == Upper(b) || b == Upper(a);
}

bool EquivalentRun(const wchar* a, const wchar* b, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        if (!Equivalent(a[i], b[i])) {
            return false;
        }
    }
    return true;
}

std::size_t FirstWildcard(Units text) {
    std::size_t i = 0;
    while (i < text.size && !IsWildcard(text.data[i])) {
        ++i;
    }
    return i;
}

bool AbsoluteDirectoryMatches(Units path, std::size_t pathDir, Units mask, std::size_t maskDir,
                              bool recurse) {
    const std::size_t wildcard = FirstWildcard(mask);
    if (wildcard < maskDir) {
        // Only the part before the wildcard can be compared; the rest of the
        // directory is left to the wildcard. The directory-length test has
        // already made sure that the path holds at least this many units.
        return EquivalentRun(mask.data, path.data, wildcard);
    }
    if (!EquivalentRun(mask.data, path.data, maskDir)) {
        return false;
    }
    return recurse || pathDir == maskDir;
}

// The mask's directory is searched for in the whole path, but only as whole
// directory names: at the start of the path or right after a separator. The
// rightmost such occurrence decides; it must lie in the path's directory part
// (a drive-only mask directory can also turn up at the start of the name).
bool RelativeDirectoryMatches(Units path, std::size_t pathDir, Units mask, std::size_t maskDir,
                              bool recurse) {
    for (std::size_t start = path.size - maskDir + 1; start-- > 0;) {
        const bool atNameStart = start == 0 || PathIsSeparator(path.data[start - 1]);
        if (atNameStart && EquivalentRun(mask.data, path.data + start, maskDir)) {
            const std::size_t end = start + maskDir;
            return recurse ? end <= pathDir : end == pathDir;
        }
    }
    return false;
}

bool OnlyStars(Units text) {
    for (std::size_t i = 0; i < text.size; ++i) {
        if (text.data[i] != u'*') {
            return false;
        }
    }
    return true;
}

bool Is(Units text, const char16_t* literal, std::size_t size) {
    if (text.size != size) {
        return false;
    }
    for (std::size_t i = 0; i < size; ++i) {
        if (text.data[i] != literal[i]) {
            return false;
        }
    }
    return true;
}

bool Contains(Units text, wchar c) {
    for (std::size_t i = 0; i < text.size; ++i) {
        if (text.data[i] == c) {
            return true;
        }
    }
    return false;
}

// "*" matches any run, "?" one unit. Only the last "*" is remembered: on a
// mismatch the match restarts after it, one path unit further on. That is
// enough for a complete glob and keeps the cost at mask length times name
// length, whatever the input.
bool Glob(Units mask, Units name) {
    std::size_t m = 0;
    std::size_t n = 0;
    bool starSeen = false;
    std::size_t afterStar = 0;
    std::size_t restart = 0;
    while (n < name.size) {
        if (m < mask.size && mask.data[m] == u'*') {
            starSeen = true;
            afterStar = ++m;
            restart = n;
        } else if (m < mask.size && (mask.data[m] == u'?' || Equivalent(mask.data[m], name.data[n]))) {
            ++m;
            ++n;
        } else if (starSeen) {
            m = afterStar;
            n = ++restart;
        } else {
            return false;
        }
    }
    while (m < mask.size && mask.data[m] == u'*') {
        ++m;
    }
    return m == mask.size;
}

bool NameMatches(Units name, Units mask, bool maskHasDirectory, bool recurse) {
    if (mask.size == 0 || Is(mask, u"*", 1) || Is(mask, u"*.*", 3)) {
        // A path that names a directory itself is covered only by a recursive
        // mask that names a directory.
        return name.size != 0 || (recurse && maskHasDirectory);
    }
    if (name.size == 0) {
        return OnlyStars(mask);
    }
    // A name without an extension matches "readme.*" and "readme.".
    if (!Contains(name, u'.') && mask.size >= 2) {
        if (mask.data[mask.size - 2] == u'.' && mask.data[mask.size - 1] == u'*') {
            mask.size -= 2;
        } else if (mask.data[mask.size - 1] == u'.') {
            mask.size -= 1;
        }
    }
    return Glob(mask, name);
}

}  // namespace

bool PathIsSeparator(wchar c) {
    return c == u'\\' || c == u'/';
}

std::size_t PathDirectoryLength(const wchar* text, std::size_t size) {
    for (std::size_t i = size; i > 0; --i) {
        if (PathIsSeparator(text[i - 1])) {
            return i;
        }
    }
    return size >= 2 && text[1] == u':' ? 2 : 0;
}

// A mask that begins with a single separator is relative: it names a
// directory wherever it stands.
bool PathMaskIsAbsolute(const wchar* mask, std::size_t size) {
    if (size < 2) {
        return false;
    }
    if (mask[0] == u'\\' && mask[1] == u'\\') {
        return true;
    }
    return size >= 3 && mask[1] == u':' && PathIsSeparator(mask[2]);
}

wchar PathFoldOtherUnit(wchar c) {
    return PathIsSeparator(c) ? u'/' : Upper(c);
}

bool PathTextEquivalent(const wstring_t& a, const wstring_t& b) {
    return a.size() == b.size() && EquivalentRun(a.data(), b.data(), a.size());
}

bool PathCompare(const wstring_t& path, const wstring_t& mask, std::uint32_t flags) {
    return PathCompare(path.data(), path.size(), mask.data(), mask.size(), flags);
}

bool PathCompare(const wchar* pathData, std::size_t pathSize, const wchar* maskData, std::size_t maskSize,
                 std::uint32_t flags) {
    const Units path{pathData, pathSize};
    const Units mask{maskData, maskSize};
    const bool recurse = (flags & kPathCompareRecurse) != 0;

    if (path.size == 0) {
        return false;
    }
    const std::size_t pathDir = PathDirectoryLength(path.data, path.size);
    const std::size_t maskDir = PathDirectoryLength(mask.data, mask.size);
    if (pathDir < maskDir) {
        return false;
    }
    if (PathMaskIsAbsolute(mask.data, mask.size)) {
        if (!AbsoluteDirectoryMatches(path, pathDir, mask, maskDir, recurse)) {
            return false;
        }
    } else if (maskDir != 0) {
        if (!RelativeDirectoryMatches(path, pathDir, mask, maskDir, recurse)) {
            return false;
        }
    }
    const Units pathName{path.data + pathDir, path.size - pathDir};
    const Units maskName{mask.data + maskDir, mask.size - maskDir};
    return NameMatches(pathName, maskName, maskDir != 0, recurse);
}

}  // namespace vyn
