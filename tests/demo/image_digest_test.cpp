#include "demo/host/image_digest.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace demo::host {
namespace {

constexpr std::size_t kPe = 0x80;
constexpr std::size_t kOptional = kPe + 24;
constexpr std::size_t kChecksum = kOptional + 64;
constexpr std::size_t kCertificateEntry = kOptional + 144;

void Put32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

// A PE32+ image as the build makes it: headers, then 0x600 bytes of sections.
std::vector<std::uint8_t> BuiltImage() {
    std::vector<std::uint8_t> bytes(0x800);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
    }
    bytes[0] = 'M';
    bytes[1] = 'Z';
    Put32(bytes, 0x3C, kPe);
    Put32(bytes, kPe, 0x00004550);
    bytes[kOptional] = 0x0B;
    bytes[kOptional + 1] = 0x02;
    Put32(bytes, kOptional + 108, 16);  // data directories
    Put32(bytes, kCertificateEntry, 0);
    Put32(bytes, kCertificateEntry + 4, 0);
    return bytes;
}

// What a signing tool does: a certificate table appended and named in the
// directory entry, and the checksum written again.
void Sign(std::vector<std::uint8_t>& bytes) {
    const std::size_t table = bytes.size();
    bytes.resize(table + 0x48, 0xA5);
    Put32(bytes, kCertificateEntry, static_cast<std::uint32_t>(table));
    Put32(bytes, kCertificateEntry + 4, 0x48);
    Put32(bytes, kChecksum, 0x1234567);
}

TEST(ImageDigestTest, SigningKeepsTheDigestAndChangedContentDoesNot) {
    struct Row {
        const char* what;
        std::function<void(std::vector<std::uint8_t>&)> change;
        bool sameDigest;
    };
    const Row rows[] = {
        {"checksum written again", [](auto& b) { Put32(b, kChecksum, 0xCAFE); }, true},
        {"signed", [](auto& b) { Sign(b); }, true},
        {"signed, then a section byte changed", [](auto& b) { Sign(b), b[0x500] ^= 1; }, false},
        {"a section byte changed", [](auto& b) { b[0x500] ^= 1; }, false},
        {"a header byte changed", [](auto& b) { b[kOptional + 70] ^= 1; }, false},
        // What a signing tool does to a file whose length is no multiple of 8.
        {"padded", [](auto& b) { b.resize(b.size() + 3, 0); }, false},
    };
    const std::vector<std::uint8_t> built = BuiltImage();
    Digest expected;
    ASSERT_TRUE(ImageDigest(built.data(), built.size(), expected));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<std::uint8_t> bytes = built;
        row.change(bytes);
        Digest digest;
        ASSERT_TRUE(ImageDigest(bytes.data(), bytes.size(), digest));
        EXPECT_EQ(digest == expected, row.sameDigest);
    }
}

TEST(ImageDigestTest, RefusesWhatIsNoImage) {
    struct Row {
        const char* what;
        std::function<void(std::vector<std::uint8_t>&)> change;
    };
    const Row rows[] = {
        {"no DOS header", [](auto& b) { b[0] = 'X'; }},
        {"PE header past the end", [](auto& b) { Put32(b, 0x3C, 0x7F0); }},
        {"no PE signature", [](auto& b) { b[kPe] = 'X'; }},
        {"PE32, not PE32+", [](auto& b) { b[kOptional + 1] = 0x01; }},
        {"no certificate directory", [](auto& b) { Put32(b, kOptional + 108, 4); }},
        {"certificate table past the end", [](auto& b) { Sign(b), Put32(b, kCertificateEntry + 4, 0x49); }},
        {"certificate table inside the headers", [](auto& b) { Put32(b, kCertificateEntry, 0x40); }},
        {"cut short", [](auto& b) { b.resize(0x100); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<std::uint8_t> bytes = BuiltImage();
        row.change(bytes);
        Digest digest;
        EXPECT_FALSE(ImageDigest(bytes.data(), bytes.size(), digest));
    }
    Digest digest;
    EXPECT_FALSE(ImageDigest(nullptr, 0, digest));
}

}  // namespace
}  // namespace demo::host
