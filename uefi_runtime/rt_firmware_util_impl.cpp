/*
 * Compares 16-byte identifiers, divides 64-bit numbers by 32-bit ones and reverses byte order,
 * with no shared state.
 */
#include "uefi_runtime/rt_firmware_util.h"

#include "uefi_runtime/rt_string.h"

extern "C" bool RT_C(GuidEquals)(const void* a, const void* b) {
    return a != nullptr && b != nullptr && RT_C(memcmp)(a, b, 16) == 0;
}

// The divisor must not be zero.
extern "C" uint64_t RT_C(DivideU64ByU32)(uint64_t dividend, uint32_t divisor, uint32_t* remainder) {
    if (remainder != nullptr) {
        *remainder = static_cast<uint32_t>(dividend % divisor);
    }
    return dividend / divisor;
}

extern "C" uint16_t RT_C(ByteSwap16)(uint16_t value) {
    return static_cast<uint16_t>((value << 8) | (value >> 8));
}

extern "C" uint32_t RT_C(ByteSwap32)(uint32_t value) {
    // 0x11223344 gives 0x4433 here and 0x2211 for the high half, joined as 0x44332211.
    const uint32_t low = RT_C(ByteSwap16)(static_cast<uint16_t>(value));
    const uint32_t high = RT_C(ByteSwap16)(static_cast<uint16_t>(value >> 16));
    return (low << 16) | high;
}
