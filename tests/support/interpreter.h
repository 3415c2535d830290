// Bringing up an interpreter's memory in a test program: state, stack bounds, Python stack,
// collected heap and interned strings.
#pragma once

#include <cstdint>
#include <cstring>

#include "os/kernel.h"
#include "ports/zephyr-lm/boards/board.h"
#include "py/gc.h"
#include "py/oxstate.h"
#include "py/qstr.h"
#include "py/runtime.h"

// The collector scans the machine stack up to the recorded top: make that the real top of this
// thread's stack, so every frame of the program is scanned.
inline void set_stack_top_to_thread_top() {
    uintptr_t start;
    size_t size;
    k_current_stack_info(&start, &size);
    ox_stack_set_top(reinterpret_cast<char *>(start + size));
}

// The machine-stack limit the board sets: this thread's stack less the check's margin. On a
// thread from run_main_on_board_stack the interpreter then fails where the board would.
inline void set_board_stack_limit() {
    uintptr_t start;
    size_t size;
    k_current_stack_info(&start, &size);
    ox_stack_set_limit(size - ORVIX_STACK_CHECK_MARGIN);
}

// Runs a test program's main on a thread with the board's main-thread stack and returns its
// status, so that deep inputs meet the stack the firmware has, not the host's megabytes.
inline int run_main_on_board_stack(int (*main_fn)(int, char **), int argc, char **argv) {
    struct call_t {
        int (*main_fn)(int, char **);
        int argc;
        char **argv;
        int status;
    } call = {main_fn, argc, argv, 0};
    static k_thread thread;
    k_thread_create(
        &thread, nullptr, BOARD_MAIN_STACK_SIZE,
        [](void *p, void *, void *) {
            call_t *c = static_cast<call_t *>(p);
            c->status = c->main_fn(c->argc, c->argv);
        },
        &call, nullptr, nullptr, 0, 0, K_NO_WAIT);
    k_thread_join(&thread, K_FOREVER);
    return call.status;
}

// A fresh interpreter memory over the given heap and Python-stack buffers.
inline void start_test_interpreter(uint8_t *heap, size_t heap_len, uint8_t *pystack, size_t pystack_len) {
    std::memset(&ox_state_ctx, 0, sizeof ox_state_ctx);
    set_stack_top_to_thread_top();
    ox_pystack_init(pystack, pystack + pystack_len);
    gc_init(heap, heap + heap_len);
    qstr_init();
}
