#include "uefi_runtime/volume_name.h"

#include <cstdint>

#include "uefi_runtime/rt_errno.h"

namespace rt {

namespace {

const CHAR16 kVolumeNamePrefix[] = u"0x";
constexpr std::size_t kVolumeNamePrefixUnits = sizeof(kVolumeNamePrefix) / sizeof(kVolumeNamePrefix[0]) - 1;
constexpr int kHandleDigits = 2 * sizeof(std::uintptr_t);
const char kHexDigits[] = "0123456789ABCDEF";

int HexDigitValue(CHAR16 unit) {
    if (unit >= u'0' && unit <= u'9') {
        return unit - u'0';
    }
    if (unit >= u'A' && unit <= u'F') {
        return unit - u'A' + 10;
    }
    if (unit >= u'a' && unit <= u'f') {
        return unit - u'a' + 10;
    }
    return -1;
}

}  // namespace

const CHAR16 kEfifsDirectoryName[] = u"efifs";

int FormatVolumeName(EFI_HANDLE handle, CHAR16* buffer, CHAR16* end) {
    if (handle == nullptr || buffer == nullptr || end <= buffer) {
        RT_ERRNO = RT_EINVAL;
        return -1;
    }
    if (static_cast<std::size_t>(end - buffer) < kVolumeNameUnits + 1) {
        RT_ERRNO = RT_ERANGE;
        return -1;
    }
    const auto value = reinterpret_cast<std::uintptr_t>(handle);
    CHAR16* to = buffer;
    for (std::size_t i = 0; i < kVolumeNamePrefixUnits; ++i) {
        *to++ = kVolumeNamePrefix[i];
    }
    for (int digit = kHandleDigits - 1; digit >= 0; --digit) {
        *to++ = static_cast<CHAR16>(kHexDigits[(value >> (4 * digit)) & 0xF]);
    }
    *to = 0;
    return 0;
}

bool ParseVolumeName(const CHAR16* text, EFI_HANDLE* handle, const CHAR16** rest) {
    for (std::size_t i = 0; i < kVolumeNamePrefixUnits; ++i) {
        if (text[i] != kVolumeNamePrefix[i]) {
            return false;
        }
    }
    const CHAR16* p = text + kVolumeNamePrefixUnits;
    std::uintptr_t value = 0;
    for (int digit; (digit = HexDigitValue(*p)) >= 0; ++p) {
        if (value > (UINTPTR_MAX >> 4)) {
            return false;
        }
        value = value * 16 + static_cast<std::uintptr_t>(digit);
    }
    *handle = reinterpret_cast<EFI_HANDLE>(value);
    *rest = p;
    return true;
}

}  // namespace rt
