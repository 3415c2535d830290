// The lazy iterator types behind the built-in functions map, filter, zip, enumerate and
// reversed, and the polymorphic iterator records containers lay into an iterator buffer.
//
// Each lazy iterator is its own iterator (type flag OX_TYPE_FLAG_ITER_NEXT): its iter slot is
// the step function, and iter() on it returns it unchanged.
#pragma once

#include "py/obj.h"

extern const ox_obj_type_t ox_type_map;
extern const ox_obj_type_t ox_type_filter;
extern const ox_obj_type_t ox_type_zip;
extern const ox_obj_type_t ox_type_enumerate;
extern const ox_obj_type_t ox_type_reversed;

// The head every record of type ox_type_polymorph_iter starts with; the container's own state
// follows, within the 16 bytes of an ox_obj_iter_buf_t.
struct ox_obj_polymorph_iter_t {
    ox_obj_base_t base;
    ox_fun_1_t iternext;
};

// An iterator holding an outside resource: allocated with a finaliser, it calls `finaliser`
// with itself when collected (its type's __del__), and callers may call it early themselves.
// The finaliser must be safe to run twice.
struct ox_obj_polymorph_iter_with_finaliser_t {
    ox_obj_base_t base;
    ox_fun_1_t iternext;
    ox_fun_1_t finaliser;
};

extern const ox_obj_type_t ox_type_polymorph_iter_with_finaliser;
