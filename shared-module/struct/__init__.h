// Packed binary records described by format strings: the walk over the items, repeat counts,
// the s (bytes of a fixed length) and x (pad byte) codes and the buffer checks, over the
// element codes of the binary packing layer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/obj.h"

// The packed size of fmt; ValueError for a bad code or a size beyond the address space.
size_t shared_modules_struct_calcsize(ox_obj_t fmt);
// Packs n_values values at p (the record must end by end, RuntimeError otherwise).
void shared_modules_struct_pack_into(ox_obj_t fmt, uint8_t *p, const uint8_t *end, size_t n_values,
                                     const ox_obj_t *values);
// The tuple of values of the record at p; with exact_size the data must be exactly as long as
// the record, else at least as long.
ox_obj_t shared_modules_struct_unpack_from(ox_obj_t fmt, const uint8_t *p, const uint8_t *end, bool exact_size);
