// Initialisation sequences, window address bytes and nine-bit framing.
#include "shared-module/displayio/display_bus.h"

bool displayio_init_sequence_next(const uint8_t *seq, size_t len, size_t *offset, displayio_init_record_t *record,
                                  bool *truncated) {
    *truncated = false;
    size_t i = *offset;
    if (i >= len) {
        return false;
    }
    if (len - i < 2) {
        *truncated = true;
        return false;
    }
    uint8_t command = seq[i];
    uint8_t info = seq[i + 1];
    bool has_delay = (info & 0x80) != 0;
    size_t n = info & 0x7F;
    size_t need = 2 + n + (has_delay ? 1 : 0);
    if (len - i < need) {
        *truncated = true;
        return false;
    }
    record->command = command;
    record->data = seq + i + 2;
    record->data_len = static_cast<uint8_t>(n);
    if (has_delay) {
        uint8_t d = seq[i + 2 + n];
        record->delay_ms = d == 255 ? 500 : d;
    } else {
        record->delay_ms = 10;
    }
    *offset = i + need;
    return true;
}

bool displayio_init_sequence_valid(const uint8_t *seq, size_t len) {
    size_t offset = 0;
    displayio_init_record_t record;
    bool truncated = false;
    while (displayio_init_sequence_next(seq, len, &offset, &record, &truncated)) {
    }
    return !truncated;
}

size_t displayio_window_address_bytes(uint16_t start, uint16_t end_exclusive, uint16_t ram_size, bool little_endian,
                                      uint8_t *out) {
    uint16_t end = static_cast<uint16_t>(end_exclusive - 1);
    if (ram_size < 256) {
        out[0] = static_cast<uint8_t>(start);
        out[1] = static_cast<uint8_t>(end);
        return 2;
    }
    uint16_t values[2] = {start, end};
    for (int k = 0; k < 2; k++) {
        uint8_t hi = static_cast<uint8_t>(values[k] >> 8), lo = static_cast<uint8_t>(values[k]);
        out[2 * k] = little_endian ? lo : hi;
        out[2 * k + 1] = little_endian ? hi : lo;
    }
    return 4;
}

size_t displayio_nine_bit_pack(bool is_data, const uint8_t *data, size_t len, uint8_t *out) {
    size_t bytes = 0;
    uint32_t acc = 0;
    unsigned bits = 0;
    for (size_t i = 0; i < len; i++) {
        acc = (acc << 9) | (is_data ? 0x100u : 0u) | data[i];
        bits += 9;
        while (bits >= 8) {
            out[bytes++] = static_cast<uint8_t>(acc >> (bits - 8));
            bits -= 8;
        }
        acc &= (1u << bits) - 1;
    }
    if (bits > 0) {
        out[bytes++] = static_cast<uint8_t>(acc << (8 - bits));
    }
    return bytes;
}
