#pragma once
// The demo host's settings: a small text file on the volume,
// "/scanner/settings.txt", one "key = value" a line ('#' starts a comment).
//
//   actions      = backup cure delete delete-container   (or "none")
//   size-limit   = 65536       bytes; objects this large or larger are skipped (0: none)
//   time-limit   = 5000        milliseconds per object (0: none)
//   exclude      = /private/*  a path mask; "exclude-tree" also covers the folders below
//   cleanup      = /tmp/x.bin  a file the anti-rootkit module deletes in a cleanup
//
// Unknown keys and malformed values reject the file, naming the line.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace demo::host {

// Bits of the module's action mask.
constexpr std::uint32_t kActionBackup = 1;
constexpr std::uint32_t kActionCure = 2;
constexpr std::uint32_t kActionDelete = 4;
constexpr std::uint32_t kActionDeleteContainer = 8;

struct ExcludeMask {
    std::u16string mask;
    bool recurse = false;
};

struct Settings {
    std::uint32_t actionMask = kActionBackup | kActionCure | kActionDelete | kActionDeleteContainer;
    std::uint64_t sizeLimit = 0;
    std::uint32_t timeLimit = 0;
    std::vector<ExcludeMask> excludes;
    std::vector<std::string> cleanup;
};

struct ParsedSettings {
    Settings settings;
    // 0 when every line was read, else the first bad line (from 1).
    std::size_t badLine = 0;
};

ParsedSettings ParseSettings(const char* text, std::size_t size);

// "backup cure" for the report.
std::string DescribeActions(std::uint32_t actionMask);

}  // namespace demo::host
