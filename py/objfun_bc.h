// Callables that bytecode makes: bytecode functions (also the generator and coroutine
// wrappers), closures and cells, and the binding of call arguments into a code state.
//
// A bytecode function holds its module context (globals and constant tables), the table of
// its inner functions' raw codes and its code buffer (prelude first). Its positional defaults
// follow it inline, then, when the function has keyword-only defaults, their dict; the object
// is allocated with exactly that many extra words. Generator and async functions are the same
// record under a wrapper type whose call makes a generator or coroutine instance.
//
// A closure is a function and the cells it closes over, in the order of the function's free
// variable slots (the compiler puts those slots first). A cell holds one value, null while the
// variable is unbound.
#pragma once

#include "py/bc.h"
#include "py/obj.h"
#include "py/vm.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
struct ox_obj_fun_bc_t {
    ox_obj_base_t base;
    ox_module_context_t *context;
    ox_raw_code_t *const *child_table;
    const uint8_t *bytecode;
    ox_obj_t extra_args[];
};

struct ox_obj_closure_t {
    ox_obj_base_t base;
    ox_obj_t fun;
    size_t n_closed;
    ox_obj_t closed[];
};
#pragma GCC diagnostic pop

struct ox_obj_cell_t {
    ox_obj_base_t base;
    ox_obj_t obj;
};

extern const ox_obj_type_t ox_type_fun_bc;
extern const ox_obj_type_t ox_type_gen_wrap;
extern const ox_obj_type_t ox_type_coro_wrap;
extern const ox_obj_type_t ox_type_closure;
extern const ox_obj_type_t ox_type_cell;

// True for a function, generator-function or coroutine-function object (not a closure).
inline bool ox_obj_is_fun_bc(ox_obj_t o) {
    if (!ox_obj_is_obj(o)) {
        return false;
    }
    const ox_obj_type_t *t = OX_OBJ_TO_PTR<ox_obj_base_t>(o)->type;
    return t == &ox_type_fun_bc || t == &ox_type_gen_wrap || t == &ox_type_coro_wrap;
}

// def_args: null, or [positional defaults tuple or null, keyword-only defaults dict or null].
ox_obj_t ox_obj_new_fun_bc(const ox_obj_t *def_args, const uint8_t *code, ox_module_context_t *context,
                           ox_raw_code_t *const *child_table);
// n: the number of cells in its low 8 bits; bit 8 set when args starts with the default pair.
ox_obj_t ox_make_closure_from_proto_fun(const void *proto_fun, const ox_module_context_t *context, size_t n,
                                        const ox_obj_t *args);
// The simple name of a bytecode function (closures and generator functions included),
// or 0 for a value that is not one.
qstr ox_obj_fun_get_name(ox_obj_t fun);

ox_obj_t ox_obj_new_closure(ox_obj_t fun, size_t n_closed, const ox_obj_t *closed);
ox_obj_t ox_obj_new_cell(ox_obj_t obj);
inline ox_obj_t ox_obj_cell_get(ox_obj_t cell) {
    return OX_OBJ_TO_PTR<ox_obj_cell_t>(cell)->obj;
}
inline void ox_obj_cell_set(ox_obj_t cell, ox_obj_t obj) {
    OX_OBJ_TO_PTR<ox_obj_cell_t>(cell)->obj = obj;
}

// Binds a call's arguments into a prepared code state (fun_bc and n_state set): args holds
// n_args positional values, then n_kw (name qstr word, value) pairs. Raises TypeError for a
// call that does not fit the signature; sets sp (empty stack), exc_sp_idx 0, the cells and ip.
void ox_setup_code_state(ox_code_state_t *code_state, size_t n_args, size_t n_kw, const ox_obj_t *args);

// The decoded signature fields of a function's prelude that a call needs first.
inline void ox_obj_fun_bc_state_size(const ox_obj_fun_bc_t *fun, size_t *n_state, size_t *n_exc_stack) {
    ox_bytecode_sig_t sig;
    ox_bytecode_decode_sig(fun->bytecode, &sig);
    *n_state = sig.n_state;
    *n_exc_stack = sig.n_exc_stack;
}
