// The tuple object: a length and its items inline.
#pragma once

#include "py/obj.h"

struct ox_obj_tuple_t {
    ox_obj_base_t base;
    size_t len;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
    ox_obj_t items[];
#pragma GCC diagnostic pop
};

// Every request for a tuple of length 0 returns this one object.
extern const ox_obj_tuple_t ox_const_empty_tuple_obj;
#define ox_const_empty_tuple (OX_OBJ_FROM_PTR(&ox_const_empty_tuple_obj))

// A new tuple of n items, copied from items when it is not null (otherwise the caller fills them).
ox_obj_t ox_obj_new_tuple(size_t n, const ox_obj_t *items);
// The items of a tuple, or of any tuple-like record (same layout, iterated as a tuple).
void ox_obj_tuple_get(ox_obj_t o, size_t *len, ox_obj_t **items);
// Frees a temporary tuple at once; nothing may refer to it any more.
void ox_obj_tuple_del(ox_obj_t t);

// The tuple's slots, for tuple-like record types that share its behaviour.
void ox_obj_tuple_print(const ox_print_t *print, ox_obj_t o, ox_print_kind_t kind);
ox_obj_t ox_obj_tuple_unary_op(ox_unary_op_t op, ox_obj_t o);
ox_obj_t ox_obj_tuple_binary_op(ox_binary_op_t op, ox_obj_t lhs, ox_obj_t rhs);
ox_obj_t ox_obj_tuple_subscr(ox_obj_t self, ox_obj_t index, ox_obj_t value);
ox_obj_t ox_obj_tuple_getiter(ox_obj_t self, ox_obj_iter_buf_t *iter_buf);
