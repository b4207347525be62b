// Build tool: sets bits in a PE32+ image's DllCharacteristics and writes the
// image checksum again over the changed file. The linker tools cannot set
// those bits (NX_COMPAT among them), so the image build runs this after the
// conversion.
//   vyn_pe_characteristics <image> <bits, e.g. 0x0100>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kPeHeaderOffsetField = 0x3C;
constexpr std::uint32_t kOptionalHeaderAfterPe = 24;
constexpr std::uint32_t kChecksumInOptional = 64;
constexpr std::uint32_t kDllCharacteristicsInOptional = 70;
constexpr std::uint16_t kPe32Plus = 0x20B;

std::uint32_t Read(const std::vector<unsigned char>& file, std::uint32_t at, unsigned bytes) {
    std::uint32_t value = 0;
    for (unsigned i = 0; i < bytes; ++i) {
        value |= static_cast<std::uint32_t>(file[at + i]) << (8 * i);
    }
    return value;
}

void Write(std::vector<unsigned char>& file, std::uint32_t at, std::uint32_t value, unsigned bytes) {
    for (unsigned i = 0; i < bytes; ++i) {
        file[at + i] = static_cast<unsigned char>(value >> (8 * i));
    }
}

// The image checksum: the file's 16-bit words (the checksum field left out)
// added with the carry folded back in, then the file length added.
std::uint32_t ImageChecksum(const std::vector<unsigned char>& file, std::uint32_t checksumField) {
    std::uint32_t sum = 0;
    for (std::size_t at = 0; at < file.size(); at += 2) {
        if (at == checksumField || at == checksumField + 2) {
            continue;
        }
        const std::uint32_t word = file[at] | (at + 1 < file.size() ? file[at + 1] << 8 : 0);
        sum += word;
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    sum = (sum & 0xFFFF) + (sum >> 16);
    return sum + static_cast<std::uint32_t>(file.size());
}

int Fail(const std::string& image, const std::string& why) {
    std::fprintf(stderr, "vyn_pe_characteristics: %s: %s\n", image.c_str(), why.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: vyn_pe_characteristics <image> <bits>\n");
        return 2;
    }
    const std::string image = argv[1];
    char* end = nullptr;
    const unsigned long bits = std::strtoul(argv[2], &end, 0);
    if (end == argv[2] || *end != '\0' || bits > 0xFFFF) {
        return Fail(image, std::string("not a 16-bit value: ") + argv[2]);
    }

    std::vector<unsigned char> file;
    {
        std::ifstream in(image, std::ios::binary);
        if (!in) {
            return Fail(image, "cannot be read");
        }
        file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    if (file.size() < 0x40 || Read(file, 0, 2) != 0x5A4D) {  // "MZ"
        return Fail(image, "no DOS header");
    }
    const std::uint32_t pe = Read(file, kPeHeaderOffsetField, 4);
    const std::uint32_t optional = pe + kOptionalHeaderAfterPe;
    if (pe > file.size() || file.size() - pe < kOptionalHeaderAfterPe + kDllCharacteristicsInOptional + 2 ||
        Read(file, pe, 4) != 0x00004550) {  // "PE\0\0"
        return Fail(image, "no PE header");
    }
    if (Read(file, optional, 2) != kPe32Plus) {
        return Fail(image, "not PE32+");
    }

    const std::uint32_t characteristics = optional + kDllCharacteristicsInOptional;
    Write(file, characteristics, Read(file, characteristics, 2) | static_cast<std::uint32_t>(bits), 2);
    const std::uint32_t checksum = optional + kChecksumInOptional;
    Write(file, checksum, ImageChecksum(file, checksum), 4);

    std::ofstream out(image, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    out.close();
    if (!out) {
        return Fail(image, "cannot be written");
    }
    return 0;
}
