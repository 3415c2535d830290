// The binary packing layer: sizes and alignments of the element codes, reading and writing
// packed values in the three modes, binary16 conversion and struct-style format reading.
#include "py/binary.h"

#include <cstring>

#include "py/objint.h"
#include "py/runtime.h"

namespace {

struct code_info_t {
    uint8_t code;
    uint8_t size;
    bool standard;  // allowed in the '<' and '>' modes
};

// The one table of element codes; native alignment equals the size.
constexpr code_info_t code_table[] = {
    {OX_BYTEARRAY_ELEMENT_CODE, 1, false},
    {'b', 1, true},
    {'B', 1, true},
    {'x', 1, true},
    {'h', 2, true},
    {'H', 2, true},
    {'e', 2, true},
    {'i', 4, true},
    {'l', 4, true},
    {'I', 4, true},
    {'L', 4, true},
    {'f', 4, true},
    {'q', 8, true},
    {'Q', 8, true},
    {'d', 8, true},
};

const code_info_t *find_code(unsigned code) {
    for (const code_info_t &c : code_table) {
        if (c.code == code) {
            return &c;
        }
    }
    return nullptr;
}

bool code_is_signed(unsigned code) {
    return code > 'Z';
}

OX_NORETURN void raise_bad_typecode() {
    ox_raise_ValueError(OX_ERROR_TEXT("bad typecode"));
}

}  // namespace

size_t ox_binary_get_size(char mode, unsigned code, size_t *palign) {
    const code_info_t *info = find_code(code);
    bool native = mode == '@';
    if (info == nullptr || (!native && (mode != '<' && mode != '>')) || (!native && !info->standard)) {
        raise_bad_typecode();
    }
    if (palign != nullptr) {
        *palign = native ? info->size : 1;
    }
    return info->size;
}

// ---------------------------------------------------------------------------------------------
// Integers of a given size and byte order.

int64_t ox_binary_get_int(size_t size, bool is_signed, bool big_endian, const uint8_t *src) {
    uint64_t v = 0;
    for (size_t i = 0; i < size; i++) {
        v = (v << 8) | src[big_endian ? i : size - 1 - i];
    }
    if (is_signed && size < 8 && ((v >> (8 * size - 1)) & 1) != 0) {
        v |= ~static_cast<uint64_t>(0) << (8 * size);
    }
    return static_cast<int64_t>(v);
}

void ox_binary_set_int(size_t size, bool big_endian, uint8_t *dest, ox_uint_t v) {
    for (size_t i = 0; i < size; i++) {
        dest[big_endian ? size - 1 - i : i] = static_cast<uint8_t>(v >> (8 * i));
    }
}

static void set_int64(bool big_endian, uint8_t *dest, uint64_t v) {
    for (size_t i = 0; i < 8; i++) {
        dest[big_endian ? 7 - i : i] = static_cast<uint8_t>(v >> (8 * i));
    }
}

// ---------------------------------------------------------------------------------------------
// binary16.

ox_float_t ox_binary_float_from_half(uint16_t half) {
    uint32_t sign = static_cast<uint32_t>(half & 0x8000) << 16;
    uint32_t exp = (half >> 10) & 0x1F;
    uint32_t mant = half & 0x3FF;
    uint32_t bits;
    if (exp == 0x1F) {
        bits = sign | 0x7F800000u | (mant << 13);
    } else if (exp == 0) {
        if (mant == 0) {
            bits = sign;
        } else {
            // A subnormal half is a normal single: shift the leading 1 up to the implicit bit.
            int e = 1;
            while ((mant & 0x400) == 0) {
                mant <<= 1;
                e--;
            }
            bits = sign | static_cast<uint32_t>(e + 112) << 23 | (mant & 0x3FF) << 13;
        }
    } else {
        bits = sign | (exp + 112) << 23 | mant << 13;
    }
    return ox_float_from_bits(bits);
}

// Rounds q, of which the low `shift` bits of rem were dropped: when the first dropped bit is
// set, one is added (to nearest, ties away from zero, since the sign is apart).
static uint32_t round_dropped(uint32_t q, uint32_t rem, unsigned shift) {
    if (rem & (1u << (shift - 1))) {
        q++;
    }
    return q;
}

uint16_t ox_binary_float_to_half(ox_float_t f) {
    uint32_t bits = ox_float_to_bits(f);
    uint32_t sign = (bits >> 16) & 0x8000;
    uint32_t exp = (bits >> 23) & 0xFF;
    uint32_t mant = bits & 0x7FFFFF;
    if (exp == 0xFF) {
        if (mant == 0) {
            return static_cast<uint16_t>(sign | 0x7C00);
        }
        uint32_t m = mant >> 13;
        return static_cast<uint16_t>(sign | 0x7C00 | (m != 0 ? m : 0x200));
    }
    int e = static_cast<int>(exp) - 127;
    if (exp == 0 || e < -25) {
        return static_cast<uint16_t>(sign);  // below half the smallest subnormal
    }
    if (e > 15) {
        return static_cast<uint16_t>(sign | 0x7C00);
    }
    uint32_t q;
    if (e >= -14) {
        // A carry out of the significand moves into the exponent, up to infinity.
        q = round_dropped(static_cast<uint32_t>(e + 15) << 10 | mant >> 13, mant & 0x1FFF, 13);
    } else {
        // Subnormal: the significand with its leading 1, in units of 2^-24.
        uint32_t full = mant | 0x800000;
        unsigned shift = static_cast<unsigned>(-(e + 1));
        q = round_dropped(full >> shift, full & ((1u << shift) - 1), shift);
    }
    return static_cast<uint16_t>(sign | q);
}

// ---------------------------------------------------------------------------------------------
// One value in any byte order.

static ox_obj_t value_from_bytes(unsigned code, size_t size, bool big_endian, const uint8_t *p) {
    switch (code) {
        case 'f':
            return ox_obj_new_float(
                ox_float_from_bits(static_cast<uint32_t>(ox_binary_get_int(4, false, big_endian, p))));
        case 'd': {
            uint64_t bits = static_cast<uint64_t>(ox_binary_get_int(8, false, big_endian, p));
            double d;
            std::memcpy(&d, &bits, sizeof d);
            return ox_obj_new_float(static_cast<ox_float_t>(d));
        }
        case 'e':
            return ox_obj_new_float(
                ox_binary_float_from_half(static_cast<uint16_t>(ox_binary_get_int(2, false, big_endian, p))));
        case 'x':
            return OX_OBJ_NEW_SMALL_INT(0);
        default:
            break;
    }
    int64_t v = ox_binary_get_int(size, code_is_signed(code), big_endian, p);
    if (code_is_signed(code)) {
        return ox_obj_new_int_from_ll(v);
    }
    return ox_obj_new_int_from_ull(static_cast<uint64_t>(v));
}

// Checks value for the field before writing anything, so a refused value leaves p untouched.
static void value_to_bytes(unsigned code, size_t size, bool big_endian, ox_obj_t value, uint8_t *p) {
    switch (code) {
        case 'f':
            ox_binary_set_int(4, big_endian, p, ox_float_to_bits(ox_obj_get_float(value)));
            return;
        case 'd': {
            double d = ox_obj_get_float(value);
            uint64_t bits;
            std::memcpy(&bits, &d, sizeof bits);
            set_int64(big_endian, p, bits);
            return;
        }
        case 'e':
            ox_binary_set_int(2, big_endian, p, ox_binary_float_to_half(ox_obj_get_float(value)));
            return;
        case 'x':
            *p = 0;
            return;
        default:
            break;
    }
    bool is_signed = code_is_signed(code);
    if (ox_obj_is_type(value, &ox_type_int)) {
        ox_obj_int_buffer_overflow_check(value, size, is_signed);
        ox_obj_int_to_bytes_impl(value, big_endian, size, p);
        return;
    }
    ox_int_t v = ox_obj_get_int(value);
    ox_small_int_buffer_overflow_check(v, size, is_signed);
    if (size == 8) {
        std::memset(p, is_signed && v < 0 ? 0xFF : 0x00, 8);
        ox_binary_set_int(4, big_endian, p + (big_endian ? 4 : 0), static_cast<ox_uint_t>(v));
        return;
    }
    ox_binary_set_int(size, big_endian, p, static_cast<ox_uint_t>(v));
}

// The pad bytes before an element at p: in native mode it is aligned relative to base.
static size_t pad_before(char mode, size_t align, const uint8_t *base, const uint8_t *p) {
    if (mode != '@' || align <= 1) {
        return 0;
    }
    size_t off = static_cast<size_t>(p - base);
    return OX_ALIGN_UP(off, align) - off;
}

ox_obj_t ox_binary_get_val(char mode, unsigned code, const uint8_t *base, const uint8_t **p) {
    size_t align;
    size_t size = ox_binary_get_size(mode, code, &align);
    const uint8_t *at = *p + pad_before(mode, align, base, *p);
    *p = at + size;
    return value_from_bytes(code, size, mode == '>', at);
}

void ox_binary_set_val(char mode, unsigned code, ox_obj_t value, const uint8_t *base, uint8_t **p) {
    size_t align;
    size_t size = ox_binary_get_size(mode, code, &align);
    uint8_t *at = *p + pad_before(mode, align, base, *p);
    value_to_bytes(code, size, mode == '>', value, at);
    *p = at + size;
}

// ---------------------------------------------------------------------------------------------
// Native elements of arrays. Blocks may be unaligned (a view over any object's buffer), so
// every access goes through memcpy.

template <typename T>
static T load(const void *items, size_t index) {
    T v;
    std::memcpy(&v, static_cast<const uint8_t *>(items) + index * sizeof(T), sizeof v);
    return v;
}

template <typename T>
static void store(void *items, size_t index, T v) {
    std::memcpy(static_cast<uint8_t *>(items) + index * sizeof(T), &v, sizeof v);
}

static size_t native_size(unsigned code) {
    const code_info_t *info = find_code(code);
    return info != nullptr ? info->size : 1;
}

ox_obj_t ox_binary_get_val_array(unsigned code, const void *items, size_t index) {
    switch (code) {
        case 'b':
            return OX_OBJ_NEW_SMALL_INT(load<int8_t>(items, index));
        case OX_BYTEARRAY_ELEMENT_CODE:
        case 'B':
            return OX_OBJ_NEW_SMALL_INT(load<uint8_t>(items, index));
        case 'h':
            return OX_OBJ_NEW_SMALL_INT(load<int16_t>(items, index));
        case 'H':
            return OX_OBJ_NEW_SMALL_INT(load<uint16_t>(items, index));
        case 'i':
        case 'l':
            return ox_obj_new_int(load<int32_t>(items, index));
        case 'I':
        case 'L':
            return ox_obj_new_int_from_uint(load<uint32_t>(items, index));
        case 'q':
            return ox_obj_new_int_from_ll(load<int64_t>(items, index));
        case 'Q':
            return ox_obj_new_int_from_ull(load<uint64_t>(items, index));
        case 'f':
            return ox_obj_new_float(load<float>(items, index));
        case 'd':
            return ox_obj_new_float(static_cast<ox_float_t>(load<double>(items, index)));
        case 'e':
            return ox_obj_new_float(ox_binary_float_from_half(load<uint16_t>(items, index)));
        default:
            return OX_OBJ_NEW_SMALL_INT(0);
    }
}

void ox_binary_set_val_array(unsigned code, void *items, size_t index, ox_obj_t value) {
    switch (code) {
        case 'f':
            store<float>(items, index, ox_obj_get_float(value));
            return;
        case 'd':
            store<double>(items, index, ox_obj_get_float(value));
            return;
        case 'e':
            store<uint16_t>(items, index, ox_binary_float_to_half(ox_obj_get_float(value)));
            return;
        case 'x':
            return;
        default:
            break;
    }
    size_t size = native_size(code);
    bool is_signed = code_is_signed(code);
    if (ox_obj_is_type(value, &ox_type_int)) {
        ox_obj_int_buffer_overflow_check(value, size, is_signed);
        ox_obj_int_to_bytes_impl(value, false, size, static_cast<uint8_t *>(items) + index * size);
        return;
    }
    ox_int_t v = ox_obj_get_int(value);
    ox_small_int_buffer_overflow_check(v, size, is_signed);
    ox_binary_set_val_array_from_int(code, items, index, v);
}

void ox_binary_set_val_array_from_int(unsigned code, void *items, size_t index, ox_int_t v) {
    switch (code) {
        case 'b':
        case 'B':
        case OX_BYTEARRAY_ELEMENT_CODE:
            store<uint8_t>(items, index, static_cast<uint8_t>(v));
            return;
        case 'h':
        case 'H':
            store<uint16_t>(items, index, static_cast<uint16_t>(v));
            return;
        case 'e':
            store<uint16_t>(items, index, ox_binary_float_to_half(static_cast<ox_float_t>(v)));
            return;
        case 'i':
        case 'l':
        case 'I':
        case 'L':
            store<uint32_t>(items, index, static_cast<uint32_t>(v));
            return;
        case 'q':
        case 'Q':
            store<int64_t>(items, index, v);
            return;
        case 'f':
            store<float>(items, index, static_cast<ox_float_t>(v));
            return;
        case 'd':
            store<double>(items, index, static_cast<double>(v));
            return;
        default:
            return;
    }
}

// ---------------------------------------------------------------------------------------------
// Format strings.

char ox_binary_format_mode(const char **fmt, const char *end) {
    if (*fmt < end) {
        char c = **fmt;
        if (c == '<' || c == '>' || c == '!' || c == '@' || c == '=') {
            ++*fmt;
            return c == '!' ? '>' : c;
        }
    }
    return '@';
}

bool ox_binary_format_next_item(const char **fmt, const char *end, size_t *count, char *code) {
    const char *p = *fmt;
    if (p >= end) {
        return false;
    }
    size_t n = 1;
    if (*p >= '0' && *p <= '9') {
        n = 0;
        while (p < end && *p >= '0' && *p <= '9') {
            size_t digit = static_cast<size_t>(*p - '0');
            if (n > (SIZE_MAX - digit) / 10) {
                raise_bad_typecode();
            }
            n = n * 10 + digit;
            p++;
        }
        if (p >= end) {
            raise_bad_typecode();
        }
    }
    *count = n;
    *code = *p++;
    *fmt = p;
    return true;
}
