#pragma once
// Reads the export directory of a PE32+ image in memory, as a host would to
// find a driver's exported functions.

#include <cstdint>

namespace firmware_test {

struct ExportDirectory {
    std::uint32_t characteristics;
    std::uint32_t timeDateStamp;
    std::uint16_t majorVersion;
    std::uint16_t minorVersion;
    std::uint32_t name;
    std::uint32_t ordinalBase;
    std::uint32_t numberOfFunctions;
    std::uint32_t numberOfNames;
    std::uint32_t addressOfFunctions;
    std::uint32_t addressOfNames;
    std::uint32_t addressOfNameOrdinals;
};
static_assert(sizeof(ExportDirectory) == 40, "export directory layout");

// The image's export directory, or null when it has none.
const ExportDirectory* FindExportDirectory(const void* imageBase);
// The address of an exported function by name, or null.
void* FindExport(const void* imageBase, const char* name);
// True when the name pointer table is in ascending order (a host may search it
// by bisection).
bool ExportNamesAscending(const void* imageBase);

}  // namespace firmware_test
