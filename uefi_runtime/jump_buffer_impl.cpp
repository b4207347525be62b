/*
 * Saves and restores the execution context of a function, so control can return to an earlier
 * point on the same stack. setjmp fills the caller's buffer and returns 0; longjmp hands that
 * buffer to the restore routine, which makes the same setjmp call return again with the given
 * value. The buffer is the only link between the two, and the function that called setjmp must not
 * have returned yet.
 */
#include "uefi_runtime/jump_buffer.h"

#define RT_STRINGIFY2(x) #x
#define RT_STRINGIFY(x) RT_STRINGIFY2(x)
// The extra macro level expands RT_C before the text is quoted, so the assembly label matches the
// symbol the C++ declarations refer to.
#define RT_ASM_NAME(name) RT_STRINGIFY(RT_C(name))

// The buffer is addressed through rcx, which is not restored, so it stays usable until the final
// jump. With rsp at 0x1000 on entry, setjmp stores 0x1008, the value after its ret; hence this
// routine jumps to the saved address instead of returning.
extern "C" __attribute__((ms_abi, noreturn)) void rt_jump_restore_context(rt::JumpBuffer* buffer, int value);

// Arguments arrive in rcx (the buffer) and edx (the value).
asm(R"(
    .text
    .globl )" RT_ASM_NAME(setjmp) R"(
    .hidden )" RT_ASM_NAME(setjmp) R"(
    .type )" RT_ASM_NAME(setjmp) R"(, @function
)" RT_ASM_NAME(setjmp) R"(:
    movq %rbx, 0x00(%rcx)
    leaq 8(%rsp), %rax
    movq %rax, 0x08(%rcx)
    movq %rbp, 0x10(%rcx)
    movq %rdi, 0x18(%rcx)
    movq %rsi, 0x20(%rcx)
    movq %r12, 0x28(%rcx)
    movq %r13, 0x30(%rcx)
    movq %r14, 0x38(%rcx)
    movq %r15, 0x40(%rcx)
    movq (%rsp), %rax
    movq %rax, 0x48(%rcx)
    stmxcsr 0x50(%rcx)
    movdqu %xmm6, 0x54(%rcx)
    movdqu %xmm7, 0x64(%rcx)
    movdqu %xmm8, 0x74(%rcx)
    movdqu %xmm9, 0x84(%rcx)
    movdqu %xmm10, 0x94(%rcx)
    movdqu %xmm11, 0xa4(%rcx)
    movdqu %xmm12, 0xb4(%rcx)
    movdqu %xmm13, 0xc4(%rcx)
    movdqu %xmm14, 0xd4(%rcx)
    movdqu %xmm15, 0xe4(%rcx)
    xorl %eax, %eax
    ret
    .size )" RT_ASM_NAME(setjmp) R"(, . - )" RT_ASM_NAME(setjmp) R"(

    .globl rt_jump_restore_context
    .hidden rt_jump_restore_context
    .type rt_jump_restore_context, @function
rt_jump_restore_context:
    movl %edx, %eax
    movq 0x00(%rcx), %rbx
    movq 0x10(%rcx), %rbp
    movq 0x18(%rcx), %rdi
    movq 0x20(%rcx), %rsi
    movq 0x28(%rcx), %r12
    movq 0x30(%rcx), %r13
    movq 0x38(%rcx), %r14
    movq 0x40(%rcx), %r15
    ldmxcsr 0x50(%rcx)
    movdqu 0x54(%rcx), %xmm6
    movdqu 0x64(%rcx), %xmm7
    movdqu 0x74(%rcx), %xmm8
    movdqu 0x84(%rcx), %xmm9
    movdqu 0x94(%rcx), %xmm10
    movdqu 0xa4(%rcx), %xmm11
    movdqu 0xb4(%rcx), %xmm12
    movdqu 0xc4(%rcx), %xmm13
    movdqu 0xd4(%rcx), %xmm14
    movdqu 0xe4(%rcx), %xmm15
    movq 0x08(%rcx), %rsp
    jmpq *0x48(%rcx)
    .size rt_jump_restore_context, . - rt_jump_restore_context
)");

#if defined(__SANITIZE_ADDRESS__)
extern "C" void __asan_handle_no_return();
#endif

extern "C" __attribute__((ms_abi, noreturn)) void RT_C(longjmp)(rt::JumpBuffer* buffer, int value) {
#if defined(__SANITIZE_ADDRESS__)
    // The frames jumped over keep their poisoned guard zones unless the
    // sanitizer is told; the platform's longjmp does the same.
    __asan_handle_no_return();
#endif
    rt_jump_restore_context(buffer, value);
}
