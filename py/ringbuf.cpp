// The byte ring: a counted circular buffer over caller-owned storage.
#include "py/ringbuf.h"

// Keeps bytes in arrival order in a fixed array: put stores at next_write, get takes from
// next_read. The used count tells a full ring from an empty one, as the two indexes are equal in
// both cases.
bool ringbuf_init(ringbuf_t *r, uint8_t *buf, size_t size) {
    r->buf = buf;
    r->size = buf == nullptr ? 0 : static_cast<uint32_t>(size);
    r->used = 0;
    r->next_read = 0;
    r->next_write = 0;
    return buf != nullptr;
}

int ringbuf_get(ringbuf_t *r) {
    if (r->used == 0) {
        return -1;
    }
    uint8_t byte = r->buf[r->next_read];
    r->next_read = r->next_read + 1 == r->size ? 0 : r->next_read + 1;
    r->used -= 1;
    return byte;
}

int ringbuf_put(ringbuf_t *r, uint8_t byte) {
    // With capacity 0 this holds at once, so a null buffer is never written.
    if (r->used == r->size) {
        return -1;
    }
    r->buf[r->next_write] = byte;
    r->next_write = r->next_write + 1 == r->size ? 0 : r->next_write + 1;
    r->used += 1;
    return 0;
}

void ringbuf_clear(ringbuf_t *r) {
    r->used = 0;
    r->next_read = 0;
    r->next_write = 0;
}

size_t ringbuf_num_filled(const ringbuf_t *r) {
    return r->used;
}

size_t ringbuf_num_empty(const ringbuf_t *r) {
    return r->size - r->used;
}
