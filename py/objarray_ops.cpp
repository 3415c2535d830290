// The operator routine of array, bytearray and memoryview: comparison, concatenation,
// repetition and `in`.
#include <cstring>

#include "py/binary.h"
#include "py/objarray.h"
#include "py/objint.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "py/sequence.h"

namespace {

// An element code reduced for comparison: 1 counts as B, upper case is lowered and marks the
// side unsigned.
struct cmp_code_t {
    unsigned code;
    bool is_unsigned;
};

// Lets codes that differ only in signedness meet: 'B' and 'b' both reduce to 'b', with is_unsigned
// telling them apart. Code 1 becomes 'B', so a bytearray compares with unsigned byte data.
cmp_code_t normalise(unsigned code) {
    if (code == OX_BYTEARRAY_ELEMENT_CODE) {
        code = 'B';
    }
    if (code >= 'A' && code <= 'Z') {
        return {code - 'A' + 'a', true};
    }
    return {code, false};
}

// -1, 0 or 1 for a < b, a == b, a > b, each read as signed or unsigned.
int compare_values(int64_t a, bool a_signed, int64_t b, bool b_signed) {
    if (a_signed && a < 0 && !(b_signed && b < 0)) {
        return -1;
    }
    if (b_signed && b < 0 && !(a_signed && a < 0)) {
        return 1;
    }
    // Both negative signed values, or both non-negative: the unsigned order agrees.
    auto ua = static_cast<uint64_t>(a);
    auto ub = static_cast<uint64_t>(b);
    return ua < ub ? -1 : ua > ub ? 1 : 0;
}

// Element values compared in order, then the lengths.
int compare_elements(unsigned lcode, const uint8_t *l, size_t llen, unsigned rcode, const uint8_t *r, size_t rlen,
                     size_t size) {
    // Lower-case codes sort after 'Z' in ASCII and stand for signed elements here. The byte 0xFF
    // thus reads as -1 under 'b' and as 255 under 'B'.
    bool ls = lcode > 'Z';
    bool rs = rcode > 'Z';
    size_t n = llen < rlen ? llen : rlen;
    for (size_t i = 0; i < n; i++) {
        int c = compare_values(ox_binary_get_int(size, ls, false, l + i * size), ls,
                               ox_binary_get_int(size, rs, false, r + i * size), rs);
        if (c != 0) {
            return c;
        }
    }
    // Reached when the shared part is equal, so the shorter side sorts first: [1, 2] comes before
    // [1, 2, 0].
    return llen == rlen ? 0 : llen < rlen ? -1 : 1;
}

// Both sides are read through their buffers, so rhs may be any object that offers one. A rhs
// without a buffer gives False for each operator, ordering included.
ox_obj_t array_compare(ox_binary_op_t op, ox_obj_t lhs, ox_obj_t rhs) {
    ox_buffer_info_t linfo, rinfo;
    if (!ox_get_buffer(rhs, &rinfo, OX_BUFFER_READ)) {
        return ox_const_false;
    }
    ox_get_buffer_raise(lhs, &linfo, OX_BUFFER_READ);
    unsigned lraw = static_cast<unsigned>(linfo.typecode);
    unsigned rraw = static_cast<unsigned>(rinfo.typecode);
    cmp_code_t lc = normalise(lraw);
    cmp_code_t rc = normalise(rraw);
    bool ordering = op != OX_BINARY_OP_EQUAL;
    // The reduced codes must agree, and floating-point elements are refused because
    // compare_elements reads integers. An ordering also needs at least one unsigned side: 'i' ==
    // 'i' is answered, 'i' < 'i' raises.
    if (lc.code != rc.code || lc.code == 'f' || lc.code == 'd' || lc.code == 'e' ||
        (ordering && !lc.is_unsigned && !rc.is_unsigned)) {
        ox_raise_msg(&ox_type_NotImplementedError, nullptr);
    }
    const auto *l = static_cast<const uint8_t *>(linfo.buf);
    const auto *r = static_cast<const uint8_t *>(rinfo.buf);
    size_t size = ox_binary_get_size('@', lc.code, nullptr);
    // The elements are compared by value; byte strings compare the same only when one byte
    // is one element of one signedness.
    unsigned lcode = lc.is_unsigned ? lc.code - 'a' + 'A' : lc.code;
    unsigned rcode = rc.is_unsigned ? rc.code - 'a' + 'A' : rc.code;
    int c;
    // Equal codes mean equal values have equal bytes, so memcmp is enough. A mismatch always sets
    // 1, which says nothing about order; that is why orderings take the element loop even when the
    // codes agree.
    if (!ordering && lcode == rcode) {
        c = linfo.len == rinfo.len && (linfo.len == 0 || std::memcmp(l, r, linfo.len) == 0) ? 0 : 1;
    } else {
        c = compare_elements(lcode, l, linfo.len / size, rcode, r, rinfo.len / size, size);
    }
    switch (op) {
        case OX_BINARY_OP_EQUAL:
            return ox_obj_new_bool(c == 0);
        case OX_BINARY_OP_LESS:
            return ox_obj_new_bool(c < 0);
        case OX_BINARY_OP_LESS_EQUAL:
            return ox_obj_new_bool(c <= 0);
        case OX_BINARY_OP_MORE:
            return ox_obj_new_bool(c > 0);
        default:
            return ox_obj_new_bool(c >= 0);
    }
}

// The repetition count: negative counts repeat nothing; one too large to build is MemoryError.
size_t repeat_count(ox_obj_t rhs, size_t len) {
    if (ox_obj_is_small_int(rhs)) {
        ox_int_t n = OX_OBJ_SMALL_INT_VALUE(rhs);
        return n < 0 ? 0 : static_cast<size_t>(n);
    }
    if (ox_obj_int_sign(rhs) < 0 || len == 0) {
        return 0;
    }
    ox_raise_msg(&ox_type_MemoryError, nullptr);
}

// Guards the element count only. The size in bytes is checked later, by ox_array_bytes_for, when
// the storage is allocated.
size_t len_times(size_t len, size_t count) {
    if (count != 0 && len > SIZE_MAX / count) {
        ox_raise_msg(&ox_type_MemoryError, nullptr);
    }
    return len * count;
}

// Also serves views: ox_array_data starts at the view's offset, and masking the code drops the
// writable flag. The result is a new bytearray for code 1 and a new array otherwise, never a view.
ox_obj_t array_repeat(ox_obj_array_t *self, size_t count) {
    size_t total = len_times(self->len, count);
    ox_obj_array_t *res = array_new(self->typecode & 0x7F, total);
    if (total != 0) {
        ox_seq_multiply(ox_array_data(self), ox_array_item_size(self), self->len, count, res->items);
    }
    return OX_OBJ_FROM_PTR(res);
}

// self *= count, in place: the added space holds copies of the content self had before.
ox_obj_t array_repeat_in_place(ox_obj_t self_in, size_t count) {
    auto *self = OX_OBJ_TO_PTR<ox_obj_array_t>(self_in);
    size_t len = self->len;
    // Handled apart because count - 1 below would wrap. The block is kept and its elements become
    // spare capacity.
    if (count == 0) {
        self->len = 0;
        ox_array_set_free(self, self->free + len);
        return self_in;
    }
    size_t total = len_times(len, count);
    ox_array_reserve(self, total - len);
    size_t size = ox_array_item_size(self);
    if (total != len) {
        // The first copy is already in place, so count - 1 more are written behind it: 3 elements
        // times 4 keeps 0 to 2 and fills 3 to 11. items is read after the reserve, which may have
        // moved the block.
        ox_seq_multiply(self->items, size, len, count - 1, static_cast<uint8_t *>(self->items) + len * size);
    }
    self->len = total;
    ox_array_set_free(self, self->free - (total - len));
    return self_in;
}

bool is_number(ox_obj_t o) {
    return ox_obj_is_int(o) || o == ox_const_false || o == ox_const_true || ox_obj_is_float(o);
}

}  // namespace

// lhs is taken to be one of the three kinds, for the reversed multiplication as well. A null
// result means that the operator is not supported for these operands.
ox_obj_t ox_array_binary_op(ox_binary_op_t op, ox_obj_t lhs, ox_obj_t rhs) {
    auto *self = OX_OBJ_TO_PTR<ox_obj_array_t>(lhs);
    bool view = ox_obj_is_type(lhs, &ox_type_memoryview);
    switch (op) {
        case OX_BINARY_OP_ADD: {
            if (view) {
                return OX_OBJ_NULL;
            }
            ox_buffer_info_t info;
            ox_get_buffer_raise(rhs, &info, OX_BUFFER_READ);
            size_t size = ox_array_item_size(self);
            // rhs is taken as raw bytes and counted in elements of self; its own element code
            // plays no part. A 2-byte array plus 6 bytes gains 3 elements.
            size_t n = info.len / size;
            if (n > SIZE_MAX - self->len) {
                ox_raise_msg(&ox_type_MemoryError, nullptr);
            }
            ox_obj_array_t *res = array_new(self->typecode, self->len + n);
            auto *d = static_cast<uint8_t *>(res->items);
            if (self->len != 0) {
                std::memcpy(d, self->items, self->len * size);
            }
            if (n != 0) {
                std::memcpy(d + self->len * size, info.buf, n * size);
            }
            return OX_OBJ_FROM_PTR(res);
        }
        case OX_BINARY_OP_INPLACE_ADD:
            if (view) {
                return OX_OBJ_NULL;
            }
            // Changes lhs itself and returns it, so other references to the array see the added
            // elements. Without a buffer requirement on rhs, += also accepts iterables, which +
            // does not.
            ox_array_extend(lhs, rhs);
            return lhs;
        case OX_BINARY_OP_MULTIPLY:
        case OX_BINARY_OP_REVERSE_MULTIPLY:
            if (!ox_obj_is_int(rhs)) {
                return OX_OBJ_NULL;
            }
            return array_repeat(self, repeat_count(rhs, self->len));
        case OX_BINARY_OP_INPLACE_MULTIPLY:
            // A view never resizes storage that belongs to another object: it falls back to *.
            if (view || !ox_obj_is_int(rhs)) {
                return OX_OBJ_NULL;
            }
            return array_repeat_in_place(lhs, repeat_count(rhs, self->len));
        case OX_BINARY_OP_CONTAINS: {
            ox_buffer_info_t info;
            // Only a bytearray is searched, and only for a run of bytes. For an array or view, or
            // a rhs without a buffer, a number raises NotImplementedError and anything else counts
            // as not contained.
            if (!ox_obj_is_type(lhs, &ox_type_bytearray) || !ox_get_buffer(rhs, &info, OX_BUFFER_READ)) {
                if (is_number(rhs)) {
                    ox_raise_msg(&ox_type_NotImplementedError, nullptr);
                }
                return ox_const_false;
            }
            // An empty run is contained in any bytearray, an empty one included, whose items may
            // be null. Answering here keeps a zero-length search away from find_subbytes.
            if (info.len == 0) {
                return ox_const_true;
            }
            return ox_obj_new_bool(find_subbytes(static_cast<const uint8_t *>(self->items), self->len,
                                                 static_cast<const uint8_t *>(info.buf), info.len, 1) != nullptr);
        }
        case OX_BINARY_OP_EQUAL:
        case OX_BINARY_OP_LESS:
        case OX_BINARY_OP_LESS_EQUAL:
        case OX_BINARY_OP_MORE:
        case OX_BINARY_OP_MORE_EQUAL:
            return array_compare(op, lhs, rhs);
        default:
            return OX_OBJ_NULL;
    }
}
