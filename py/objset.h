// The set and frozenset objects: a hash table of members (the set table of py/map.h).
//
// set and frozenset share one record; only the type pointer differs. A frozenset is never
// changed after construction completes, which is what makes its hash stable. A table slot
// holds a member, the null word (never used) or OX_OBJ_SENTINEL (deleted).
#pragma once

#include "py/map.h"
#include "py/obj.h"

struct ox_obj_set_t {
    ox_obj_base_t base;
    ox_set_t set;
};

extern const ox_obj_type_t ox_type_set;
extern const ox_obj_type_t ox_type_frozenset;

// A new set holding the n items (duplicates collapse); items may be null when n is 0.
ox_obj_t ox_obj_new_set(size_t n, const ox_obj_t *items);
// Adds item to a set (no effect when an equal member is present); raises for an unhashable item.
void ox_obj_set_store(ox_obj_t set, ox_obj_t item);

// True for an object whose type is exactly set or frozenset.
inline bool ox_obj_is_set_or_frozenset(ox_obj_t o) {
    return ox_obj_is_type(o, &ox_type_set) || ox_obj_is_type(o, &ox_type_frozenset);
}
