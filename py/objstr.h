// The str and bytes objects. A str value is either such an object or a qstr word.
#pragma once

#include "py/obj.h"

struct ox_obj_str_t {
    ox_obj_base_t base;
    size_t hash;  // qstr hash of the bytes; 0 when not yet computed
    size_t len;   // bytes, without the NUL that texts made here carry
    const uint8_t *data;
};

// A str object over text that outlives it (a constant), without copying.
ox_obj_t ox_obj_new_str_static(const char *text, size_t len);
// A str object with its own copy of len bytes (data may be null: the caller fills them).
ox_obj_t ox_obj_new_str_copy(const ox_obj_type_t *type, const uint8_t *data, size_t len);
// The bytes of a str or bytes value (qstr words included).
const char *ox_obj_str_get_data_no_check(ox_obj_t o, size_t *len);
bool ox_obj_str_equal(ox_obj_t a, ox_obj_t b);
