// The runtime operations: interpreter start, names, operators, calls, attributes, iteration,
// unpacking, raising, pending exceptions and the machine-stack check.
#include "py/runtime.h"

#include <cstdarg>
#include <cstring>

#include "py/gc.h"
#include "py/map.h"
#include "py/objcomplex.h"
#include "py/objdict.h"
#include "py/objfloat.h"
#include "py/objfun.h"
#include "py/objgenerator.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/oxprint.h"
#include "py/oxstate.h"
#include "os/kernel.h"
#include "py/stream.h"
#include "shared-bindings/microcontroller/interrupts.h"


// ---------------------------------------------------------------------------------------------
// Start and end.

void ox_init() {
    qstr_reset();
    OX_STATE_THREAD(ox_pending_exception) = OX_OBJ_NULL;
    OX_STATE_THREAD(stop_iteration_arg) = OX_OBJ_NULL;
    OX_STATE_THREAD(warnings_action) = WARNINGS_DEFAULT;
    // Both exceptions live in the state record, so posting a keyboard interrupt later needs no new
    // exception object.
    ox_obj_exception_initialize0(&OX_STATE_VM(ox_kbd_exception), &ox_type_KeyboardInterrupt);
    ox_obj_exception_initialize0(&OX_STATE_VM(ox_reload_exception), &ox_type_ReloadException);
    OX_STATE_VM(ox_optimise_value) = 0;

    ox_obj_dict_init(&OX_STATE_VM(ox_loaded_modules_dict), 3);
    ox_obj_dict_init(&OX_STATE_VM(dict_main), 1);
    ox_obj_dict_store(OX_OBJ_FROM_PTR(&OX_STATE_VM(dict_main)), OX_OBJ_NEW_QSTR(OX_QSTR___name__),
                      OX_OBJ_NEW_QSTR(OX_QSTR___main__));
    // Null means no override: builtins_lookup then goes straight to the constant table.
    OX_STATE_VM(ox_module_builtins_override_dict) = nullptr;
    // Locals and globals start as the same dict, which ox_load_name recognises so as to search it
    // only once.
    OX_STATE_THREAD(dict_locals) = &OX_STATE_VM(dict_main);
    OX_STATE_THREAD(dict_globals) = &OX_STATE_VM(dict_main);

    ox_obj_t path = ox_obj_new_list(0, nullptr);
    ox_obj_list_append(path, OX_OBJ_NEW_QSTR(OX_QSTR_));
    OX_STATE_VM(sys_mutable)[0] = path;
    // sys.argv lives inside the state record: an empty list with the usual capacity of 4.
    ox_obj_list_t *argv = &OX_STATE_VM(ox_sys_argv_obj);
    argv->base.type = &ox_type_list;
    argv->alloc = 4;
    argv->len = 0;
    argv->items = m_new<ox_obj_t>(4);
}

void ox_deinit() {
}

// ---------------------------------------------------------------------------------------------
// Names.

static ox_map_elem_t *dict_lookup(const ox_obj_dict_t *d, qstr q) {
    // Constant tables are searched through here too, hence the cast; the mode must stay a pure
    // lookup that never adds a key.
    return ox_map_lookup(const_cast<ox_map_t *>(&d->map), OX_OBJ_NEW_QSTR(q), OX_MAP_LOOKUP);
}

// A local name hides a global one, which hides a built-in: the search goes through locals,
// globals, override dict and built-in table. An unknown name ends in NameError from
// ox_load_global.
ox_obj_t ox_load_name(qstr q) {
    if (OX_STATE_THREAD(dict_locals) != OX_STATE_THREAD(dict_globals)) {
        ox_map_elem_t *elem = dict_lookup(OX_STATE_THREAD(dict_locals), q);
        if (elem != nullptr) {
            return elem->value;
        }
    }
    return ox_load_global(q);
}

// The built-ins: the override dict a program installed, then the builtins module's table.
static ox_map_elem_t *builtins_lookup(qstr q) {
    // Checked before the cache on each call, so that a name added to the override dict later still
    // wins over a remembered table entry.
    ox_obj_dict_t *override = OX_STATE_VM(ox_module_builtins_override_dict);
    if (override != nullptr) {
        ox_map_elem_t *elem = dict_lookup(override, q);
        if (elem != nullptr) {
            return elem;
        }
    }
    // The table is constant and searched linearly, so the names found are remembered: a small
    // direct-mapped cache of table entries (which never move).
    constexpr size_t CACHE_SIZE = 32;
    static struct {
        qstr q;
        ox_map_elem_t *elem;
    } cache[CACHE_SIZE];
    // Names 32 apart share a slot: qstr 40 and qstr 72 both map to slot 8 and push each other out,
    // which costs only a new search.
    auto &slot = cache[q % CACHE_SIZE];
    // An unused slot is all zero, so its q equals qstr 0; the null check keeps it from passing as
    // a hit.
    if (slot.q == q && slot.elem != nullptr) {
        return slot.elem;
    }
    ox_map_elem_t *elem = dict_lookup(ox_builtins_module_globals(), q);
    // Misses are not remembered. The cache thus holds only names of the constant table, whose
    // numbers stay the same from run to run, so it needs no clearing at interpreter start.
    if (elem != nullptr) {
        slot.q = q;
        slot.elem = elem;
    }
    return elem;
}

ox_obj_t ox_load_global(qstr q) {
    ox_map_elem_t *elem = dict_lookup(OX_STATE_THREAD(dict_globals), q);
    if (elem == nullptr) {
        elem = builtins_lookup(q);
        if (elem == nullptr) {
            ox_raise_msg_varg(&ox_type_NameError, OX_ERROR_TEXT("name '%q' isn't defined"), q);
        }
    }
    return elem->value;
}

void ox_store_name(qstr q, ox_obj_t v) {
    // Assigning to a built-in's name adds an entry to the current dict that hides the built-in;
    // the built-in table itself does not change.
    ox_obj_dict_store(OX_OBJ_FROM_PTR(OX_STATE_THREAD(dict_locals)), OX_OBJ_NEW_QSTR(q), v);
}

void ox_delete_name(qstr q) {
    ox_obj_dict_delete(OX_OBJ_FROM_PTR(OX_STATE_THREAD(dict_locals)), OX_OBJ_NEW_QSTR(q));
}

void ox_store_global(qstr q, ox_obj_t v) {
    ox_obj_dict_store(OX_OBJ_FROM_PTR(OX_STATE_THREAD(dict_globals)), OX_OBJ_NEW_QSTR(q), v);
}

void ox_delete_global(qstr q) {
    ox_obj_dict_delete(OX_OBJ_FROM_PTR(OX_STATE_THREAD(dict_globals)), OX_OBJ_NEW_QSTR(q));
}

ox_obj_t ox_load_build_class() {
    // Follows the override dict but skips locals and globals, so a variable of that name does not
    // change how classes are built.
    ox_map_elem_t *elem = builtins_lookup(OX_QSTR___build_class__);
    if (elem == nullptr) {
        ox_raise_msg_varg(&ox_type_NameError, OX_ERROR_TEXT("name '%q' isn't defined"),
                          static_cast<qstr>(OX_QSTR___build_class__));
    }
    return elem->value;
}

// ---------------------------------------------------------------------------------------------
// Unary operators.

ox_obj_t ox_unary_op(ox_unary_op_t op, ox_obj_t o) {
    // Handled here for every type: the truth value is asked of the object and inverted, so no
    // unary_op slot receives this operator from this function.
    if (op == OX_UNARY_OP_NOT) {
        return ox_obj_new_bool(!ox_obj_is_true(o));
    }
    if (ox_obj_is_small_int(o)) {
        ox_int_t v = OX_OBJ_SMALL_INT_VALUE(o);
        switch (op) {
            case OX_UNARY_OP_POSITIVE:
            // A small integer is its own hash and its own integer value, so the word itself is the
            // answer.
            case OX_UNARY_OP_HASH:
            case OX_UNARY_OP_INT_MAYBE:
                return o;
            case OX_UNARY_OP_ABS:
                if (v >= 0) {
                    return o;
                }
                // Only negative values get here: abs(-5) is worked out as -(-5).
                [[fallthrough]];
            case OX_UNARY_OP_NEGATIVE:
                // Only -(-2**30) leaves the small range.
                return v == OX_SMALL_INT_MIN ? ox_obj_new_int_from_ll(-static_cast<long long>(v))
                                             : OX_OBJ_NEW_SMALL_INT(-v);
            case OX_UNARY_OP_INVERT:
                // ~v equals -v - 1, which maps the small range onto itself: -2**30 gives 2**30 -
                // 1, so no range check is needed.
                return OX_OBJ_NEW_SMALL_INT(~v);
            case OX_UNARY_OP_BOOL:
                return ox_obj_new_bool(v != 0);
            default:
                break;
        }
    } else if (op == OX_UNARY_OP_HASH && ox_obj_is_str_or_bytes(o)) {
        // Interned and heap strings with equal text must hash alike, or a dict key stored as one
        // would not be found by the other.
        if (ox_obj_is_qstr(o)) {
            return OX_OBJ_NEW_SMALL_INT(qstr_hash(OX_OBJ_QSTR_VALUE(o)));
        }
        const ox_obj_str_t *s = OX_OBJ_TO_PTR<ox_obj_str_t>(o);
        // A stored 0 means the hash has not been formed; it is then computed for this call and not
        // written back.
        size_t h = s->hash != 0 ? s->hash : qstr_compute_hash(s->data, s->len);
        return OX_OBJ_NEW_SMALL_INT(static_cast<ox_int_t>(h));
    }
    const ox_obj_type_t *type = ox_obj_get_type(o);
    if (OX_OBJ_TYPE_HAS_SLOT(type, unary_op)) {
        // Null from the slot means that the type does not support op. A type that has the slot but
        // refuses to hash ends in the TypeError below; the identity hash serves only types without
        // the slot.
        ox_obj_t r = OX_OBJ_TYPE_GET_SLOT(type, unary_op)(op, o);
        if (r != OX_OBJ_NULL) {
            return r;
        }
    } else if (op == OX_UNARY_OP_HASH) {
        // Identity hash: the object word itself, as a small integer.
        return OX_OBJ_NEW_SMALL_INT(static_cast<ox_int_t>(o));
    }
    switch (op) {
        case OX_UNARY_OP_BOOL:
            // An object whose type gives no answer about truth counts as true.
            return ox_const_true;
        case OX_UNARY_OP_INT_MAYBE:
        case OX_UNARY_OP_FLOAT_MAYBE:
        case OX_UNARY_OP_COMPLEX_MAYBE:
            // These operators only ask whether a conversion exists. Null answers no, and the
            // caller decides what to do about it.
            return OX_OBJ_NULL;
        default:
            ox_raise_msg_varg(&ox_type_TypeError, OX_ERROR_TEXT("unsupported type for %q: '%s'"),
                              static_cast<qstr>(ox_unary_op_method_name[op]), ox_obj_get_type_str(o));
    }
}

// ---------------------------------------------------------------------------------------------
// Binary operators.

OX_NORETURN static void raise_unsupported_types(ox_binary_op_t op, ox_obj_t lhs, ox_obj_t rhs) {
    ox_raise_msg_varg(&ox_type_TypeError, OX_ERROR_TEXT("unsupported types for %q: '%q', '%q'"),
                      static_cast<qstr>(ox_binary_op_method_name[op]), ox_obj_get_type_qstr(lhs),
                      ox_obj_get_type_qstr(rhs));
}

OX_NORETURN static void raise_negative_shift() {
    ox_raise_ValueError(OX_ERROR_TEXT("negative shift count"));
}

// A 32-bit result of small-integer arithmetic: small when it fits 31 bits, else a big integer.
static inline ox_obj_t int_result(ox_int_t v) {
    if (OX_LIKELY(OX_SMALL_INT_FITS(v))) {
        return OX_OBJ_NEW_SMALL_INT(v);
    }
    return ox_obj_new_int_from_ll(v);
}

// C++ division rounds toward zero, Python's toward minus infinity: -7 / 2 gives -3 with a
// remainder, and as the signs differ the result drops to -4. b must not be 0; the callers check
// that first.
static ox_int_t floor_div(ox_int_t a, ox_int_t b) {
    ox_int_t q = a / b;
    if (a % b != 0 && ((a < 0) != (b < 0))) {
        --q;
    }
    return q;
}

// Gives the remainder the sign of the divisor, so that it agrees with floor_div: -7 % 2 is -1 in
// C++, adding 2 gives 1, and -4 * 2 + 1 is -7 again.
static ox_int_t floor_mod(ox_int_t a, ox_int_t b) {
    ox_int_t r = a % b;
    if (r != 0 && ((r < 0) != (b < 0))) {
        r += b;
    }
    return r;
}

// Both operands small integers. OX_OBJ_NULL: the operator does not apply to integers here.
static ox_obj_t small_int_binary_op(ox_binary_op_t op, ox_obj_t lhs, ox_obj_t rhs) {
    ox_int_t a = OX_OBJ_SMALL_INT_VALUE(lhs);
    ox_int_t b = OX_OBJ_SMALL_INT_VALUE(rhs);
    unsigned plain = op;
    if (op >= OX_BINARY_OP_INPLACE_OR && op <= OX_BINARY_OP_INPLACE_POWER) {
        // In-place operators lie 13 below their plain forms, in the same order. Integers cannot
        // change in place, so both share the cases below, while op goes on unchanged to the slower
        // paths.
        plain = op + 13;
    }
    switch (plain) {
        case OX_BINARY_OP_LESS:
            return ox_obj_new_bool(a < b);
        case OX_BINARY_OP_MORE:
            return ox_obj_new_bool(a > b);
        case OX_BINARY_OP_LESS_EQUAL:
            return ox_obj_new_bool(a <= b);
        case OX_BINARY_OP_MORE_EQUAL:
            return ox_obj_new_bool(a >= b);
        case OX_BINARY_OP_OR:
            return OX_OBJ_NEW_SMALL_INT(a | b);
        case OX_BINARY_OP_XOR:
            return OX_OBJ_NEW_SMALL_INT(a ^ b);
        case OX_BINARY_OP_AND:
            return OX_OBJ_NEW_SMALL_INT(a & b);
        case OX_BINARY_OP_LSHIFT:
            if (b < 0) {
                raise_negative_shift();
            }
            // Checked before shifting; the one case that passes but leaves 31 bits (-1 << 31)
            // is caught by int_result.
            if (b <= 31 && a <= (OX_SMALL_INT_MAX >> b) && a >= (OX_SMALL_INT_MIN >> b)) {
                // Reached for 3 << 28, as (2**30 - 1) >> 28 is 3; 4 << 28 goes to the big-integer
                // code instead. The unsigned type lets a negative a be shifted as plain bits.
                return int_result(static_cast<ox_int_t>(static_cast<ox_uint_t>(a) << b));
            }
            return ox_obj_int_binary_op(op, lhs, rhs);
        case OX_BINARY_OP_RSHIFT:
            if (b < 0) {
                raise_negative_shift();
            }
            // Shifting by the full word width or more is undefined in C++. After 31 places only
            // the sign is left, which is also the answer for larger counts: -5 >> 100 is -1 and 5
            // >> 100 is 0.
            return OX_OBJ_NEW_SMALL_INT(a >> (b > 31 ? 31 : b));
        case OX_BINARY_OP_ADD:
            // Two 31-bit operands cannot overflow 32 bits, as the extreme sums are -2**31 and
            // 2**31 - 2. The small range can therefore be checked after the addition.
            return int_result(a + b);
        case OX_BINARY_OP_SUBTRACT:
            return int_result(a - b);
        case OX_BINARY_OP_MULTIPLY: {
            ox_int_t p;
            // A product can pass 32 bits, so overflow is tested in the multiplication itself; the
            // big-integer code then starts again from the original operands.
            if (__builtin_mul_overflow(a, b, &p)) {
                return ox_obj_int_binary_op(op, lhs, rhs);
            }
            return int_result(p);
        }
        case OX_BINARY_OP_FLOOR_DIVIDE:
            if (b == 0) {
                ox_raise_ZeroDivisionError();
            }
            // A quotient can leave the small range too: -2**30 // -1 is 2**30, one past its end.
            return int_result(floor_div(a, b));
        case OX_BINARY_OP_MODULO:
            if (b == 0) {
                ox_raise_ZeroDivisionError();
            }
            return int_result(floor_mod(a, b));
        case OX_BINARY_OP_TRUE_DIVIDE:
            if (b == 0) {
                ox_raise_ZeroDivisionError();
            }
            return ox_obj_new_float(static_cast<ox_float_t>(a) / static_cast<ox_float_t>(b));
        case OX_BINARY_OP_POWER: {
            if (b < 0) {
                // A negative exponent gives a fraction, so the power is taken in floating point.
                return ox_obj_float_binary_op(op, static_cast<ox_float_t>(a), rhs);
            }
            // Square and multiply over the bits of b. For 3 ** 5 the result goes 1, 3, 3, 243
            // while base goes 3, 9, 81. With b = 0 the loop does not run and the result is 1.
            ox_int_t result = 1;
            ox_int_t base = a;
            for (ox_int_t e = b; e != 0;) {
                if ((e & 1) != 0 && __builtin_mul_overflow(result, base, &result)) {
                    return ox_obj_int_binary_op(op, lhs, rhs);
                }
                e >>= 1;
                // Squared only while bits remain: a last, unused square could overflow and send a
                // result that fits to the slower path.
                if (e != 0 && __builtin_mul_overflow(base, base, &base)) {
                    return ox_obj_int_binary_op(op, lhs, rhs);
                }
            }
            return int_result(result);
        }
        case OX_BINARY_OP_DIVMOD: {
            if (b == 0) {
                ox_raise_ZeroDivisionError();
            }
            ox_obj_t pair[2] = {int_result(floor_div(a, b)), int_result(floor_mod(a, b))};
            return ox_obj_new_tuple(2, pair);
        }
        default:
            // ox_binary_op turns this null into a TypeError, for example for 1 in 2.
            return OX_OBJ_NULL;
    }
}

static bool is_tuple(ox_obj_t o) {
    return ox_obj_is_type(o, &ox_type_tuple);
}

// Whether rhs's own Python class answers op from the right: its reflected arithmetic method,
// or the mirrored comparison.
static bool rhs_reflects(ox_binary_op_t op, ox_obj_t rhs) {
    ox_binary_op_t reflected;
    if (op >= OX_BINARY_OP_OR && op <= OX_BINARY_OP_POWER) {
        reflected = static_cast<ox_binary_op_t>(op + 15);
    } else if (op >= OX_BINARY_OP_INPLACE_OR && op <= OX_BINARY_OP_INPLACE_POWER) {
        // Reflected operators lie 15 above the plain ones; an in-place operator first needs 13 to
        // reach its plain form, so 28 in all.
        reflected = static_cast<ox_binary_op_t>(op + 13 + 15);
    } else if (op == OX_BINARY_OP_LESS || op == OX_BINARY_OP_MORE) {
        // a < b asked from the right is b > a: the comparison is mirrored, not negated.
        reflected = op == OX_BINARY_OP_LESS ? OX_BINARY_OP_MORE : OX_BINARY_OP_LESS;
    } else if (op == OX_BINARY_OP_LESS_EQUAL || op == OX_BINARY_OP_MORE_EQUAL) {
        reflected = op == OX_BINARY_OP_LESS_EQUAL ? OX_BINARY_OP_MORE_EQUAL : OX_BINARY_OP_LESS_EQUAL;
    } else {
        return false;
    }
    qstr name = ox_binary_op_method_name[reflected];
    // A zero name means that the operator has no method to look for.
    return name != 0 && ox_obj_instance_defines(rhs, name);
}

ox_obj_t ox_binary_op(ox_binary_op_t op, ox_obj_t lhs, ox_obj_t rhs) {
    switch (op) {
        case OX_BINARY_OP_EQUAL:
        case OX_BINARY_OP_NOT_EQUAL:
            return ox_obj_equal_not_equal(op, lhs, rhs);
        case OX_BINARY_OP_IS:
            // Identity compares the object words, so no method of either operand runs.
            return ox_obj_new_bool(lhs == rhs);
        case OX_BINARY_OP_EXCEPTION_MATCH:
            if (ox_obj_is_exception_type(rhs)) {
                return ox_obj_new_bool(ox_obj_exception_match(lhs, OX_OBJ_TO_PTR<ox_obj_type_t>(rhs)));
            }
            if (is_tuple(rhs)) {
                const ox_obj_tuple_t *t = OX_OBJ_TO_PTR<ox_obj_tuple_t>(rhs);
                // The whole tuple is checked before matching starts, so a member that is no
                // exception class raises TypeError even when an earlier one would match.
                for (size_t i = 0; i < t->len; i++) {
                    if (!ox_obj_is_exception_type(t->items[i])) {
                        raise_unsupported_types(op, lhs, rhs);
                    }
                }
                for (size_t i = 0; i < t->len; i++) {
                    if (ox_obj_exception_match(lhs, OX_OBJ_TO_PTR<ox_obj_type_t>(t->items[i]))) {
                        return ox_const_true;
                    }
                }
                return ox_const_false;
            }
            raise_unsupported_types(op, lhs, rhs);
        default:
            break;
    }

    if (ox_obj_is_small_int(lhs)) {
        if (OX_LIKELY(ox_obj_is_small_int(rhs))) {
            ox_obj_t r = small_int_binary_op(op, lhs, rhs);
            if (r == OX_OBJ_NULL) {
                raise_unsupported_types(op, lhs, rhs);
            }
            return r;
        }
        // For a float or complex on the right, the integer is converted once here, with imaginary
        // part 0 for complex. Other types take the general path with lhs unchanged.
        ox_float_t a = static_cast<ox_float_t>(OX_OBJ_SMALL_INT_VALUE(lhs));
        ox_obj_t r = OX_OBJ_NULL;
        if (ox_obj_is_float(rhs)) {
            r = ox_obj_float_binary_op(op, a, rhs);
        } else if (ox_obj_is_type(rhs, &ox_type_complex)) {
            r = ox_obj_complex_binary_op(op, a, 0, rhs);
        } else {
            goto generic;
        }
        if (r == OX_OBJ_NULL) {
            raise_unsupported_types(op, lhs, rhs);
        }
        return r;
    }

generic:
    if (op == OX_BINARY_OP_IN) {
        // The container has to answer x in c, so the operands change places: from here on lhs is
        // the container and rhs the item.
        op = OX_BINARY_OP_CONTAINS;
        ox_obj_t t = lhs;
        lhs = rhs;
        rhs = t;
    }
    // A built-in type's operation takes an instance of a class derived from a built-in type as
    // the value it holds (5 < I(3), "a" + S("b")), unless that class has its own reflected
    // method; a container's `in` compares the item itself.
    if (ox_obj_is_obj(rhs) && (ox_obj_get_type(rhs)->flags & OX_TYPE_FLAG_INSTANCE) &&
        !(ox_obj_get_type(lhs)->flags & OX_TYPE_FLAG_INSTANCE) &&
        (op != OX_BINARY_OP_CONTAINS || ox_obj_is_str_or_bytes(lhs)) && !rhs_reflects(op, rhs)) {
        rhs = ox_obj_native_value(rhs);
    }

    for (;;) {
        // Each pass asks the type of the current lhs, and null means not supported. For a += b the
        // passes are a's in-place form, a's plain form, then b's reflected form with the operands
        // swapped. Each step moves the operator on, so the loop ends after at most three tries.
        const ox_obj_type_t *type = ox_obj_get_type(lhs);
        if (OX_OBJ_TYPE_HAS_SLOT(type, binary_op)) {
            ox_obj_t r = OX_OBJ_TYPE_GET_SLOT(type, binary_op)(op, lhs, rhs);
            if (r != OX_OBJ_NULL) {
                return r;
            }
        }
        if (op >= OX_BINARY_OP_INPLACE_OR && op <= OX_BINARY_OP_INPLACE_POWER) {
            op = static_cast<ox_binary_op_t>(op + 13);
            continue;
        }
        if (op >= OX_BINARY_OP_OR && op <= OX_BINARY_OP_POWER) {
            op = static_cast<ox_binary_op_t>(op + 15);
            ox_obj_t t = lhs;
            lhs = rhs;
            rhs = t;
            continue;
        }
        if (op >= OX_BINARY_OP_REVERSE_OR && op <= OX_BINARY_OP_REVERSE_POWER) {
            // The last try has failed. Operator and operands are put back so that the error
            // message names the operands in source order.
            op = static_cast<ox_binary_op_t>(op - 15);
            ox_obj_t t = lhs;
            lhs = rhs;
            rhs = t;
        }
        break;
    }

    if (op == OX_BINARY_OP_CONTAINS) {
        ox_obj_iter_buf_t iter_buf;
        // A container whose type gave no answer is walked and compared item by item, so in also
        // works on an object that can only be iterated.
        ox_obj_t it = ox_getiter(lhs, &iter_buf);
        ox_obj_t item;
        while ((item = ox_iternext(it)) != OX_OBJ_STOP_ITERATION) {
            if (ox_obj_equal(item, rhs)) {
                return ox_const_true;
            }
        }
        return ox_const_false;
    }
    raise_unsupported_types(op, lhs, rhs);
}

// ---------------------------------------------------------------------------------------------
// Calls.

ox_obj_t ox_call_function_0(ox_obj_t fun) {
    return ox_call_function_n_kw(fun, 0, 0, nullptr);
}

ox_obj_t ox_call_function_1(ox_obj_t fun, ox_obj_t arg) {
    return ox_call_function_n_kw(fun, 1, 0, &arg);
}

ox_obj_t ox_call_function_2(ox_obj_t fun, ox_obj_t arg1, ox_obj_t arg2) {
    ox_obj_t args[2] = {arg1, arg2};
    return ox_call_function_n_kw(fun, 2, 0, args);
}

// args holds n_args positional values followed by n_kw pairs of key and value. It is passed on
// without copying, so it must stay valid until the call returns.
ox_obj_t ox_call_function_n_kw(ox_obj_t fun, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    const ox_obj_type_t *type = ox_obj_get_type(fun);
    if (OX_LIKELY(OX_OBJ_TYPE_HAS_SLOT(type, call))) {
        return OX_OBJ_TYPE_GET_SLOT(type, call)(fun, n_args, n_kw, args);
    }
    ox_raise_msg_varg(&ox_type_TypeError, OX_ERROR_TEXT("'%q' object isn't callable"), static_cast<qstr>(type->name));
}

ox_obj_t ox_call_method_n_kw(size_t n_args, size_t n_kw, const ox_obj_t *args) {
    // args starts with the pair that ox_load_method fills, function and self, followed by the
    // arguments. A self that is present becomes the first argument simply by starting one word
    // earlier; a null self is skipped.
    if (args[1] == OX_OBJ_NULL) {
        return ox_call_function_n_kw(args[0], n_args, n_kw, args + 2);
    }
    return ox_call_function_n_kw(args[0], n_args + 1, n_kw, args + 1);
}

// The argument array of a star call, built on the Python stack. It is always the topmost
// Python-stack block when it grows (everything called in between has freed its own blocks),
// so growing frees it and allocates it again at the same address, contents intact.
struct star_args_t {
    ox_obj_t *items;
    size_t alloc;  // words
    size_t len;    // words in use
};

static size_t add_saturated(size_t a, size_t b) {
    size_t s;
    // Sticks at the largest size instead of wrapping round to a small one, which would give a
    // block too short for its contents.
    return __builtin_add_overflow(a, b, &s) ? SIZE_MAX : s;
}

static void star_args_alloc(star_args_t *a, size_t words) {
    // A size whose bytes overflow is one the Python stack cannot hold either.
    size_t bytes = words > SIZE_MAX / sizeof(ox_obj_t) ? SIZE_MAX : words * sizeof(ox_obj_t);
    a->items = static_cast<ox_obj_t *>(ox_pystack_alloc(bytes));
    a->alloc = words;
}

static void star_args_reserve(star_args_t *a, size_t extra) {
    size_t need = add_saturated(a->len, extra);
    if (need <= a->alloc) {
        return;
    }
    // Doubling, or taking the exact need if that is more, keeps pushes from an iterator of unknown
    // length from reallocating for each item.
    size_t grown = a->alloc > SIZE_MAX / 2 ? SIZE_MAX : a->alloc * 2;
    if (grown < need) {
        grown = need;
    }
    ox_obj_t *old = a->items;
    // Freeing comes first because the block is on top: the stack then hands out the same start
    // again and no copy is needed. No other allocation may come between the two calls.
    ox_pystack_free(old);
    star_args_alloc(a, grown);
    ox_assert(a->items == old);
}

static void star_args_push(star_args_t *a, ox_obj_t v) {
    star_args_reserve(a, 1);
    a->items[a->len++] = v;
}

// Turns a key from a ** argument into a qstr, interning its text if needed. A key that holds no
// string raises TypeError.
static ox_obj_t keyword_key(ox_obj_t key) {
    if (ox_obj_is_qstr(key)) {
        return key;
    }
    key = ox_obj_native_value(key);  // a str subclass's instance names the keyword by its text
    if (ox_obj_is_qstr(key)) {
        return key;
    }
    if (!ox_obj_is_type(key, &ox_type_str)) {
        ox_raise_TypeError(OX_ERROR_TEXT("keywords must be strings"));
    }
    size_t len;
    const char *data = ox_obj_str_get_data_no_check(key, &len);
    return OX_OBJ_NEW_QSTR(qstr_from_strn(data, len));
}

// Flattens * and ** arguments into one array and makes an ordinary call. args holds the function,
// the self slot if have_self, the positional values, n_kw key and value pairs, and last a small
// integer whose bit i marks positional value i as starred. A ** mapping is a pair with a null key.
ox_obj_t ox_call_method_n_kw_var(bool have_self, size_t n_args_n_kw, const ox_obj_t *args) {
    // Two byte-wide counts share the word: 0x0102 means two positional values and one keyword
    // pair.
    size_t n_args = n_args_n_kw & 0xFF;
    size_t n_kw = (n_args_n_kw >> 8) & 0xFF;
    ox_obj_t fun = args[0];
    // A method call keeps a slot for self; it holds null when the callee was not bound
    // (a function found on the instance or a module), and then no self is passed.
    ox_obj_t self = have_self ? args[1] : OX_OBJ_NULL;
    const ox_obj_t *pos = args + 1 + (have_self ? 1 : 0);
    const ox_obj_t *kw = pos + n_args;
    ox_uint_t star_bits = static_cast<ox_uint_t>(OX_OBJ_SMALL_INT_VALUE(kw[2 * n_kw]));

    size_t n_pos_words = (self != OX_OBJ_NULL ? 1 : 0) + n_args;
    size_t n_kw_words = 2 * n_kw;
    for (size_t i = 0; i < n_args; i++) {
        // A small integer has 31 bits, so positions from 31 on cannot be marked; the test also
        // keeps the shift below the word width.
        if (i < 31 && (star_bits & (1u << i)) != 0) {
            ox_obj_t len = ox_obj_len_maybe(pos[i]);
            if (len != OX_OBJ_NULL && ox_obj_is_small_int(len)) {
                // A first estimate: a starred value takes its length in place of one word, so f(1,
                // *t) with three items in t needs 2 + 3 - 1 = 4. Values without a known length
                // count as one, and the array grows later.
                n_pos_words = add_saturated(n_pos_words, OX_OBJ_SMALL_INT_VALUE(len));
                --n_pos_words;
            }
        }
    }
    for (size_t i = 0; i < n_kw; i++) {
        if (kw[2 * i] == OX_OBJ_NULL && ox_obj_is_type(kw[2 * i + 1], &ox_type_dict)) {
            // A dict of n entries takes 2 * n words in place of the pair that stands for it.
            size_t n = OX_OBJ_TO_PTR<ox_obj_dict_t>(kw[2 * i + 1])->map.used;
            n_kw_words = add_saturated(n_kw_words, 2 * n);
            n_kw_words -= 2;
        }
    }

    star_args_t a;
    a.len = 0;
    star_args_alloc(&a, add_saturated(n_pos_words, n_kw_words));
    if (self != OX_OBJ_NULL) {
        a.items[a.len++] = self;
    }
    for (size_t i = 0; i < n_args; i++) {
        ox_obj_t arg = pos[i];
        if (i >= 31 || (star_bits & (1u << i)) == 0) {
            star_args_push(&a, arg);
        } else if (ox_obj_is_type(arg, &ox_type_tuple) || ox_obj_is_type(arg, &ox_type_list)) {
            size_t len;
            ox_obj_t *items;
            ox_obj_get_array(arg, &len, &items);
            // Reserved again although it was estimated, since Python code run for an earlier
            // starred value may have lengthened a list in the meantime.
            star_args_reserve(&a, len);
            std::memcpy(a.items + a.len, items, len * sizeof(ox_obj_t));
            a.len += len;
        } else {
            ox_obj_iter_buf_t iter_buf;
            ox_obj_t it = ox_getiter(arg, &iter_buf);
            ox_obj_t item;
            while ((item = ox_iternext(it)) != OX_OBJ_STOP_ITERATION) {
                star_args_push(&a, item);
            }
        }
    }
    // From here on the array takes only key and value pairs; this mark separates the two parts in
    // the final call.
    size_t n_pos_total = a.len;

    star_args_reserve(&a, n_kw_words);
    for (size_t i = 0; i < n_kw; i++) {
        ox_obj_t key = kw[2 * i];
        ox_obj_t value = kw[2 * i + 1];
        if (key != OX_OBJ_NULL) {
            star_args_reserve(&a, 2);
            a.items[a.len++] = key;
            a.items[a.len++] = value;
        } else if (ox_obj_is_type(value, &ox_type_dict)) {
            const ox_map_t *map = &OX_OBJ_TO_PTR<ox_obj_dict_t>(value)->map;
            for (size_t j = 0; j < map->alloc; j++) {
                if (ox_map_slot_is_filled(map, j)) {
                    // Interning may run a collection, never code: the map does not change.
                    ox_obj_t k = keyword_key(map->table[j].key);
                    star_args_reserve(&a, 2);
                    a.items[a.len++] = k;
                    a.items[a.len++] = map->table[j].value;
                }
            }
        } else {
            ox_obj_t keys_call[2];
            // A mapping that is not exactly a dict is read through its own methods: keys() gives
            // the names, __getitem__ each value. The getitem pair is looked up once and reused,
            // with only its argument word changing.
            ox_load_method(value, OX_QSTR_keys, keys_call);
            ox_obj_t keys = ox_call_method_n_kw(0, 0, keys_call);
            ox_obj_t getitem[3];
            ox_load_method(value, OX_QSTR___getitem__, getitem);
            ox_obj_iter_buf_t iter_buf;
            ox_obj_t it = ox_getiter(keys, &iter_buf);
            ox_obj_t k;
            while ((k = ox_iternext(it)) != OX_OBJ_STOP_ITERATION) {
                getitem[2] = k;
                ox_obj_t v = ox_call_method_n_kw(1, 0, getitem);
                // The value was fetched with the original key; only the callee sees the interned
                // text.
                ox_obj_t interned = keyword_key(k);
                star_args_reserve(&a, 2);
                a.items[a.len++] = interned;
                a.items[a.len++] = v;
            }
        }
    }

    // A name given twice, as in f(a=1, **{'a': 2}), goes to the callee as two pairs; nothing is
    // merged here.
    ox_obj_t result = ox_call_function_n_kw(fun, n_pos_total, (a.len - n_pos_total) / 2, a.items);
    // Freed only now, because the callee reads its arguments from this block.
    ox_pystack_free(a.items);
    return result;
}

ox_obj_t ox_call_function_1_protected(ox_obj_t fun, ox_obj_t arg) {
    nlr_buf_t nlr;
    // nlr_push returns 0 on the way in and comes back a second time, nonzero, when something below
    // raises. The normal way out has to pop the record before this frame ends.
    if (nlr_push(&nlr) == 0) {
        ox_obj_t r = ox_call_function_n_kw(fun, 1, 0, &arg);
        nlr_pop();
        return r;
    }
    // The exception stops here as printed text; null tells the caller that the call failed.
    ox_obj_print_exception(&ox_plat_print, reinterpret_cast<ox_obj_t>(nlr.ret_val));
    return OX_OBJ_NULL;
}

// ---------------------------------------------------------------------------------------------
// Attributes.

void ox_convert_member_lookup(ox_obj_t self, const ox_obj_type_t *type, ox_obj_t member, ox_obj_t *dest) {
    // Fills dest as a method-call pair: dest[0] is the callable or value, dest[1] the self to
    // pass. dest[1] is written only when something is bound, so the caller must have cleared it
    // before.
    const ox_obj_type_t *mtype = ox_obj_get_type(member);
    if (mtype->flags & OX_TYPE_FLAG_BINDS_SELF) {
        if (mtype->flags & OX_TYPE_FLAG_NATIVE_FUN) {
            if (type->flags & OX_TYPE_FLAG_INSTANCE) {
                // A native function kept as an attribute of a Python class is handed back unbound.
                dest[0] = member;
            } else if (self != OX_OBJ_NULL || type == &ox_type_object) {
                dest[0] = member;
                dest[1] = self;
            } else {
                // Taken from the type itself, as in str.upper, the function has no self yet, so
                // the type goes into the wrapper along with it.
                dest[0] = ox_obj_new_checked_fun(type, member);
            }
        } else {
            dest[0] = member;
            dest[1] = self;
        }
    } else if (mtype == &ox_type_staticmethod) {
        dest[0] = OX_OBJ_TO_PTR<ox_obj_static_class_method_t>(member)->fun;
    } else if (mtype == &ox_type_classmethod) {
        dest[0] = OX_OBJ_TO_PTR<ox_obj_static_class_method_t>(member)->fun;
        // A class method receives a class: the searched type when there is no self, self when that
        // is already a class, otherwise self's own class, so that an instance of a subclass passes
        // the subclass.
        if (self == OX_OBJ_NULL) {
            dest[1] = OX_OBJ_FROM_PTR(type);
        } else if (ox_obj_is_type(self, &ox_type_type)) {
            dest[1] = self;
        } else {
            dest[1] = OX_OBJ_FROM_PTR(ox_obj_get_type(self));
        }
    } else if (mtype == &ox_type_property && self != OX_OBJ_NULL && !(type->flags & OX_TYPE_FLAG_INSTANCE)) {
        // The property is read on the spot, so dest[0] is the getter's result and not a method.
        // Without a self, or for a Python class, the last branch returns the property object
        // itself.
        ox_obj_t getter = OX_OBJ_TO_PTR<ox_obj_property_t>(member)->proxy[0];
        if (getter == ox_const_none) {
            ox_raise_AttributeError(OX_ERROR_TEXT("unreadable attribute"));
        }
        dest[0] = ox_call_function_1(getter, self);
    } else {
        dest[0] = member;
    }
}

// A type's locals are a dict; only its map is read, so any dict-shaped record serves.
static const ox_obj_dict_t *type_locals(const ox_obj_type_t *type) {
    if (!OX_OBJ_TYPE_HAS_SLOT(type, locals_dict)) {
        return nullptr;
    }
    return OX_OBJ_TYPE_GET_SLOT(type, locals_dict);
}

// An absent attribute leaves two nulls in dest and raises nothing; a getter or an attr slot that
// runs on the way may still raise.
void ox_load_method_maybe(ox_obj_t o, qstr attr, ox_obj_t *dest) {
    dest[0] = OX_OBJ_NULL;
    dest[1] = OX_OBJ_NULL;
    const ox_obj_type_t *type = ox_obj_get_type(o);
    if (attr == OX_QSTR___class__) {
        dest[0] = OX_OBJ_FROM_PTR(type);
        return;
    }
    // Types with a native next step share one built-in function bound to the object, so their
    // locals need no __next__ entry.
    if (attr == OX_QSTR___next__ && (type->flags & (OX_TYPE_FLAG_ITER_NEXT | OX_TYPE_FLAG_ITER_CUSTOM))) {
        dest[0] = OX_OBJ_FROM_PTR(&ox_builtin_next_obj);
        dest[1] = o;
        return;
    }
    if (OX_OBJ_TYPE_HAS_SLOT(type, attr)) {
        OX_OBJ_TYPE_GET_SLOT(type, attr)(o, attr, dest);
        // The slot has the last word, found or absent, unless it leaves the sentinel in dest[1]:
        // then the search goes on in the type's locals. The mark is cleared, as it would otherwise
        // be passed as self.
        if (dest[1] != OX_OBJ_SENTINEL) {
            return;
        }
        dest[1] = OX_OBJ_NULL;
    }
    const ox_obj_dict_t *locals = type_locals(type);
    if (locals == nullptr) {
        return;
    }
    ox_map_elem_t *elem = dict_lookup(locals, attr);
    if (elem == nullptr) {
        return;
    }
    // A property counts as absent unless the type's flags declare accessors.
    if (ox_obj_is_type(elem->value, &ox_type_property) && !(type->flags & OX_TYPE_FLAG_ACCESSORS)) {
        return;
    }
    ox_convert_member_lookup(o, type, elem->value, dest);
}

void ox_load_method(ox_obj_t o, qstr attr, ox_obj_t *dest) {
    ox_load_method_maybe(o, attr, dest);
    if (dest[0] != OX_OBJ_NULL) {
        return;
    }
    if (ox_obj_is_type(o, &ox_type_type)) {
        ox_raise_msg_varg(&ox_type_AttributeError, OX_ERROR_TEXT("type object '%q' has no attribute '%q'"),
                          static_cast<qstr>(OX_OBJ_TO_PTR<ox_obj_type_t>(o)->name), attr);
    }
    ox_raise_msg_varg(&ox_type_AttributeError, OX_ERROR_TEXT("'%s' object has no attribute '%q'"),
                      ox_obj_get_type_str(o), attr);
}

void ox_load_method_protected(ox_obj_t o, qstr attr, ox_obj_t *dest, bool catch_all) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ox_load_method_maybe(o, attr, dest);
        nlr_pop();
        return;
    }
    ox_obj_t exc = reinterpret_cast<ox_obj_t>(nlr.ret_val);
    // Without catch_all only an AttributeError reads as absent; other exceptions travel on to the
    // next handler.
    if (!catch_all && !ox_obj_exception_match(exc, &ox_type_AttributeError)) {
        nlr_jump(nlr.ret_val);
    }
    // The lookup may have stopped halfway, so both words are cleared again.
    dest[0] = OX_OBJ_NULL;
    dest[1] = OX_OBJ_NULL;
}

ox_obj_t ox_load_attr(ox_obj_t o, qstr attr) {
    ox_obj_t dest[2];
    ox_load_method(o, attr, dest);
    // Outside a direct call, function and self have to become one object. Calling through
    // ox_load_method and the pair avoids building it.
    if (dest[1] != OX_OBJ_NULL) {
        return ox_obj_new_bound_meth(dest[0], dest[1]);
    }
    return dest[0];
}

void ox_store_attr(ox_obj_t o, qstr attr, ox_obj_t value) {
    const ox_obj_type_t *type = ox_obj_get_type(o);
    if (OX_OBJ_TYPE_HAS_SLOT(type, attr)) {
        // One slot serves reads and writes: the sentinel in dest[0] marks a write, with the value
        // in dest[1], or null there for a deletion. The slot reports success by setting dest[0] to
        // null.
        ox_obj_t dest[2] = {OX_OBJ_SENTINEL, value};
        OX_OBJ_TYPE_GET_SLOT(type, attr)(o, attr, dest);
        if (dest[0] == OX_OBJ_NULL) {
            return;
        }
    } else if (ox_obj_is_obj(o)) {
        const ox_obj_dict_t *locals = type_locals(type);
        ox_map_elem_t *elem = locals != nullptr ? dict_lookup(locals, attr) : nullptr;
        if (elem != nullptr && ox_obj_is_type(elem->value, &ox_type_property)) {
            // proxy holds getter, setter and deleter in that order, with None for a missing one.
            // If the one needed is missing, control drops through to the AttributeError.
            const ox_obj_t *proxy = OX_OBJ_TO_PTR<ox_obj_property_t>(elem->value)->proxy;
            if (value != OX_OBJ_NULL && proxy[1] != ox_const_none) {
                ox_call_function_2(proxy[1], o, value);
                return;
            }
            if (value == OX_OBJ_NULL && proxy[2] != ox_const_none) {
                ox_call_function_1(proxy[2], o);
                return;
            }
        }
    }
    ox_raise_msg_varg(&ox_type_AttributeError, OX_ERROR_TEXT("can't set attribute '%q'"), attr);
}

// ---------------------------------------------------------------------------------------------
// Iteration.

// The iterator over o[0], o[1], ... through o's __getitem__ method: buf[0] and buf[1] hold the
// method as a method-call pair, buf[2] the next index.
static ox_obj_t index_it_iternext(ox_obj_t self_in) {
    auto *it = OX_OBJ_TO_PTR<ox_obj_iter_buf_t>(self_in);
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ox_obj_t call[3] = {it->buf[0], it->buf[1], it->buf[2]};
        ox_obj_t value = ox_call_method_n_kw(1, 0, call);
        nlr_pop();
        // The index moves on only after a successful call. The general addition lets it grow past
        // the small-integer range.
        it->buf[2] = ox_binary_op(OX_BINARY_OP_ADD, it->buf[2], OX_OBJ_NEW_SMALL_INT(1));
        return value;
    }
    ox_obj_t exc = reinterpret_cast<ox_obj_t>(nlr.ret_val);
    const ox_obj_type_t *t = ox_obj_get_type(exc);
    // The sequence's length is never asked for: the walk ends when __getitem__ refuses an index.
    // Other exceptions pass through.
    if (t == &ox_type_IndexError || t == &ox_type_StopIteration) {
        return OX_OBJ_STOP_ITERATION;
    }
    nlr_jump(nlr.ret_val);
}

OX_DEFINE_CONST_OBJ_TYPE(ox_type_index_iter, OX_QSTR_iterator, OX_TYPE_FLAG_ITER_NEXT, (iternext, index_it_iternext));

static ox_obj_iter_buf_t *iter_buf_or_new(ox_obj_iter_buf_t *iter_buf) {
    // With a caller's buffer the iterator lives inside it and must not be used after the buffer is
    // gone. Null asks for a heap block, for an iterator that has to outlast the frame.
    if (iter_buf != nullptr) {
        return iter_buf;
    }
    return static_cast<ox_obj_iter_buf_t *>(m_malloc(sizeof(ox_obj_iter_buf_t)));
}

ox_obj_t ox_getiter(ox_obj_t o, ox_obj_iter_buf_t *iter_buf) {
    ox_assert(o != OX_OBJ_NULL);
    const ox_obj_type_t *type = ox_obj_get_type(o);
    // Such an object is its own iterator, so iterating over it again goes on from where it stands.
    if (type->flags & OX_TYPE_FLAG_ITER_NEXT) {
        return o;
    }
    if (OX_OBJ_TYPE_HAS_SLOT(type, iter)) {
        ox_getiter_fun_t getiter = (type->flags & OX_TYPE_FLAG_ITER_CUSTOM)
                                       ? OX_OBJ_TYPE_GET_ITER_SLOT(type, iter_custom)->getiter
                                       : OX_OBJ_TYPE_GET_ITER_SLOT(type, getiter);
        // The instance getiter builds nothing in the buffer; it passes it on as it got it.
        ox_obj_t it = getiter(o, getiter == ox_obj_instance_getiter ? iter_buf : iter_buf_or_new(iter_buf));
        if (it != OX_OBJ_NULL) {
            return it;
        }
    }
    ox_obj_t dest[2];
    // An object that offers only __getitem__ is walked by index, starting from 0.
    ox_load_method_maybe(o, OX_QSTR___getitem__, dest);
    if (dest[0] != OX_OBJ_NULL) {
        ox_obj_iter_buf_t *it = iter_buf_or_new(iter_buf);
        it->base.type = &ox_type_index_iter;
        it->buf[0] = dest[0];
        it->buf[1] = dest[1];
        it->buf[2] = OX_OBJ_NEW_SMALL_INT(0);
        return OX_OBJ_FROM_PTR(it);
    }
    ox_raise_msg_varg(&ox_type_TypeError, OX_ERROR_TEXT("'%q' object isn't iterable"), static_cast<qstr>(type->name));
}

// The iternext function a type provides itself, or null (then __next__ is looked up).
static ox_fun_1_t type_iternext(const ox_obj_type_t *type) {
    if (!OX_OBJ_TYPE_HAS_SLOT(type, iter)) {
        return nullptr;
    }
    // The stream value covers both flag bits, so masking with it tells four cases apart: next
    // only, custom only, both, or neither.
    switch (type->flags & OX_TYPE_FLAG_ITER_STREAM) {
        case OX_TYPE_FLAG_ITER_NEXT:
            return OX_OBJ_TYPE_GET_ITER_SLOT(type, iternext);
        case OX_TYPE_FLAG_ITER_CUSTOM:
            return OX_OBJ_TYPE_GET_ITER_SLOT(type, iter_custom)->iternext;
        case OX_TYPE_FLAG_ITER_STREAM:
            return ox_stream_unbuffered_iter;
        default:
            return nullptr;
    }
}

OX_NORETURN static void raise_not_an_iterator(ox_obj_t it) {
    ox_raise_msg_varg(&ox_type_TypeError, OX_ERROR_TEXT("'%q' object isn't an iterator"), ox_obj_get_type_qstr(it));
}

// Unlike ox_iternext, lets a StopIteration raised by a Python __next__ propagate and so needs no
// handler. The caller must be ready for both the sentinel and the exception.
ox_obj_t ox_iternext_allow_raise(ox_obj_t it) {
    // Iterators built on other iterators recurse on the machine stack, so the depth is checked at
    // each step.
    ox_cstack_check();
    ox_fun_1_t iternext = type_iternext(ox_obj_get_type(it));
    if (iternext != nullptr) {
        // Cleared first, so that a value left by an earlier iterator is not taken for this one's.
        OX_STATE_THREAD(stop_iteration_arg) = OX_OBJ_NULL;
        return iternext(it);
    }
    ox_obj_t dest[2];
    ox_load_method_maybe(it, OX_QSTR___next__, dest);
    if (dest[0] == OX_OBJ_NULL) {
        raise_not_an_iterator(it);
    }
    return ox_call_method_n_kw(0, 0, dest);
}

ox_obj_t ox_iternext(ox_obj_t it) {
    ox_cstack_check();
    ox_fun_1_t iternext = type_iternext(ox_obj_get_type(it));
    if (iternext != nullptr) {
        OX_STATE_THREAD(stop_iteration_arg) = OX_OBJ_NULL;
        return iternext(it);
    }
    ox_obj_t dest[2];
    ox_load_method_maybe(it, OX_QSTR___next__, dest);
    if (dest[0] == OX_OBJ_NULL) {
        raise_not_an_iterator(it);
    }
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ox_obj_t value = ox_call_method_n_kw(0, 0, dest);
        nlr_pop();
        return value;
    }
    ox_obj_t exc = reinterpret_cast<ox_obj_t>(nlr.ret_val);
    if (!ox_obj_exception_match(exc, &ox_type_StopIteration)) {
        nlr_jump(nlr.ret_val);
    }
    // A Python __next__ ends by raising, a native one by returning the sentinel. Here the first is
    // made to look like the second, with the exception's value kept in the thread state.
    OX_STATE_THREAD(stop_iteration_arg) = ox_obj_exception_get_value(exc);
    return OX_OBJ_STOP_ITERATION;
}

static bool is_exception(ox_obj_t o) {
    return ox_obj_is_exception_instance(o) || ox_obj_is_exception_type(o);
}

// Calls o.name(args...) when o has such a method: true and *ret = the result.
static bool call_method_if_present(ox_obj_t o, qstr name, size_t n_args, const ox_obj_t *args, ox_obj_t *ret) {
    ox_obj_t call[3];
    ox_load_method_maybe(o, name, call);
    if (call[0] == OX_OBJ_NULL) {
        return false;
    }
    // After the method pair there is room for one argument, so n_args must be 0 or 1.
    if (n_args == 1) {
        call[2] = args[0];
    }
    *ret = ox_call_method_n_kw(n_args, 0, call);
    return true;
}

// Advances o by one step. ret receives a yielded value (YIELD), the final value (NORMAL) or an
// exception that the caller has to raise (EXCEPTION). Exactly one of send_value and throw_value is
// non-null. An exception raised by a method called from here leaves as a jump, not as a return
// kind.
ox_vm_return_kind_t ox_resume(ox_obj_t o, ox_obj_t send_value, ox_obj_t throw_value, ox_obj_t *ret) {
    ox_assert((send_value != OX_OBJ_NULL) != (throw_value != OX_OBJ_NULL));
    if (ox_obj_is_gen_instance(o)) {
        return ox_obj_gen_resume(o, send_value, throw_value, ret);
    }
    const ox_obj_type_t *type = ox_obj_get_type(o);
    if (send_value != OX_OBJ_NULL) {
        // Sending None is the same as asking for the next item, so a plain iterator without a send
        // method works too.
        if (send_value == ox_const_none) {
            ox_fun_1_t iternext = type_iternext(type);
            if (iternext != nullptr) {
                OX_STATE_THREAD(stop_iteration_arg) = OX_OBJ_NULL;
                ox_obj_t v = iternext(o);
                if (v != OX_OBJ_STOP_ITERATION) {
                    *ret = v;
                    return OX_VM_RETURN_YIELD;
                }
                // The iterator may have left a final value in the thread state; null means it gave
                // none, and None takes its place.
                ox_obj_t arg = OX_STATE_THREAD(stop_iteration_arg);
                *ret = arg != OX_OBJ_NULL ? arg : ox_const_none;
                return OX_VM_RETURN_NORMAL;
            }
            if (call_method_if_present(o, OX_QSTR___next__, 0, nullptr, ret)) {
                return OX_VM_RETURN_YIELD;
            }
        }
        ox_obj_t call[3];
        // Without a send method this raises AttributeError, as there is no other way to hand the
        // value to o.
        ox_load_method(o, OX_QSTR_send, call);
        call[2] = send_value;
        *ret = ox_call_method_n_kw(1, 0, call);
        return OX_VM_RETURN_YIELD;
    }

    // GeneratorExit asks o to finish, so close() is called and not throw(). If o has no close
    // method, the exception is returned below for the caller to raise.
    if (is_exception(throw_value) && ox_obj_exception_match(throw_value, &ox_type_GeneratorExit)) {
        if (call_method_if_present(o, OX_QSTR_close, 0, nullptr, ret)) {
            return OX_VM_RETURN_NORMAL;
        }
    } else if (call_method_if_present(o, OX_QSTR_throw, 1, &throw_value, ret)) {
        return OX_VM_RETURN_YIELD;
    }
    // Passed on as it is, a StopIteration would look like a normal end of iteration to the code
    // above, so it becomes a RuntimeError.
    if (is_exception(throw_value) && ox_obj_exception_match(throw_value, &ox_type_StopIteration)) {
        *ret = ox_obj_new_exception_msg(&ox_type_RuntimeError, OX_ERROR_TEXT("generator raised StopIteration"));
    } else {
        *ret = ox_make_raise_obj(throw_value);
    }
    return OX_VM_RETURN_EXCEPTION;
}

// ---------------------------------------------------------------------------------------------
// Unpacking.

OX_NORETURN static void raise_need_more(size_t found) {
    ox_raise_msg_varg(&ox_type_ValueError, OX_ERROR_TEXT("need more than %d values to unpack"), static_cast<int>(found));
}

OX_NORETURN static void raise_too_many(size_t expected) {
    ox_raise_msg_varg(&ox_type_ValueError, OX_ERROR_TEXT("too many values to unpack (expected %d)"),
                      static_cast<int>(expected));
}

static bool is_tuple_or_list(ox_obj_t o) {
    return ox_obj_is_type(o, &ox_type_tuple) || ox_obj_is_type(o, &ox_type_list);
}

// Fills items in reverse, with the last value at items[0]: for a, b, c = 1, 2, 3 it holds 3, 2, 1.
// A length other than n raises ValueError.
void ox_unpack_sequence(ox_obj_t seq, size_t n, ox_obj_t *items) {
    if (is_tuple_or_list(seq)) {
        size_t len;
        ox_obj_t *seq_items;
        ox_obj_get_array(seq, &len, &seq_items);
        // Both length checks come before the first store, so a tuple or list of the wrong length
        // leaves items untouched. The iterator path below may have filled part of it when it
        // raises.
        if (len < n) {
            raise_need_more(len);
        }
        if (len > n) {
            raise_too_many(n);
        }
        for (size_t i = 0; i < n; i++) {
            items[i] = seq_items[n - 1 - i];
        }
        return;
    }
    ox_obj_iter_buf_t iter_buf;
    ox_obj_t it = ox_getiter(seq, &iter_buf);
    for (size_t i = 0; i < n; i++) {
        ox_obj_t item = ox_iternext(it);
        if (item == OX_OBJ_STOP_ITERATION) {
            raise_need_more(i);
        }
        items[n - 1 - i] = item;
    }
    // Only one more step can show that an iterator has too many items; that step consumes an item.
    if (ox_iternext(it) != OX_OBJ_STOP_ITERATION) {
        raise_too_many(n);
    }
}

// Unpacks with a starred target. For a, *b, c = [1, 2, 3, 4] both counts are 1 and items becomes
// 4, [2, 3], 1: the right-hand values reversed, the list at index n_right, then the left-hand
// values reversed. items needs n_left + n_right + 1 places.
void ox_unpack_ex(ox_obj_t seq, size_t n_left_n_right, ox_obj_t *items) {
    size_t n_left = n_left_n_right & 0xFF;
    size_t n_right = (n_left_n_right >> 8) & 0xFF;
    if (is_tuple_or_list(seq)) {
        size_t len;
        ox_obj_t *seq_items;
        ox_obj_get_array(seq, &len, &seq_items);
        if (len < n_left + n_right) {
            raise_need_more(len);
        }
        for (size_t i = 0; i < n_right; i++) {
            items[i] = seq_items[len - 1 - i];
        }
        // The starred list may be empty: this happens when len equals n_left + n_right.
        items[n_right] = ox_obj_new_list(len - n_left - n_right, seq_items + n_left);
        for (size_t i = 0; i < n_left; i++) {
            items[n_right + 1 + i] = seq_items[n_left - 1 - i];
        }
        return;
    }
    ox_obj_iter_buf_t iter_buf;
    ox_obj_t it = ox_getiter(seq, &iter_buf);
    for (size_t i = 0; i < n_left; i++) {
        ox_obj_t item = ox_iternext(it);
        if (item == OX_OBJ_STOP_ITERATION) {
            raise_need_more(i);
        }
        items[n_right + n_left - i] = item;
    }
    // How many items are still to come is unknown, so they are all collected first and the
    // right-hand values are then taken from the end.
    ox_obj_t rest = ox_obj_new_list(0, nullptr);
    ox_obj_t item;
    while ((item = ox_iternext(it)) != OX_OBJ_STOP_ITERATION) {
        ox_obj_list_append(rest, item);
    }
    size_t rest_len;
    ox_obj_t *rest_items;
    ox_obj_list_get(rest, &rest_len, &rest_items);
    if (rest_len < n_right) {
        raise_need_more(n_left + rest_len);
    }
    for (size_t i = 0; i < n_right; i++) {
        items[i] = rest_items[rest_len - 1 - i];
    }
    // Cuts the right-hand values off: of 2, 3, 4 with n_right = 1 the list keeps 2, 3. They were
    // copied to items first, as they are no longer reachable through the list.
    ox_obj_list_set_len(rest, rest_len - n_right);
    items[n_right] = rest;
}

// ---------------------------------------------------------------------------------------------
// Raising. The exception constructors expand the (compressed) messages.

void ox_raise_obj(ox_obj_t exc) {
    nlr_raise(exc);
}

void ox_raise_msg(const ox_obj_type_t *exc_type, ox_rom_error_text_t msg) {
    // Null gives an exception without arguments, not one with an empty message.
    if (msg == nullptr) {
        nlr_raise(ox_obj_new_exception(exc_type));
    }
    nlr_raise(ox_obj_new_exception_msg(exc_type, msg));
}

OX_NORETURN static void raise_vlist(const ox_obj_type_t *exc_type, ox_rom_error_text_t fmt, va_list ap) {
    nlr_raise(ox_obj_new_exception_msg_vlist(exc_type, fmt, ap));
}

void ox_raise_msg_varg(const ox_obj_type_t *exc_type, ox_rom_error_text_t fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    raise_vlist(exc_type, fmt, ap);
}

void ox_raise_msg_str(const ox_obj_type_t *exc_type, const char *text) {
    nlr_raise(ox_obj_new_exception_msg_str(exc_type, text));
}

void ox_raise_ValueError(ox_rom_error_text_t msg) {
    ox_raise_msg(&ox_type_ValueError, msg);
}
void ox_raise_TypeError(ox_rom_error_text_t msg) {
    ox_raise_msg(&ox_type_TypeError, msg);
}
void ox_raise_AttributeError(ox_rom_error_text_t msg) {
    ox_raise_msg(&ox_type_AttributeError, msg);
}
void ox_raise_RuntimeError(ox_rom_error_text_t msg) {
    ox_raise_msg(&ox_type_RuntimeError, msg);
}
void ox_raise_IndexError(ox_rom_error_text_t msg) {
    ox_raise_msg(&ox_type_IndexError, msg);
}
void ox_raise_NotImplementedError(ox_rom_error_text_t msg) {
    ox_raise_msg(&ox_type_NotImplementedError, msg);
}
void ox_raise_OSError_msg(ox_rom_error_text_t msg) {
    ox_raise_msg(&ox_type_OSError, msg);
}
void ox_raise_ConnectionError(ox_rom_error_text_t msg) {
    ox_raise_msg(&ox_type_ConnectionError, msg);
}

// Generates one formatting raiser per exception type. A variadic function cannot forward its
// arguments to another one, so each opens its own list and hands it to raise_vlist.
#define OX_DEFINE_RAISE_VARG(name) \
    void ox_raise_##name##_varg(ox_rom_error_text_t fmt, ...) { \
        va_list ap; \
        va_start(ap, fmt); \
        raise_vlist(&ox_type_##name, fmt, ap); \
    }
OX_DEFINE_RAISE_VARG(ValueError)
OX_DEFINE_RAISE_VARG(TypeError)
OX_DEFINE_RAISE_VARG(RuntimeError)
OX_DEFINE_RAISE_VARG(IndexError)
OX_DEFINE_RAISE_VARG(NotImplementedError)
OX_DEFINE_RAISE_VARG(OverflowError)
#undef OX_DEFINE_RAISE_VARG

void ox_raise_type_arg(const ox_obj_type_t *exc_type, ox_obj_t arg) {
    // The exception is built through the type's make_new slot, so exc_type must provide one.
    nlr_raise(OX_OBJ_TYPE_GET_SLOT(exc_type, make_new)(exc_type, 1, 0, &arg));
}

void ox_raise_OSError(int errno_) {
    nlr_raise(ox_obj_new_exception_arg1(&ox_type_OSError, OX_OBJ_NEW_SMALL_INT(errno_)));
}

void ox_raise_OSError_errno_str(int errno_, ox_obj_t text) {
    ox_obj_t args[2] = {OX_OBJ_NEW_SMALL_INT(errno_), text};
    nlr_raise(ox_obj_new_exception_args(&ox_type_OSError, 2, args));
}

void ox_raise_BrokenPipeError() {
    nlr_raise(ox_obj_new_exception_arg1(&ox_type_BrokenPipeError, OX_OBJ_NEW_SMALL_INT(32)));
}

void ox_raise_StopIteration(ox_obj_t arg) {
    // Null stands for no value at all, unlike None, which would become an argument of the
    // exception.
    if (arg == OX_OBJ_NULL) {
        nlr_raise(ox_obj_new_exception(&ox_type_StopIteration));
    }
    nlr_raise(ox_obj_new_exception_arg1(&ox_type_StopIteration, arg));
}

void ox_raise_ZeroDivisionError() {
    ox_raise_msg(&ox_type_ZeroDivisionError, OX_ERROR_TEXT("division by zero"));
}

void ox_raise_TypeError_int_conversion(ox_obj_t o) {
    ox_raise_msg_varg(&ox_type_TypeError, OX_ERROR_TEXT("can't convert %s to int"), ox_obj_get_type_str(o));
}

void ox_raise_recursion_depth() {
    ox_raise_msg(&ox_type_RuntimeError, OX_ERROR_TEXT("maximum recursion depth exceeded"));
}

ox_obj_t ox_make_raise_obj(ox_obj_t o) {
    // A bare class is instantiated without arguments, so raise ValueError acts like raise
    // ValueError(). For something that is no exception, a TypeError object is returned and not
    // raised, so the caller can raise the result in each case.
    if (ox_obj_is_exception_type(o)) {
        const auto *type = OX_OBJ_TO_PTR<ox_obj_type_t>(o);
        return OX_OBJ_TYPE_GET_SLOT(type, make_new)(type, 0, 0, nullptr);
    }
    if (ox_obj_is_exception_instance(o)) {
        return o;
    }
    return ox_obj_new_exception_msg(&ox_type_TypeError, OX_ERROR_TEXT("exceptions must derive from BaseException"));
}

// ---------------------------------------------------------------------------------------------
// Pending exceptions.

// Sleeps wait on it, so that a Ctrl-C ends them at once.
K_SEM_DEFINE(ox_interrupt_sem, 0, 1);

void ox_sched_keyboard_interrupt() {
    // The same exception object serves each interrupt, so the traceback of an earlier one is
    // dropped first.
    OX_STATE_VM(ox_kbd_exception).traceback = const_cast<ox_obj_traceback_t *>(&ox_const_empty_traceback_obj);
    OX_STATE_THREAD(ox_pending_exception) = OX_OBJ_FROM_PTR(&OX_STATE_VM(ox_kbd_exception));
    // Given after the exception is posted, so that a woken sleeper finds it. The count stops at 1:
    // several interrupts before a wait end only one wait.
    k_sem_give(&ox_interrupt_sem);
}

void ox_handle_pending_internal(ox_handle_pending_kind_t kind) {
    // This kind leaves a pending exception in place for a later call.
    if (kind == OX_HANDLE_PENDING_CALLBACKS_ONLY) {
        return;
    }
    // Reading and clearing must be one step: an exception posted by an interrupt between the two
    // would be wiped out unseen.
    common_hal_mcu_disable_interrupts();
    ox_obj_t pending = OX_STATE_THREAD(ox_pending_exception);
    OX_STATE_THREAD(ox_pending_exception) = OX_OBJ_NULL;
    common_hal_mcu_enable_interrupts();
    // Raised only after interrupts are on again, because the raise does not return. A kind that
    // does not ask for exceptions has the pending one dropped.
    if (pending != OX_OBJ_NULL && kind == OX_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS) {
        nlr_raise(pending);
    }
}

// ---------------------------------------------------------------------------------------------
// Finalisers and the machine-stack check.

void ox_gc_run_finaliser(ox_obj_t obj) {
    ox_obj_t dest[2];
    ox_load_method_maybe(obj, OX_QSTR___del__, dest);
    if (dest[0] != OX_OBJ_NULL) {
        // The object is passed explicitly as the one argument, so dest[1] is not used. An
        // exception raised in __del__ is printed and does not reach the code that triggered the
        // finaliser.
        ox_call_function_1_protected(dest[0], obj);
    }
}

void ox_stack_ctrl_init() {
    volatile int here = 0;
    // The address of a local marks where the stack stands now. Usage is measured from this point,
    // so the call belongs near the outermost frame.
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
    // The stack grows toward lower addresses, so deeper frames give a larger difference: with the
    // top at 0x8000 and here at 0x7000, 4096 bytes are in use.
    return OX_STATE_THREAD(stack_top) - const_cast<char *>(reinterpret_cast<volatile char *>(&here));
}

void ox_cstack_check() {
    // A limit of 0 turns the check off. Raising the error takes stack as well, so the limit has to
    // lie below the real stack size.
    if (OX_STATE_THREAD(stack_limit) != 0 && ox_stack_usage() >= OX_STATE_THREAD(stack_limit)) {
        ox_raise_recursion_depth();
    }
}
