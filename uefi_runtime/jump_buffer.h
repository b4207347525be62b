#pragma once
// setjmp and longjmp of the runtime, in the firmware's calling convention: the
// context is the registers that convention preserves across a call.

#include <cstddef>
#include <cstdint>

#include "uefi_runtime/rt_name.h"

namespace rt {

struct JumpBuffer {
    std::uint64_t rbx;
    std::uint64_t rsp;  // as it will be after setjmp returns
    std::uint64_t rbp;
    std::uint64_t rdi;
    std::uint64_t rsi;
    std::uint64_t r12;
    std::uint64_t r13;
    std::uint64_t r14;
    std::uint64_t r15;
    std::uint64_t returnAddress;
    std::uint32_t mxcsr;
    std::uint8_t xmm[10][16];  // xmm6 to xmm15, stored unaligned
};
static_assert(offsetof(JumpBuffer, returnAddress) == 0x48, "JumpBuffer layout");
static_assert(offsetof(JumpBuffer, mxcsr) == 0x50, "JumpBuffer layout");
static_assert(offsetof(JumpBuffer, xmm) == 0x54, "JumpBuffer layout");

}  // namespace rt

extern "C" {
__attribute__((ms_abi, returns_twice)) int RT_C(setjmp)(rt::JumpBuffer* buffer);
__attribute__((ms_abi, noreturn)) void RT_C(longjmp)(rt::JumpBuffer* buffer, int value);
}
