// Bytecode function objects: creation from raw code, calls, argument binding, attributes.
#include "py/objfun_bc.h"

#include <cstring>

#include "py/compile.h"
#include "py/gc.h"
#include "py/objdict.h"
#include "py/objgenerator.h"
#include "py/objtuple.h"
#include "py/oxprint.h"
#include "py/oxstate.h"
#include "py/scope.h"

// ---------------------------------------------------------------------------------------------
// Creation.

ox_obj_t ox_obj_new_fun_bc(const ox_obj_t *def_args, const uint8_t *code, ox_module_context_t *context,
                           ox_raw_code_t *const *child_table) {
    // n_def counts the positional defaults and n_extra the words appended after the record. With
    // the defaults tuple (1, 2) and a keyword-only dict, n_extra is 3: the values go to
    // extra_args[0] and [1], the dict to [2]. With a null def_args both stay 0.
    size_t n_def = 0;
    size_t n_extra = 0;
    ox_obj_tuple_t *pos_defaults = nullptr;
    if (def_args != nullptr) {
        if (def_args[0] != OX_OBJ_NULL) {
            pos_defaults = OX_OBJ_TO_PTR<ox_obj_tuple_t>(def_args[0]);
            n_def = pos_defaults->len;
        }
        n_extra = n_def + (def_args[1] != OX_OBJ_NULL ? 1 : 0);
    }
    auto *o = ox_obj_malloc_var<ox_obj_fun_bc_t>(n_extra * sizeof(ox_obj_t), &ox_type_fun_bc);
    o->context = context;
    o->child_table = child_table;
    o->bytecode = code;
    if (pos_defaults != nullptr) {
        std::memcpy(o->extra_args, pos_defaults->items, n_def * sizeof(ox_obj_t));
    }
    // The dict goes right behind the positional defaults because binding reads it at
    // extra_args[D], D being the default count in the prelude. The tuple's length must equal that
    // count, or binding would pick up the wrong words.
    if (def_args != nullptr && def_args[1] != OX_OBJ_NULL) {
        o->extra_args[n_def] = def_args[1];
    }
    return OX_OBJ_FROM_PTR(o);
}

ox_obj_t ox_make_function_from_proto_fun(const void *proto_fun, const ox_module_context_t *context,
                                         const ox_obj_t *def_args) {
    const auto *rc = static_cast<const ox_raw_code_t *>(proto_fun);
    ox_assert(rc->kind == OX_CODE_BYTECODE);
    ox_obj_t fun = ox_obj_new_fun_bc(def_args, rc->fun_data, const_cast<ox_module_context_t *>(context), rc->children);
    // Plain and generator functions share one record, so swapping the type is enough: a call then
    // goes to ox_gen_wrap_call, which makes an instance instead of running the body.
    if (rc->is_generator) {
        OX_OBJ_TO_PTR<ox_obj_base_t>(fun)->type = rc->is_async ? &ox_type_coro_wrap : &ox_type_gen_wrap;
    }
    return fun;
}

ox_obj_t ox_make_closure_from_proto_fun(const void *proto_fun, const ox_module_context_t *context, size_t n,
                                        const ox_obj_t *args) {
    // With n = 0x102, args holds the default pair at [0] and [1] and two cells from [2]. With n =
    // 2 the two cells start at args[0] and the function gets no defaults.
    if (n & 0x100) {
        ox_obj_t fun = ox_make_function_from_proto_fun(proto_fun, context, args);
        return ox_obj_new_closure(fun, n & 0xFF, args + 2);
    }
    ox_obj_t fun = ox_make_function_from_proto_fun(proto_fun, context, nullptr);
    return ox_obj_new_closure(fun, n & 0xFF, args);
}

// ---------------------------------------------------------------------------------------------
// Argument binding.

// The prelude's parameter names: the simple name's index, then one per slot.
static qstr prelude_param_name(const ox_obj_fun_bc_t *fun, const uint8_t *names, size_t slot) {
    // The names are variable-length numbers, so an entry is reached by walking: one skip for the
    // function's own name, then one per earlier slot. Slot 2 takes three skips.
    names = ox_decode_uint_skip(names);
    for (size_t i = 0; i < slot; ++i) {
        names = ox_decode_uint_skip(names);
    }
    return fun->context->constants.qstr_table[ox_decode_uint_value(names)];
}

// Closed-over variables arrive as the first positional values, in slots named "*"; messages
// count only the parameters the user wrote.
static size_t leading_free_slots(const ox_obj_fun_bc_t *fun, const uint8_t *names, size_t n_pos) {
    size_t n = 0;
    while (n < n_pos && prelude_param_name(fun, names, n) == OX_QSTR__star_) {
        ++n;
    }
    return n;
}

OX_NORETURN static void raise_positional_count(const ox_obj_fun_bc_t *fun, const uint8_t *names, size_t n_pos,
                                               size_t expected, size_t given) {
    // Both counts are lowered by the same number. With one closed-over variable and two written
    // parameters, A is 3; three written arguments arrive as n_args 4, and the message says 2
    // expected, 3 given.
    size_t n_free = leading_free_slots(fun, names, n_pos);
    ox_raise_msg_varg(&ox_type_TypeError, OX_ERROR_TEXT("function takes %d positional arguments but %d were given"),
                      static_cast<int>(expected - n_free), static_cast<int>(given - n_free));
}

// The binding itself, for a signature already decoded (p: the prelude after it).
static void setup_code_state_decoded(ox_code_state_t *code_state, const ox_bytecode_sig_t &sig, const uint8_t *p,
                                     size_t n_args, size_t n_kw, const ox_obj_t *args) {
    const ox_obj_fun_bc_t *fun = code_state->fun_bc;
    size_t n_info, n_cell;
    const uint8_t *names = ox_bytecode_decode_size(p, &n_info, &n_cell);
    const size_t A = sig.n_pos_args, K = sig.n_kwonly_args, D = sig.n_def_pos_args;
    const unsigned flags = sig.scope_flags;
    const size_t n_state = code_state->n_state;

    // An empty stack has sp one below state[0]. ox_obj_gen_resume also recognises a generator that
    // has not started by this value.
    code_state->sp = &code_state->state[0] - 1;
    code_state->exc_sp_idx = 0;
    // Zeroed slots count as unbound: the duplicate and missing-argument tests below compare slots
    // with null, so leftover memory here would look like bound arguments.
    std::memset(code_state->state, 0, n_state * sizeof(ox_obj_t));
    // Locals run down from the top of the state while the stack grows up from the bottom. With
    // n_state 10, slot 0 is state[9] and slot 3 is state[6].
    ox_obj_t *fastn = &code_state->state[n_state - 1];  // slot i is fastn[-i]
    const ox_obj_t *kw_args = args + n_args;
    // The slot order is positional, keyword-only, *args, **kwargs. With A = 2 and K = 1, *args is
    // slot 3, and **kwargs is slot 4, or slot 3 when there is no *args.
    const size_t varargs_slot = A + K;
    const size_t varkw_slot = A + K + ((flags & OX_SCOPE_FLAG_VARARGS) ? 1 : 0);

    if (n_args > A) {
        if (!(flags & OX_SCOPE_FLAG_VARARGS)) {
            raise_positional_count(fun, names, A, A, n_args);
        }
        fastn[-static_cast<ox_int_t>(varargs_slot)] = ox_obj_new_tuple(n_args - A, args + A);
        // Clamping makes the copy loop below stop at the last named parameter. kw_args was
        // computed from the unclamped count, so it must stay above this line.
        n_args = A;
    } else {
        if (flags & OX_SCOPE_FLAG_VARARGS) {
            fastn[-static_cast<ox_int_t>(varargs_slot)] = ox_const_empty_tuple;
        }
        // Defaults can be filled in here just when no keyword can supply a value. Otherwise the
        // branch below fills them after the keywords are placed, since a slot filled too early
        // would look like a duplicate.
        if (n_kw == 0 && !(flags & OX_SCOPE_FLAG_DEFKWARGS)) {
            if (n_args + D < A) {
                raise_positional_count(fun, names, A, A - D, n_args);
            }
            for (size_t i = n_args; i < A; ++i) {
                // The defaults belong to the last D parameters. With A = 3, D = 2 and one argument
                // given, slots 1 and 2 take extra_args[0] and [1]. The check above guarantees i >=
                // A - D, so the index cannot wrap.
                fastn[-static_cast<ox_int_t>(i)] = fun->extra_args[i - (A - D)];
            }
        }
    }
    for (size_t i = 0; i < n_args; ++i) {
        fastn[-static_cast<ox_int_t>(i)] = args[i];
    }

    // A function with keyword-only defaults comes here even when the call has no keywords, because
    // its defaults dict still has to be consulted.
    if (n_kw > 0 || (flags & OX_SCOPE_FLAG_DEFKWARGS)) {
        ox_obj_t dict = OX_OBJ_NULL;
        if (flags & OX_SCOPE_FLAG_VARKEYWORDS) {
            dict = ox_obj_new_dict(n_kw);
            fastn[-static_cast<ox_int_t>(varkw_slot)] = dict;
        }
        const uint16_t *qstr_table = fun->context->constants.qstr_table;
        for (size_t j = 0; j < n_kw; ++j) {
            ox_obj_t name = kw_args[2 * j];
            ox_obj_t value = kw_args[2 * j + 1];
            // Each keyword restarts the search at the first parameter, past the function's own
            // name; ox_decode_uint moves q along. Reaching slot A + K means that no parameter has
            // this name.
            const uint8_t *q = ox_decode_uint_skip(names);
            size_t slot = 0;
            for (; slot < A + K; ++slot) {
                if (OX_OBJ_NEW_QSTR(qstr_table[ox_decode_uint(&q)]) == name) {
                    break;
                }
            }
            if (slot < A + K) {
                // The slot may have been filled by a positional value, as in f(1, a=2) for a first
                // parameter a, or by an earlier keyword of the same name.
                if (fastn[-static_cast<ox_int_t>(slot)] != OX_OBJ_NULL) {
                    ox_raise_msg_varg(&ox_type_TypeError, OX_ERROR_TEXT("function got multiple values for argument '%q'"),
                                      OX_OBJ_QSTR_VALUE(name));
                }
                fastn[-static_cast<ox_int_t>(slot)] = value;
                continue;
            }
            if (dict == OX_OBJ_NULL) {
                ox_raise_msg_varg(&ox_type_TypeError, OX_ERROR_TEXT("unexpected keyword argument '%q'"),
                                  OX_OBJ_QSTR_VALUE(name));
            }
            ox_map_t *map = ox_obj_dict_get_map(dict);
            if (ox_map_lookup(map, name, OX_MAP_LOOKUP) != nullptr) {
                ox_raise_msg_varg(&ox_type_TypeError, OX_ERROR_TEXT("function got multiple values for argument '%q'"),
                                  OX_OBJ_QSTR_VALUE(name));
            }
            ox_obj_dict_store(dict, name, value);
        }
        // Now that positional and keyword values are in place, a default goes just into slots that
        // are still empty; the caller's values are kept.
        for (size_t i = A - D; i < A; ++i) {
            if (fastn[-static_cast<ox_int_t>(i)] == OX_OBJ_NULL) {
                fastn[-static_cast<ox_int_t>(i)] = fun->extra_args[i - (A - D)];
            }
        }
        for (size_t i = 0; i < A; ++i) {
            if (fastn[-static_cast<ox_int_t>(i)] == OX_OBJ_NULL) {
                size_t n_free = leading_free_slots(fun, names, A);
                ox_raise_msg_varg(&ox_type_TypeError, OX_ERROR_TEXT("function missing required positional argument #%d"),
                                  static_cast<int>(i - n_free));
            }
        }
        for (size_t i = A; i < A + K; ++i) {
            if (fastn[-static_cast<ox_int_t>(i)] != OX_OBJ_NULL) {
                continue;
            }
            qstr param = prelude_param_name(fun, names, i);
            ox_map_elem_t *elem = nullptr;
            if (flags & OX_SCOPE_FLAG_DEFKWARGS) {
                // This word exists just when the function was created with keyword-only defaults,
                // so it must not be read without the flag.
                ox_obj_t kw_defaults = fun->extra_args[D];
                elem = ox_map_lookup(ox_obj_dict_get_map(kw_defaults), OX_OBJ_NEW_QSTR(param), OX_MAP_LOOKUP);
            }
            if (elem == nullptr) {
                ox_raise_msg_varg(&ox_type_TypeError, OX_ERROR_TEXT("function missing required keyword argument '%q'"),
                                  param);
            }
            fastn[-static_cast<ox_int_t>(i)] = elem->value;
        }
    } else {
        // There are neither keywords nor keyword-only defaults here, so no keyword-only parameter
        // can have a value.
        if (K > 0) {
            ox_raise_msg(&ox_type_TypeError, OX_ERROR_TEXT("function missing keyword-only argument"));
        }
        if (flags & OX_SCOPE_FLAG_VARKEYWORDS) {
            fastn[-static_cast<ox_int_t>(varkw_slot)] = ox_obj_new_dict(0);
        }
    }

    // Cell variables (parameters among them) get their cell now, holding the bound value.
    const uint8_t *cells = names + n_info;
    // Each entry is one byte holding a slot number. This must come after all binding: a cell wraps
    // whatever the slot holds at that moment, and a wrapped null would no longer look like a
    // missing argument.
    for (size_t i = 0; i < n_cell; ++i) {
        ox_obj_t *slot = &fastn[-static_cast<ox_int_t>(cells[i])];
        *slot = ox_obj_new_cell(*slot);
    }
    code_state->ip = cells + n_cell;
}

void ox_setup_code_state(ox_code_state_t *code_state, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    // Used when the caller has not kept the decoded signature, as in ox_gen_wrap_call. fun_bc_call
    // decodes it for the allocation size and goes straight to setup_code_state_decoded.
    ox_bytecode_sig_t sig;
    const uint8_t *p = ox_bytecode_decode_sig(code_state->fun_bc->bytecode, &sig);
    setup_code_state_decoded(code_state, sig, p, n_args, n_kw, args);
}

// ---------------------------------------------------------------------------------------------
// Calls.

// The binding of the commonest call, set up without decoding the prelude in general: a
// signature and a size that fit one byte each (no defaults, keyword-only parameters, * or **,
// at most 16 state slots), no cells, and exactly the positional arguments it names. Null when
// the call is not one of those.
static ox_code_state_t *setup_simple_call(ox_obj_fun_bc_t *self, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    const uint8_t *bc = self->bytecode;
    uint8_t sig = bc[0], size = bc[1];
    // In the signature byte, bits 0-1 count the arguments, bit 2 the exception blocks, and bits
    // 3-6 hold the state size less one; bit 7 means more bytes follow. 0x2A thus means 2
    // arguments, no exception block and 6 slots. In the size byte, bit 0 and bit 7 rule out the
    // short path.
    if ((sig & 0x80) || (size & 0x81) || n_kw != 0 || n_args != (sig & 3u)) {
        return nullptr;
    }
    size_t n_state = ((sig >> 3) & 0xFu) + 1;
    auto *code_state = static_cast<ox_code_state_t *>(ox_pystack_alloc(ox_code_state_size(n_state, (sig >> 2) & 1u)));
    code_state->fun_bc = self;
    code_state->n_state = static_cast<uint16_t>(n_state);
    code_state->sp = &code_state->state[0] - 1;
    code_state->exc_sp_idx = 0;
    std::memset(code_state->state, 0, n_state * sizeof(ox_obj_t));
    ox_obj_t *fastn = &code_state->state[n_state - 1];
    for (size_t i = 0; i < n_args; ++i) {
        fastn[-static_cast<ox_int_t>(i)] = args[i];
    }
    code_state->ip = bc + 2 + (size >> 1);  // past the names and line information
    return code_state;
}

static ox_obj_t fun_bc_call(ox_obj_t self_in, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    // Python calls nest on the machine stack through this function, so deep recursion has to be
    // caught before more of it is used.
    ox_cstack_check();
    auto *self = OX_OBJ_TO_PTR<ox_obj_fun_bc_t>(self_in);
    ox_code_state_t *code_state = setup_simple_call(self, n_args, n_kw, args);
    if (code_state == nullptr) {
        ox_bytecode_sig_t sig;
        const uint8_t *p = ox_bytecode_decode_sig(self->bytecode, &sig);
        code_state = static_cast<ox_code_state_t *>(ox_pystack_alloc(ox_code_state_size(sig.n_state, sig.n_exc_stack)));
        // Binding reads fun_bc and n_state from the code state, so both must be set before
        // setup_code_state_decoded is called.
        code_state->fun_bc = self;
        code_state->n_state = static_cast<uint16_t>(sig.n_state);
        setup_code_state_decoded(code_state, sig, p, n_args, n_kw, args);
    }

    // The body runs with the globals of the module that defined it, not the caller's.
    // ox_execute_bytecode reports an exception by its return value, so the restore below is
    // reached in that case too.
    code_state->old_globals = OX_STATE_THREAD(dict_globals);
    OX_STATE_THREAD(dict_globals) = self->context->module.globals;
    ox_vm_return_kind_t kind = ox_execute_bytecode(code_state, OX_OBJ_NULL);
    OX_STATE_THREAD(dict_globals) = code_state->old_globals;

    ox_obj_t result;
    if (OX_LIKELY(kind == OX_VM_RETURN_NORMAL)) {
        result = *code_state->sp;
    } else {
        ox_assert(kind == OX_VM_RETURN_EXCEPTION);
        result = code_state->state[0];
    }
    // The result was read out of the state above because this releases it. The release must also
    // precede nlr_raise, which does not return.
    ox_pystack_free(code_state);
    if (kind != OX_VM_RETURN_NORMAL) {
        nlr_raise(result);
    }
    return result;
}

// ---------------------------------------------------------------------------------------------
// Names, attributes, printing.

static qstr fun_bc_name(const ox_obj_fun_bc_t *fun) {
    ox_bytecode_sig_t sig;
    size_t n_info, n_cell;
    const uint8_t *names = ox_bytecode_decode_size(ox_bytecode_decode_sig(fun->bytecode, &sig), &n_info, &n_cell);
    return fun->context->constants.qstr_table[ox_decode_uint_value(names)];
}

qstr ox_obj_fun_get_name(ox_obj_t fun) {
    // A closure has no name of its own, so the function it wraps is asked instead.
    if (ox_obj_is_type(fun, &ox_type_closure)) {
        fun = OX_OBJ_TO_PTR<ox_obj_closure_t>(fun)->fun;
    }
    if (ox_obj_is_fun_bc(fun)) {
        return fun_bc_name(OX_OBJ_TO_PTR<ox_obj_fun_bc_t>(fun));
    }
    return 0;
}

static void fun_bc_print(const ox_print_t *print, ox_obj_t o, ox_print_kind_t) {
    ox_printf(print, "<function %q at %p>", ox_obj_fun_get_name(o), OX_OBJ_TO_PTR(o));
}

// __name__ and __globals__ can be read; nothing can be stored.
static void fun_bc_attr(ox_obj_t self_in, qstr attr, ox_obj_t *dest) {
    // A non-null dest[0] is a store or delete request; leaving it untouched makes the caller
    // raise. On a load, an unknown name likewise leaves dest[0] null.
    if (dest[0] != OX_OBJ_NULL) {
        return;
    }
    const auto *self = OX_OBJ_TO_PTR<ox_obj_fun_bc_t>(self_in);
    if (attr == OX_QSTR___name__) {
        dest[0] = OX_OBJ_NEW_QSTR(fun_bc_name(self));
    } else if (attr == OX_QSTR___globals__) {
        dest[0] = OX_OBJ_FROM_PTR(self->context->module.globals);
    }
}

OX_DEFINE_CONST_OBJ_TYPE(ox_type_fun_bc, OX_QSTR_function, OX_TYPE_FLAG_BINDS_SELF, (call, fun_bc_call),
                         (print, fun_bc_print), (attr, fun_bc_attr));
OX_DEFINE_CONST_OBJ_TYPE(ox_type_gen_wrap, OX_QSTR_generator, OX_TYPE_FLAG_BINDS_SELF, (call, ox_gen_wrap_call),
                         (print, fun_bc_print), (attr, fun_bc_attr));
OX_DEFINE_CONST_OBJ_TYPE(ox_type_coro_wrap, OX_QSTR_coroutine, OX_TYPE_FLAG_BINDS_SELF, (call, ox_gen_wrap_call),
                         (print, fun_bc_print), (attr, fun_bc_attr));
