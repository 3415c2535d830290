// The byte formats a display bus sends: initialisation sequences, window commands and
// nine-bit framing for panels without a data/command line.
#pragma once

#include <cstddef>
#include <cstdint>

#include "shared-module/displayio/area.h"

// One record of an initialisation sequence: command, data bytes, then a delay.
struct displayio_init_record_t {
    uint8_t command;
    const uint8_t *data;
    uint8_t data_len;
    uint16_t delay_ms;  // 10 without a delay byte; a delay byte of 255 means 500
};

// Reads the record at *offset and moves past it. Returns false at the end of the sequence;
// sets *truncated (and returns false) when the record runs past the end.
bool displayio_init_sequence_next(const uint8_t *seq, size_t len, size_t *offset, displayio_init_record_t *record,
                                  bool *truncated);
// True when every record of the sequence is whole.
bool displayio_init_sequence_valid(const uint8_t *seq, size_t len);

// The address bytes of one window axis: start and inclusive end, one byte each when the RAM
// is narrower than 256, else two, most significant first unless little_endian. Returns the
// count written to out (at most 4).
size_t displayio_window_address_bytes(uint16_t start, uint16_t end_exclusive, uint16_t ram_size, bool little_endian,
                                      uint8_t *out);

// Nine-bit framing: each byte becomes its data/command bit (1 for data) and its eight bits,
// most significant first, in one continuous stream; a partial last byte is padded with zero
// bits. Returns the bytes written to out (room for len * 9 / 8 + 1).
size_t displayio_nine_bit_pack(bool is_data, const uint8_t *data, size_t len, uint8_t *out);
