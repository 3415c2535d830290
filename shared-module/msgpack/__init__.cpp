// The MessagePack packer and unpacker.
#include "shared-module/msgpack/__init__.h"

#include <cstring>

#include "py/objdict.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "py/vstr.h"

namespace {

struct msgpack_stream_t {
    ox_obj_t stream;
};

// ---------------------------------------------------------------------------------------------
// Stream access.

void write_bytes(msgpack_stream_t *s, const void *buf, size_t n) {
    if (n == 0) {
        return;
    }
    int err = 0;
    uintptr_t done = ox_stream_rw(s->stream, const_cast<void *>(buf), n, &err, OX_STREAM_RW_WRITE);
    if (err != 0) {
        ox_raise_OSError(err);
    }
    if (done == 0) {
        ox_raise_msg(&ox_type_EOFError, nullptr);
    }
}

void write_byte(msgpack_stream_t *s, uint8_t b) {
    write_bytes(s, &b, 1);
}

// The code byte, then the low n (1, 2 or 4) bytes of v, big-endian.
void write_code_n(msgpack_stream_t *s, uint8_t code, uint32_t v, size_t n) {
    uint8_t buf[5];
    buf[0] = code;
    for (size_t i = 0; i < n; ++i) {
        buf[1 + i] = static_cast<uint8_t>(v >> (8 * (n - 1 - i)));
    }
    write_bytes(s, buf, 1 + n);
}

// A length after the 8-, 16- or 32-bit form of a code (code8, code8 + 1, code8 + 2).
void write_len(msgpack_stream_t *s, uint8_t code8, size_t len) {
    if (len < 256) {
        write_code_n(s, code8, static_cast<uint32_t>(len), 1);
    } else if (len <= 0xFFFF) {
        write_code_n(s, static_cast<uint8_t>(code8 + 1), static_cast<uint32_t>(len), 2);
    } else {
        write_code_n(s, static_cast<uint8_t>(code8 + 2), static_cast<uint32_t>(len), 4);
    }
}

void read_bytes(msgpack_stream_t *s, void *buf, size_t n) {
    if (n == 0) {
        return;
    }
    int err = 0;
    uintptr_t got = ox_stream_rw(s->stream, buf, n, &err, OX_STREAM_RW_READ);
    if (err != 0) {
        ox_raise_OSError(err);
    }
    if (got == 0) {
        ox_raise_msg(&ox_type_EOFError, nullptr);
    }
    if (got < n) {
        ox_raise_ValueError(OX_ERROR_TEXT("short read"));
    }
}

uint64_t read_uint(msgpack_stream_t *s, size_t n) {
    uint8_t buf[8];
    read_bytes(s, buf, n);
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) {
        v = (v << 8) | buf[i];
    }
    return v;
}

// ---------------------------------------------------------------------------------------------
// Packing.

void pack(msgpack_stream_t *s, ox_obj_t obj, ox_obj_t default_handler);

void pack_small_int(msgpack_stream_t *s, ox_int_t x) {
    if (x >= -31 && x <= 127) {
        write_byte(s, static_cast<uint8_t>(x));
    } else if (x >= -128 && x <= 127) {
        write_code_n(s, 0xD0, static_cast<uint32_t>(x), 1);
    } else if (x >= -32768 && x <= 32767) {
        write_code_n(s, 0xD1, static_cast<uint32_t>(x), 2);
    } else {
        write_code_n(s, 0xD2, static_cast<uint32_t>(x), 4);
    }
}

void pack_seq(msgpack_stream_t *s, size_t len, const ox_obj_t *items, ox_obj_t default_handler) {
    if (len <= 15) {
        write_byte(s, static_cast<uint8_t>(0x90 | len));
    } else {
        write_code_n(s, len <= 0xFFFF ? 0xDC : 0xDD, static_cast<uint32_t>(len), len <= 0xFFFF ? 2 : 4);
    }
    for (size_t i = 0; i < len; ++i) {
        pack(s, items[i], default_handler);
    }
}

void pack(msgpack_stream_t *s, ox_obj_t obj, ox_obj_t default_handler) {
    ox_cstack_check();
    if (ox_obj_is_small_int(obj)) {
        pack_small_int(s, OX_OBJ_SMALL_INT_VALUE(obj));
    } else if (ox_obj_is_qstr(obj) || ox_obj_is_type(obj, &ox_type_str)) {
        size_t len;
        const char *data = ox_obj_str_get_data(obj, &len);
        if (len <= 31) {
            write_byte(s, static_cast<uint8_t>(0xA0 | len));
        } else {
            write_len(s, 0xD9, len);
        }
        write_bytes(s, data, len);
    } else if (ox_obj_is_type(obj, &mod_msgpack_exttype_type)) {
        auto *ext = OX_OBJ_TO_PTR<mod_msgpack_extype_obj_t>(obj);
        ox_buffer_info_t info;
        ox_get_buffer_raise(ext->data, &info, OX_BUFFER_READ);
        size_t n = info.len;
        if (n == 1 || n == 2 || n == 4 || n == 8 || n == 16) {
            write_byte(s, static_cast<uint8_t>(n == 1 ? 0xD4 : n == 2 ? 0xD5 : n == 4 ? 0xD6 : n == 8 ? 0xD7 : 0xD8));
        } else {
            write_len(s, 0xC7, n);
        }
        write_byte(s, static_cast<uint8_t>(ext->code));
        write_bytes(s, info.buf, n);
    } else if (ox_obj_is_type(obj, &ox_type_tuple) || ox_obj_is_type(obj, &ox_type_list)) {
        size_t len;
        ox_obj_t *items;
        ox_obj_get_array(obj, &len, &items);
        pack_seq(s, len, items, default_handler);
    } else if (ox_obj_is_dict_or_ordereddict(obj)) {
        ox_map_t *map = ox_obj_dict_get_map(obj);
        size_t count = map->used;
        if (count < 16) {
            write_byte(s, static_cast<uint8_t>(0x80 | count));
        } else {
            write_code_n(s, count <= 0xFFFF ? 0xDE : 0xDF, static_cast<uint32_t>(count), count <= 0xFFFF ? 2 : 4);
        }
        // Packing a key or value may run default(), which may change the dict: every access
        // re-reads the table and never goes past its current size.
        for (size_t i = 0; i < map->alloc; ++i) {
            ox_map_elem_t *elem = &map->table[i];
            if (elem->key == OX_OBJ_NULL || elem->key == OX_OBJ_SENTINEL) {
                continue;
            }
            ox_obj_t key = elem->key;
            ox_obj_t value = elem->value;
            pack(s, key, default_handler);
            pack(s, value, default_handler);
        }
    } else if (ox_obj_is_float(obj)) {
        write_code_n(s, 0xCA, ox_float_to_bits(ox_obj_float_get(obj)), 4);
    } else if (obj == ox_const_none) {
        write_byte(s, 0xC0);
    } else if (obj == ox_const_false) {
        write_byte(s, 0xC2);
    } else if (obj == ox_const_true) {
        write_byte(s, 0xC3);
    } else {
        ox_buffer_info_t info;
        if (ox_get_buffer(obj, &info, OX_BUFFER_READ)) {
            write_len(s, 0xC4, info.len);
            write_bytes(s, info.buf, info.len);
        } else if (default_handler != OX_OBJ_NULL) {
            pack(s, ox_call_function_1(default_handler, obj), OX_OBJ_NULL);
        } else {
            ox_raise_ValueError(OX_ERROR_TEXT("no default packer"));
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Unpacking.

struct unpack_opts_t {
    ox_obj_t ext_hook;
    bool use_list;
};

ox_obj_t unpack(msgpack_stream_t *s, const unpack_opts_t *opts);

// A buffer of exactly n bytes, read from the stream in pieces of at most 256 bytes (a lying
// length fails on the stream before it can take much memory).
void read_exact_vstr(msgpack_stream_t *s, vstr_t *vstr, uint64_t n) {
    if (n >= SIZE_MAX / 2) {
        ox_raise_msg(&ox_type_MemoryError, nullptr);
    }
    vstr_init(vstr, static_cast<size_t>(n) + 1);
    size_t left = static_cast<size_t>(n);
    while (left > 0) {
        size_t piece = left < 256 ? left : 256;
        read_bytes(s, vstr_add_len(vstr, piece), piece);
        left -= piece;
    }
}

ox_obj_t read_str(msgpack_stream_t *s, uint64_t n) {
    if (n <= 32) {
        char buf[32];
        read_bytes(s, buf, static_cast<size_t>(n));
        return ox_obj_new_str(buf, static_cast<size_t>(n));
    }
    vstr_t vstr;
    read_exact_vstr(s, &vstr, n);
    return ox_obj_new_str_from_vstr(&vstr);
}

ox_obj_t read_bytes_obj(msgpack_stream_t *s, uint64_t n) {
    vstr_t vstr;
    read_exact_vstr(s, &vstr, n);
    return ox_obj_new_bytes_from_vstr(&vstr);
}

ox_obj_t read_array(msgpack_stream_t *s, uint64_t n, const unpack_opts_t *opts) {
    // Grown as elements arrive: the count alone is never trusted with an allocation.
    ox_obj_t list = ox_obj_new_list(0, nullptr);
    for (uint64_t i = 0; i < n; ++i) {
        ox_obj_list_append(list, unpack(s, opts));
    }
    if (opts->use_list) {
        return list;
    }
    size_t len;
    ox_obj_t *items;
    ox_obj_list_get(list, &len, &items);
    return ox_obj_new_tuple(len, items);
}

ox_obj_t read_map(msgpack_stream_t *s, uint64_t n, const unpack_opts_t *opts) {
    ox_obj_t dict = ox_obj_new_dict(n < 16 ? static_cast<size_t>(n) : 16);
    for (uint64_t i = 0; i < n; ++i) {
        ox_obj_t key = unpack(s, opts);
        ox_obj_t value = unpack(s, opts);
        ox_obj_dict_store(dict, key, value);
    }
    return dict;
}

ox_obj_t read_ext(msgpack_stream_t *s, uint64_t n, const unpack_opts_t *opts) {
    int8_t code = static_cast<int8_t>(read_uint(s, 1));
    ox_obj_t data = read_bytes_obj(s, n);
    if (opts->ext_hook != OX_OBJ_NULL) {
        return ox_call_function_2(opts->ext_hook, OX_OBJ_NEW_SMALL_INT(code), data);
    }
    auto *ext = ox_obj_malloc<mod_msgpack_extype_obj_t>(&mod_msgpack_exttype_type);
    ext->code = code;
    ext->data = data;
    return OX_OBJ_FROM_PTR(ext);
}

ox_obj_t unpack(msgpack_stream_t *s, const unpack_opts_t *opts) {
    ox_cstack_check();
    uint8_t b = static_cast<uint8_t>(read_uint(s, 1));
    if (b <= 0x7F) {
        return OX_OBJ_NEW_SMALL_INT(b);
    }
    if (b >= 0xE0) {
        return OX_OBJ_NEW_SMALL_INT(static_cast<int8_t>(b));
    }
    if (b <= 0x8F) {
        return read_map(s, b & 0x0F, opts);
    }
    if (b <= 0x9F) {
        return read_array(s, b & 0x0F, opts);
    }
    if (b <= 0xBF) {
        return read_str(s, b & 0x1F);
    }
    switch (b) {
        case 0xC0:
            return ox_const_none;
        case 0xC2:
            return ox_const_false;
        case 0xC3:
            return ox_const_true;
        case 0xC4:
        case 0xC5:
        case 0xC6:
            return read_bytes_obj(s, read_uint(s, static_cast<size_t>(1) << (b - 0xC4)));
        case 0xC7:
        case 0xC8:
        case 0xC9:
            return read_ext(s, read_uint(s, static_cast<size_t>(1) << (b - 0xC7)), opts);
        case 0xCA:
            return ox_obj_new_float(ox_float_from_bits(static_cast<uint32_t>(read_uint(s, 4))));
        case 0xCB: {
            uint64_t bits = read_uint(s, 8);
            double d;
            std::memcpy(&d, &bits, sizeof d);
            return ox_obj_new_float(static_cast<ox_float_t>(d));
        }
        case 0xCC:
        case 0xCD:
        case 0xCE:
        case 0xCF:
            return ox_obj_new_int_from_ull(read_uint(s, static_cast<size_t>(1) << (b - 0xCC)));
        case 0xD0:
            return OX_OBJ_NEW_SMALL_INT(static_cast<int8_t>(read_uint(s, 1)));
        case 0xD1:
            return OX_OBJ_NEW_SMALL_INT(static_cast<int16_t>(read_uint(s, 2)));
        case 0xD2:
            return ox_obj_new_int_from_ll(static_cast<int32_t>(read_uint(s, 4)));
        case 0xD3:
            return ox_obj_new_int_from_ll(static_cast<long long>(read_uint(s, 8)));
        case 0xD4:
        case 0xD5:
        case 0xD6:
        case 0xD7:
        case 0xD8:
            return read_ext(s, static_cast<uint64_t>(1) << (b - 0xD4), opts);
        case 0xD9:
        case 0xDA:
        case 0xDB:
            return read_str(s, read_uint(s, static_cast<size_t>(1) << (b - 0xD9)));
        case 0xDC:
        case 0xDD:
            return read_array(s, read_uint(s, b == 0xDC ? 2 : 4), opts);
        case 0xDE:
        case 0xDF:
            return read_map(s, read_uint(s, b == 0xDE ? 2 : 4), opts);
        default:
            break;
    }
    ox_raise_ValueError(OX_ERROR_TEXT("Invalid format"));
}

}  // namespace

void common_hal_msgpack_pack(ox_obj_t obj, ox_obj_t stream, ox_obj_t default_handler) {
    ox_get_stream_raise(stream, OX_STREAM_OP_WRITE);
    msgpack_stream_t s = {stream};
    pack(&s, obj, default_handler);
}

ox_obj_t common_hal_msgpack_unpack(ox_obj_t stream, ox_obj_t ext_hook, bool use_list) {
    ox_get_stream_raise(stream, OX_STREAM_OP_READ);
    msgpack_stream_t s = {stream};
    unpack_opts_t opts = {ext_hook, use_list};
    return unpack(&s, &opts);
}
