// The list object.
#pragma once

#include "py/obj.h"

// Slots len … alloc-1 of items always hold the null word, so that the collector never sees
// stale references.
struct ox_obj_list_t {
    ox_obj_base_t base;
    size_t alloc;
    size_t len;
    ox_obj_t *items;
};
