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
// Faults the host shows on request, so that the firmware scenarios can make
// the module meet them on a real volume:
//
//   cancel-at      = /docs/c.txt 2     the host's yield answers "cancel" from the
//                                      2nd yield of that file's scan on, to the end
//   slow-read      = /media/s.bin 300  every read of that file takes 300 ms longer
//   fail-write     = /docs/d.txt 1     writes to that file fail after the first one
//   refuse-factory = avengine.efi      that engine module's factory getter refuses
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

// A file of the volume and a number, for the faults above.
struct PathFault {
    std::string path;  // empty: no fault
    std::uint32_t value = 0;
};

struct Settings {
    std::uint32_t actionMask = kActionBackup | kActionCure | kActionDelete | kActionDeleteContainer;
    std::uint64_t sizeLimit = 0;
    std::uint32_t timeLimit = 0;
    std::vector<ExcludeMask> excludes;
    std::vector<std::string> cleanup;
    PathFault cancelAt;
    PathFault slowRead;
    PathFault failWrite;
    std::u16string refuseFactory;
};

struct ParsedSettings {
    Settings settings;
    // 0 when every line was read, else the first bad line (from 1).
    std::size_t badLine = 0;
};

ParsedSettings ParseSettings(const char* text, std::size_t size);

// Splits the line [first, last) at its first '=' into the key and the value,
// each without the blanks around it; false when the line has no '='.
bool SplitAtEquals(const char* first, const char* last, std::string& key, std::string& value);

// "backup cure" for the report.
std::string DescribeActions(std::uint32_t actionMask);

}  // namespace demo::host
