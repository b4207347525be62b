// Prints the digest by which the demo host knows an image (see
// demo/host/image_digest.h), for the digests the build gives the host:
//   demo_image_digest IMAGE
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "demo/host/image_digest.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: demo_image_digest IMAGE\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "demo_image_digest: cannot read %s\n", argv[1]);
        return 1;
    }
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                          std::istreambuf_iterator<char>()};
    demo::host::Digest digest;
    if (!demo::host::ImageDigest(bytes.data(), bytes.size(), digest)) {
        std::fprintf(stderr, "demo_image_digest: %s is no PE32+ image\n", argv[1]);
        return 1;
    }
    std::printf("%s\n", demo::host::DigestText(digest).c_str());
    return 0;
}
