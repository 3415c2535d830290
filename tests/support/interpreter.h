// Bringing up an interpreter's memory in a test program: state, stack bounds, Python stack,
// collected heap and interned strings.
#pragma once

#include <pthread.h>

#include <cstring>

#include "py/gc.h"
#include "py/oxstate.h"
#include "py/qstr.h"
#include "py/runtime.h"

// The collector scans the machine stack up to the recorded top: make that the real top of this
// thread's stack, so every frame of the program is scanned.
inline void set_stack_top_to_thread_top() {
    pthread_attr_t attr;
    void *addr;
    size_t size;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstack(&attr, &addr, &size);
    pthread_attr_destroy(&attr);
    ox_stack_set_top(static_cast<char *>(addr) + size);
}

// A fresh interpreter memory over the given heap and Python-stack buffers.
inline void start_test_interpreter(uint8_t *heap, size_t heap_len, uint8_t *pystack, size_t pystack_len) {
    std::memset(&ox_state_ctx, 0, sizeof ox_state_ctx);
    set_stack_top_to_thread_top();
    ox_pystack_init(pystack, pystack + pystack_len);
    gc_init(heap, heap + heap_len);
    qstr_init();
}
