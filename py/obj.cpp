// The generic protocols on values: type, truth, equality, hashing, length, subscription,
// buffers, protocols, printing, conversions and identity.
#include "py/obj.h"

#include "py/gc.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/objlist.h"
#include "py/oxprint.h"
#include "py/oxstate.h"
#include "py/objint.h"
#include "py/runtime.h"
#include "supervisor/shared/background_callback.h"

// Answers the generic questions about a value word in two stages: the encodings that need no
// object (small integers, qstrs, immediates, floats) are recognised by their bits, and the rest
// goes through the slots of the type record found by ox_obj_get_type. A slot that returns
// OX_OBJ_NULL has declined, after which the caller tries a fallback or raises TypeError. Several
// operations come in pairs: a quiet form that reports failure to its caller, and a wrapper that
// turns the failure into an exception. The two tables at the top map operator numbers to
// special-method names and are built from the same lists as the operator enums, so their order
// cannot drift.
const uint8_t ox_unary_op_method_name[OX_UNARY_OP_NUM_RUNTIME] = {
#define OX_UNARY_OP_NAME(op, method) static_cast<uint8_t>(method),
    OX_UNARY_OP_LIST(OX_UNARY_OP_NAME)
#undef OX_UNARY_OP_NAME
};

// Indexed by ox_binary_op_t. INPLACE_ADD and INPLACE_SUBTRACT are the in-place operators with a
// name of their own; for the others, adding 13 reaches the plain operator's entry, so INPLACE_OR
// (9) leads to OR (22).
const uint8_t ox_binary_op_method_name[OX_BINARY_OP_NUM_RUNTIME] = {
#define OX_BINARY_OP_NAME(op, method) static_cast<uint8_t>(method),
    OX_BINARY_OP_LIST(OX_BINARY_OP_NAME)
#undef OX_BINARY_OP_NAME
};

// The byte tables above hold qstr numbers: every method name must be a static-pool qstr.
#define OX_OP_NAME_FITS(op, method) static_assert((method) < 256, "operator method names must be byte-sized qstrs");
// The casts in the tables would silently drop high bits: a qstr numbered 256 would be stored as 0,
// which means no method. These checks stop the build instead.
OX_UNARY_OP_LIST(OX_OP_NAME_FITS)
OX_BINARY_OP_LIST(OX_OP_NAME_FITS)
#undef OX_OP_NAME_FITS

size_t ox_obj_type_num_slots(const ox_obj_type_t *type) {
    // The index bytes are walked as one array, so they must stay adjacent in ox_obj_type_t and
    // match OX_TYPE_SLOT_COUNT in number. Positions are 1-based, so the largest one is also the
    // number of stored slots; a type with only make_new at 1 and print at 2 gives 2.
    const uint8_t *idx = &type->slot_index_make_new;
    size_t n = 0;
    for (size_t i = 0; i < OX_TYPE_SLOT_COUNT; i++) {
        if (idx[i] > n) {
            n = idx[i];
        }
    }
    return n;
}

// Type of a qstr or immediate word, by bits 4..3: qstr → str, immediate 0 → NoneType,
// immediates 1 and 3 → bool.
static const ox_obj_type_t *const immediate_types[4] = {
    &ox_type_str, &ox_type_NoneType, &ox_type_str, &ox_type_bool,
};

// The tests must run in this order, since the float case is simply what the others leave over. The
// argument must be a real value: OX_OBJ_NULL and OX_OBJ_SENTINEL also end in two zero bits and
// would be followed as pointers.
const ox_obj_type_t *ox_obj_get_type(ox_obj_t o) {
    if (ox_obj_is_small_int(o)) {
        return &ox_type_int;
    }
    if (ox_obj_is_obj(o)) {
        return OX_OBJ_TO_PTR<ox_obj_base_t>(o)->type;
    }
    // The mask leaves out bit 3, so one comparison accepts both qstrs (low nibble 0x6) and
    // immediates (0xE). In a qstr bit 3 is 0 and bit 4 belongs to its number, hence str at entries
    // 0 and 2. None, 0x0E, gives index 1; False, 0x1E, and True, 0x3E, both give 3.
    if ((o & 0xFF800007u) == 0x6) {
        return immediate_types[(o >> 3) & 3];
    }
    return &ox_type_float;
}

const char *ox_obj_get_type_str(ox_obj_t o) {
    return qstr_str(ox_obj_get_type(o)->name);
}

// str and bytes (and their subclasses) share the string binary-operation function.
bool ox_obj_is_str_or_bytes(ox_obj_t o) {
    if (ox_obj_is_qstr(o)) {
        return true;
    }
    // Immediates and floats have no object header, so the type read below is limited to pointers.
    if (!ox_obj_is_obj(o)) {
        return false;
    }
    const ox_obj_type_t *t = OX_OBJ_TO_PTR<ox_obj_base_t>(o)->type;
    return OX_OBJ_TYPE_HAS_SLOT(t, binary_op) &&
           OX_OBJ_TYPE_GET_SLOT(t, binary_op) == OX_OBJ_TYPE_GET_SLOT(&ox_type_str, binary_op);
}

// Matches the exact str type only; subclasses and bytes are excluded, unlike in
// ox_obj_is_str_or_bytes.
static bool is_str(ox_obj_t o) {
    return ox_obj_is_qstr(o) || ox_obj_is_type(o, &ox_type_str);
}

bool ox_obj_is_true(ox_obj_t o) {
    if (o == ox_const_false || o == ox_const_none) {
        return false;
    }
    if (o == ox_const_true) {
        return true;
    }
    if (ox_obj_is_small_int(o)) {
        return OX_OBJ_SMALL_INT_VALUE(o) != 0;
    }
    // The type's own OX_UNARY_OP_BOOL answer comes first, then its length, and a value offering
    // neither is true.
    const ox_obj_type_t *type = ox_obj_get_type(o);
    if (OX_OBJ_TYPE_HAS_SLOT(type, unary_op)) {
        ox_obj_t result = OX_OBJ_TYPE_GET_SLOT(type, unary_op)(OX_UNARY_OP_BOOL, o);
        if (result != OX_OBJ_NULL) {
            return result == ox_const_true;
        }
    }
    ox_obj_t len = ox_obj_len_maybe(o);
    if (len != OX_OBJ_NULL) {
        // Comparing words is enough here, because a zero length is the small integer 0, whose word
        // is 1.
        return len != OX_OBJ_NEW_SMALL_INT(0);
    }
    return true;
}

bool ox_obj_is_callable(ox_obj_t o) {
    const ox_obj_type_t *type = ox_obj_get_type(o);
    // Every Python class has the call slot; its instances are callable only with __call__.
    if (type->flags & OX_TYPE_FLAG_INSTANCE) {
        return ox_obj_instance_is_callable(o);
    }
    return OX_OBJ_TYPE_HAS_SLOT(type, call);
}

// Expects OX_BINARY_OP_EQUAL or OX_BINARY_OP_NOT_EQUAL. Inequality is normally the negated
// equality answer; a type's own not-equal operation is used only when it sets
// OX_TYPE_FLAG_EQ_OWN_NE.
ox_obj_t ox_obj_equal_not_equal(ox_binary_op_t op, ox_obj_t a, ox_obj_t b) {
    ox_obj_t when_equal = op == OX_BINARY_OP_EQUAL ? ox_const_true : ox_const_false;
    ox_obj_t when_unequal = op == OX_BINARY_OP_EQUAL ? ox_const_false : ox_const_true;

    // Identical words are equal without asking the type, unless its values may differ from
    // themselves, as NaN does in Python.
    if (a == b && (ox_obj_is_small_int(a) || !(ox_obj_get_type(a)->flags & OX_TYPE_FLAG_EQ_IRREFLEXIVE))) {
        return when_equal;
    }
    bool swapped = false;
    // A str or small integer on the left is moved to the right, so the other operand's type is
    // asked. Setting swapped here also limits the loop below to one pass: in 3 == x, only the type
    // of x is consulted.
    if (is_str(a)) {
        if (is_str(b)) {
            return ox_obj_str_equal(a, b) ? when_equal : when_unequal;
        }
        ox_obj_t t = a;
        a = b;
        b = t;
        swapped = true;
    } else if (ox_obj_is_small_int(a)) {
        // Equal small integers have identical words and returned above, so two that get here must
        // differ.
        if (ox_obj_is_small_int(b)) {
            return when_unequal;
        }
        ox_obj_t t = a;
        a = b;
        b = t;
        swapped = true;
    }

    // Runs at most twice, once for each operand's type. A type is asked only if both operands
    // share it or it has OX_TYPE_FLAG_EQ_ANY_TYPE, so other slot functions need not expect a
    // foreign right-hand operand.
    for (;;) {
        const ox_obj_type_t *type = ox_obj_get_type(a);
        if (OX_OBJ_TYPE_HAS_SLOT(type, binary_op) &&
            ((type->flags & OX_TYPE_FLAG_EQ_ANY_TYPE) || ox_obj_get_type(b) == type)) {
            ox_binary_op_fun_t f = OX_OBJ_TYPE_GET_SLOT(type, binary_op);
            if (op == OX_BINARY_OP_NOT_EQUAL && (type->flags & OX_TYPE_FLAG_EQ_OWN_NE)) {
                ox_obj_t r = f(OX_BINARY_OP_NOT_EQUAL, a, b);
                if (r != OX_OBJ_NULL) {
                    return r;
                }
            }
            ox_obj_t r = f(OX_BINARY_OP_EQUAL, a, b);
            if (r != OX_OBJ_NULL) {
                if (op == OX_BINARY_OP_EQUAL) {
                    return r;
                }
                // The slot may return something other than a bool, so its truth value is taken
                // before negating.
                return ox_obj_is_true(r) ? ox_const_false : ox_const_true;
            }
        }
        if (swapped) {
            // No type that was asked gave an answer, so identity decides.
            return a == b ? when_equal : when_unequal;
        }
        ox_obj_t t = a;
        a = b;
        b = t;
        swapped = true;
    }
}

// An __eq__ may answer any object: its truth decides.
bool ox_obj_equal(ox_obj_t a, ox_obj_t b) {
    ox_obj_t r = ox_obj_equal_not_equal(OX_BINARY_OP_EQUAL, a, b);
    return r == ox_const_true || (r != ox_const_false && ox_obj_is_true(r));
}

// Values that compare equal must hash equal for dictionary lookup to work, so a qstr and a str
// object with the same text need the same number from the separate paths below.
ox_obj_t ox_obj_hash(ox_obj_t o) {
    if (ox_obj_is_small_int(o)) {
        return o;
    }
    if (ox_obj_is_qstr(o)) {
        return OX_OBJ_NEW_SMALL_INT(qstr_hash(OX_OBJ_QSTR_VALUE(o)));
    }
    if (ox_obj_is_str_or_bytes(o)) {
        ox_obj_str_t *s = OX_OBJ_TO_PTR<ox_obj_str_t>(o);
        // A stored hash of 0 means it has not been computed; it is then worked out on each call
        // and not written back.
        if (s->hash == 0) {
            return OX_OBJ_NEW_SMALL_INT(qstr_compute_hash(s->data, s->len));
        }
        return OX_OBJ_NEW_SMALL_INT(s->hash);
    }
    const ox_obj_type_t *type = ox_obj_get_type(o);
    if (!OX_OBJ_TYPE_HAS_SLOT(type, unary_op)) {
        // Identity hash: the word made a small integer (its top bit does not survive).
        return OX_OBJ_NEW_SMALL_INT(static_cast<ox_int_t>(o));
    }
    // Once a type has a unary_op slot, that slot must answer OX_UNARY_OP_HASH or the type becomes
    // unhashable. Adding the slot for another operator therefore takes the identity hash away.
    ox_obj_t h = OX_OBJ_TYPE_GET_SLOT(type, unary_op)(OX_UNARY_OP_HASH, o);
    if (h == OX_OBJ_NULL) {
        ox_raise_msg_varg(&ox_type_TypeError, OX_ERROR_TEXT("unhashable type: '%s'"), ox_obj_get_type_str(o));
    }
    return h;
}

ox_obj_t ox_obj_len_maybe(ox_obj_t o) {
    // Bytes and other non-str types sharing the string operations report the len field directly,
    // while exact str values and qstrs go through the unary_op slot.
    if (ox_obj_is_str_or_bytes(o) && !ox_obj_is_type(o, &ox_type_str) && !ox_obj_is_qstr(o)) {
        return OX_OBJ_NEW_SMALL_INT(OX_OBJ_TO_PTR<ox_obj_str_t>(o)->len);
    }
    const ox_obj_type_t *type = ox_obj_get_type(o);
    if (OX_OBJ_TYPE_HAS_SLOT(type, unary_op)) {
        return OX_OBJ_TYPE_GET_SLOT(type, unary_op)(OX_UNARY_OP_LEN, o);
    }
    return OX_OBJ_NULL;
}

ox_obj_t ox_obj_len(ox_obj_t o) {
    ox_obj_t len = ox_obj_len_maybe(o);
    if (len == OX_OBJ_NULL) {
        ox_raise_msg_varg(&ox_type_TypeError, OX_ERROR_TEXT("object of type '%s' has no len()"),
                          ox_obj_get_type_str(o));
    }
    return len;
}

// One entry point serves three operations, chosen by value: OX_OBJ_SENTINEL reads the item,
// OX_OBJ_NULL deletes it, and any other word is stored. The error message is picked by the same
// rule when the slot is absent or declines.
ox_obj_t ox_obj_subscr(ox_obj_t o, ox_obj_t index, ox_obj_t value) {
    const ox_obj_type_t *type = ox_obj_get_type(o);
    if (OX_OBJ_TYPE_HAS_SLOT(type, subscr)) {
        ox_obj_t r = OX_OBJ_TYPE_GET_SLOT(type, subscr)(o, index, value);
        if (r != OX_OBJ_NULL) {
            return r;
        }
    }
    if (value == OX_OBJ_NULL) {
        ox_raise_msg_varg(&ox_type_TypeError, OX_ERROR_TEXT("'%s' object doesn't support item deletion"),
                          ox_obj_get_type_str(o));
    }
    if (value == OX_OBJ_SENTINEL) {
        ox_raise_msg_varg(&ox_type_TypeError, OX_ERROR_TEXT("'%s' object isn't subscriptable"), ox_obj_get_type_str(o));
    }
    ox_raise_msg_varg(&ox_type_TypeError, OX_ERROR_TEXT("'%s' object doesn't support item assignment"),
                      ox_obj_get_type_str(o));
}

bool ox_get_buffer(ox_obj_t o, ox_buffer_info_t *bufinfo, unsigned flags) {
    const ox_obj_type_t *type = ox_obj_get_type(o);
    // The slot returns 0 on success and sees only the access bits: flags of 5 (read and raise)
    // reach it as 1.
    if (OX_OBJ_TYPE_HAS_SLOT(type, buffer) && OX_OBJ_TYPE_GET_SLOT(type, buffer)(o, bufinfo, flags & OX_BUFFER_RW) == 0) {
        return true;
    }
    if (flags & OX_BUFFER_RAISE) {
        ox_raise_TypeError(OX_ERROR_TEXT("object with buffer protocol required"));
    }
    return false;
}

void ox_get_buffer_raise(ox_obj_t o, ox_buffer_info_t *bufinfo, unsigned flags) {
    // The result can be ignored because a failure raises; after a normal return, bufinfo has been
    // accepted by the slot.
    ox_get_buffer(o, bufinfo, flags | OX_BUFFER_RAISE);
}

// Matching the leading number is what lets a caller cast the result to that protocol's record
// type.
const void *ox_proto_get(uint16_t name, ox_obj_t o) {
    const ox_obj_type_t *type = ox_obj_get_type(o);
    if (!OX_OBJ_TYPE_HAS_SLOT(type, protocol)) {
        return nullptr;
    }
    const void *proto = OX_OBJ_TYPE_GET_SLOT(type, protocol);
    // Every protocol record starts with its 16-bit name (0 for the stream protocol).
    if (proto == nullptr || *static_cast<const uint16_t *>(proto) != name) {
        return nullptr;
    }
    return proto;
}

const void *ox_proto_get_or_throw(uint16_t name, ox_obj_t o) {
    const void *proto = ox_proto_get(name, o);
    if (proto == nullptr) {
        ox_raise_msg_varg(&ox_type_TypeError, OX_ERROR_TEXT("'%q' object does not support '%q'"),
                          ox_obj_get_type_qstr(o), static_cast<qstr>(name));
    }
    return proto;
}

void ox_obj_print_helper(const ox_print_t *print, ox_obj_t o, ox_print_kind_t kind) {
    ox_cstack_check();
    background_callback_run_all();
    if (OX_STATE_THREAD(ox_pending_exception) == OX_OBJ_FROM_PTR(&OX_STATE_VM(ox_kbd_exception))) {
        return;
    }
    if (o == OX_OBJ_NULL) {
        ox_print_str(print, "(nil)");
        return;
    }
    const ox_obj_type_t *type = ox_obj_get_type(o);
    if (kind == PRINT_JSON && (type->flags & OX_TYPE_FLAG_INSTANCE)) {
        o = ox_obj_native_value(o);  // a str, int or dict subclass's instance writes its value
        type = ox_obj_get_type(o);
    }
    if (kind == PRINT_JSON && !(type->flags & OX_TYPE_FLAG_JSON)) {
        ox_raise_msg_varg(&ox_type_TypeError, OX_ERROR_TEXT("can't convert %q to %q"), static_cast<qstr>(type->name),
                          static_cast<qstr>(OX_QSTR_json));
    }
    if (OX_OBJ_TYPE_HAS_SLOT(type, print)) {
        OX_OBJ_TYPE_GET_SLOT(type, print)(print, o, kind);
        return;
    }
    ox_print_str(print, "<");
    ox_print_str(print, qstr_str(type->name));
    ox_print_str(print, ">");
}

void ox_obj_print(ox_obj_t o, ox_print_kind_t kind) {
    ox_obj_print_helper(&ox_plat_print, o, kind);
}

bool ox_obj_get_int_maybe(ox_obj_t o, ox_int_t *value) {
    if (o == ox_const_false) {
        *value = 0;
        return true;
    }
    if (o == ox_const_true) {
        *value = 1;
        return true;
    }
    if (ox_obj_is_small_int(o)) {
        *value = OX_OBJ_SMALL_INT_VALUE(o);
        return true;
    }
    if (ox_obj_is_type(o, &ox_type_int)) {
        *value = ox_obj_int_get_checked(o);
        return true;
    }
    ox_obj_t r = ox_unary_op(OX_UNARY_OP_INT_MAYBE, o);
    if (r == OX_OBJ_NULL) {
        ox_obj_t native = ox_obj_native_value(o);  // an int subclass's instance
        return native != o && ox_obj_get_int_maybe(native, value);
    }
    if (ox_obj_is_small_int(r)) {
        *value = OX_OBJ_SMALL_INT_VALUE(r);
        return true;
    }
    if (ox_obj_is_type(r, &ox_type_int)) {
        *value = ox_obj_int_get_checked(r);
        return true;
    }
    return false;
}

ox_int_t ox_obj_get_int(ox_obj_t o) {
    ox_int_t v;
    if (!ox_obj_get_int_maybe(o, &v)) {
        ox_raise_msg_varg(&ox_type_TypeError, OX_ERROR_TEXT("can't convert %s to int"), ox_obj_get_type_str(o));
    }
    return v;
}

ox_int_t ox_obj_get_int_truncated(ox_obj_t o) {
    if (ox_obj_is_small_int(o)) {
        return OX_OBJ_SMALL_INT_VALUE(o);
    }
    if (ox_obj_is_type(o, &ox_type_int)) {
        return ox_obj_int_get_truncated(o);
    }
    return ox_obj_get_int(o);
}

bool ox_obj_get_float_maybe(ox_obj_t o, ox_float_t *value) {
    if (o == ox_const_false) {
        *value = 0;
    } else if (o == ox_const_true) {
        *value = 1;
    } else if (ox_obj_is_small_int(o)) {
        *value = static_cast<ox_float_t>(OX_OBJ_SMALL_INT_VALUE(o));
    } else if (ox_obj_is_type(o, &ox_type_int)) {
        *value = ox_obj_int_as_float(o);
    } else if (ox_obj_is_float(o)) {
        *value = ox_obj_float_get(o);
    } else {
        ox_obj_t r = ox_unary_op(OX_UNARY_OP_FLOAT_MAYBE, o);
        if (r == OX_OBJ_NULL || !ox_obj_is_float(r)) {
            ox_obj_t native = ox_obj_native_value(o);  // a float or int subclass's instance
            return native != o && ox_obj_get_float_maybe(native, value);
        }
        *value = ox_obj_float_get(r);
    }
    return true;
}

ox_float_t ox_obj_get_float(ox_obj_t o) {
    ox_float_t v;
    if (!ox_obj_get_float_maybe(o, &v)) {
        ox_raise_msg_varg(&ox_type_TypeError, OX_ERROR_TEXT("can't convert %s to float"), ox_obj_get_type_str(o));
    }
    return v;
}

void ox_obj_get_array(ox_obj_t o, size_t *len, ox_obj_t **items) {
    const ox_obj_type_t *type = ox_obj_get_type(o);
    if (OX_OBJ_TYPE_HAS_SLOT(type, iter) && !(type->flags & (OX_TYPE_FLAG_ITER_NEXT | OX_TYPE_FLAG_ITER_CUSTOM)) &&
        OX_OBJ_TYPE_GET_ITER_SLOT(type, getiter) == OX_OBJ_TYPE_GET_ITER_SLOT(&ox_type_tuple, getiter)) {
        ox_obj_tuple_get(o, len, items);
        return;
    }
    if (ox_obj_is_type(o, &ox_type_list)) {
        ox_obj_list_t *l = OX_OBJ_TO_PTR<ox_obj_list_t>(o);
        *len = l->len;
        *items = l->items;
        return;
    }
    ox_obj_t native = ox_obj_native_value(o);  // a tuple or list subclass's instance
    if (native != o) {
        ox_obj_get_array(native, len, items);
        return;
    }
    ox_raise_msg_varg(&ox_type_TypeError, OX_ERROR_TEXT("object '%s' isn't a tuple or list"), ox_obj_get_type_str(o));
}

void ox_obj_get_array_fixed_n(ox_obj_t o, size_t n, ox_obj_t **items) {
    size_t len;
    ox_obj_get_array(o, &len, items);
    if (len != n) {
        ox_raise_msg_varg(&ox_type_ValueError, OX_ERROR_TEXT("requested length %d but object has length %d"),
                          static_cast<int>(n), static_cast<int>(len));
    }
}

// The type serves only to name the container in the error message. For length 5, index -2 becomes
// 3, while 5 and -6 raise IndexError; as slice bounds, 8 is clamped to 5 and -9 to 0.
size_t ox_get_index(const ox_obj_type_t *type, size_t len, ox_obj_t index, bool is_slice) {
    ox_int_t i;
    if (ox_obj_is_small_int(index)) {
        i = OX_OBJ_SMALL_INT_VALUE(index);
    } else if (!ox_obj_get_int_maybe(index, &i)) {
        ox_raise_msg_varg(&ox_type_TypeError, OX_ERROR_TEXT("%q indices must be integers, not %s"),
                          static_cast<qstr>(type->name), ox_obj_get_type_str(index));
    }
    if (i < 0) {
        // The length is added once only, so an index below -len stays negative and is caught
        // below.
        i += static_cast<ox_int_t>(len);
    }
    if (is_slice) {
        if (i < 0) {
            i = 0;
        } else if (static_cast<size_t>(i) > len) {
            i = static_cast<ox_int_t>(len);
        }
        return static_cast<size_t>(i);
    }
    if (i < 0 || static_cast<size_t>(i) >= len) {
        ox_raise_msg_varg(&ox_type_IndexError, OX_ERROR_TEXT("%q out of range"), static_cast<qstr>(OX_QSTR_index));
    }
    return static_cast<size_t>(i);
}

// The identity is the word itself: an address for an object, and 7 for the small integer 3.
ox_obj_t ox_obj_id(ox_obj_t o) {
    return ox_obj_new_int_from_uint(o);
}

ox_obj_t ox_identity(ox_obj_t o) {
    return o;
}

// M_MALLOC_RAISE makes allocation failure an exception, so the header is written without a null
// check. num_bytes must include the header.
void *ox_obj_malloc_helper(size_t num_bytes, const ox_obj_type_t *type) {
    auto *base = static_cast<ox_obj_base_t *>(m_malloc_helper(num_bytes, M_MALLOC_RAISE | M_MALLOC_SCAN));
    base->type = type;
    return base;
}

void *ox_obj_malloc_with_finaliser_helper(size_t num_bytes, const ox_obj_type_t *type) {
    auto *base = static_cast<ox_obj_base_t *>(
        m_malloc_helper(num_bytes, M_MALLOC_RAISE | M_MALLOC_SCAN | M_MALLOC_FINALISER));
    base->type = type;
    return base;
}
