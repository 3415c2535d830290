// Non-local return: how exceptions travel.
//
// nlr_push saves the caller's machine context in a handler buffer on the caller's stack and
// links it as the innermost handler; it returns 0. nlr_jump(value) unwinds to the innermost
// handler: it runs the clean-up callbacks registered deeper in the machine stack than that
// handler, restores the Python-stack top recorded at nlr_push, unlinks the handler, restores
// the saved context, and makes that nlr_push return a second time, now with 1 and
// buf->ret_val = value. Every normal exit from a protected region must call nlr_pop.
//
// Because a jump does not run destructors, no object with a non-trivial destructor may be
// alive in a frame that a jump can cross, and locals that must survive a jump must be
// volatile or re-read after it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/misc.h"
#include "py/oxconfig.h"

#if ORVIX_NLR_SETJMP
#include <csetjmp>
#endif

// The machine context: the return address, the eight callee-saved registers of the board's
// processor (r4-r11) and the stack pointer. The x86-32 host uses the first six words
// (return address, ebp, esp, ebx, edi, esi).
constexpr size_t NLR_REGS_WORDS = 10;

struct nlr_buf_t {
    nlr_buf_t *prev;
    void *ret_val;
#if ORVIX_NLR_SETJMP
    std::jmp_buf jmpbuf;
#else
    uintptr_t regs[NLR_REGS_WORDS];
#endif
    uint8_t *pystack;
};
#if !ORVIX_NLR_SETJMP
static_assert(sizeof(nlr_buf_t) == 52);
#endif

struct nlr_jump_callback_node_t;
typedef void (*nlr_jump_callback_fun_t)(void *ctx);

// Lives on the machine stack inside a larger record holding what the callback needs; the
// callback is called with the node's own address.
struct nlr_jump_callback_node_t {
    nlr_jump_callback_node_t *prev;
    nlr_jump_callback_fun_t fun;
};

extern "C" {
#if ORVIX_NLR_SETJMP
// setjmp must run in the frame the second return comes back to, so here nlr_push is a macro:
// the first return links the buffer and gives 0, the return from longjmp gives 1.
#define nlr_push(buf) (setjmp((buf)->jmpbuf) == 0 ? nlr_push_tail(buf) : 1u)
#else
// Written for each processor: it must see its caller's registers untouched.
__attribute__((returns_twice)) unsigned int nlr_push(nlr_buf_t *buf);
#endif
// Links buf after nlr_push saved the context; the tail of nlr_push.
unsigned int nlr_push_tail(nlr_buf_t *buf);
OX_NORETURN void nlr_jump(void *val);
}

void nlr_pop();

// Called when a jump finds no handler; never returns (the supervisor resets into safe mode).
OX_NORETURN void nlr_jump_fail(void *val);

void nlr_push_jump_callback(nlr_jump_callback_node_t *node, nlr_jump_callback_fun_t fun);
void nlr_pop_jump_callback(bool run_callback);
// Runs and unlinks every callback registered deeper in the machine stack than buf.
void nlr_call_jump_callbacks(nlr_buf_t *buf);

// Raising a value object word (an exception instance).
#define nlr_raise(val) (nlr_jump(reinterpret_cast<void *>(val)))
