#pragma once
// A framework string's characters as a standard string of the same character
// type, so that tests compare it with literals and failures print its text.

#include <string>

namespace doubles {

template <class FrameworkString>
std::basic_string<typename FrameworkString::value_type> Text(const FrameworkString& s) {
    return {s.data(), s.size()};
}

}  // namespace doubles
