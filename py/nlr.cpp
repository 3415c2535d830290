// The processor-independent half of non-local return: the handler chain and clean-up callbacks.
#include "py/nlr.h"

#include "py/oxstate.h"

extern "C" unsigned int nlr_push_tail(nlr_buf_t *buf) {
    buf->prev = OX_STATE_THREAD(nlr_top);
    buf->pystack = OX_STATE_THREAD(pystack_cur);
    OX_STATE_THREAD(nlr_top) = buf;
    return 0;
}

void nlr_pop() {
    OX_STATE_THREAD(nlr_top) = OX_STATE_THREAD(nlr_top)->prev;
}

void nlr_push_jump_callback(nlr_jump_callback_node_t *node, nlr_jump_callback_fun_t fun) {
    node->prev = OX_STATE_THREAD(nlr_jump_callback_top);
    node->fun = fun;
    OX_STATE_THREAD(nlr_jump_callback_top) = node;
}

void nlr_pop_jump_callback(bool run_callback) {
    nlr_jump_callback_node_t *node = OX_STATE_THREAD(nlr_jump_callback_top);
    OX_STATE_THREAD(nlr_jump_callback_top) = node->prev;
    if (run_callback) {
        node->fun(node);
    }
}

// The machine stack grows down: a node at a lower address than the handler was registered
// inside the handler's protected region, so the jump must run it.
void nlr_call_jump_callbacks(nlr_buf_t *buf) {
    while (OX_STATE_THREAD(nlr_jump_callback_top) != nullptr &&
           reinterpret_cast<uintptr_t>(OX_STATE_THREAD(nlr_jump_callback_top)) < reinterpret_cast<uintptr_t>(buf)) {
        nlr_pop_jump_callback(true);
    }
}

// Everything a jump does before the registers are restored; returns the handler to land in.
extern "C" nlr_buf_t *nlr_jump_prepare(void *val) {
    nlr_buf_t *top = OX_STATE_THREAD(nlr_top);
    if (top == nullptr) {
        nlr_jump_fail(val);
    }
    top->ret_val = val;
    nlr_call_jump_callbacks(top);
    OX_STATE_THREAD(pystack_cur) = top->pystack;
    OX_STATE_THREAD(nlr_top) = top->prev;
    return top;
}
