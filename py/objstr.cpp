// str and bytes objects: construction, access to their bytes, equality and printing.
#include "py/objstr.h"

#include <cstring>

#include "py/gc.h"
#include "py/oxprint.h"

static void str_print(const ox_print_t *print, ox_obj_t o, ox_print_kind_t kind) {
    size_t len;
    const char *data = ox_obj_str_get_data_no_check(o, &len);
    bool quoted = kind == PRINT_REPR || kind == PRINT_JSON;
    if (quoted) {
        ox_print_str(print, kind == PRINT_JSON ? "\"" : "'");
    }
    ox_print_strn(print, data, len);
    if (quoted) {
        ox_print_str(print, kind == PRINT_JSON ? "\"" : "'");
    }
}

static ox_obj_t str_unary_op(ox_unary_op_t op, ox_obj_t o) {
    size_t len;
    const char *data = ox_obj_str_get_data_no_check(o, &len);
    switch (op) {
        case OX_UNARY_OP_BOOL:
            return ox_obj_new_bool(len != 0);
        case OX_UNARY_OP_LEN: {
            // Code points: every byte that is not a UTF-8 continuation byte.
            size_t n = 0;
            for (size_t i = 0; i < len; i++) {
                n += (static_cast<uint8_t>(data[i]) & 0xC0) != 0x80;
            }
            return OX_OBJ_NEW_SMALL_INT(n);
        }
        case OX_UNARY_OP_HASH:
            return ox_obj_hash(o);
        default:
            return OX_OBJ_NULL;
    }
}

static ox_obj_t str_binary_op(ox_binary_op_t op, ox_obj_t lhs, ox_obj_t rhs) {
    if (op == OX_BINARY_OP_EQUAL && ox_obj_is_str_or_bytes(rhs) &&
        ox_obj_get_type(lhs) == ox_obj_get_type(rhs)) {
        return ox_obj_new_bool(ox_obj_str_equal(lhs, rhs));
    }
    return OX_OBJ_NULL;
}

OX_DEFINE_CONST_OBJ_TYPE(ox_type_str, OX_QSTR_str, OX_TYPE_FLAG_JSON, (print, str_print),
                         (unary_op, str_unary_op), (binary_op, str_binary_op));

const char *ox_obj_str_get_data_no_check(ox_obj_t o, size_t *len) {
    if (ox_obj_is_qstr(o)) {
        return reinterpret_cast<const char *>(qstr_data(OX_OBJ_QSTR_VALUE(o), len));
    }
    auto *s = OX_OBJ_TO_PTR<ox_obj_str_t>(o);
    *len = s->len;
    return reinterpret_cast<const char *>(s->data);
}

bool ox_obj_str_equal(ox_obj_t a, ox_obj_t b) {
    if (ox_obj_is_qstr(a) && ox_obj_is_qstr(b)) {
        return a == b;
    }
    size_t alen, blen;
    const char *ad = ox_obj_str_get_data_no_check(a, &alen);
    const char *bd = ox_obj_str_get_data_no_check(b, &blen);
    return alen == blen && std::memcmp(ad, bd, alen) == 0;
}

ox_obj_t ox_obj_new_str_static(const char *text, size_t len) {
    auto *s = ox_obj_malloc<ox_obj_str_t>(&ox_type_str);
    s->len = len;
    s->data = reinterpret_cast<const uint8_t *>(text);
    s->hash = qstr_compute_hash(s->data, len);
    return OX_OBJ_FROM_PTR(s);
}

ox_obj_t ox_obj_new_str_copy(const ox_obj_type_t *type, const uint8_t *data, size_t len) {
    auto *s = ox_obj_malloc<ox_obj_str_t>(type);
    auto *buf = static_cast<uint8_t *>(m_malloc_without_collect(len + 1));
    if (data != nullptr) {
        std::memcpy(buf, data, len);
        s->hash = qstr_compute_hash(buf, len);
    }
    buf[len] = 0;
    s->len = len;
    s->data = buf;
    return OX_OBJ_FROM_PTR(s);
}
