#pragma once
// Path mask matching for the exclusion services: both separators, drive
// prefixes and letter case are accepted, "*" and "?" are wildcards, and flag
// bit 0 lets a mask cover deeper directories too.

#include <cstdint>

#include "vyn/rtl/basic_string.h"

namespace vyn {

// Recursion flag of PathCompare: the mask also covers objects in the
// directories below the one it names.
constexpr std::uint32_t kPathCompareRecurse = 0x1;

// True when path matches mask. Works on the two strings in place and
// allocates nothing.
bool PathCompare(const wstring_t& path, const wstring_t& mask, std::uint32_t flags);

// True when the two texts are the same to PathCompare unit by unit: of equal
// length, and each pair of units equal, both separators, or one the other's
// capital.
bool PathTextEquivalent(const wstring_t& a, const wstring_t& b);

}  // namespace vyn
