// The buffer regions of the bus methods: buffer[start:end] in elements of the buffer's type,
// as a byte offset and count.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/obj.h"

struct busio_region_t {
    uint8_t *data;  // the region's first byte
    size_t len;     // in bytes
};

// The default end of every region argument: "to the end".
constexpr ox_int_t BUSIO_END_DEFAULT = 2147483647;

// Gets the buffer (read access for data to send, write access for data to receive; a value
// without the buffer protocol raises TypeError) and clips the region to it: negative start
// and end count from the end, an end beyond the buffer ends there, and a start before the
// buffer's beginning is taken as its beginning, so no byte outside the buffer is touched.
busio_region_t busio_buffer_region(ox_obj_t buffer, ox_int_t start, ox_int_t end, unsigned access);
