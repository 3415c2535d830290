// The format walk of the struct module.
#include "shared-module/struct/__init__.h"

#include <cstring>

#include "py/binary.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"

namespace {

struct format_t {
    const char *p;
    const char *end;
    char mode;
};

void format_begin(ox_obj_t fmt_obj, format_t *f) {
    size_t len;
    f->p = ox_obj_str_get_data(fmt_obj, &len);
    f->end = f->p + len;
    f->mode = ox_binary_format_mode(&f->p, f->end);
}

OX_NORETURN void raise_too_large() {
    ox_raise_ValueError(OX_ERROR_TEXT("struct format too large"));
}

size_t add_checked(size_t a, size_t b) {
    if (a > SIZE_MAX - b) {
        raise_too_large();
    }
    return a + b;
}

// The size of the record: every element aligned (native mode) relative to its start.
size_t format_size(format_t f) {
    size_t size = 0;
    size_t count;
    char code;
    while (ox_binary_format_next_item(&f.p, f.end, &count, &code)) {
        if (code == 's') {
            size = add_checked(size, count);
            continue;
        }
        size_t align;
        size_t elem = ox_binary_get_size(f.mode, static_cast<uint8_t>(code), &align);
        if (count == 0) {
            continue;
        }
        if (align > 1) {
            // Every element after the first starts aligned, since elem is a multiple of align.
            size = add_checked(size, (align - size % align) % align);
        }
        if (count > SIZE_MAX / elem) {
            raise_too_large();
        }
        size = add_checked(size, count * elem);
    }
    return size;
}

OX_NORETURN void raise_buffer_too_small() {
    ox_raise_RuntimeError(OX_ERROR_TEXT("Buffer too small"));
}

}  // namespace

size_t shared_modules_struct_calcsize(ox_obj_t fmt) {
    format_t f;
    format_begin(fmt, &f);
    return format_size(f);
}

void shared_modules_struct_pack_into(ox_obj_t fmt, uint8_t *p, const uint8_t *end, size_t n_values,
                                     const ox_obj_t *values) {
    format_t f;
    format_begin(fmt, &f);
    size_t size = format_size(f);
    if (size > static_cast<size_t>(end - p)) {
        raise_buffer_too_small();
    }
    const uint8_t *base = p;
    // The record fits, so every repeat below is bounded by the buffer's size.
    size_t i = 0;
    size_t count;
    char code;
    while (ox_binary_format_next_item(&f.p, f.end, &count, &code)) {
        if (code == 's') {
            if (i < n_values) {
                ox_buffer_info_t info;
                ox_get_buffer_raise(values[i], &info, OX_BUFFER_READ);
                size_t n = info.len < count ? info.len : count;
                std::memcpy(p, info.buf, n);
                std::memset(p + n, 0, count - n);
            }
            p += count;
            ++i;
            continue;
        }
        for (size_t k = 0; k < count; ++k) {
            if (code == 'x') {
                ox_binary_set_val(f.mode, 'x', OX_OBJ_NEW_SMALL_INT(0), base, &p);
                continue;
            }
            if (i < n_values) {
                ox_binary_set_val(f.mode, static_cast<uint8_t>(code), values[i], base, &p);
            }
            ++i;
        }
    }
    if (i != n_values) {
        ox_raise_ValueError_varg(OX_ERROR_TEXT("%q length must be %d"), static_cast<qstr>(OX_QSTR_values),
                                 static_cast<int>(i));
    }
}

ox_obj_t shared_modules_struct_unpack_from(ox_obj_t fmt, const uint8_t *p, const uint8_t *end, bool exact_size) {
    format_t f;
    format_begin(fmt, &f);
    size_t size = format_size(f);
    size_t avail = static_cast<size_t>(end - p);
    if (exact_size && size != avail) {
        ox_raise_RuntimeError_varg(OX_ERROR_TEXT("unpack requires a buffer of %d bytes"), static_cast<int>(size));
    }
    if (size > avail) {
        ox_raise_RuntimeError(OX_ERROR_TEXT("buffer too small"));
    }
    // Every value but an s item takes at least one byte, so the count is bounded by the data.
    size_t n = 0;
    format_t g = f;
    size_t count;
    char code;
    while (ox_binary_format_next_item(&g.p, g.end, &count, &code)) {
        if (code != 'x') {
            n = add_checked(n, code == 's' ? 1 : count);
        }
    }
    ox_obj_t tuple = ox_obj_new_tuple(n, nullptr);
    ox_obj_t *items = OX_OBJ_TO_PTR<ox_obj_tuple_t>(tuple)->items;
    const uint8_t *base = p;
    size_t i = 0;
    while (ox_binary_format_next_item(&f.p, f.end, &count, &code)) {
        if (code == 's') {
            items[i++] = ox_obj_new_bytes(p, count);
            p += count;
            continue;
        }
        for (size_t k = 0; k < count; ++k) {
            ox_obj_t v = ox_binary_get_val(f.mode, static_cast<uint8_t>(code), base, &p);
            if (code != 'x') {
                items[i++] = v;
            }
        }
    }
    return tuple;
}
