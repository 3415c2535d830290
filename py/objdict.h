// The dict and OrderedDict types, their keys/values/items views, and the helpers native code
// uses to build and read dictionaries.
//
// dict and OrderedDict share ox_obj_dict_t; an OrderedDict's map is ordered. A dictionary whose
// map is fixed (a constant table) refuses every change with TypeError.
#pragma once

#include "py/map.h"
#include "py/obj.h"

extern const ox_obj_type_t ox_type_dict;
extern const ox_obj_type_t ox_type_ordereddict;
extern const ox_obj_type_t ox_type_dict_view;

// An empty fixed dict.
extern const ox_obj_dict_t ox_const_empty_dict_obj;
#define ox_const_empty_dict (OX_OBJ_FROM_PTR(&ox_const_empty_dict_obj))

// A new plain dict whose table has room for n entries.
ox_obj_t ox_obj_new_dict(size_t n);
void ox_obj_dict_init(ox_obj_dict_t *dict, size_t n);
size_t ox_obj_dict_len(ox_obj_t self);
// The value stored under key; KeyError(key) when missing.
ox_obj_t ox_obj_dict_get(ox_obj_t self, ox_obj_t key);
// These two return self. ox_obj_dict_delete raises KeyError(key) when the key is missing.
ox_obj_t ox_obj_dict_store(ox_obj_t self, ox_obj_t key, ox_obj_t value);
ox_obj_t ox_obj_dict_delete(ox_obj_t self, ox_obj_t key);
// A dict of the same type with the same table, slot for slot; never fixed.
ox_obj_t ox_obj_dict_copy(ox_obj_t self);
ox_map_t *ox_obj_dict_get_map(ox_obj_t self);
// True for any object whose type's make_new is the dict constructor (dict, OrderedDict).
bool ox_obj_is_dict_or_ordereddict(ox_obj_t o);
// TypeError (no message) when the dict's map is fixed.
void ox_ensure_not_fixed(const ox_obj_dict_t *dict);

// The next present slot at index >= *cursor, advancing the cursor past it; null at the end.
ox_map_elem_t *ox_dict_iter_next(ox_obj_dict_t *dict, size_t *cursor);
