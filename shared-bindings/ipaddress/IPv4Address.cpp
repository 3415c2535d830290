// The IPv4Address class.
#include "shared-bindings/ipaddress/IPv4Address.h"

#include "py/objfun.h"
#include "py/objint.h"
#include "py/objstr.h"
#include "py/oxprint.h"
#include "py/runtime.h"
#include "shared-bindings/util.h"

namespace {

// Keeps an IPv4 address as a bytes object of four bytes, the first being the first number of the
// dotted text. Integers, dotted strings and four-byte buffers all end in
// common_hal_ipaddress_new_ipv4address, which makes the object; printing, comparing and hashing
// then work from the stored bytes. ipaddress_ipv4address_from_int_or_str is tried first and
// reports through handled whether the value was of a kind it knows, so that the constructor can go
// on to raw bytes.
const uint8_t *bytes_of(ox_obj_t self_in) {
    size_t len;
    return reinterpret_cast<const uint8_t *>(
        ox_obj_str_get_data(OX_OBJ_TO_PTR<ipaddress_ipv4address_obj_t>(self_in)->ip_bytes, &len));
}

ox_obj_t ipv4address_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    (void)type;
    static const ox_arg_t allowed[] = {
        {OX_QSTR_address, OX_ARG_OBJ | OX_ARG_REQUIRED, {.u_obj = OX_OBJ_NULL}},
    };
    ox_arg_val_t vals[OX_ARRAY_SIZE(allowed)];
    ox_arg_parse_all_kw_array(n_args, n_kw, args, OX_ARRAY_SIZE(allowed), allowed, vals);
    bool handled;
    ox_obj_t addr = ipaddress_ipv4address_from_int_or_str(vals[0].u_obj, &handled);
    if (handled) {
        return addr;
    }
    ox_buffer_info_t info;
    // Reached for values that are neither int nor str. info.len may be read just because
    // ox_get_buffer is tested first and has filled info by then.
    if (!ox_get_buffer(vals[0].u_obj, &info, OX_BUFFER_READ) || info.len != 4) {
        ox_raise_ValueError_varg(OX_ERROR_TEXT("Address must be %d bytes long"), 4);
    }
    return OX_OBJ_FROM_PTR(common_hal_ipaddress_new_ipv4address(static_cast<const uint8_t *>(info.buf)));
}

void ipv4address_print(const ox_print_t *print, ox_obj_t self_in, ox_print_kind_t) {
    const uint8_t *b = bytes_of(self_in);
    ox_printf(print, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
}

ox_obj_t ipv4address_binary_op(ox_binary_op_t op, ox_obj_t lhs, ox_obj_t rhs) {
    // OX_OBJ_NULL marks the operation as unsupported, so addresses can be tested for equality but
    // have no order.
    if (op != OX_BINARY_OP_EQUAL) {
        return OX_OBJ_NULL;
    }
    if (!ox_obj_is_type(rhs, &ipaddress_ipv4address_type)) {
        return ox_const_false;
    }
    return ox_obj_new_bool(__builtin_memcmp(bytes_of(lhs), bytes_of(rhs), 4) == 0);
}

ox_obj_t ipv4address_unary_op(ox_unary_op_t op, ox_obj_t self_in) {
    if (op == OX_UNARY_OP_HASH) {
        // Hashes the same bytes that equality compares, so equal addresses have equal hashes and
        // find the same dictionary entry.
        return ox_unary_op(OX_UNARY_OP_HASH, OX_OBJ_TO_PTR<ipaddress_ipv4address_obj_t>(self_in)->ip_bytes);
    }
    return OX_OBJ_NULL;
}

ox_obj_t ipv4address_get_packed(ox_obj_t self_in) {
    return OX_OBJ_TO_PTR<ipaddress_ipv4address_obj_t>(self_in)->ip_bytes;
}
OX_DEFINE_CONST_FUN_OBJ_1(ipv4address_get_packed_obj, ipv4address_get_packed);
OX_DEFINE_CONST_READ_ONLY_PROPERTY(ipv4address_packed_obj, &ipv4address_get_packed_obj);

const ox_map_elem_t ipv4address_locals_table[] = {
    {OX_ROM_QSTR(OX_QSTR_packed), OX_ROM_PTR(&ipv4address_packed_obj)},
};
OX_DEFINE_CONST_DICT(ipv4address_locals_dict, ipv4address_locals_table);

}  // namespace

OX_DEFINE_CONST_OBJ_TYPE(ipaddress_ipv4address_type, OX_QSTR_Address, OX_TYPE_FLAG_ACCESSORS,
                         (make_new, ipv4address_make_new), (print, ipv4address_print),
                         (unary_op, ipv4address_unary_op), (binary_op, ipv4address_binary_op),
                         (locals_dict, const_cast<ox_obj_dict_t *>(&ipv4address_locals_dict)));

ipaddress_ipv4address_obj_t *common_hal_ipaddress_new_ipv4address(const uint8_t bytes[4]) {
    auto *self = ox_obj_malloc<ipaddress_ipv4address_obj_t>(&ipaddress_ipv4address_type);
    // Callers pass short-lived stack arrays, so the object needs its own bytes rather than the
    // pointer.
    self->ip_bytes = ox_obj_new_bytes(bytes, 4);
    return self;
}

// Accepts exactly four decimal numbers joined by dots, without signs or spaces. Each read is
// bounded by len, so the text needs no terminating zero. When the result is false, out may already
// be partly written.
bool ipaddress_parse_ipv4address(const char *text, size_t len, uint8_t out[4]) {
    size_t i = 0;
    for (int part = 0; part < 4; part++) {
        if (part > 0) {
            if (i >= len || text[i] != '.') {
                return false;
            }
            i++;
        }
        size_t start = i;
        uint32_t value = 0;
        // Each part is one address byte: a larger number would spill into its neighbour.
        while (i < len && text[i] >= '0' && text[i] <= '9') {
            value = value * 10 + static_cast<uint32_t>(text[i] - '0');
            // Tested after each digit, so value can't pass 255 * 10 + 9 = 2559 and a long run of
            // digits can't overflow it.
            if (value > 255) {
                return false;
            }
            i++;
        }
        // No digit was read, as for the empty second part of "1..2.3".
        if (i == start) {
            return false;
        }
        out[part] = static_cast<uint8_t>(value);
    }
    // Text left over after the fourth number, as in "1.2.3.4.5", makes the whole address invalid.
    return i == len;
}

ox_obj_t ipaddress_ipv4address_from_int_or_str(ox_obj_t value, bool *handled) {
    *handled = true;
    if (ox_obj_is_int(value)) {
        // The lowest byte becomes the first number: 0x0100007F gives 127.0.0.1. Bits beyond the
        // low 32 are dropped without an error.
        uint32_t v = static_cast<uint32_t>(ox_obj_get_int_truncated(value));
        const uint8_t bytes[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                                  static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
        return OX_OBJ_FROM_PTR(common_hal_ipaddress_new_ipv4address(bytes));
    }
    if (ox_obj_is_qstr(value) || ox_obj_is_type(value, &ox_type_str)) {
        size_t len;
        const char *text = ox_obj_str_get_data(value, &len);
        uint8_t bytes[4];
        if (!ipaddress_parse_ipv4address(text, len, bytes)) {
            ox_raise_ValueError(OX_ERROR_TEXT("Not a valid IP string"));
        }
        return OX_OBJ_FROM_PTR(common_hal_ipaddress_new_ipv4address(bytes));
    }
    *handled = false;
    // Another type is no error here; the caller decides. A string that doesn't parse has already
    // raised above, so it does not get this far.
    return OX_OBJ_NULL;
}
