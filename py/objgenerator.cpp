// Generator and coroutine instances: creation, resumption and the generator methods.
#include "py/objgenerator.h"

#include "py/objfun.h"
#include "py/objfun_bc.h"
#include "py/oxprint.h"
#include "py/oxstate.h"

// Makes a suspended instance without running any of the body. The bound arguments live in the heap
// object's own code state rather than on the pystack, so they survive between resumes.
ox_obj_t ox_gen_wrap_call(ox_obj_t self_in, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    auto *fun = OX_OBJ_TO_PTR<ox_obj_fun_bc_t>(self_in);
    size_t n_state, n_exc_stack;
    ox_obj_fun_bc_state_size(fun, &n_state, &n_exc_stack);
    const ox_obj_type_t *type =
        fun->base.type == &ox_type_coro_wrap ? &ox_type_coro_instance : &ox_type_gen_instance;
    // The instance already embeds the fixed part of the code state, so just the slots and
    // exception blocks behind it are added to the allocation.
    size_t extra = ox_code_state_size(n_state, n_exc_stack) - sizeof(ox_code_state_t);
    auto *o = ox_obj_malloc_var<ox_obj_gen_instance_t>(extra, type);
    // None marks the instance idle. A null here would make the first resume fail as already
    // executing.
    o->pend_exc = ox_const_none;
    o->code_state.fun_bc = fun;
    o->code_state.n_state = static_cast<uint16_t>(n_state);
    ox_setup_code_state(&o->code_state, n_args, n_kw, args);
    return OX_OBJ_FROM_PTR(o);
}

ox_vm_return_kind_t ox_obj_gen_resume(ox_obj_t self_in, ox_obj_t send_value, ox_obj_t throw_value, ox_obj_t *ret) {
    ox_cstack_check();
    auto *self = OX_OBJ_TO_PTR<ox_obj_gen_instance_t>(self_in);
    ox_code_state_t *cs = &self->code_state;
    if (cs->ip == nullptr) {
        // A finished generator has nothing left to run: an exception thrown into it comes
        // straight back out instead of being lost behind StopIteration.
        if (throw_value != OX_OBJ_NULL) {
            *ret = ox_make_raise_obj(throw_value);
            return OX_VM_RETURN_EXCEPTION;
        }
        *ret = ox_const_none;
        // Reporting a normal end with None again means that further next or send calls on a
        // finished generator keep giving StopIteration.
        return OX_VM_RETURN_NORMAL;
    }
    if (self->pend_exc == OX_OBJ_NULL) {
        ox_raise_ValueError(OX_ERROR_TEXT("generator already executing"));
    }
    if (send_value == OX_OBJ_NULL) {
        send_value = ox_const_none;
    }
    // A fresh generator has no paused yield to receive a value, and its empty stack has no slot to
    // write it to. Otherwise the top slot is overwritten and becomes the result of the yield
    // expression.
    if (cs->sp == &cs->state[0] - 1) {
        if (send_value != ox_const_none) {
            ox_raise_TypeError(OX_ERROR_TEXT("can't send non-None value to a just-started generator"));
        }
    } else {
        *cs->sp = send_value;
    }

    // The pending exception must be taken before pend_exc is set to null, and the null must be in
    // place before the bytecode runs, since it is what refuses re-entry.
    ox_obj_t pending = self->pend_exc;
    self->pend_exc = OX_OBJ_NULL;
    ox_obj_dict_t *old_globals = OX_STATE_THREAD(dict_globals);
    OX_STATE_THREAD(dict_globals) = cs->fun_bc->context->module.globals;
    // An exception left by pend_throw takes precedence over throw_value; when there is none,
    // throw_value is passed on, null meaning a plain resume.
    ox_vm_return_kind_t kind = ox_execute_bytecode(cs, pending == ox_const_none ? throw_value : pending);
    OX_STATE_THREAD(dict_globals) = old_globals;
    // The generator becomes idle again on each outcome, since a failing body comes back as a
    // return value and not as a jump past this line.
    self->pend_exc = ox_const_none;

    switch (kind) {
        case OX_VM_RETURN_YIELD:
            *ret = *cs->sp;
            *cs->sp = ox_const_none;  // the generator keeps no reference to what it yielded
            break;
        case OX_VM_RETURN_NORMAL:
            // A null ip marks the generator finished. The stack is left alone, so the returned
            // value can still be read from it.
            cs->ip = nullptr;
            *ret = *cs->sp;
            break;
        default: {
            cs->ip = nullptr;
            ox_obj_t exc = cs->state[0];
            // Callers take StopIteration as an ordinary end, so one escaping from the body would
            // silently cut a loop short. It becomes a RuntimeError that keeps the original as its
            // cause.
            if (ox_obj_exception_match(exc, &ox_type_StopIteration)) {
                ox_obj_t runtime_error =
                    ox_obj_new_exception_msg(&ox_type_RuntimeError, OX_ERROR_TEXT("generator raised StopIteration"));
                ox_obj_exception_t *e = ox_obj_exception_get_native(runtime_error);
                e->cause = OX_OBJ_TO_PTR<ox_obj_exception_t>(exc);
                e->suppress_context = true;
                exc = runtime_error;
            }
            *ret = exc;
            break;
        }
    }
    return kind;
}

// The generator's answer to one resume: the yielded value; at a normal end StopIteration
// with the returned value (raised, or for iteration kept in stop_iteration_arg).
static ox_obj_t gen_resume_and_raise(ox_obj_t self, ox_obj_t send_value, ox_obj_t throw_value, bool raise_stop) {
    ox_obj_t ret;
    switch (ox_obj_gen_resume(self, send_value, throw_value, &ret)) {
        case OX_VM_RETURN_NORMAL:
            if (raise_stop) {
                ox_raise_StopIteration(ret == ox_const_none ? OX_OBJ_NULL : ret);
            }
            // Iteration gets a marker value instead of a raised exception, with the returned value
            // left in the thread state. A returned None is stored as null, meaning no value.
            OX_STATE_THREAD(stop_iteration_arg) = ret == ox_const_none ? OX_OBJ_NULL : ret;
            return OX_OBJ_STOP_ITERATION;
        case OX_VM_RETURN_YIELD:
            return ret;
        default:
            nlr_raise(ret);
    }
}

static ox_obj_t gen_instance_iternext(ox_obj_t self) {
    return gen_resume_and_raise(self, ox_const_none, OX_OBJ_NULL, false);
}

static ox_obj_t gen_instance_send(ox_obj_t self, ox_obj_t value) {
    return gen_resume_and_raise(self, value, OX_OBJ_NULL, true);
}
static OX_DEFINE_CONST_FUN_OBJ_2(gen_instance_send_obj, gen_instance_send);

// throw(exc), throw(type, value), throw(type, value, traceback): the value when given and
// not None, else the first argument.
static ox_obj_t gen_instance_throw(size_t n_args, const ox_obj_t *args) {
    ox_obj_t exc = args[1];
    // In throw(ValueError, None) the second value is None, so the type itself is thrown. A
    // traceback in args[3] is accepted but not used.
    if (n_args > 2 && args[2] != ox_const_none) {
        exc = args[2];
    }
    return gen_resume_and_raise(args[0], ox_const_none, exc, true);
}
// The limits count the generator itself, so 2 to 4 means one to three written arguments.
static OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(gen_instance_throw_obj, 2, 4, gen_instance_throw);

static ox_obj_t gen_instance_close(ox_obj_t self) {
    ox_obj_t exit = ox_obj_new_exception(&ox_type_GeneratorExit);
    ox_obj_t ret;
    // On a finished generator the resume hands the GeneratorExit straight back, so closing it a
    // second time returns None as well.
    switch (ox_obj_gen_resume(self, ox_const_none, exit, &ret)) {
        case OX_VM_RETURN_YIELD:
            // A yield in answer to GeneratorExit means that the body caught it and went on, so the
            // generator is still alive and cannot be reported as closed.
            ox_raise_RuntimeError(OX_ERROR_TEXT("generator ignored GeneratorExit"));
        case OX_VM_RETURN_EXCEPTION:
            if (ox_obj_exception_match(ret, &ox_type_GeneratorExit)) {
                return ox_const_none;
            }
            nlr_raise(ret);
        default:
            return ox_const_none;
    }
}
static OX_DEFINE_CONST_FUN_OBJ_1(gen_instance_close_obj, gen_instance_close);

static ox_obj_t gen_instance_pend_throw(ox_obj_t self_in, ox_obj_t exc) {
    auto *self = OX_OBJ_TO_PTR<ox_obj_gen_instance_t>(self_in);
    if (self->pend_exc == OX_OBJ_NULL) {
        ox_raise_ValueError(OX_ERROR_TEXT("generator already executing"));
    }
    // Nothing runs here: the exception is kept for the next resume and the previous entry is
    // returned. Passing None withdraws a pending exception.
    ox_obj_t prev = self->pend_exc;
    self->pend_exc = exc;
    return prev;
}
static OX_DEFINE_CONST_FUN_OBJ_2(gen_instance_pend_throw_obj, gen_instance_pend_throw);

static ox_obj_t coro_instance_await(ox_obj_t self) {
    // A coroutine is its own iterator, so awaiting it resumes this same instance.
    return self;
}
static OX_DEFINE_CONST_FUN_OBJ_1(coro_instance_await_obj, coro_instance_await);

static void gen_instance_print(const ox_print_t *print, ox_obj_t o, ox_print_kind_t) {
    const auto *self = OX_OBJ_TO_PTR<ox_obj_gen_instance_t>(o);
    qstr name = ox_obj_fun_get_name(OX_OBJ_FROM_PTR(self->code_state.fun_bc));
    if (self->base.type == &ox_type_coro_instance) {
        ox_printf(print, "<coroutine object '%q' at %p>", name, OX_OBJ_TO_PTR(o));
    } else {
        ox_printf(print, "<generator object '%q' at %p>", name, OX_OBJ_TO_PTR(o));
    }
}

static const ox_map_elem_t gen_instance_locals_dict_table[] = {
    {OX_ROM_QSTR(OX_QSTR_close), OX_ROM_PTR(&gen_instance_close_obj)},
    {OX_ROM_QSTR(OX_QSTR_send), OX_ROM_PTR(&gen_instance_send_obj)},
    {OX_ROM_QSTR(OX_QSTR_throw), OX_ROM_PTR(&gen_instance_throw_obj)},
    {OX_ROM_QSTR(OX_QSTR_pend_throw), OX_ROM_PTR(&gen_instance_pend_throw_obj)},
};
static OX_DEFINE_CONST_DICT(gen_instance_locals_dict, gen_instance_locals_dict_table);

// Same methods as for generators, plus __await__; the method objects are shared because both types
// use the same instance record.
static const ox_map_elem_t coro_instance_locals_dict_table[] = {
    {OX_ROM_QSTR(OX_QSTR_close), OX_ROM_PTR(&gen_instance_close_obj)},
    {OX_ROM_QSTR(OX_QSTR_send), OX_ROM_PTR(&gen_instance_send_obj)},
    {OX_ROM_QSTR(OX_QSTR_throw), OX_ROM_PTR(&gen_instance_throw_obj)},
    {OX_ROM_QSTR(OX_QSTR_pend_throw), OX_ROM_PTR(&gen_instance_pend_throw_obj)},
    {OX_ROM_QSTR(OX_QSTR___await__), OX_ROM_PTR(&coro_instance_await_obj)},
};
static OX_DEFINE_CONST_DICT(coro_instance_locals_dict, coro_instance_locals_dict_table);

OX_DEFINE_CONST_OBJ_TYPE(ox_type_gen_instance, OX_QSTR_generator, OX_TYPE_FLAG_ITER_NEXT, (print, gen_instance_print),
                         (iternext, gen_instance_iternext),
                         (locals_dict, const_cast<ox_obj_dict_t *>(&gen_instance_locals_dict)));
OX_DEFINE_CONST_OBJ_TYPE(ox_type_coro_instance, OX_QSTR_coroutine, OX_TYPE_FLAG_ITER_NEXT,
                         (print, gen_instance_print), (iternext, gen_instance_iternext),
                         (locals_dict, const_cast<ox_obj_dict_t *>(&coro_instance_locals_dict)));
