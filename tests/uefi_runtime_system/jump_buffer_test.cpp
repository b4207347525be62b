// setjmp must save the firmware convention's callee-saved registers at their
// places in the jump buffer, and longjmp must put every one of them back.
#include "uefi_runtime/jump_buffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

// What the probe saw on the way back from longjmp: rbx, rbp, rdi, rsi,
// r12-r15, then xmm6-xmm15.
struct Seen {
    std::uint64_t integer[9];
    std::uint8_t xmm[10][16];
};

}  // namespace

extern "C" {
rt::JumpBuffer gProbeBuffer;
Seen gProbeSeen;
// xmm6-xmm15 as loaded before setjmp: 16 bytes each, every byte distinct.
alignas(16) std::uint8_t gProbeXmm[10][16];
// Loads known values into every callee-saved register, calls setjmp, clobbers
// them all, longjmps back and records what it finds. Answers setjmp's
// second answer.
int jump_probe();
}

#define RT_STR2(x) #x
#define RT_STR(x) RT_STR2(x)
#define SETJMP RT_STR(RT_C(setjmp))
#define LONGJMP RT_STR(RT_C(longjmp))

asm(R"(
    .text
    .globl jump_probe
    .type jump_probe, @function
jump_probe:
    pushq %rbx
    pushq %rbp
    pushq %r12
    pushq %r13
    pushq %r14
    pushq %r15
    pushq %rdi
    pushq %rsi
    subq $40, %rsp
    movabsq $0x1111111111111111, %rbx
    movabsq $0x5555555555555555, %rbp
    movabsq $0xdddddddddddddddd, %rdi
    movabsq $0x5151515151515151, %rsi
    movabsq $0x1212121212121212, %r12
    movabsq $0x1313131313131313, %r13
    movabsq $0x1414141414141414, %r14
    movabsq $0x1515151515151515, %r15
    movdqa gProbeXmm+0x00(%rip), %xmm6
    movdqa gProbeXmm+0x10(%rip), %xmm7
    movdqa gProbeXmm+0x20(%rip), %xmm8
    movdqa gProbeXmm+0x30(%rip), %xmm9
    movdqa gProbeXmm+0x40(%rip), %xmm10
    movdqa gProbeXmm+0x50(%rip), %xmm11
    movdqa gProbeXmm+0x60(%rip), %xmm12
    movdqa gProbeXmm+0x70(%rip), %xmm13
    movdqa gProbeXmm+0x80(%rip), %xmm14
    movdqa gProbeXmm+0x90(%rip), %xmm15
    leaq gProbeBuffer(%rip), %rcx
    call )" SETJMP R"(
    testl %eax, %eax
    jnz 1f
    xorl %ebx, %ebx
    xorl %ebp, %ebp
    xorl %edi, %edi
    xorl %esi, %esi
    xorl %r12d, %r12d
    xorl %r13d, %r13d
    xorl %r14d, %r14d
    xorl %r15d, %r15d
    pxor %xmm6, %xmm6
    pxor %xmm7, %xmm7
    pxor %xmm8, %xmm8
    pxor %xmm9, %xmm9
    pxor %xmm10, %xmm10
    pxor %xmm11, %xmm11
    pxor %xmm12, %xmm12
    pxor %xmm13, %xmm13
    pxor %xmm14, %xmm14
    pxor %xmm15, %xmm15
    leaq gProbeBuffer(%rip), %rcx
    movl $5, %edx
    call )" LONGJMP R"(
1:
    movq %rbx, gProbeSeen+0x00(%rip)
    movq %rbp, gProbeSeen+0x08(%rip)
    movq %rdi, gProbeSeen+0x10(%rip)
    movq %rsi, gProbeSeen+0x18(%rip)
    movq %r12, gProbeSeen+0x20(%rip)
    movq %r13, gProbeSeen+0x28(%rip)
    movq %r14, gProbeSeen+0x30(%rip)
    movq %r15, gProbeSeen+0x38(%rip)
    movdqu %xmm6, gProbeSeen+0x48(%rip)
    movdqu %xmm7, gProbeSeen+0x58(%rip)
    movdqu %xmm8, gProbeSeen+0x68(%rip)
    movdqu %xmm9, gProbeSeen+0x78(%rip)
    movdqu %xmm10, gProbeSeen+0x88(%rip)
    movdqu %xmm11, gProbeSeen+0x98(%rip)
    movdqu %xmm12, gProbeSeen+0xa8(%rip)
    movdqu %xmm13, gProbeSeen+0xb8(%rip)
    movdqu %xmm14, gProbeSeen+0xc8(%rip)
    movdqu %xmm15, gProbeSeen+0xd8(%rip)
    addq $40, %rsp
    popq %rsi
    popq %rdi
    popq %r15
    popq %r14
    popq %r13
    popq %r12
    popq %rbp
    popq %rbx
    ret
    .size jump_probe, . - jump_probe
)");

namespace {

TEST(JumpBuffer, SavesAndRestoresTheCalleeSavedRegisterSet) {
    static_assert(offsetof(Seen, xmm) == 0x48, "probe record layout");
    for (int r = 0; r < 10; ++r) {
        for (int b = 0; b < 16; ++b) {
            gProbeXmm[r][b] = static_cast<std::uint8_t>(0x60 + r * 16 + b);
        }
    }
    std::memset(&gProbeSeen, 0, sizeof(gProbeSeen));
    ASSERT_EQ(jump_probe(), 5);

    struct Row {
        const char* name;
        std::uint64_t saved;
        std::uint64_t restored;
        std::uint64_t value;
    };
    const rt::JumpBuffer& b = gProbeBuffer;
    const Row rows[] = {
        {"rbx", b.rbx, gProbeSeen.integer[0], 0x1111111111111111},
        {"rbp", b.rbp, gProbeSeen.integer[1], 0x5555555555555555},
        {"rdi", b.rdi, gProbeSeen.integer[2], 0xdddddddddddddddd},
        {"rsi", b.rsi, gProbeSeen.integer[3], 0x5151515151515151},
        {"r12", b.r12, gProbeSeen.integer[4], 0x1212121212121212},
        {"r13", b.r13, gProbeSeen.integer[5], 0x1313131313131313},
        {"r14", b.r14, gProbeSeen.integer[6], 0x1414141414141414},
        {"r15", b.r15, gProbeSeen.integer[7], 0x1515151515151515},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.saved, row.value) << row.name << " in the buffer";
        EXPECT_EQ(row.restored, row.value) << row.name << " after longjmp";
    }
    for (int r = 0; r < 10; ++r) {
        EXPECT_EQ(std::memcmp(b.xmm[r], gProbeXmm[r], 16), 0) << "xmm" << r + 6 << " in the buffer";
        EXPECT_EQ(std::memcmp(gProbeSeen.xmm[r], gProbeXmm[r], 16), 0) << "xmm" << r + 6 << " after longjmp";
    }
    // The stack pointer as it is after setjmp returns: the probe calls with a
    // 16-byte aligned stack, so the saved value is aligned too (not the
    // return-address slot 8 below it).
    EXPECT_NE(b.rsp, 0u);
    EXPECT_EQ(b.rsp % 16, 0u);
    EXPECT_NE(b.returnAddress, 0u);
}

struct JumpRound {
    int answer;
    int rounds;
    unsigned before;
    unsigned after;
};

// One setjmp and longjmp with the value, in a frame of its own: no caller's
// loop state lives across the jump.
JumpRound JumpOnce(int value) {
    rt::JumpBuffer buffer;
    volatile int rounds = 0;
    unsigned before = 0;
    asm volatile("stmxcsr %0" : "=m"(before));
    const int answer = RT_C(setjmp)(&buffer);
    ++rounds;
    if (rounds == 1) {
        // Round toward zero until the jump puts the saved control back.
        unsigned changed = before | 0x6000;
        asm volatile("ldmxcsr %0" : : "m"(changed));
        RT_C(longjmp)(&buffer, value);
    }
    unsigned after = 0;
    asm volatile("stmxcsr %0" : "=m"(after));
    return JumpRound{answer, rounds, before, after};
}

TEST(JumpBuffer, LongjmpAnswersItsValueAndRestoresTheFloatingPointControl) {
    for (int value : {1, 0, -7, 42}) {
        const JumpRound round = JumpOnce(value);
        EXPECT_EQ(round.answer, value);
        EXPECT_EQ(round.rounds, 2);
        EXPECT_EQ(round.after, round.before) << value;
    }
}

}  // namespace
