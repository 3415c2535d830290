// Tuples: immutable, their items inline after the length.
#include "py/objtuple.h"

#include <cstring>

#include "py/gc.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objslice.h"
#include "py/oxprint.h"
#include "py/runtime.h"
#include "py/sequence.h"

// Implements the tuple type: construction, printing, hashing, concatenation, repetition,
// comparison, subscripts and iteration. The slot functions read their object through an unchecked
// cast to the length-plus-items layout, so native records of that layout can share them. New
// tuples come out of ox_obj_new_tuple, either copied from an array or handed back unfilled for the
// operator code to complete before it returns them. Length 0 leads to one constant object, which
// must be neither written nor freed.
static ox_obj_tuple_t *tuple_of(ox_obj_t o) {
    return OX_OBJ_TO_PTR<ox_obj_tuple_t>(o);
}

// tuple(), tuple(t) for an exact tuple t (t itself), tuple(iterable).
static ox_obj_t tuple_make_new(const ox_obj_type_t *, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    ox_arg_check_num_sig(n_args, n_kw, OX_OBJ_FUN_MAKE_SIG(0, 1, false));
    if (n_args == 0) {
        return ox_const_empty_tuple;
    }
    // An exact type test: an instance of a subclass falls through and is copied item by item into
    // a plain tuple. Returning the argument itself is sound because tuples are immutable.
    if (ox_obj_is_type(args[0], &ox_type_tuple)) {
        return args[0];
    }
    // The iterable's length is unknown, so items gather in a scratch array that doubles when full:
    // a fifth item grows it from 4 to 8, a ninth to 16.
    size_t alloc = 4;
    size_t len = 0;
    ox_obj_t *items = m_new<ox_obj_t>(alloc);
    ox_obj_iter_buf_t iter_buf;
    ox_obj_t iter = ox_getiter(args[0], &iter_buf);
    ox_obj_t item;
    while ((item = ox_iternext(iter)) != OX_OBJ_STOP_ITERATION) {
        if (len == alloc) {
            alloc = ox_seq_multiply_len(2, alloc);
            items = m_renew(items, alloc);
        }
        items[len++] = item;
    }
    ox_obj_t tuple = ox_obj_new_tuple(len, items);
    // ox_obj_new_tuple has copied the items, so the scratch array has no further use.
    m_free(items);
    return tuple;
}

void ox_obj_tuple_print(const ox_print_t *print, ox_obj_t o, ox_print_kind_t kind) {
    ox_obj_tuple_t *t = tuple_of(o);
    bool json = kind == PRINT_JSON;
    // In JSON form the sink is an extended one that carries the separators.
    const char *separator = json ? reinterpret_cast<const ox_print_ext_t *>(print)->item_separator : ", ";
    ox_print_str(print, json ? "[" : "(");
    for (size_t i = 0; i < t->len; i++) {
        if (i > 0) {
            ox_print_str(print, separator);
        }
        // Items print in repr form even when the tuple is printed as str, so strings inside it
        // keep their quotes. JSON is passed down so that nested values stay JSON.
        ox_obj_print_helper(print, t->items[i], json ? PRINT_JSON : PRINT_REPR);
    }
    // The comma tells a one-item tuple from a parenthesised value: (1,) but, in JSON, [1].
    if (!json && t->len == 1) {
        ox_print_str(print, ",");
    }
    ox_print_str(print, json ? "]" : ")");
}

ox_obj_t ox_obj_tuple_unary_op(ox_unary_op_t op, ox_obj_t o) {
    ox_obj_tuple_t *t = tuple_of(o);
    switch (op) {
        case OX_UNARY_OP_BOOL:
            return ox_obj_new_bool(t->len != 0);
        case OX_UNARY_OP_LEN:
            return OX_OBJ_NEW_SMALL_INT(static_cast<ox_int_t>(t->len));
        case OX_UNARY_OP_HASH: {
            // Each item's hash is multiplied in and rotated, so the order of the items counts
            // and small items do not add up to the same few sums (a sum gives (1, 2) and
            // (2, 1), and a whole grid of pairs, a handful of values). The small integer keeps
            // the low 31 bits. Nested tuples recurse: the machine stack is checked.
            ox_cstack_check();
            uint32_t hash = 0x165667B1u;
            for (size_t i = 0; i < t->len; i++) {
                // Unsigned 32-bit arithmetic makes the multiplications and additions wrap instead
                // of overflowing.
                uint32_t item = static_cast<uint32_t>(OX_OBJ_SMALL_INT_VALUE(ox_unary_op(OX_UNARY_OP_HASH, t->items[i])));
                hash += item * 0x85EBCA77u;
                // A left rotation by 13 bits; 13 + 19 = 32, so no bit is lost.
                hash = (hash << 13) | (hash >> 19);
                hash *= 0x9E3779B1u;
            }
            // The length is mixed in last. The empty tuple skips the loop and gets 0x165667B1 +
            // 0x165667B1 = 0x2CACCF62 before the narrowing.
            hash += static_cast<uint32_t>(t->len) ^ 0x165667B1u;
            return OX_OBJ_NEW_SMALL_INT(static_cast<ox_int_t>(hash));
        }
        default:
            return OX_OBJ_NULL;
    }
}

// A tuple, a native subclass of it, or a record whose iteration is the tuple's. Instances of
// Python classes derived from tuple are not: the tuple is their native part, not their record.
static bool is_tuple_like(ox_obj_t o) {
    // Immediate values have no record to inspect, so they are ruled out before the type's flags
    // are read.
    if (!ox_obj_is_obj(o)) {
        return false;
    }
    const ox_obj_type_t *type = ox_obj_get_type(o);
    if (type->flags & OX_TYPE_FLAG_INSTANCE) {
        return false;
    }
    if (ox_obj_type_is_subclass_native(type, &ox_type_tuple)) {
        return true;
    }
    // The iter slot holds a getiter function only when neither flag is set, so the flags must be
    // tested before the pointer is compared. Sharing ox_obj_tuple_getiter is thus what marks a
    // record as having the tuple layout.
    return OX_OBJ_TYPE_HAS_SLOT(type, iter) && !(type->flags & (OX_TYPE_FLAG_ITER_NEXT | OX_TYPE_FLAG_ITER_CUSTOM)) &&
           OX_OBJ_TYPE_GET_ITER_SLOT(type, getiter) == ox_obj_tuple_getiter;
}

// Accepts ints and the two bools; for anything else it returns false and leaves *n unset, and the
// caller answers null.
static bool repeat_count(ox_obj_t o, ox_int_t *n) {
    if (!ox_obj_is_small_int(o) && !ox_obj_is_type(o, &ox_type_int) && o != ox_const_true && o != ox_const_false) {
        return false;
    }
    *n = ox_obj_get_int(o);
    return true;
}

ox_obj_t ox_obj_tuple_binary_op(ox_binary_op_t op, ox_obj_t lhs, ox_obj_t rhs) {
    ox_obj_tuple_t *self = tuple_of(lhs);
    switch (op) {
        case OX_BINARY_OP_ADD:
        case OX_BINARY_OP_INPLACE_ADD: {
            // Stricter than comparison: a record that only shares the tuple's iteration can be
            // compared with a tuple but not appended to one.
            if (!is_tuple_like(rhs) || !ox_obj_type_is_subclass_native(ox_obj_get_type(rhs), &ox_type_tuple)) {
                return OX_OBJ_NULL;
            }
            ox_obj_tuple_t *other = tuple_of(rhs);
            // Two empty operands yield the shared constant here; both copies below then have zero
            // bytes, so it is not written.
            ox_obj_t sum = ox_obj_new_tuple(ox_seq_multiply_len(1, self->len + other->len), nullptr);
            std::memcpy(tuple_of(sum)->items, self->items, self->len * sizeof(ox_obj_t));
            std::memcpy(tuple_of(sum)->items + self->len, other->items, other->len * sizeof(ox_obj_t));
            return sum;
        }
        case OX_BINARY_OP_MULTIPLY:
        case OX_BINARY_OP_INPLACE_MULTIPLY:
        // The tuple is read from lhs and the count from rhs in the reversed form too, so 3 * t
        // must arrive with its operands already swapped.
        case OX_BINARY_OP_REVERSE_MULTIPLY: {
            ox_int_t n;
            if (!repeat_count(rhs, &n)) {
                return OX_OBJ_NULL;
            }
            if (n <= 0) {
                return ox_const_empty_tuple;
            }
            // For (1, 2) * 3 this makes room for 2 * 3 = 6 items, which the next call fills.
            ox_obj_t result = ox_obj_new_tuple(ox_seq_multiply_len(self->len, static_cast<size_t>(n)), nullptr);
            ox_seq_multiply(self->items, sizeof(ox_obj_t), self->len, static_cast<size_t>(n), tuple_of(result)->items);
            return result;
        }
        case OX_BINARY_OP_EQUAL:
        case OX_BINARY_OP_LESS:
        case OX_BINARY_OP_LESS_EQUAL:
        case OX_BINARY_OP_MORE:
        case OX_BINARY_OP_MORE_EQUAL: {
            // Anything else is left to the fallbacks, so equality with it is identity.
            if (!is_tuple_like(rhs)) {
                return OX_OBJ_NULL;
            }
            ox_obj_tuple_t *other = tuple_of(rhs);
            return ox_obj_new_bool(ox_seq_cmp_objs(op, self->items, self->len, other->items, other->len));
        }
        default:
            return OX_OBJ_NULL;
    }
}

ox_obj_t ox_obj_tuple_subscr(ox_obj_t self_in, ox_obj_t index, ox_obj_t value) {
    // The sentinel marks a load; any other value is a store or a delete.
    if (value != OX_OBJ_SENTINEL) {
        return OX_OBJ_NULL;  // tuples are immutable
    }
    ox_obj_tuple_t *self = tuple_of(self_in);
    if (ox_obj_is_type(index, &ox_type_slice)) {
        ox_bound_slice_t bound;
        if (!ox_seq_get_fast_slice_indexes(self->len, index, &bound)) {
            ox_raise_msg(&ox_type_NotImplementedError, OX_ERROR_TEXT("only slices with step=1 (aka None) are supported"));
        }
        // stop is exclusive: bounds 1 and 3 copy two items, starting at items[1]. An empty slice
        // gives the shared empty tuple.
        return ox_obj_new_tuple(static_cast<size_t>(bound.stop - bound.start), self->items + bound.start);
    }
    return self->items[ox_get_index(self->base.type, self->len, index, false)];
}

// Steps through any tuple-like record, keeping its position in the iterator buffer.
static ox_obj_t tuple_it_iternext(ox_obj_t self) {
    auto *it = OX_OBJ_TO_PTR<ox_obj_iter_buf_t>(self);
    ox_obj_tuple_t *t = tuple_of(it->buf[1]);
    size_t i = it->buf[2];
    // The position stays put at the end, so further calls keep reporting the stop.
    if (i >= t->len) {
        return OX_OBJ_STOP_ITERATION;
    }
    it->buf[2] = i + 1;
    return t->items[i];
}

ox_obj_t ox_obj_tuple_getiter(ox_obj_t self, ox_obj_iter_buf_t *iter_buf) {
    // Without a caller's buffer the iterator goes on the heap; otherwise it lives in that buffer
    // and is valid only as long as it.
    if (iter_buf == nullptr) {
        iter_buf = ox_obj_malloc<ox_obj_iter_buf_t>(&ox_type_polymorph_iter);
    }
    iter_buf->base.type = &ox_type_polymorph_iter;
    // The buffer's layout, which tuple_it_iternext relies on: step function, tuple, index of the
    // next item.
    iter_buf->buf[0] = reinterpret_cast<ox_obj_t>(&tuple_it_iternext);
    iter_buf->buf[1] = self;
    iter_buf->buf[2] = 0;
    return OX_OBJ_FROM_PTR(iter_buf);
}

static ox_obj_t tuple_count(ox_obj_t self, ox_obj_t value) {
    return ox_seq_count_obj(tuple_of(self)->items, tuple_of(self)->len, value);
}
static OX_DEFINE_CONST_FUN_OBJ_2(tuple_count_obj, tuple_count);

static ox_obj_t tuple_index(size_t n_args, const ox_obj_t *args) {
    return ox_seq_index_obj(tuple_of(args[0])->items, tuple_of(args[0])->len, n_args, args);
}
// The counts include the tuple itself: a value is required, a start and a stop are optional.
static OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(tuple_index_obj, 2, 4, tuple_index);

static const ox_map_elem_t tuple_locals_dict_table[] = {
    {OX_ROM_QSTR(OX_QSTR_count), OX_ROM_PTR(&tuple_count_obj)},
    {OX_ROM_QSTR(OX_QSTR_index), OX_ROM_PTR(&tuple_index_obj)},
};
static OX_DEFINE_CONST_DICT(tuple_locals_dict, tuple_locals_dict_table);

OX_DEFINE_CONST_OBJ_TYPE(ox_type_tuple, OX_QSTR_tuple, OX_TYPE_FLAG_JSON, (make_new, tuple_make_new),
                         (print, ox_obj_tuple_print), (unary_op, ox_obj_tuple_unary_op),
                         (binary_op, ox_obj_tuple_binary_op), (subscr, ox_obj_tuple_subscr),
                         (getiter, ox_obj_tuple_getiter),
                         (locals_dict, const_cast<ox_obj_dict_t *>(&tuple_locals_dict)));

const ox_obj_tuple_t ox_const_empty_tuple_obj = {{&ox_type_tuple}, 0};

ox_obj_t ox_obj_new_tuple(size_t n, const ox_obj_t *items) {
    if (n == 0) {
        return ox_const_empty_tuple;
    }
    size_t bytes = sizeof(ox_obj_tuple_t) + ox_seq_multiply_len(sizeof(ox_obj_t), n);
    auto *t = static_cast<ox_obj_tuple_t *>(ox_obj_malloc_helper(bytes, &ox_type_tuple));
    t->len = n;
    // With null items the length is already set, so the caller must fill all n slots before
    // anything reads the tuple.
    if (items != nullptr) {
        std::memcpy(t->items, items, n * sizeof(ox_obj_t));
    }
    return OX_OBJ_FROM_PTR(t);
}

// The pointer handed out leads into the tuple itself, not to a copy, and o is not checked.
void ox_obj_tuple_get(ox_obj_t o, size_t *len, ox_obj_t **items) {
    ox_obj_tuple_t *t = tuple_of(o);
    *len = t->len;
    *items = t->items;
}

void ox_obj_tuple_del(ox_obj_t t) {
    // The empty tuple is a static constant, not a heap block, so any result of ox_obj_new_tuple
    // may be passed here.
    if (t != ox_const_empty_tuple) {
        m_free(OX_OBJ_TO_PTR(t));
    }
}
