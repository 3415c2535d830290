// Scanning the machine stack and the registers as collector roots.
#include "py/gc.h"

#include <cstring>

#include "py/oxstate.h"
#include "py/runtime.h"

#if ORVIX_GC_PORT_REGISTERS

static void gc_helper_scan_spilled(void *begin, void *end) {
    void **start = static_cast<void **>(begin);
    gc_collect_root(start, static_cast<void **>(end) - start);
}

#else

// Stores the callee-saved registers, one scratch register and the stack pointer into regs,
// so that a pointer held only in a register is seen as a root. Not inlined: the registers
// must be those of the caller's frames, not of code the compiler moved around the call.
__attribute__((noinline)) static void gc_helper_get_regs(uintptr_t regs[10]) {
#if defined(__i386__)
    __asm__ volatile(
        "movl %%ebx, 0(%0)\n"
        "movl %%esi, 4(%0)\n"
        "movl %%edi, 8(%0)\n"
        "movl %%ebp, 12(%0)\n"
        "movl %%eax, 16(%0)\n"
        "movl %%esp, 20(%0)\n"
        :
        : "r"(regs)
        : "memory");
#elif defined(__thumb__)
    // Thumb-1 stores only low registers; r8-r11 go through r1 one at a time.
    __asm__ volatile(
        "str r4, [%0, #0]\n"
        "str r5, [%0, #4]\n"
        "str r6, [%0, #8]\n"
        "str r7, [%0, #12]\n"
        "mov r1, r8\n"
        "str r1, [%0, #16]\n"
        "mov r1, r9\n"
        "str r1, [%0, #20]\n"
        "mov r1, r10\n"
        "str r1, [%0, #24]\n"
        "mov r1, r11\n"
        "str r1, [%0, #28]\n"
        "mov r1, r12\n"
        "str r1, [%0, #32]\n"
        "mov r1, sp\n"
        "str r1, [%0, #36]\n"
        :
        : "l"(regs)
        : "r1", "memory");
#else
#error "no register capture for this processor"
#endif
}

#endif

__attribute__((noinline)) void gc_clear_unused_stack() {
    size_t limit = OX_STATE_THREAD(stack_limit);
    size_t used = ox_stack_usage();
    // Room for this frame and memset's below the cleared block.
    constexpr size_t own_frames = 256;
    if (limit == 0 || used + own_frames >= limit) {
        return;
    }
    size_t n = limit - used - own_frames;
    char *block = static_cast<char *>(__builtin_alloca(n));
    std::memset(block, 0, n);
    __asm__ volatile("" : : "r"(block) : "memory");  // the stores must happen
}

void gc_collect_regs_and_stack() {
    uintptr_t regs[10] = {};
#if ORVIX_GC_PORT_REGISTERS
    ox_port_scan_registers(gc_helper_scan_spilled);
#else
    gc_helper_get_regs(regs);
#endif
    // Everything from the register buffer up to the recorded top of the machine stack: the
    // buffer itself and every frame above it.
    void **start = reinterpret_cast<void **>(regs);
    void **top = reinterpret_cast<void **>(OX_STATE_THREAD(stack_top));
    if (top > start) {
        gc_collect_root(start, top - start);
    }
    // The copies of the registers stay behind in dead stack, where a later, deeper frame that
    // leaves a slot unwritten would show them to the next collection as roots.
    std::memset(regs, 0, sizeof regs);
    __asm__ volatile("" : : "r"(regs) : "memory");
}
