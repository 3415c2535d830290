// The associative table behind dicts, module globals, instance attributes and constant method
// tables, and the dict object that wraps it.
#pragma once

#include "py/obj.h"

struct ox_map_elem_t {
    ox_obj_t key;
    ox_obj_t value;
};

// A hash table with open addressing and linear probing, or (is_ordered) an array in insertion
// order searched linearly; either may be fixed (read-only, usually a constant table in flash).
// Hash-table slot keys: OX_OBJ_NULL = never used since the last rehash, OX_OBJ_SENTINEL =
// deleted, anything else = present.
struct ox_map_t {
    size_t all_keys_are_qstrs : 1;
    size_t is_fixed : 1;
    size_t is_ordered : 1;
    size_t used : (8 * sizeof(size_t) - 3);
    size_t alloc;
    ox_map_elem_t *table;
};
static_assert(sizeof(ox_map_t) == 12);

struct ox_obj_dict_t {
    ox_obj_base_t base;
    ox_map_t map;
};
