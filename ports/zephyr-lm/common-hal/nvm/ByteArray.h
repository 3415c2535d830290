// The non-volatile byte array: the flash area set aside for it, read and written in place.
#pragma once

#include <cstdint>

#include "py/obj.h"

struct nvm_bytearray_obj_t {
    ox_obj_base_t base;
};

// The area's size; 0 when it cannot be opened.
uint32_t common_hal_nvm_bytearray_get_length(const nvm_bytearray_obj_t *self);
// Both false on failure (outside the area, a flash error, no memory for the page copy).
bool common_hal_nvm_bytearray_get_bytes(const nvm_bytearray_obj_t *self, uint32_t start_index, uint32_t len,
                                        uint8_t *values);
bool common_hal_nvm_bytearray_set_bytes(const nvm_bytearray_obj_t *self, uint32_t start_index, const uint8_t *values,
                                        uint32_t len);
