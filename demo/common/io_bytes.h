#pragma once
// Reading a whole small object (a signature base, a start-up list) through
// its IO object.

#include <cstdint>
#include <string>
#include <vector>

#include "antimalware/ravel/portico_boot/source/host_interfaces.h"
#include "vyn/rtl/result_code.h"

namespace demo {

// Fails with vyn::eInvalidSize for an object larger than limit bytes, and
// with vyn::eInterfaceNotSupported when the object cannot be read.
vyn::result_t ReadWholeObject(IIO* io, std::uint64_t limit, std::vector<std::uint8_t>& bytes);

// Text to wide text, unit by unit (the demo's names and paths are ASCII).
std::u16string Widen(const char* text, std::size_t size);
std::u16string Widen(const std::string& text);

}  // namespace demo
