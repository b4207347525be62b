#include "demo/host/image_digest.h"

#include <algorithm>
#include <vector>

namespace demo::host {

namespace {

constexpr std::size_t kChecksumInOptional = 64;
constexpr std::size_t kDirectoryCountInOptional = 108;
constexpr std::size_t kCertificateEntryInOptional = 144;  // data directory 4
constexpr std::size_t kCertificateDirectory = 4;

std::uint32_t Read32(const std::uint8_t* at) {
    return at[0] | static_cast<std::uint32_t>(at[1]) << 8 | static_cast<std::uint32_t>(at[2]) << 16 |
           static_cast<std::uint32_t>(at[3]) << 24;
}

}  // namespace

bool ImageDigest(const std::uint8_t* bytes, std::size_t size, Digest& digest) {
    if (bytes == nullptr || size < 0x40 || bytes[0] != 'M' || bytes[1] != 'Z') {
        return false;
    }
    const std::size_t optional = std::size_t{Read32(bytes + 0x3C)} + 24;
    if (optional > size || size - optional < kCertificateEntryInOptional + 8 ||
        Read32(bytes + optional - 24) != 0x00004550 ||            // "PE\0\0"
        (bytes[optional] | bytes[optional + 1] << 8) != 0x20B ||  // PE32+
        Read32(bytes + optional + kDirectoryCountInOptional) <= kCertificateDirectory) {
        return false;
    }
    const std::size_t checksum = optional + kChecksumInOptional;
    const std::size_t entry = optional + kCertificateEntryInOptional;
    std::size_t table = Read32(bytes + entry);
    const std::size_t tableSize = Read32(bytes + entry + 4);
    if (table == 0) {
        table = size;
    } else if (table < entry + 8 || table > size || size - table < tableSize) {
        return false;
    }
    std::vector<std::uint8_t> covered;
    covered.reserve(size);
    covered.insert(covered.end(), bytes, bytes + checksum);
    covered.insert(covered.end(), bytes + checksum + 4, bytes + entry);
    covered.insert(covered.end(), bytes + entry + 8, bytes + table);
    covered.insert(covered.end(), bytes + std::min(size, table + tableSize), bytes + size);
    digest = Sha256(covered.data(), covered.size());
    return true;
}

}  // namespace demo::host
