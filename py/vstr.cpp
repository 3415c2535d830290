// The growable byte buffer and its print sink.
#include "py/vstr.h"

#include <cstring>

#include "py/gc.h"
#include "py/runtime.h"

// Growth beyond the rounded need, so that a run of small appends reallocates rarely.
static constexpr size_t VSTR_GROW_SLACK = 24;

void vstr_init(vstr_t *vstr, size_t alloc) {
    if (alloc < 1) {
        alloc = 1;
    }
    vstr->alloc = alloc;
    vstr->len = 0;
    vstr->buf = static_cast<char *>(m_malloc(alloc));
    vstr->fixed_buf = false;
}

// The bytes are already counted in len but uninitialised, so the caller must fill them. The spare
// byte lets vstr_null_terminated_str add its NUL without reallocating; the SIZE_MAX test keeps len
// + 1 from wrapping to 0.
void vstr_init_len(vstr_t *vstr, size_t len) {
    if (len == SIZE_MAX) {
        m_malloc_fail(len);
    }
    vstr_init(vstr, len + 1);
    vstr->len = len;
}

void vstr_init_fixed_buf(vstr_t *vstr, size_t alloc, char *buf) {
    vstr->alloc = alloc;
    vstr->len = 0;
    vstr->buf = buf;
    vstr->fixed_buf = true;
}

void vstr_print_strn(void *data, const char *str, size_t len) {
    vstr_add_strn(static_cast<vstr_t *>(data), str, len);
}

// The sink keeps the address of vstr, so vstr must stay in place for as long as print is used.
void vstr_init_print(vstr_t *vstr, size_t alloc, ox_print_t *print) {
    vstr_init(vstr, alloc);
    print->data = vstr;
    print->print_strn = vstr_print_strn;
}

// Only buf is reset; alloc and len keep their old values, so the vstr must be initialised again
// before anything is appended.
void vstr_clear(vstr_t *vstr) {
    if (!vstr->fixed_buf) {
        m_free(vstr->buf);
    }
    vstr->buf = nullptr;
}

vstr_t *vstr_new(size_t alloc) {
    auto *vstr = static_cast<vstr_t *>(m_malloc_helper(sizeof(vstr_t), M_MALLOC_RAISE | M_MALLOC_SCAN));
    vstr_init(vstr, alloc);
    return vstr;
}

// Null is accepted. The buffer goes first, because its address is read from the record.
void vstr_free(vstr_t *vstr) {
    if (vstr != nullptr) {
        vstr_clear(vstr);
        m_free(vstr);
    }
}

// Both growth paths, vstr_extend and vstr_ensure_extra, end here. The buffer may move, so pointers
// into it taken earlier are stale afterwards.
static void vstr_realloc(vstr_t *vstr, size_t new_alloc) {
    if (vstr->fixed_buf) {
        ox_raise_msg(&ox_type_RuntimeError, nullptr);
    }
    vstr->buf = static_cast<char *>(m_realloc(vstr->buf, new_alloc));
    vstr->alloc = new_alloc;
}

// len is left alone: the result is the first unused byte, and a caller that writes there must
// advance len itself.
char *vstr_extend(vstr_t *vstr, size_t size) {
    if (size > SIZE_MAX - vstr->alloc) {
        m_malloc_fail(size);
    }
    vstr_realloc(vstr, vstr->alloc + size);
    return vstr->buf + vstr->len;
}

// Makes room for size more bytes after len.
static void vstr_ensure_extra(vstr_t *vstr, size_t size) {
    // Written as a subtraction because len <= alloc holds, while len + size could wrap.
    if (size <= vstr->alloc - vstr->len) {
        return;
    }
    if (size > SIZE_MAX - VSTR_GROW_SLACK - vstr->len) {
        m_malloc_fail(size);
    }
    // With len 30 and size 5, 35 rounds down to 32 and the new capacity is 56. Rounding loses at
    // most 7 bytes and the slack adds 24, so the need is always covered.
    vstr_realloc(vstr, ((vstr->len + size) & ~static_cast<size_t>(7)) + VSTR_GROW_SLACK);
}

// len advances before the bytes are written, so the caller must fill them at once; the pointer
// holds only until the next growth.
char *vstr_add_len(vstr_t *vstr, size_t len) {
    vstr_ensure_extra(vstr, len);
    char *p = vstr->buf + vstr->len;
    vstr->len += len;
    return p;
}

// The NUL is not counted in len, so the next append overwrites it. A full fixed buffer has no room
// for it and raises RuntimeError.
char *vstr_null_terminated_str(vstr_t *vstr) {
    if (vstr->len == vstr->alloc) {
        vstr_extend(vstr, 1);
    }
    vstr->buf[vstr->len] = '\0';
    return vstr->buf;
}

void vstr_add_byte(vstr_t *vstr, uint8_t b) {
    *vstr_add_len(vstr, 1) = static_cast<char>(b);
}

// The bytes are built locally first, so that the buffer grows once by the exact length. U+20AC
// takes the three-byte branch: 0xE0 | 2, 0x80 | 2 and 0x80 | 0x2C give E2 82 AC.
void vstr_add_char(vstr_t *vstr, unichar c) {
    uint8_t buf[4];
    size_t n;
    if (c < 0x80) {
        buf[0] = static_cast<uint8_t>(c);
        n = 1;
    } else if (c < 0x800) {
        buf[0] = static_cast<uint8_t>(0xC0 | (c >> 6));
        buf[1] = static_cast<uint8_t>(0x80 | (c & 0x3F));
        n = 2;
    } else if (c < 0x10000) {
        buf[0] = static_cast<uint8_t>(0xE0 | (c >> 12));
        buf[1] = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
        buf[2] = static_cast<uint8_t>(0x80 | (c & 0x3F));
        n = 3;
    } else {
        buf[0] = static_cast<uint8_t>(0xF0 | ((c >> 18) & 0x07));
        buf[1] = static_cast<uint8_t>(0x80 | ((c >> 12) & 0x3F));
        buf[2] = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
        buf[3] = static_cast<uint8_t>(0x80 | (c & 0x3F));
        n = 4;
    }
    std::memcpy(vstr_add_len(vstr, n), buf, n);
}

void vstr_add_str(vstr_t *vstr, const char *str) {
    vstr_add_strn(vstr, str, std::strlen(str));
}

void vstr_add_strn(vstr_t *vstr, const char *str, size_t len) {
    if (len == 0) {
        return;
    }
    // str may point into the buffer itself, which the growth can move: copy through an offset.
    if (str >= vstr->buf && str < vstr->buf + vstr->alloc && !vstr->fixed_buf) {
        size_t off = str - vstr->buf;
        char *dest = vstr_add_len(vstr, len);
        std::memmove(dest, vstr->buf + off, len);
        return;
    }
    // A fixed buffer never moves, so a str inside it is still valid here.
    std::memcpy(vstr_add_len(vstr, len), str, len);
}

static char *vstr_ins_blank_bytes(vstr_t *vstr, size_t byte_pos, size_t byte_len) {
    size_t l = vstr->len;
    if (byte_pos > l) {
        byte_pos = l;
    }
    if (byte_len > 0) {
        vstr_ensure_extra(vstr, byte_len);
        // The ranges may overlap, hence memmove. Opening 2 bytes at position 1 of "abcd" moves
        // "bcd" to position 3; the gap keeps its old bytes until the caller writes them.
        std::memmove(vstr->buf + byte_pos + byte_len, vstr->buf + byte_pos, l - byte_pos);
        vstr->len += byte_len;
    }
    return vstr->buf + byte_pos;
}

void vstr_ins_byte(vstr_t *vstr, size_t byte_pos, uint8_t b) {
    *vstr_ins_blank_bytes(vstr, byte_pos, 1) = static_cast<char>(b);
}

void vstr_ins_char(vstr_t *vstr, size_t char_pos, unichar chr) {
    // One byte, as the line editor expects: it inserts only what the keyboard delivers.
    *vstr_ins_blank_bytes(vstr, char_pos, 1) = static_cast<char>(chr);
}

void vstr_cut_head_bytes(vstr_t *vstr, size_t bytes_to_cut) {
    vstr_cut_out_bytes(vstr, 0, bytes_to_cut);
}

void vstr_cut_tail_bytes(vstr_t *vstr, size_t len) {
    vstr->len = len > vstr->len ? 0 : vstr->len - len;
}

void vstr_cut_out_bytes(vstr_t *vstr, size_t byte_pos, size_t bytes_to_cut) {
    if (byte_pos >= vstr->len) {
        return;
    }
    // Comparing with the remaining length avoids the sum byte_pos + bytes_to_cut, which could wrap
    // for a huge count.
    if (bytes_to_cut >= vstr->len - byte_pos) {
        vstr->len = byte_pos;
        return;
    }
    // Cutting 2 bytes at position 1 of "abcdef" moves "def" down and leaves "adef", len 4; the
    // capacity stays.
    std::memmove(vstr->buf + byte_pos, vstr->buf + byte_pos + bytes_to_cut, vstr->len - byte_pos - bytes_to_cut);
    vstr->len -= bytes_to_cut;
}
