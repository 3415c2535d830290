// The processor-specific half of non-local return: saving and restoring the machine context.
//
// nlr_push is naked: it must store the registers exactly as its caller left them, then it
// tail-calls nlr_push_tail, which links the buffer and returns 0 to that caller. nlr_jump
// restores the registers, puts the saved return address back into the slot the stack
// pointer then addresses, and returns 1 from there, as a second return of nlr_push.
#include "py/nlr.h"

extern "C" nlr_buf_t *nlr_jump_prepare(void *val);

#if defined(__SANITIZE_ADDRESS__)
extern "C" void __asan_handle_no_return(void);
#endif

#if ORVIX_NLR_SETJMP

// The buffer was filled by setjmp in nlr_push's expansion; longjmp makes it return 1.
extern "C" void nlr_jump(void *val) {
    nlr_buf_t *top = nlr_jump_prepare(val);
    std::longjmp(top->jmpbuf, 1);
}

#elif defined(__i386__)

// regs[0] return address, [1] ebp, [2] esp (pointing at the return address), [3] ebx,
// [4] edi, [5] esi. The buffer is at offset 8 of nlr_buf_t.
extern "C" __attribute__((naked)) unsigned int nlr_push(nlr_buf_t *) {
    __asm__ volatile(
        "movl 4(%esp), %edx\n"
        "movl (%esp), %eax\n"
        "movl %eax, 8(%edx)\n"
        "movl %ebp, 12(%edx)\n"
        "movl %esp, 16(%edx)\n"
        "movl %ebx, 20(%edx)\n"
        "movl %edi, 24(%edx)\n"
        "movl %esi, 28(%edx)\n"
        "jmp nlr_push_tail\n");
}

extern "C" __attribute__((noinline)) void nlr_jump(void *val) {
#if defined(__SANITIZE_ADDRESS__)
    // The frames we abandon keep their redzones poisoned unless the sanitizer is told.
    __asan_handle_no_return();
#endif
    nlr_buf_t *top = nlr_jump_prepare(val);
    __asm__ volatile(
        "movl %0, %%edx\n"
        "movl 28(%%edx), %%esi\n"
        "movl 24(%%edx), %%edi\n"
        "movl 20(%%edx), %%ebx\n"
        "movl 16(%%edx), %%esp\n"
        "movl 12(%%edx), %%ebp\n"
        "movl 8(%%edx), %%eax\n"
        "movl %%eax, (%%esp)\n"
        "movl $1, %%eax\n"
        "ret\n"
        :
        : "r"(top)
        : "memory");
    __builtin_unreachable();
}

#elif defined(__thumb__)

// regs[0] return address (lr), [1..8] r4-r11, [9] sp. Thumb-1 can store only low registers,
// so r8-r11 pass through r2/r3.
extern "C" __attribute__((naked)) unsigned int nlr_push(nlr_buf_t *) {
    __asm__ volatile(
        "mov r1, lr\n"
        "str r1, [r0, #8]\n"
        "str r4, [r0, #12]\n"
        "str r5, [r0, #16]\n"
        "str r6, [r0, #20]\n"
        "str r7, [r0, #24]\n"
        "mov r2, r8\n"
        "mov r3, r9\n"
        "str r2, [r0, #28]\n"
        "str r3, [r0, #32]\n"
        "mov r2, r10\n"
        "mov r3, r11\n"
        "str r2, [r0, #36]\n"
        "str r3, [r0, #40]\n"
        "mov r2, sp\n"
        "str r2, [r0, #44]\n"
        // A plain branch cannot reach far on this processor: call, keeping the stack 8-aligned.
        "push {r0, lr}\n"
        "bl nlr_push_tail\n"
        "pop {r1, pc}\n");
}

extern "C" __attribute__((noinline)) void nlr_jump(void *val) {
    nlr_buf_t *top = nlr_jump_prepare(val);
    __asm__ volatile(
        "mov r0, %0\n"
        "ldr r2, [r0, #28]\n"
        "ldr r3, [r0, #32]\n"
        "mov r8, r2\n"
        "mov r9, r3\n"
        "ldr r2, [r0, #36]\n"
        "ldr r3, [r0, #40]\n"
        "mov r10, r2\n"
        "mov r11, r3\n"
        "ldr r2, [r0, #44]\n"
        "mov sp, r2\n"
        "ldr r4, [r0, #12]\n"
        "ldr r5, [r0, #16]\n"
        "ldr r6, [r0, #20]\n"
        "ldr r7, [r0, #24]\n"
        "ldr r1, [r0, #8]\n"
        "movs r0, #1\n"
        "bx r1\n"
        :
        : "l"(top)
        : "r0", "r1", "r2", "r3", "memory");
    __builtin_unreachable();
}

#else
#error "no non-local return for this processor"
#endif
