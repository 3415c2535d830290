// Build-time choices of the interpreter core: every switch with its default. A build target
// overrides them in its port header (or with -D from the build), never elsewhere.
#pragma once

#include "ports/zephyr-lm/oxconfigport.h"

// Collector stress: collect before every heap allocation. The stress build sets it to 1; it
// also fills freed blocks with a pattern so that use-after-free shows up at once.
#ifndef ORVIX_GC_STRESS
#define ORVIX_GC_STRESS (0)
#endif

// Debug allocator: when non-zero, the Nth collected-heap allocation (counting from the
// moment ox_debug_fail_alloc_after() is armed) fails, so that tests can walk each
// out-of-memory path. Costs one counter test per allocation.
#ifndef ORVIX_DEBUG_FAIL_ALLOC
#define ORVIX_DEBUG_FAIL_ALLOC (1)
#endif

// Heap consistency checks on every collection (slow; for tests).
#ifndef ORVIX_GC_CHECK
#define ORVIX_GC_CHECK (0)
#endif

// Size of the marker's explicit stack, in entries.
#ifndef ORVIX_GC_MARK_STACK_LEN
#define ORVIX_GC_MARK_STACK_LEN (64)
#endif

// The collected heap grows by a new area, without waiting for an allocation to fail, when more
// than half of it is still live after a collection (so a program does not collect again every
// time it has allocated the little room left); such a growth leaves at least this many bytes
// of the port heap to the rest of the firmware (file buffers, drivers).
#ifndef ORVIX_GC_GROW_RESERVE
#define ORVIX_GC_GROW_RESERVE (8192)
#endif

// Number of readline history entries kept in the interpreter state.
#ifndef ORVIX_READLINE_HIST_SIZE
#define ORVIX_READLINE_HIST_SIZE (8)
#endif

// Bytes kept free below the recorded machine-stack limit for the code that reports the
// recursion error itself (sanitized frames are several times larger).
#ifndef ORVIX_STACK_CHECK_MARGIN
#if defined(__SANITIZE_ADDRESS__)
#define ORVIX_STACK_CHECK_MARGIN (8192)
#else
#define ORVIX_STACK_CHECK_MARGIN (1024)
#endif
#endif

// Non-local return: 0 saves and restores the machine context with the processor's own code
// (nlr_arch.cpp: the board's Cortex-M0+ and the x86-32 host); 1 uses the C library's setjmp and
// longjmp, for processors whose registers and return addresses no code can reach (wasm32).
#ifndef ORVIX_NLR_SETJMP
#define ORVIX_NLR_SETJMP (0)
#endif

// Register capture for the collector: 0 stores the registers with the processor's own code
// (gchelper.cpp); 1 asks the port to spill them (ox_port_scan_registers), for processors whose
// values live where only the platform can reach them (wasm32 locals).
#ifndef ORVIX_GC_PORT_REGISTERS
#define ORVIX_GC_PORT_REGISTERS (0)
#endif

// Virtual machine dispatch: 1 jumps through a table of handler addresses (computed goto, a
// compiler extension), 0 uses a switch statement. Both run the same handlers; CI builds both.
#ifndef ORVIX_VM_COMPUTED_GOTO
#define ORVIX_VM_COMPUTED_GOTO (1)
#endif
