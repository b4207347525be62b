#pragma once
// Small firmware-style helpers of the runtime: identifier comparison, 64-bit
// by 32-bit division and byte swaps.

#include "uefi_runtime/rt_types.h"

extern "C" {

// Compares two 16-byte identifiers byte for byte; false if either is null.
bool RT_C(GuidEquals)(const void* a, const void* b);

// The quotient of dividend by divisor; the remainder goes to *remainder when
// it is not null.
uint64_t RT_C(DivideU64ByU32)(uint64_t dividend, uint32_t divisor, uint32_t* remainder);

uint16_t RT_C(ByteSwap16)(uint16_t value);
// Two 16-bit swaps exchanged.
uint32_t RT_C(ByteSwap32)(uint32_t value);

}  // extern "C"
