#pragma once
// Path mask matching for the exclusion services: both separators, drive
// prefixes and letter case are accepted, "*" and "?" are wildcards, and flag
// bit 0 lets a mask cover deeper directories too.

#include <cstddef>
#include <cstdint>

#include "vyn/rtl/basic_string.h"

namespace vyn {

// Recursion flag of PathCompare: the mask also covers objects in the
// directories below the one it names.
constexpr std::uint32_t kPathCompareRecurse = 0x1;

// True when path matches mask. Works on the two strings in place and
// allocates nothing.
bool PathCompare(const wstring_t& path, const wstring_t& mask, std::uint32_t flags);
// The same on two runs of units that need not be strings.
bool PathCompare(const wchar* path, std::size_t pathSize, const wchar* mask, std::size_t maskSize,
                 std::uint32_t flags);

// True when the two texts are the same to PathCompare unit by unit: of equal
// length, and each pair of units equal, both separators, or one the other's
// capital.
bool PathTextEquivalent(const wstring_t& a, const wstring_t& b);

// The pieces PathCompare splits a text into, for code that has to predict
// which masks can match a path without trying each one.
bool PathIsSeparator(wchar c);
// Length of the directory part: up to and including the last separator;
// without one, a leading drive "X:" (or nothing).
std::size_t PathDirectoryLength(const wchar* text, std::size_t size);
// "\\server..." or "X:" followed by a separator; every other mask is relative.
bool PathMaskIsAbsolute(const wchar* mask, std::size_t size);
// One unit for every unit PathCompare takes as equivalent: each separator
// folds to '/', every other unit to its capital.
wchar PathFoldOtherUnit(wchar c);
inline wchar PathFoldUnit(wchar c) {
    // ASCII, which most paths are, without a call: the runtime folds its
    // letters as here.
    if (c < 0x80) {
        return c == u'\\' ? u'/' : (c >= u'a' && c <= u'z' ? static_cast<wchar>(c - 0x20) : c);
    }
    return PathFoldOtherUnit(c);
}

}  // namespace vyn
