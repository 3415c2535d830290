// The bytecode virtual machine: one function activation (a code state) run until it returns,
// yields or lets an exception escape.
//
// Code state layout, one block (on the Python stack for a call, inside the generator object
// for a generator):
//
//   header (20 bytes)  fun_bc, ip, sp, n_state | exc_sp_idx, old_globals
//   state[n_state]     the value stack grows up from state[0]; local slot n is
//                      state[n_state - 1 - n] (locals from the top down)
//   exc_stack[E]       ox_exc_stack_t blocks, E from the prelude; exc_sp_idx are in use
//
// Invariants: sp points at the top item, and at state[0] - 1 when the stack is empty. ip
// points at the opcode of the instruction running (stored before every instruction), after a
// yield at the instruction to resume, and is null once a generator has finished. A block's
// val_sp is the stack pointer when it was opened, with bit 1 set for a finally or with block;
// its handler is "running" once ip has reached it (handler <= ip), "not started" before.
// prev_exc is the exception being handled by an except block whose handler was entered.
//
// Markers left on the value stack while a finally or with body runs: None (entered
// normally), an exception (propagating), a small integer -1 above the return value (a return
// passes through), or a small integer n >= 0 above the destination address (a break/continue
// passes through with n blocks still to leave; bit 7 = drop a for-loop iterator at the end).
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/obj.h"
#include "py/runtime.h"

struct ox_obj_fun_bc_t;
struct ox_obj_dict_t;

struct ox_exc_stack_t {
    const uint8_t *handler;
    uintptr_t val_sp;  // ox_obj_t * with bit 1 = finally or with block
    ox_obj_t prev_exc;  // null until the handler is entered
};
static_assert(sizeof(ox_exc_stack_t) == 12);

constexpr uintptr_t OX_EXC_STACK_FINALLY_TAG = 2;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
struct ox_code_state_t {
    ox_obj_fun_bc_t *fun_bc;
    const uint8_t *ip;
    ox_obj_t *sp;
    uint16_t n_state;
    uint16_t exc_sp_idx;
    ox_obj_dict_t *old_globals;
    ox_obj_t state[];
};
#pragma GCC diagnostic pop
static_assert(sizeof(ox_code_state_t) == 20);

// Bytes of a code state with n_state slots and n_exc_stack blocks.
constexpr size_t ox_code_state_size(size_t n_state, size_t n_exc_stack) {
    return sizeof(ox_code_state_t) + n_state * sizeof(ox_obj_t) + n_exc_stack * sizeof(ox_exc_stack_t);
}

inline ox_exc_stack_t *ox_code_state_exc_stack(ox_code_state_t *cs) {
    return reinterpret_cast<ox_exc_stack_t *>(cs->state + cs->n_state);
}

// Runs code_state from its ip. inject_exc: an exception to throw in at the resume point of a
// generator (handed to the inner iterator when that point is a YIELD_FROM), or null.
// NORMAL: the return value is *code_state->sp. YIELD: the yielded value is *code_state->sp,
// and ip, sp and exc_sp_idx are saved. EXCEPTION: the exception is code_state->state[0].
ox_vm_return_kind_t ox_execute_bytecode(ox_code_state_t *code_state, ox_obj_t inject_exc);
