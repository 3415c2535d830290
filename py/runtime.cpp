// Runtime entry points shared by all native code: raising, operators on native values,
// method lookup, calls, finalisers and the machine-stack check.
#include "py/runtime.h"

#include <cstdarg>

#include "py/gc.h"
#include "py/map.h"
#include "py/objint.h"
#include "py/oxprint.h"
#include "py/oxstate.h"

// ---------------------------------------------------------------------------------------------
// Raising.

void ox_raise_obj(ox_obj_t exc) {
    nlr_raise(exc);
}

void ox_raise_msg(const ox_obj_type_t *exc_type, ox_rom_error_text_t msg) {
    if (msg == nullptr) {
        nlr_raise(ox_obj_new_exception(exc_type));
    }
    nlr_raise(ox_obj_new_exception_msg(exc_type, msg));
}

void ox_raise_msg_varg(const ox_obj_type_t *exc_type, ox_rom_error_text_t fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    ox_obj_t exc = ox_obj_new_exception_msg_vlist(exc_type, fmt, ap);
    va_end(ap);
    nlr_raise(exc);
}

void ox_raise_ValueError(ox_rom_error_text_t msg) {
    ox_raise_msg(&ox_type_ValueError, msg);
}
void ox_raise_TypeError(ox_rom_error_text_t msg) {
    ox_raise_msg(&ox_type_TypeError, msg);
}
void ox_raise_RuntimeError(ox_rom_error_text_t msg) {
    ox_raise_msg(&ox_type_RuntimeError, msg);
}
void ox_raise_IndexError(ox_rom_error_text_t msg) {
    ox_raise_msg(&ox_type_IndexError, msg);
}
void ox_raise_OSError(int errno_) {
    nlr_raise(ox_obj_new_exception_arg1(&ox_type_OSError, OX_OBJ_NEW_SMALL_INT(errno_)));
}
void ox_raise_recursion_depth() {
    ox_raise_msg(&ox_type_RuntimeError, OX_ERROR_TEXT("maximum recursion depth exceeded"));
}

// ---------------------------------------------------------------------------------------------
// Operators on native values.

ox_obj_t ox_unary_op(ox_unary_op_t op, ox_obj_t o) {
    if (op == OX_UNARY_OP_NOT) {
        return ox_obj_new_bool(!ox_obj_is_true(o));
    }
    if (op == OX_UNARY_OP_HASH) {
        return ox_obj_hash(o);
    }
    const ox_obj_type_t *type = ox_obj_get_type(o);
    if (OX_OBJ_TYPE_HAS_SLOT(type, unary_op)) {
        ox_obj_t r = OX_OBJ_TYPE_GET_SLOT(type, unary_op)(op, o);
        if (r != OX_OBJ_NULL) {
            return r;
        }
    }
    if (op == OX_UNARY_OP_INT_MAYBE || op == OX_UNARY_OP_FLOAT_MAYBE || op == OX_UNARY_OP_COMPLEX_MAYBE) {
        return OX_OBJ_NULL;
    }
    ox_raise_msg_varg(&ox_type_TypeError, OX_ERROR_TEXT("unsupported type for %q: '%s'"),
                      static_cast<qstr>(ox_unary_op_method_name[op]), ox_obj_get_type_str(o));
}

ox_obj_t ox_binary_op(ox_binary_op_t op, ox_obj_t lhs, ox_obj_t rhs) {
    if (op == OX_BINARY_OP_EQUAL || op == OX_BINARY_OP_NOT_EQUAL) {
        return ox_obj_equal_not_equal(op, lhs, rhs);
    }
    if (op == OX_BINARY_OP_IS) {
        return ox_obj_new_bool(lhs == rhs);
    }
    if (ox_obj_is_small_int(lhs) && ox_obj_is_small_int(rhs)) {
        ox_int_t a = OX_OBJ_SMALL_INT_VALUE(lhs);
        ox_int_t b = OX_OBJ_SMALL_INT_VALUE(rhs);
        switch (op) {
            case OX_BINARY_OP_LESS:
                return ox_obj_new_bool(a < b);
            case OX_BINARY_OP_MORE:
                return ox_obj_new_bool(a > b);
            case OX_BINARY_OP_LESS_EQUAL:
                return ox_obj_new_bool(a <= b);
            case OX_BINARY_OP_MORE_EQUAL:
                return ox_obj_new_bool(a >= b);
            case OX_BINARY_OP_ADD:
            case OX_BINARY_OP_INPLACE_ADD:
                return ox_obj_new_int(a + b);
            case OX_BINARY_OP_SUBTRACT:
            case OX_BINARY_OP_INPLACE_SUBTRACT:
                return ox_obj_new_int(a - b);
            case OX_BINARY_OP_AND:
            case OX_BINARY_OP_INPLACE_AND:
                return OX_OBJ_NEW_SMALL_INT(a & b);
            case OX_BINARY_OP_OR:
            case OX_BINARY_OP_INPLACE_OR:
                return OX_OBJ_NEW_SMALL_INT(a | b);
            case OX_BINARY_OP_XOR:
            case OX_BINARY_OP_INPLACE_XOR:
                return OX_OBJ_NEW_SMALL_INT(a ^ b);
            default:
                break;
        }
    }
    const ox_obj_type_t *type = ox_obj_get_type(lhs);
    if (OX_OBJ_TYPE_HAS_SLOT(type, binary_op)) {
        ox_obj_t r = OX_OBJ_TYPE_GET_SLOT(type, binary_op)(op, lhs, rhs);
        if (r != OX_OBJ_NULL) {
            return r;
        }
    }
    const ox_obj_type_t *rtype = ox_obj_get_type(rhs);
    if (op >= OX_BINARY_OP_OR && op <= OX_BINARY_OP_POWER && OX_OBJ_TYPE_HAS_SLOT(rtype, binary_op)) {
        ox_obj_t r = OX_OBJ_TYPE_GET_SLOT(rtype, binary_op)(static_cast<ox_binary_op_t>(op + 15), rhs, lhs);
        if (r != OX_OBJ_NULL) {
            return r;
        }
    }
    ox_raise_msg_varg(&ox_type_TypeError, OX_ERROR_TEXT("unsupported types for %q: '%s', '%s'"),
                      static_cast<qstr>(ox_binary_op_method_name[op]), ox_obj_get_type_str(lhs),
                      ox_obj_get_type_str(rhs));
}

// ---------------------------------------------------------------------------------------------
// Method lookup on native types: the type's locals dictionary, then its bases.

static ox_obj_t lookup_in_map(const ox_map_t *map, ox_obj_t key) {
    // Constant tables are ordered; a hash table is searched over all its slots, which finds a
    // key wherever probing put it.
    size_t n = map->is_ordered ? map->used : map->alloc;
    for (size_t i = 0; i < n; i++) {
        if (map->table[i].key == key) {
            return map->table[i].value;
        }
    }
    return OX_OBJ_NULL;
}

static ox_obj_t lookup_in_type(const ox_obj_type_t *type, qstr name) {
    while (type != nullptr) {
        if (OX_OBJ_TYPE_HAS_SLOT(type, locals_dict)) {
            const ox_obj_dict_t *d = OX_OBJ_TYPE_GET_SLOT(type, locals_dict);
            ox_obj_t v = lookup_in_map(&d->map, OX_OBJ_NEW_QSTR(name));
            if (v != OX_OBJ_NULL) {
                return v;
            }
        }
        if (!OX_OBJ_TYPE_HAS_SLOT(type, parent)) {
            return OX_OBJ_NULL;
        }
        const auto *parent = static_cast<const ox_obj_type_t *>(OX_OBJ_TYPE_GET_SLOT(type, parent));
        if (parent != nullptr && parent->base.type == &ox_type_tuple) {
            const auto *bases = reinterpret_cast<const ox_obj_tuple_t *>(parent);
            for (size_t i = 0; i < bases->len; i++) {
                ox_obj_t v = lookup_in_type(OX_OBJ_TO_PTR<ox_obj_type_t>(bases->items[i]), name);
                if (v != OX_OBJ_NULL) {
                    return v;
                }
            }
            return OX_OBJ_NULL;
        }
        type = parent;
    }
    return OX_OBJ_NULL;
}

void ox_load_method_maybe(ox_obj_t obj, qstr name, ox_obj_t *dest) {
    dest[0] = OX_OBJ_NULL;
    dest[1] = OX_OBJ_NULL;
    const ox_obj_type_t *type = ox_obj_get_type(obj);
    ox_obj_t member = lookup_in_type(type, name);
    if (member == OX_OBJ_NULL) {
        return;
    }
    dest[0] = member;
    if (ox_obj_get_type(member)->flags & OX_TYPE_FLAG_BINDS_SELF) {
        dest[1] = obj;
    }
}

ox_obj_t ox_call_function_n_kw(ox_obj_t fun, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    const ox_obj_type_t *type = ox_obj_get_type(fun);
    if (!OX_OBJ_TYPE_HAS_SLOT(type, call)) {
        ox_raise_msg_varg(&ox_type_TypeError, OX_ERROR_TEXT("'%s' object isn't callable"), ox_obj_get_type_str(fun));
    }
    return OX_OBJ_TYPE_GET_SLOT(type, call)(fun, n_args, n_kw, args);
}

ox_obj_t ox_call_function_1_protected(ox_obj_t fun, ox_obj_t arg) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ox_obj_t r = ox_call_function_n_kw(fun, 1, 0, &arg);
        nlr_pop();
        return r;
    }
    ox_obj_print_exception(&ox_plat_print, reinterpret_cast<ox_obj_t>(nlr.ret_val));
    return OX_OBJ_NULL;
}

void ox_gc_run_finaliser(ox_obj_t obj) {
    ox_obj_t dest[2];
    ox_load_method_maybe(obj, OX_QSTR___del__, dest);
    if (dest[0] != OX_OBJ_NULL) {
        ox_call_function_1_protected(dest[0], obj);
    }
}

// ---------------------------------------------------------------------------------------------
// The machine-stack check.

void ox_stack_ctrl_init() {
    volatile int here = 0;
    OX_STATE_THREAD(stack_top) = const_cast<char *>(reinterpret_cast<volatile char *>(&here));
}

void ox_stack_set_top(void *top) {
    OX_STATE_THREAD(stack_top) = static_cast<char *>(top);
}

void ox_stack_set_limit(size_t limit) {
    OX_STATE_THREAD(stack_limit) = limit;
}

size_t ox_stack_usage() {
    volatile int here = 0;
    return OX_STATE_THREAD(stack_top) - const_cast<char *>(reinterpret_cast<volatile char *>(&here));
}

void ox_cstack_check() {
    if (OX_STATE_THREAD(stack_limit) != 0 && ox_stack_usage() >= OX_STATE_THREAD(stack_limit)) {
        ox_raise_recursion_depth();
    }
}
