#pragma once
// SHA-256, for the module accessor's check that an engine module is the one
// the demo was built with.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace demo::host {

using Digest = std::array<std::uint8_t, 32>;

Digest Sha256(const std::uint8_t* data, std::size_t size);
// 64 lower-case hexadecimal digits.
std::string DigestText(const Digest& digest);

}  // namespace demo::host
