// The lazy integer range and its iterator.
#pragma once

#include "py/obj.h"

struct ox_obj_range_t {
    ox_obj_base_t base;
    ox_int_t start;
    ox_int_t stop;
    ox_int_t step;  // never 0
};

// Fits the caller's iterator buffer exactly, so iterating a range allocates nothing.
struct ox_obj_range_it_t {
    ox_obj_base_t base;
    ox_int_t cur;
    ox_int_t stop;
    ox_int_t step;
};
static_assert(sizeof(ox_obj_range_it_t) == sizeof(ox_obj_iter_buf_t));

extern const ox_obj_type_t ox_type_range_it;

// Step 0 raises ValueError.
ox_obj_t ox_obj_new_range(ox_int_t start, ox_int_t stop, ox_int_t step);
