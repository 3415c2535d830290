// Buffer regions of the bus methods.
#include "shared-bindings/busio/bounds.h"

#include "py/binary.h"
#include "py/runtime.h"

// Turns a Python-style slice of a buffer into a byte pointer and byte count.
busio_region_t busio_buffer_region(ox_obj_t buffer, ox_int_t start, ox_int_t end, unsigned access) {
    ox_buffer_info_t info;
    ox_get_buffer_raise(buffer, &info, access);
    size_t element = ox_binary_get_size('@', static_cast<unsigned>(info.typecode), nullptr);
    if (element == 0) {
        element = 1;
    }
    ox_int_t length = static_cast<ox_int_t>(info.len / element);
    if (end < 0) {
        end += length;
    }
    if (end > length) {
        end = length;
    }
    if (start < 0) {
        start += length;
        if (start < 0) {
            start = 0;
        }
    }
    // Elements become bytes only here: ten 2-byte elements with start=-4, end=-1 give 6 to 9, so
    // offset 12 and 6 bytes. Reversed bounds give zero.
    size_t count = end < start ? 0 : static_cast<size_t>(end - start);
    return {static_cast<uint8_t *>(info.buf) + static_cast<size_t>(start) * element, count * element};
}
