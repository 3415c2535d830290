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
void ox_obj_tuple_get(ox_obj_t o, size_t *len, ox_obj_t **items);
