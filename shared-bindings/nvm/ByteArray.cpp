// The ByteArray class: length, truth, and reading and writing by index and by slice.
#include "shared-bindings/nvm/ByteArray.h"

#include "os/errno.h"
#include "py/binary.h"
#include "py/gc.h"
#include "py/objarray.h"
#include "py/objint.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "py/sequence.h"

namespace {

// Gives Python code indexed access to non-volatile bytes, with the storage work done by the
// common_hal functions. The runtime enters through two slots of the type: one answers truth and
// length, the other handles every subscript and sends slices to store_slice or load_slice. Bounds
// come from the length, which is asked for anew on each operation. A failed write ends in
// RuntimeError, a failed read in OSError with EIO.
OX_NORETURN void raise_write_failed() {
    ox_raise_RuntimeError(OX_ERROR_TEXT("Unable to write to nvm."));
}

ox_obj_t bytearray_unary_op(ox_unary_op_t op, ox_obj_t self_in) {
    uint32_t len = common_hal_nvm_bytearray_get_length(OX_OBJ_TO_PTR<nvm_bytearray_obj_t>(self_in));
    switch (op) {
        case OX_UNARY_OP_BOOL:
            return ox_obj_new_bool(len != 0);
        case OX_UNARY_OP_LEN:
            return ox_obj_new_int_from_uint(len);
        default:
            // A null object tells the runtime that the operator is not supported.
            return OX_OBJ_NULL;
    }
}

// Writes a bytes-like value of exactly the slice's length.
void store_slice(const nvm_bytearray_obj_t *self, uint32_t len, ox_obj_t index, ox_obj_t value) {
    ox_bound_slice_t slice;
    if (!ox_seq_get_fast_slice_indexes(len, index, &slice)) {
        ox_raise_NotImplementedError(OX_ERROR_TEXT("only slices with step=1 (aka None) are supported"));
    }
    if (!ox_obj_is_type(value, &ox_type_bytes) && !ox_obj_is_array_kind(value)) {
        ox_raise_NotImplementedError(OX_ERROR_TEXT("array/bytes required on right side"));
    }
    ox_buffer_info_t info;
    ox_get_buffer_raise(value, &info, OX_BUFFER_READ);
    // The mask drops the top bit of the typecode before the size lookup. Elements must be one byte
    // wide, so that info.len counts elements as well as bytes; an array of 'h', two bytes each, is
    // refused.
    if (ox_binary_get_size('@', static_cast<unsigned>(info.typecode) & 0x7F, nullptr) != 1) {
        ox_raise_ValueError(OX_ERROR_TEXT("Array values should be single bytes."));
    }
    size_t count = static_cast<size_t>(slice.stop - slice.start);
    // The storage cannot grow or shrink, so a slice assignment must fit exactly: [2:5] gives 5 - 2
    // = 3 and takes three bytes, neither two nor four.
    if (info.len != count) {
        ox_raise_ValueError(OX_ERROR_TEXT("Slice and value different lengths."));
    }
    if (!common_hal_nvm_bytearray_set_bytes(self, static_cast<uint32_t>(slice.start),
                                            static_cast<const uint8_t *>(info.buf), static_cast<uint32_t>(count))) {
        raise_write_failed();
    }
}

ox_obj_t load_slice(const nvm_bytearray_obj_t *self, uint32_t len, ox_obj_t index) {
    ox_bound_slice_t slice;
    if (!ox_seq_get_fast_slice_indexes(len, index, &slice)) {
        ox_raise_NotImplementedError(OX_ERROR_TEXT("only slices with step=1 (aka None) are supported"));
    }
    size_t count = static_cast<size_t>(slice.stop - slice.start);
    // The result is allocated first and the read goes straight into its own storage, so no second
    // buffer is needed. Equal bounds give an empty bytearray.
    ox_obj_t result = ox_obj_new_bytearray_of_zeros(count);
    ox_buffer_info_t info;
    ox_get_buffer_raise(result, &info, OX_BUFFER_WRITE);
    if (!common_hal_nvm_bytearray_get_bytes(self, static_cast<uint32_t>(slice.start), static_cast<uint32_t>(count),
                                            static_cast<uint8_t *>(info.buf))) {
        ox_raise_OSError(EIO);
    }
    return result;
}

// One entry serves three operations, told apart by value: null deletes, the sentinel loads, and
// anything else is the object to store.
ox_obj_t bytearray_subscr(ox_obj_t self_in, ox_obj_t index, ox_obj_t value) {
    if (value == OX_OBJ_NULL) {
        return OX_OBJ_NULL;  // deleting items is not supported
    }
    const auto *self = OX_OBJ_TO_PTR<nvm_bytearray_obj_t>(self_in);
    uint32_t len = common_hal_nvm_bytearray_get_length(self);
    bool is_slice = ox_obj_is_type(index, &ox_type_slice);
    if (value != OX_OBJ_SENTINEL) {
        if (is_slice) {
            store_slice(self, len, index, value);
        } else {
            // The index is resolved before the value is looked at, so a bad index raises first.
            size_t at = ox_get_index(&nvm_bytearray_type, len, index, false);
            ox_int_t byte = ox_arg_validate_int_range(ox_obj_get_int(value), 0, 255, OX_QSTR_value);
            // The range check above makes this narrowing lossless; 256 or -1 has already raised.
            uint8_t b = static_cast<uint8_t>(byte);
            if (!common_hal_nvm_bytearray_set_bytes(self, static_cast<uint32_t>(at), &b, 1)) {
                raise_write_failed();
            }
        }
        return ox_const_none;
    }
    if (is_slice) {
        return load_slice(self, len, index);
    }
    size_t at = ox_get_index(&nvm_bytearray_type, len, index, false);
    uint8_t b;
    if (!common_hal_nvm_bytearray_get_bytes(self, static_cast<uint32_t>(at), 1, &b)) {
        ox_raise_OSError(EIO);
    }
    return OX_OBJ_NEW_SMALL_INT(b);
}

}  // namespace

OX_DEFINE_CONST_OBJ_TYPE(nvm_bytearray_type, OX_QSTR_ByteArray, OX_TYPE_FLAG_NONE, (unary_op, bytearray_unary_op),
                         (subscr, bytearray_subscr));
