// array and bytearray: storage, construction, append and extend, subscription, iteration,
// the buffer slot, printing and the type records of all three array kinds.
#include "py/objarray.h"

#include <cstring>

#include "py/binary.h"
#include "py/gc.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objslice.h"
#include "py/objstr.h"
#include "py/oxprint.h"
#include "py/runtime.h"
#include "py/sequence.h"

// The cast does no check of its own. Slot functions use it on their own self, and other callers
// must test the type first, as growable_self and ox_obj_is_array_kind do.
static ox_obj_array_t *array_of(ox_obj_t o) {
    return OX_OBJ_TO_PTR<ox_obj_array_t>(o);
}

// The one test that decides how `free` is read: an offset in elements for a view, spare capacity
// for an array or bytearray. Code that handles all three kinds must ask this before it uses
// `free`.
static bool is_memoryview(const ox_obj_array_t *self) {
    return self->base.type == &ox_type_memoryview;
}

// Strips the writable flag, which shares the byte with the element code. A writable view of B
// elements holds 0xC2 and yields 0x42, 'B'; the binary helpers must be given the masked value.
static unsigned code_of(const ox_obj_array_t *self) {
    return self->typecode & 0x7F;
}

// ---------------------------------------------------------------------------------------------
// Storage.

size_t ox_array_item_size(const ox_obj_array_t *self) {
    return ox_binary_get_size('@', code_of(self), nullptr);
}

// Tests by division, so the check itself cannot wrap. With a 32-bit size_t and 4-byte items the
// limit is 0x7FFFFFFF / 4 = 0x1FFFFFFF elements; one more is refused. An item_size of 0 skips the
// division and gives 0 bytes.
size_t ox_array_bytes_for(size_t n, size_t item_size) {
    // Half the address space is more than any heap; the collector's block arithmetic must never
    // see sizes near the top of the word.
    if (item_size != 0 && n > (SIZE_MAX / 2) / item_size) {
        ox_raise_msg(&ox_type_MemoryError, nullptr);
    }
    return n * item_size;
}

// `free` has 24 bits, so a plain store of 0x1000000 would leave 0 in it. Clamping keeps the
// recorded figure at or below the one passed in.
void ox_array_set_free(ox_obj_array_t *self, size_t free) {
    self->free = free > OX_ARRAY_FREE_MAX ? OX_ARRAY_FREE_MAX : free;
}

// Only a view is shifted by `free`; for an array the same field is capacity, and adding it would
// point past the elements. A null block stays null, so callers must allow for that when the array
// is empty.
uint8_t *ox_array_data(const ox_obj_array_t *self) {
    uint8_t *items = static_cast<uint8_t *>(self->items);
    if (is_memoryview(self) && items != nullptr) {
        items += self->free * ox_array_item_size(self);
    }
    return items;
}

// Gives self a block of exactly `capacity` elements, the first len + free of them kept and the
// rest zeroed; free becomes capacity - len. The old block is never freed (see the header).
static void array_set_capacity(ox_obj_array_t *self, size_t capacity) {
    size_t size = ox_array_item_size(self);
    size_t new_bytes = ox_array_bytes_for(capacity, size);
    // The bytes worth keeping include the spare capacity, not just the first len elements. If the
    // new capacity is smaller than that, the copy is cut to the new size so that it cannot run
    // past the new block.
    size_t old_bytes = (self->len + self->free) * size;
    if (capacity < self->len + self->free) {
        old_bytes = new_bytes;
    }
    void *items = nullptr;
    // Only the start of a heap block can grow in place (adopted storage may be anything).
    if (reinterpret_cast<uintptr_t>(self->items) % GC_BLOCK_BYTES == 0 && gc_nbytes(self->items) != 0) {
        items = m_realloc_maybe(self->items, new_bytes, false);
    }
    // Reached when the block was not eligible for in-place growth or the attempt gave null.
    // self->items is still the old block here, and it is replaced only after the copy, so a raise
    // from the allocation leaves self as it was.
    if (items == nullptr) {
        items = m_malloc_helper(new_bytes, M_MALLOC_RAISE);
        if (old_bytes != 0) {
            std::memcpy(items, self->items, old_bytes);
        }
    }
    // Clears only the part beyond the kept bytes. Going from len 5, free 0 to capacity 8 with
    // 2-byte items keeps 10 bytes and zeroes the last 6 of 16.
    if (new_bytes > old_bytes) {
        std::memset(static_cast<uint8_t *>(items) + old_bytes, 0, new_bytes - old_bytes);
    }
    self->items = items;
    ox_array_set_free(self, capacity - self->len);
}

// Does nothing when the spare capacity is enough. Otherwise self->items may change, so a caller
// must read it again after this call, and len stays as it was: the caller raises it once the
// elements are written.
void ox_array_reserve(ox_obj_array_t *self, size_t n) {
    if (n > self->free) {
        // len + n must not wrap, or the capacity would come out smaller than the current length.
        if (n > SIZE_MAX - self->len) {
            ox_raise_msg(&ox_type_MemoryError, nullptr);
        }
        array_set_capacity(self, self->len + n);
    }
}

// The result type follows from the code: OX_BYTEARRAY_ELEMENT_CODE makes a bytearray, anything
// else an array. `typecode` must come without the writable flag. For zero bytes no block is
// allocated and items is null, which is why users of the storage test the length or the pointer
// first.
ox_obj_array_t *array_new(unsigned typecode, size_t n) {
    if (typecode == 'x') {
        ox_raise_ValueError(OX_ERROR_TEXT("bad typecode"));
    }
    size_t bytes = ox_array_bytes_for(n, ox_binary_get_size('@', typecode, nullptr));
    void *items = bytes != 0 ? m_malloc_helper(bytes, M_MALLOC_RAISE) : nullptr;
    auto *self = ox_obj_malloc<ox_obj_array_t>(typecode == OX_BYTEARRAY_ELEMENT_CODE ? &ox_type_bytearray
                                                                                      : &ox_type_array);
    self->typecode = typecode;
    self->free = 0;
    self->len = n;
    self->items = items;
    return self;
}

ox_obj_t ox_obj_new_bytearray(size_t n, const void *data) {
    ox_obj_array_t *self = array_new(OX_BYTEARRAY_ELEMENT_CODE, n);
    if (data != nullptr && n != 0) {
        std::memcpy(self->items, data, n);
    }
    return OX_OBJ_FROM_PTR(self);
}

ox_obj_t ox_obj_new_bytearray_of_zeros(size_t n) {
    return ox_obj_new_bytearray(n, nullptr);
}

// No copy is made and free starts at 0, so the first append goes through array_set_capacity. That
// function tests whether items is the start of a heap block before it tries to grow it in place.
ox_obj_t ox_obj_new_bytearray_by_ref(size_t n, void *items) {
    auto *self = ox_obj_malloc<ox_obj_array_t>(&ox_type_bytearray);
    self->typecode = OX_BYTEARRAY_ELEMENT_CODE;
    self->free = 0;
    self->len = n;
    self->items = items;
    return OX_OBJ_FROM_PTR(self);
}

ox_obj_t ox_obj_new_memoryview(uint8_t typecode, size_t nitems, void *items) {
    auto *self = ox_obj_malloc<ox_obj_array_t>(&ox_type_memoryview);
    // Masking off bit 7 is what makes the view read-only, even if the caller passes a code with
    // the flag set.
    self->typecode = typecode & 0x7F;
    self->free = 0;
    self->len = nitems;
    self->items = items;
    return OX_OBJ_FROM_PTR(self);
}

// ---------------------------------------------------------------------------------------------
// Append and extend.

static ox_obj_array_t *growable_self(ox_obj_t self_in) {
    if (!ox_obj_is_type(self_in, &ox_type_array) && !ox_obj_is_type(self_in, &ox_type_bytearray)) {
        ox_raise_TypeError_varg(OX_ERROR_TEXT("%q must be of type %q, not %q"), static_cast<qstr>(OX_QSTR_self),
                                static_cast<qstr>(OX_QSTR_array), ox_obj_get_type_qstr(self_in));
    }
    return array_of(self_in);
}

// Grows by 8 elements whenever the spare room is used up, so one reallocation serves eight
// appends: len 4 with free 0 becomes capacity 12, and after the store len is 5 and free 7.
static ox_obj_t array_append(ox_obj_t self_in, ox_obj_t arg) {
    ox_obj_array_t *self = growable_self(self_in);
    if (self->free == 0) {
        if (self->len > SIZE_MAX - 8) {
            ox_raise_msg(&ox_type_MemoryError, nullptr);
        }
        array_set_capacity(self, self->len + 8);
    }
    // A refused value raises before len changes.
    ox_binary_set_val_array(code_of(self), self->items, self->len, arg);
    self->len++;
    self->free--;
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(ox_array_append_obj, array_append);

// A source with a buffer is copied in one block as raw bytes, with no look at its element code;
// any other source is iterated and its items converted one by one by array_append. On the second
// path an item that is refused raises, but the items before it stay appended.
ox_obj_t ox_array_extend(ox_obj_t self_in, ox_obj_t arg) {
    ox_obj_array_t *self = growable_self(self_in);
    size_t size = ox_array_item_size(self);
    ox_buffer_info_t info;
    if (ox_get_buffer(arg, &info, OX_BUFFER_READ)) {
        // Counts in elements of self, rounded down: 5 source bytes give 2 elements of 2 bytes. The
        // count is fixed before self grows, so extending an array of 3 elements with itself ends
        // at 6.
        size_t n = info.len / size;
        // When the block moves, the old one stays valid (a view of self, or self itself, may
        // be the source), so info.buf can still be read.
        ox_array_reserve(self, n);
        // With nothing to add, self->items may still be null, so the copy is skipped.
        if (n != 0) {
            std::memmove(static_cast<uint8_t *>(self->items) + self->len * size, info.buf, n * size);
        }
        self->len += n;
        ox_array_set_free(self, self->free - n);
        return ox_const_none;
    }
    ox_obj_iter_buf_t iter_buf;
    ox_obj_t it = ox_getiter(arg, &iter_buf);
    ox_obj_t item;
    while ((item = ox_iternext(it)) != OX_OBJ_STOP_ITERATION) {
        array_append(self_in, item);
    }
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(ox_array_extend_obj, ox_array_extend);

// ---------------------------------------------------------------------------------------------
// Construction.

// The elements of initializer in a new array of typecode.
static ox_obj_t array_construct(unsigned typecode, ox_obj_t initializer) {
    ox_buffer_info_t info;
    // A bytearray takes the raw bytes of any initializer that has a buffer. An array does so only
    // for bytes and bytearray; an array or memoryview given to it is iterated below instead, so
    // its values are converted to the new element code rather than its bytes reinterpreted.
    if ((typecode == OX_BYTEARRAY_ELEMENT_CODE || ox_obj_is_type(initializer, &ox_type_bytes) ||
         ox_obj_is_type(initializer, &ox_type_bytearray)) &&
        ox_get_buffer(initializer, &info, OX_BUFFER_READ)) {
        size_t size = ox_binary_get_size('@', typecode, nullptr);
        // Checked before anything is allocated. With 2-byte items, 4 bytes make 2 elements and 5
        // bytes raise ValueError.
        if (info.len % size != 0) {
            ox_raise_ValueError(OX_ERROR_TEXT("bytes length not a multiple of item size"));
        }
        ox_obj_array_t *self = array_new(typecode, info.len / size);
        if (info.len != 0) {
            std::memcpy(self->items, info.buf, info.len);
        }
        return OX_OBJ_FROM_PTR(self);
    }
    // A reported length is only a hint: a shorter iteration leaves the rest as free
    // capacity, a longer one appends.
    ox_obj_t len_in = ox_obj_len_maybe(initializer);
    // An absent length, zero, or one that is not a small int leaves the hint at 0, and every
    // element then goes through array_append.
    size_t hint = 0;
    if (len_in != OX_OBJ_NULL && ox_obj_is_small_int(len_in) && OX_OBJ_SMALL_INT_VALUE(len_in) > 0) {
        hint = static_cast<size_t>(OX_OBJ_SMALL_INT_VALUE(len_in));
    }
    ox_obj_array_t *self = array_new(typecode, hint);
    ox_obj_t self_obj = OX_OBJ_FROM_PTR(self);
    // array_new set len to the hint, but no element has been stored yet. The whole block is turned
    // into spare capacity, and len then counts up with each stored item.
    self->len = 0;
    ox_array_set_free(self, hint);
    size_t filled = 0;
    ox_obj_iter_buf_t iter_buf;
    ox_obj_t it = ox_getiter(initializer, &iter_buf);
    ox_obj_t item;
    while ((item = ox_iternext(it)) != OX_OBJ_STOP_ITERATION) {
        // The test uses `filled`, not free, because free saturates and cannot describe a very
        // large hint. With a hint of 4, two items end as len 2, free 2; a fifth item finds free at
        // 0 and array_append grows the block to 12.
        if (filled < hint) {
            ox_binary_set_val_array(typecode, self->items, filled, item);
            self->len = ++filled;
            ox_array_set_free(self, hint - filled);
        } else {
            array_append(self_obj, item);
        }
    }
    return self_obj;
}

static ox_obj_t array_make_new(const ox_obj_type_t *, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    ox_arg_check_num_sig(n_args, n_kw, OX_OBJ_FUN_MAKE_SIG(1, 2, false));
    if (!ox_obj_is_qstr(args[0]) && !ox_obj_is_type(args[0], &ox_type_str)) {
        ox_raise_TypeError_varg(OX_ERROR_TEXT("%q must be of type %q, not %q"), static_cast<qstr>(OX_QSTR_typecode),
                                static_cast<qstr>(OX_QSTR_str), ox_obj_get_type_qstr(args[0]));
    }
    size_t len;
    const char *code = ox_obj_str_get_data(args[0], &len);
    // Only the first character of the string counts. The cast to uint8_t keeps a character above
    // 0x7F from turning into a huge unsigned value through sign extension.
    unsigned typecode = len > 0 ? static_cast<uint8_t>(code[0]) : 0;
    if (n_args == 1) {
        return OX_OBJ_FROM_PTR(array_new(typecode, 0));
    }
    return array_construct(typecode, args[1]);
}

// The argument's type picks the meaning: an integer or bool is a length, anything else is content
// for array_construct. An integer allows no further arguments, while a lone str is refused because
// it names no encoding. The values of a second and third argument are not read.
static ox_obj_t bytearray_make_new(const ox_obj_type_t *, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    ox_arg_check_num_sig(n_args, n_kw, OX_OBJ_FUN_MAKE_SIG(0, 3, false));
    if (n_args == 0) {
        return ox_obj_new_bytearray(0, nullptr);
    }
    ox_obj_t arg = args[0];
    if (ox_obj_is_int(arg) || arg == ox_const_false || arg == ox_const_true) {
        if (n_args > 1) {
            ox_raise_TypeError(OX_ERROR_TEXT("wrong number of arguments"));
        }
        ox_int_t n = ox_obj_get_int(arg);
        // Tested before the cast to size_t, which would turn -1 into the largest length.
        if (n < 0) {
            ox_raise_msg(&ox_type_MemoryError, nullptr);
        }
        return ox_obj_new_bytearray_of_zeros(static_cast<size_t>(n));
    }
    if (n_args == 1 && (ox_obj_is_qstr(arg) || ox_obj_is_type(arg, &ox_type_str))) {
        ox_raise_TypeError(OX_ERROR_TEXT("string argument without an encoding"));
    }
    return array_construct(OX_BYTEARRAY_ELEMENT_CODE, arg);
}

// ---------------------------------------------------------------------------------------------
// Subscription.

OX_NORETURN static void raise_incompatible() {
    ox_raise_ValueError(OX_ERROR_TEXT("lhs and rhs should be compatible"));
}

// self[start:stop] = value for a step-1 slice of an array or bytearray (of a memoryview, the
// lengths must agree). Returns null for a store into a read-only view.
static ox_obj_t array_store_slice(ox_obj_array_t *self, size_t start, size_t stop, ox_obj_t value) {
    size_t size = ox_array_item_size(self);
    const uint8_t *src;
    size_t src_len;
    if (ox_obj_is_array_kind(value)) {
        ox_obj_array_t *other = array_of(value);
        // Only the element width has to match, not the code. Signed and unsigned elements of the
        // same width are therefore exchanged bit for bit, without a range check.
        if (ox_array_item_size(other) != size) {
            raise_incompatible();
        }
        src = ox_array_data(other);
        src_len = other->len;
    } else if (ox_obj_is_type(value, &ox_type_bytes)) {
        if (size != 1) {
            raise_incompatible();
        }
        size_t n;
        src = reinterpret_cast<const uint8_t *>(ox_obj_str_get_data_no_check(value, &n));
        src_len = n;
    } else {
        ox_raise_NotImplementedError(OX_ERROR_TEXT("array/bytes required on right side"));
    }
    size_t replaced = stop - start;
    size_t src_bytes = src_len * size;
    if (is_memoryview(self)) {
        // Tested before the lengths, so a read-only view gives null even when the lengths disagree
        // as well.
        if ((self->typecode & OX_MEMORYVIEW_WRITABLE) == 0) {
            return OX_OBJ_NULL;
        }
        if (src_len != replaced) {
            raise_incompatible();
        }
        // memmove, because source and target may be overlapping parts of the same storage, as in
        // view[1:3] = view[0:2].
        if (src_bytes != 0) {
            std::memmove(ox_array_data(self) + start * size, src, src_bytes);
        }
        return ox_const_none;
    }
    // A source inside self's own block (self, or a view of it) is copied first: the moves
    // below would overwrite it.
    uint8_t *block = static_cast<uint8_t *>(self->items);
    // The range takes in the spare capacity too, since a view made before self shrank may still
    // look at elements beyond the present len.
    size_t block_bytes = (self->len + self->free) * size;
    if (src_bytes != 0 && block != nullptr && src + src_bytes > block && src < block + block_bytes) {
        auto *copy = static_cast<uint8_t *>(m_malloc_helper(src_bytes, M_MALLOC_RAISE));
        std::memcpy(copy, src, src_bytes);
        src = copy;
    }
    size_t len = self->len;
    if (src_len > replaced) {
        size_t grow = src_len - replaced;
        ox_array_reserve(self, grow);
        auto *items = static_cast<uint8_t *>(self->items);
        // The tail has to move before the source is written, or the source would overwrite it.
        // Replacing [1:3] of 5 elements with 4 gives grow 2: elements 3 and 4 move to 5 and 6, the
        // source fills 1 to 4, and len becomes 7.
        std::memmove(items + (stop + grow) * size, items + stop * size, (len - stop) * size);
        std::memcpy(items + start * size, src, src_bytes);
        self->len = len + grow;
        ox_array_set_free(self, self->free - grow);
    } else {
        size_t shrink = replaced - src_len;
        auto *items = static_cast<uint8_t *>(self->items);
        if (src_bytes != 0) {
            std::memcpy(items + start * size, src, src_bytes);
        }
        // Here the source goes in first and the tail then closes the gap. Replacing [1:4] of 6
        // elements with one writes index 1, moves elements 4 and 5 to 2 and 3, and leaves len 4
        // with free raised by 2. The block is neither moved nor cut.
        if (len != stop) {
            std::memmove(items + (start + src_len) * size, items + stop * size, (len - stop) * size);
        }
        self->len = len - shrink;
        ox_array_set_free(self, self->free + shrink);
    }
    return ox_const_none;
}

// One routine for three operations, told apart by `value`: null deletes, OX_OBJ_SENTINEL loads,
// and anything else is stored. A null result reports an operation that self does not support.
static ox_obj_t array_subscr(ox_obj_t self_in, ox_obj_t index, ox_obj_t value) {
    if (value == OX_OBJ_NULL) {
        return OX_OBJ_NULL;  // deletion is not supported
    }
    ox_obj_array_t *self = array_of(self_in);
    bool view = is_memoryview(self);
    if (ox_obj_is_type(index, &ox_type_slice)) {
        ox_bound_slice_t bound;
        if (!ox_seq_get_fast_slice_indexes(self->len, index, &bound)) {
            ox_raise_NotImplementedError(OX_ERROR_TEXT("only slices with step=1 (aka None) are supported"));
        }
        size_t start = static_cast<size_t>(bound.start);
        size_t stop = static_cast<size_t>(bound.stop);
        if (value != OX_OBJ_SENTINEL) {
            return array_store_slice(self, start, stop, value);
        }
        if (view) {
            // The new offset, not just the start, must fit the 24-bit field.
            size_t offset = self->free + start;
            if (offset > OX_ARRAY_FREE_MAX) {
                ox_raise_msg(&ox_type_OverflowError, OX_ERROR_TEXT("memoryview offset too large"));
            }
            // Slicing a view copies no elements. The new view shares items and the writable flag
            // and differs only in offset and length: [2:5] of a view at offset 3 gives offset 5,
            // len 3. items stays the start of the storage, which keeps that storage alive.
            auto *res = ox_obj_malloc<ox_obj_array_t>(&ox_type_memoryview);
            res->typecode = self->typecode;
            res->free = offset;
            res->len = stop - start;
            res->items = self->items;
            return OX_OBJ_FROM_PTR(res);
        }
        size_t size = ox_array_item_size(self);
        // Slicing an array or bytearray gives an independent copy of the same kind, with no spare
        // capacity.
        ox_obj_array_t *res = array_new(code_of(self), stop - start);
        if (stop != start) {
            std::memcpy(res->items, static_cast<uint8_t *>(self->items) + start * size, (stop - start) * size);
        }
        return OX_OBJ_FROM_PTR(res);
    }
    // The index is resolved against the view's own length before the offset is added. In the other
    // order, an index beyond the view could reach elements of the storage that the view does not
    // cover.
    size_t i = ox_get_index(self->base.type, self->len, index, false);
    if (view) {
        i += self->free;
    }
    if (value == OX_OBJ_SENTINEL) {
        return ox_binary_get_val_array(code_of(self), self->items, i);
    }
    if (view && (self->typecode & OX_MEMORYVIEW_WRITABLE) == 0) {
        return OX_OBJ_NULL;
    }
    ox_binary_set_val_array(code_of(self), self->items, i, value);
    return ox_const_none;
}

// ---------------------------------------------------------------------------------------------
// Iteration: the iterator fits the caller's iterator buffer.

struct ox_obj_array_it_t {
    ox_obj_base_t base;
    ox_obj_array_t *array;
    size_t offset;
    size_t cur;
};
static_assert(sizeof(ox_obj_array_it_t) <= sizeof(ox_obj_iter_buf_t));

static ox_obj_t array_it_iternext(ox_obj_t self_in) {
    auto *it = OX_OBJ_TO_PTR<ox_obj_array_it_t>(self_in);
    // len and items are read afresh on each step: elements appended during a loop are visited too,
    // and the loop stops early if the array has shrunk below cur.
    if (it->cur >= it->array->len) {
        return OX_OBJ_STOP_ITERATION;
    }
    return ox_binary_get_val_array(code_of(it->array), it->array->items, it->offset + it->cur++);
}

static OX_DEFINE_CONST_OBJ_TYPE(ox_type_array_it, OX_QSTR_iterator, OX_TYPE_FLAG_ITER_NEXT,
                                (iternext, array_it_iternext));

// The iterator is built inside the caller's buffer and lives only as long as that buffer does.
// Without one, a heap buffer of the same size is allocated; the static_assert above guarantees
// that the iterator fits either way.
static ox_obj_t array_getiter(ox_obj_t self_in, ox_obj_iter_buf_t *iter_buf) {
    if (iter_buf == nullptr) {
        iter_buf = static_cast<ox_obj_iter_buf_t *>(m_malloc(sizeof(ox_obj_iter_buf_t)));
    }
    auto *it = reinterpret_cast<ox_obj_array_it_t *>(iter_buf);
    ox_obj_array_t *self = array_of(self_in);
    it->base.type = &ox_type_array_it;
    it->array = self;
    it->offset = is_memoryview(self) ? self->free : 0;
    it->cur = 0;
    return OX_OBJ_FROM_PTR(it);
}

// ---------------------------------------------------------------------------------------------
// The other slots.

static const uint8_t empty_items[1] = {0};

// Returns 0 on success and 1 when a write is asked of a read-only view. The length is given in
// bytes, so users divide by the item size, and the type code comes without the writable flag.
static int array_get_buffer(ox_obj_t self_in, ox_buffer_info_t *bufinfo, unsigned flags) {
    ox_obj_array_t *self = array_of(self_in);
    if (is_memoryview(self) && (flags & OX_BUFFER_WRITE) && (self->typecode & OX_MEMORYVIEW_WRITABLE) == 0) {
        return 1;
    }
    // An empty array may have no block; consumers get a valid pointer all the same.
    uint8_t *data = ox_array_data(self);
    bufinfo->buf = data != nullptr ? data : const_cast<uint8_t *>(empty_items);
    bufinfo->len = ox_array_item_size(self) * self->len;
    bufinfo->typecode = static_cast<int>(code_of(self));
    return 0;
}

static ox_obj_t array_unary_op(ox_unary_op_t op, ox_obj_t self_in) {
    ox_obj_array_t *self = array_of(self_in);
    switch (op) {
        case OX_UNARY_OP_BOOL:
            return ox_obj_new_bool(self->len != 0);
        case OX_UNARY_OP_LEN:
            return ox_obj_new_int_from_uint(self->len);
        default:
            return OX_OBJ_NULL;
    }
}

// Reads items from index 0 without a view offset, which holds because only the array and bytearray
// records below use it. An empty array prints as array('i'), one with elements as array('i', [1,
// 2]).
static void array_print(const ox_print_t *print, ox_obj_t self_in, ox_print_kind_t kind) {
    (void)kind;
    ox_obj_array_t *self = array_of(self_in);
    if (self->base.type == &ox_type_bytearray) {
        ox_print_str(print, "bytearray(b");
        ox_str_print_quoted(print, self->items != nullptr ? static_cast<const uint8_t *>(self->items) : empty_items,
                            self->len, true);
        ox_print_str(print, ")");
        return;
    }
    ox_printf(print, "array('%c'", static_cast<int>(code_of(self)));
    if (self->len != 0) {
        ox_print_str(print, ", [");
        for (size_t i = 0; i < self->len; i++) {
            if (i > 0) {
                ox_print_str(print, ", ");
            }
            ox_obj_print_helper(print, ox_binary_get_val_array(code_of(self), self->items, i), PRINT_REPR);
        }
        ox_print_str(print, "]");
    }
    ox_print_str(print, ")");
}

OX_DEFINE_CONST_OBJ_TYPE(ox_type_array, OX_QSTR_array, OX_TYPE_FLAG_NONE, (make_new, array_make_new),
                         (print, array_print), (getiter, array_getiter), (unary_op, array_unary_op),
                         (binary_op, ox_array_binary_op), (subscr, array_subscr), (buffer, array_get_buffer),
                         (locals_dict, const_cast<ox_obj_dict_t *>(&ox_obj_array_locals_dict)));

OX_DEFINE_CONST_OBJ_TYPE(ox_type_bytearray, OX_QSTR_bytearray, OX_TYPE_FLAG_EQ_ANY_TYPE | OX_TYPE_FLAG_STACK_SLICE,
                         (make_new, bytearray_make_new), (print, array_print), (getiter, array_getiter),
                         (unary_op, array_unary_op), (binary_op, ox_array_binary_op), (subscr, array_subscr),
                         (buffer, array_get_buffer),
                         (locals_dict, const_cast<ox_obj_dict_t *>(&ox_obj_bytearray_locals_dict)));

// Has no print slot, since array_print knows nothing of offsets. The other shared slots test for a
// view themselves.
OX_DEFINE_CONST_OBJ_TYPE(ox_type_memoryview, OX_QSTR_memoryview, OX_TYPE_FLAG_EQ_ANY_TYPE | OX_TYPE_FLAG_STACK_SLICE,
                         (make_new, ox_memoryview_make_new), (getiter, array_getiter), (unary_op, array_unary_op),
                         (binary_op, ox_array_binary_op), (subscr, array_subscr), (buffer, array_get_buffer),
                         (locals_dict, const_cast<ox_obj_dict_t *>(&ox_memoryview_locals_dict)));
