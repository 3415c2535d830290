// vstr_t: the growable byte buffer in which run-time text is built.
//
// Invariants: len <= alloc; buf is null only after vstr_clear (or a hand-over of the buffer
// to a new object); a fixed buffer belongs to the caller, is never reallocated or freed, and
// raises RuntimeError when it would have to grow. The bytes are not NUL-terminated unless
// vstr_null_terminated_str is called.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/oxprint.h"

typedef uint32_t unichar;

struct vstr_t {
    size_t alloc;
    size_t len;
    char *buf;
    bool fixed_buf;
};

// A vstr over a caller's stack buffer of n bytes.
#define VSTR_FIXED(vstr, n) \
    char vstr##_buf[n]; \
    vstr_t vstr; \
    vstr_init_fixed_buf(&vstr, n, vstr##_buf)

void vstr_init(vstr_t *vstr, size_t alloc);
void vstr_init_len(vstr_t *vstr, size_t len);
void vstr_init_fixed_buf(vstr_t *vstr, size_t alloc, char *buf);
// A print sink that appends to vstr (initialised with capacity alloc).
void vstr_init_print(vstr_t *vstr, size_t alloc, ox_print_t *print);
void vstr_clear(vstr_t *vstr);

vstr_t *vstr_new(size_t alloc);
void vstr_free(vstr_t *vstr);

inline void vstr_reset(vstr_t *vstr) {
    vstr->len = 0;
}
inline char *vstr_str(vstr_t *vstr) {
    return vstr->buf;
}
inline size_t vstr_len(const vstr_t *vstr) {
    return vstr->len;
}

// Grows the capacity by exactly size bytes; returns the start of the new area.
char *vstr_extend(vstr_t *vstr, size_t size);
// Appends len uninitialised bytes; returns where they start.
char *vstr_add_len(vstr_t *vstr, size_t len);
char *vstr_null_terminated_str(vstr_t *vstr);

void vstr_add_byte(vstr_t *vstr, uint8_t b);
void vstr_add_char(vstr_t *vstr, unichar c);  // as 1..4 UTF-8 bytes
void vstr_add_str(vstr_t *vstr, const char *str);
void vstr_add_strn(vstr_t *vstr, const char *str, size_t len);
// Both insert one byte at byte_pos, clamped to the end.
void vstr_ins_byte(vstr_t *vstr, size_t byte_pos, uint8_t b);
void vstr_ins_char(vstr_t *vstr, size_t char_pos, unichar chr);
void vstr_cut_head_bytes(vstr_t *vstr, size_t bytes_to_cut);
void vstr_cut_tail_bytes(vstr_t *vstr, size_t bytes_to_cut);
void vstr_cut_out_bytes(vstr_t *vstr, size_t byte_pos, size_t bytes_to_cut);

// The print_strn of vstr sinks: data is the vstr.
void vstr_print_strn(void *data, const char *str, size_t len);
