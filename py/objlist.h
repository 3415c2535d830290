// The list object: a growable array of value words.
#pragma once

#include "py/map.h"
#include "py/obj.h"

// Slots len … alloc-1 of items always hold the null word, so that the collector never sees
// stale references. Capacity starts at max(n, 4), doubles when an append finds it full and
// halves when a pop leaves it less than half used.
struct ox_obj_list_t {
    ox_obj_base_t base;
    size_t alloc;
    size_t len;
    ox_obj_t *items;
};

// A new list of n items copied from items, or n null slots for the caller to fill.
ox_obj_t ox_obj_new_list(size_t n, const ox_obj_t *items);
ox_obj_t ox_obj_list_append(ox_obj_t self, ox_obj_t item);  // returns None
// Appends every item of iterable (a list in one copy); returns self.
ox_obj_t ox_obj_list_extend(ox_obj_t self, ox_obj_t iterable);
void ox_obj_list_get(ox_obj_t self, size_t *len, ox_obj_t **items);
// Shrinks (or, within the capacity, grows) the length; slots past the new length become null.
void ox_obj_list_set_len(ox_obj_t self, size_t len);
void ox_obj_list_store(ox_obj_t self, ox_obj_t index, ox_obj_t value);
// Removes and returns item i (negative counts from the end); IndexError when the list is empty
// or i out of range.
ox_obj_t ox_obj_list_pop(ox_obj_t self, ox_int_t i);
// Inserts before position i: negative counts from the end (clamped at 0), beyond the end appends.
void ox_obj_list_insert(ox_obj_t self, ox_int_t i, ox_obj_t item);
void ox_obj_list_remove(ox_obj_t self, ox_obj_t value);  // ValueError when absent
void ox_obj_list_clear(ox_obj_t self);

// list.sort(*, key=None, reverse=False): args[0] is the list.
ox_obj_t ox_obj_list_sort(size_t n_args, const ox_obj_t *args, ox_map_t *kwargs);
// Sorts head … tail (inclusive) in place, comparing key(item) (item itself when key is null)
// with `<`; an item moves before the pivot when the comparison gives less_result, so
// ox_const_false sorts in descending order. Not stable.
void ox_quicksort(ox_obj_t *head, ox_obj_t *tail, ox_obj_t key, ox_obj_t less_result);
