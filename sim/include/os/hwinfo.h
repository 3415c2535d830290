// The hardware information driver: the chip's unique id.
#pragma once

#include <cstddef>
#include <cstdint>

// The chip's id is 8 bytes (the flash chip's unique id); callers with room for more get 8.
#define HWINFO_DEVICE_ID_LENGTH 8

// Copies up to `length` bytes of the 8-byte device id into buffer; returns the number copied.
// The id never changes for one board.
ptrdiff_t hwinfo_get_device_id(uint8_t *buffer, size_t length);
