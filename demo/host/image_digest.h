#pragma once
// The digest by which the demo host knows the images it loads: the
// Authenticode digest (SHA-256), which a signature does not change. It covers
// the file without the PE checksum field, the certificate-table entry and the
// certificate table, so the image as built and as signed give the same digest.

#include <cstddef>
#include <cstdint>

#include "demo/host/sha256.h"

namespace demo::host {

// False for bytes that are no PE32+ image or whose certificate table lies
// outside the file.
bool ImageDigest(const std::uint8_t* bytes, std::size_t size, Digest& digest);

}  // namespace demo::host
