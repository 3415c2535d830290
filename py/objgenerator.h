// Generator and coroutine instances: a code state kept in a heap object and resumed by
// iteration, send, throw and close.
//
// pend_exc is None while the generator is idle, null while it runs (so that re-entering it
// from its own code is refused), and any other value is an exception to throw in at the
// next resume. The embedded code state is followed by its slots and exception blocks. A
// fresh generator's sp lies one slot below state[0]; a finished one has a null ip.
#pragma once

#include "py/obj.h"
#include "py/runtime.h"
#include "py/vm.h"

struct ox_obj_gen_instance_t {
    ox_obj_base_t base;
    ox_obj_t pend_exc;
    ox_code_state_t code_state;
};
static_assert(sizeof(ox_obj_gen_instance_t) == 28);

extern const ox_obj_type_t ox_type_gen_instance;
extern const ox_obj_type_t ox_type_coro_instance;

inline bool ox_obj_is_gen_instance(ox_obj_t o) {
    return ox_obj_is_type(o, &ox_type_gen_instance) || ox_obj_is_type(o, &ox_type_coro_instance);
}

// The call slot of the generator and coroutine function wrappers: binds the arguments (their
// errors are raised now, before any code runs) into a new instance.
ox_obj_t ox_gen_wrap_call(ox_obj_t self_in, size_t n_args, size_t n_kw, const ox_obj_t *args);

// Runs the generator to its next yield or its end. send_value is the value of the paused
// yield (null counts as None); throw_value, when not null, is thrown in at the resume point.
// YIELD: *ret is the yielded value. NORMAL: finished, *ret the returned value. EXCEPTION:
// finished, *ret the exception (a StopIteration escaping becomes RuntimeError).
ox_vm_return_kind_t ox_obj_gen_resume(ox_obj_t gen, ox_obj_t send_value, ox_obj_t throw_value, ox_obj_t *ret);
