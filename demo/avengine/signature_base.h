#pragma once
// The AV engine's signature base: a text file in the host's data storage,
// one signature a line:
//
//   # verdict name   action   mask   pattern
//   Demo.Wiper       delete   00     57495045
//
// The action is "cure" (the engine can overwrite the pattern) or "delete"
// (it cannot). The pattern is hexadecimal, and every byte of it is stored
// XOR the mask byte, so that a base holding a well-known test pattern is not
// itself found by a scanner on the way. Blank lines and lines starting with
// '#' are comments.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace demo::avengine {

// Longest verdict name: the module's verdict record keeps a name this long
// in its own inline buffer, so the engine never allocates into a string the
// module frees.
constexpr std::size_t kMaxVerdictName = 15;
constexpr std::size_t kMinPattern = 4;
constexpr std::size_t kMaxPattern = 256;

struct Signature {
    std::string name;
    bool curable = false;
    std::vector<std::uint8_t> pattern;
};

struct ParsedBase {
    std::vector<Signature> signatures;
    // 0 when the whole text was read, else the first line that is not a
    // signature (from 1).
    std::size_t badLine = 0;
};

ParsedBase ParseSignatureBase(const char* text, std::size_t size);

}  // namespace demo::avengine
