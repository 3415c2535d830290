// A byte ring over storage its user owns: a native queue, not a Python type.
//
// It counts its bytes (used), so all size bytes are usable; next_read and next_write wrap to 0
// when they reach size. There is no locking: a ring shared between an interrupt context and
// the interpreter is guarded by its user.
#pragma once

#include <cstddef>
#include <cstdint>

struct ringbuf_t {
    uint8_t *buf;
    uint32_t size;
    uint32_t used;
    uint32_t next_read;
    uint32_t next_write;
};

// False (and a ring of capacity 0) when buf is null.
bool ringbuf_init(ringbuf_t *r, uint8_t *buf, size_t size);
// The next byte (0 … 255), or -1 when the ring is empty.
int ringbuf_get(ringbuf_t *r);
// 0, or -1 when the ring is full (nothing is stored).
int ringbuf_put(ringbuf_t *r, uint8_t byte);
void ringbuf_clear(ringbuf_t *r);
size_t ringbuf_num_filled(const ringbuf_t *r);
size_t ringbuf_num_empty(const ringbuf_t *r);
