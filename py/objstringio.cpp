// io.StringIO and io.BytesIO: streams over a growable buffer, sharing their initial text.
#include "py/objstringio.h"

#include <cstring>

#include "py/gc.h"
#include "py/map.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objstr.h"
#include "py/oxprint.h"
#include "py/runtime.h"
#include "py/stream.h"

// Implements both in-memory streams with one set of functions, which the generic stream methods in
// the locals table reach through the two protocol tables. They work on one byte position, pos, and
// one buffer, vstr. Construction decides who owns the bytes: a set ref_obj means they belong to
// the initial object, a null one that they are the stream's own. Closing drops vstr, after which
// check_open makes read, write and getvalue raise.
static ox_obj_stringio_t *stringio_get(ox_obj_t o) {
    return OX_OBJ_TO_PTR<ox_obj_stringio_t>(o);
}

static void check_open(const ox_obj_stringio_t *o) {
    if (o->vstr == nullptr) {
        ox_raise_ValueError(OX_ERROR_TEXT("I/O operation on closed file"));
    }
}

static void stringio_print(const ox_print_t *print, ox_obj_t self, ox_print_kind_t) {
    ox_printf(print, "<io.%q 0x%x>", static_cast<qstr>(ox_obj_get_type(self)->name), static_cast<unsigned>(self));
}

static uintptr_t stringio_read(ox_obj_t self, void *buf, uintptr_t size, int *) {
    ox_obj_stringio_t *o = stringio_get(self);
    check_open(o);
    // A seek can leave pos past the end, so this test must precede the subtraction, which would
    // otherwise wrap to a huge count. With 10 bytes, pos 7 and size 8, remaining is 3: the call
    // returns 3 and the next one 0.
    if (o->pos >= o->vstr->len) {
        return 0;
    }
    uintptr_t remaining = o->vstr->len - o->pos;
    if (size > remaining) {
        size = remaining;
    }
    std::memcpy(buf, o->vstr->buf + o->pos, size);
    o->pos += size;
    return size;
}

// The first write gives the stream its own copy of the text it was made from.
static void stringio_copy_on_write(ox_obj_stringio_t *o) {
    // The old pointer and length are saved first because vstr_init replaces them in the same vstr.
    // Clearing ref_obj last marks the bytes as owned, which later writes and close rely on.
    const char *shared = o->vstr->buf;
    size_t len = o->vstr->len;
    vstr_init(o->vstr, len);
    vstr_add_strn(o->vstr, shared, len);
    o->ref_obj = OX_OBJ_NULL;
}

static uintptr_t stringio_write(ox_obj_t self, const void *buf, uintptr_t size, int *errcode) {
    ox_obj_stringio_t *o = stringio_get(self);
    check_open(o);
    if (o->ref_obj != OX_OBJ_NULL) {
        stringio_copy_on_write(o);
    }
    // Unsigned addition wraps on overflow, and a wrapped sum is smaller than either operand, so
    // one comparison catches it before any byte is stored.
    uintptr_t new_pos = o->pos + size;
    if (new_pos < size) {
        *errcode = OX_EFBIG;
        return OX_STREAM_ERROR;
    }
    vstr_t *v = o->vstr;
    if (new_pos > v->alloc) {
        vstr_extend(v, new_pos - v->alloc);
    }
    // The bytes between len and pos were never written. With len 3, pos 5 and 2 bytes to write,
    // bytes 3 and 4 become zero, the data lands at 5 and 6, and len becomes 7.
    if (o->pos > v->len) {
        std::memset(v->buf + v->len, 0, o->pos - v->len);
    }
    std::memcpy(v->buf + o->pos, buf, size);
    o->pos = new_pos;
    if (new_pos > v->len) {
        v->len = new_pos;
    }
    return size;
}

static uintptr_t stringio_ioctl(ox_obj_t self, uintptr_t request, uintptr_t arg, int *errcode) {
    ox_obj_stringio_t *o = stringio_get(self);
    switch (request) {
        case OX_STREAM_SEEK: {
            auto *s = reinterpret_cast<ox_stream_seek_t *>(arg);
            uintptr_t ref;
            if (s->whence == 0) {
                ref = 0;
            } else if (s->whence == 1) {
                ref = o->pos;
            } else if (s->whence == 2) {
                check_open(o);
                ref = o->vstr->len;
            } else {
                *errcode = OX_EINVAL;
                return OX_STREAM_ERROR;
            }
            // A negative offset is added as its unsigned equivalent, and the sum wraps to the
            // right place unless it would fall below zero: ref 5 and offset -2 give 3.
            uintptr_t new_pos = ref + static_cast<uintptr_t>(static_cast<intptr_t>(s->offset));
            if (s->offset < 0) {
                if (s->whence == 0) {
                    *errcode = OX_EINVAL;
                    return OX_STREAM_ERROR;
                }
                // Seeking back past the start stops at 0 instead of failing: ref 5 and offset -8
                // give position 0.
                if (static_cast<uintptr_t>(-static_cast<intptr_t>(s->offset)) > ref) {
                    new_pos = 0;
                }
            } else if (new_pos < ref) {
                *errcode = OX_EINVAL;
                return OX_STREAM_ERROR;
            }
            o->pos = new_pos;
            s->offset = static_cast<int32_t>(new_pos);
            return 0;
        }
        case OX_STREAM_FLUSH:
            return 0;
        case OX_STREAM_CLOSE:
            // A second close finds vstr null and succeeds without freeing anything.
            if (o->vstr != nullptr) {
                // A shared text is not the stream's to free.
                if (o->ref_obj == OX_OBJ_NULL) {
                    vstr_free(o->vstr);
                } else {
                    m_free(o->vstr);
                }
                o->vstr = nullptr;
                o->ref_obj = OX_OBJ_NULL;
            }
            return 0;
        default:
            *errcode = OX_EINVAL;
            return OX_STREAM_ERROR;
    }
}

static ox_obj_t stringio_getvalue(ox_obj_t self) {
    ox_obj_stringio_t *o = stringio_get(self);
    check_open(o);
    // Compares with the exact StringIO type; anything else yields bytes. The whole buffer is
    // returned, wherever pos stands.
    const ox_obj_type_t *type = ox_obj_get_type(self) == &ox_type_stringio ? &ox_type_str : &ox_type_bytes;
    return ox_obj_new_str_of_type(type, reinterpret_cast<const uint8_t *>(o->vstr->buf), o->vstr->len);
}
static OX_DEFINE_CONST_FUN_OBJ_1(stringio_getvalue_obj, stringio_getvalue);

static OX_DEFINE_CONST_FUN_OBJ_1(stringio_enter_obj, ox_identity);

static ox_obj_t stringio_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    ox_arg_check_num_sig(n_args, n_kw, OX_OBJ_FUN_MAKE_SIG(0, 1, false));
    auto *o = ox_obj_malloc<ox_obj_stringio_t>(type);
    o->pos = 0;
    o->ref_obj = OX_OBJ_NULL;
    size_t capacity = 16;
    if (n_args > 0) {
        ox_obj_t init = args[0];
        // An integer is a capacity and not content; a negative one counts as 0.
        if (ox_obj_is_small_int(init)) {
            ox_int_t n = OX_OBJ_SMALL_INT_VALUE(init);
            capacity = n > 0 ? static_cast<size_t>(n) : 0;
        } else if (ox_obj_is_str_or_bytes(init)) {
            size_t len;
            const char *data = ox_obj_str_get_data_no_check(init, &len);
            // Only the vstr header is allocated here; its text stays in init, which ref_obj keeps
            // reachable. The const_cast relies on stringio_write making a copy before it stores
            // anything.
            o->vstr = static_cast<vstr_t *>(m_malloc_helper(sizeof(vstr_t), M_MALLOC_RAISE | M_MALLOC_SCAN));
            vstr_init_fixed_buf(o->vstr, len, const_cast<char *>(data));
            o->vstr->len = len;
            o->ref_obj = init;
            return OX_OBJ_FROM_PTR(o);
        } else {
            ox_buffer_info_t bufinfo;
            // Other buffer objects are copied at once, so later changes to them do not show in the
            // stream.
            ox_get_buffer_raise(init, &bufinfo, OX_BUFFER_READ);
            o->vstr = vstr_new(bufinfo.len);
            vstr_add_strn(o->vstr, static_cast<const char *>(bufinfo.buf), bufinfo.len);
            return OX_OBJ_FROM_PTR(o);
        }
    }
    o->vstr = vstr_new(capacity);
    return OX_OBJ_FROM_PTR(o);
}

static const ox_map_elem_t stringio_locals_dict_table[] = {
    {OX_ROM_QSTR(OX_QSTR_read), OX_ROM_PTR(&ox_stream_read_obj)},
    {OX_ROM_QSTR(OX_QSTR_readinto), OX_ROM_PTR(&ox_stream_readinto_obj)},
    {OX_ROM_QSTR(OX_QSTR_readline), OX_ROM_PTR(&ox_stream_unbuffered_readline_obj)},
    {OX_ROM_QSTR(OX_QSTR_write), OX_ROM_PTR(&ox_stream_write_obj)},
    {OX_ROM_QSTR(OX_QSTR_seek), OX_ROM_PTR(&ox_stream_seek_obj)},
    {OX_ROM_QSTR(OX_QSTR_tell), OX_ROM_PTR(&ox_stream_tell_obj)},
    {OX_ROM_QSTR(OX_QSTR_flush), OX_ROM_PTR(&ox_stream_flush_obj)},
    {OX_ROM_QSTR(OX_QSTR_close), OX_ROM_PTR(&ox_stream_close_obj)},
    {OX_ROM_QSTR(OX_QSTR_getvalue), OX_ROM_PTR(&stringio_getvalue_obj)},
    {OX_ROM_QSTR(OX_QSTR___enter__), OX_ROM_PTR(&stringio_enter_obj)},
    {OX_ROM_QSTR(OX_QSTR___exit__), OX_ROM_PTR(&ox_stream___exit___obj)},
};
static OX_DEFINE_CONST_DICT(stringio_locals_dict, stringio_locals_dict_table);

// The three functions deal in raw bytes for both types, so pos counts bytes, not characters, in a
// StringIO too.
static const ox_stream_p_t stringio_stream_p = {
    .name = 0, .is_text = 1, .read = stringio_read, .write = stringio_write, .ioctl = stringio_ioctl,
};
static const ox_stream_p_t bytesio_stream_p = {
    .name = 0, .is_text = 0, .read = stringio_read, .write = stringio_write, .ioctl = stringio_ioctl,
};

OX_DEFINE_CONST_OBJ_TYPE(ox_type_stringio, OX_QSTR_StringIO, OX_TYPE_FLAG_ITER_STREAM, (make_new, stringio_make_new),
                         (print, stringio_print), (iternext, ox_stream_unbuffered_iter), (protocol, &stringio_stream_p),
                         (locals_dict, const_cast<ox_obj_dict_t *>(&stringio_locals_dict)));
OX_DEFINE_CONST_OBJ_TYPE(ox_type_bytesio, OX_QSTR_BytesIO, OX_TYPE_FLAG_ITER_STREAM, (make_new, stringio_make_new),
                         (print, stringio_print), (iternext, ox_stream_unbuffered_iter), (protocol, &bytesio_stream_p),
                         (locals_dict, const_cast<ox_obj_dict_t *>(&stringio_locals_dict)));
