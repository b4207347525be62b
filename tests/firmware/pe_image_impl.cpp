/*
 * Walks the headers of a PE32+ image in memory to its export directory, then uses the directory's
 * tables to look up names or check their order. FindExport and ExportNamesAscending both begin
 * with FindExportDirectory and treat a null result as no exports. Offsets in the tables count from
 * the image base, so the image must be laid out as loaded, not as stored on disk.
 */
#include "tests/firmware/pe_image.h"

namespace firmware_test {

namespace {

// Copies the bytes out instead of casting the pointer, so a field at an unaligned offset can be
// read too.
template <typename T>
T Read(const void* base, std::uint32_t offset) {
    T value;
    __builtin_memcpy(&value, static_cast<const char*>(base) + offset, sizeof(T));
    return value;
}

// Bytes compare as unsigned, so 0x80 sorts after 0x7F whether or not plain char is signed.
int Compare(const char* a, const char* b) {
    while (*a != 0 && *a == *b) {
        ++a;
        ++b;
    }
    return static_cast<unsigned char>(*a) - static_cast<unsigned char>(*b);
}

}  // namespace

const ExportDirectory* FindExportDirectory(const void* imageBase) {
    if (Read<std::uint16_t>(imageBase, 0) != 0x5A4D) {  // "MZ"
        return nullptr;
    }
    const std::uint32_t pe = Read<std::uint32_t>(imageBase, 0x3C);
    if (Read<std::uint32_t>(imageBase, pe) != 0x00004550) {  // "PE\0\0"
        return nullptr;
    }
    // The optional header follows the 4-byte signature and the 20-byte file header.
    const std::uint32_t optional = pe + 24;
    if (Read<std::uint16_t>(imageBase, optional) != 0x20B) {  // PE32+
        return nullptr;
    }
    const std::uint32_t directories = Read<std::uint32_t>(imageBase, optional + 108);
    if (directories == 0) {
        return nullptr;
    }
    // The export entry is the first data directory, directly after the count at offset 108.
    const std::uint32_t exportRva = Read<std::uint32_t>(imageBase, optional + 112);
    if (exportRva == 0) {
        return nullptr;
    }
    return reinterpret_cast<const ExportDirectory*>(static_cast<const char*>(imageBase) + exportRva);
}

void* FindExport(const void* imageBase, const char* name) {
    const ExportDirectory* directory = FindExportDirectory(imageBase);
    if (directory == nullptr) {
        return nullptr;
    }
    const char* base = static_cast<const char*>(imageBase);
    for (std::uint32_t i = 0; i < directory->numberOfNames; ++i) {
        const std::uint32_t nameRva = Read<std::uint32_t>(base, directory->addressOfNames + 4 * i);
        if (Compare(base + nameRva, name) == 0) {
            // The name's index selects a 16-bit ordinal, and that ordinal indexes the function
            // table directly, without ordinalBase.
            const std::uint16_t ordinal = Read<std::uint16_t>(base, directory->addressOfNameOrdinals + 2 * i);
            const std::uint32_t functionRva =
                Read<std::uint32_t>(base, directory->addressOfFunctions + 4 * ordinal);
            return const_cast<char*>(base + functionRva);
        }
    }
    return nullptr;
}

bool ExportNamesAscending(const void* imageBase) {
    const ExportDirectory* directory = FindExportDirectory(imageBase);
    if (directory == nullptr) {
        return false;
    }
    const char* base = static_cast<const char*>(imageBase);
    // Starts at the second name, so zero or one name counts as ascending; equal neighbours do not.
    for (std::uint32_t i = 1; i < directory->numberOfNames; ++i) {
        const char* previous = base + Read<std::uint32_t>(base, directory->addressOfNames + 4 * (i - 1));
        const char* current = base + Read<std::uint32_t>(base, directory->addressOfNames + 4 * i);
        if (Compare(previous, current) >= 0) {
            return false;
        }
    }
    return true;
}

}  // namespace firmware_test
