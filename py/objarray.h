// array.array, bytearray and memoryview: one record, one subscription routine, one operator
// routine and one buffer function for all three.
//
// The record is one heap block. For array and bytearray, `items` is a block of len + free
// native-format elements allocated without scanning; a bytearray's element code is 1. For a
// memoryview, `items` is the start of the viewed object's storage (never an interior pointer,
// so the view keeps that storage alive), `free` is the view's offset in elements and bit 7 of
// `typecode` marks a writable view.
//
// Invariants:
// - Growth never frees the old block: when a block cannot grow in place, the elements move to a
//   new block and the old one is left to the collector, so a memory view made before the move
//   still reads and writes valid (if detached) memory.
// - Shrinking never reallocates; `free` saturates at OX_ARRAY_FREE_MAX (a smaller figure only
//   wastes capacity).
// - Every element count × element size is checked before allocating: a product the address
//   space cannot hold raises MemoryError.
#pragma once

#include "py/obj.h"

struct ox_obj_fun_builtin_fixed_t;

constexpr uint8_t OX_MEMORYVIEW_WRITABLE = 0x80;
constexpr size_t OX_ARRAY_FREE_MAX = 0xFFFFFF;

struct ox_obj_array_t {
    ox_obj_base_t base;
    size_t typecode : 8;
    size_t free : 24;
    size_t len;
    void *items;
};
static_assert(sizeof(ox_obj_array_t) == 16);

extern const ox_obj_type_t ox_type_array;
extern const ox_obj_type_t ox_type_bytearray;
extern const ox_obj_type_t ox_type_memoryview;

// The `array` module.
extern const ox_obj_module_t ox_module_array;

// append and extend of array and bytearray, for the shared text-method table.
extern const ox_obj_fun_builtin_fixed_t ox_array_append_obj;
extern const ox_obj_fun_builtin_fixed_t ox_array_extend_obj;

// A bytearray holding a copy of n bytes (data may be null: zeros).
ox_obj_t ox_obj_new_bytearray(size_t n, const void *data);
ox_obj_t ox_obj_new_bytearray_of_zeros(size_t n);
// A bytearray adopting items, a heap block of n bytes, as its storage (it may resize it later).
ox_obj_t ox_obj_new_bytearray_by_ref(size_t n, void *items);
// A read-only view of nitems elements at items.
ox_obj_t ox_obj_new_memoryview(uint8_t typecode, size_t nitems, void *items);

// ---------------------------------------------------------------------------------------------
// Shared by the files of the three types.

inline bool ox_obj_is_array_kind(ox_obj_t o) {
    return ox_obj_is_type(o, &ox_type_array) || ox_obj_is_type(o, &ox_type_bytearray) ||
           ox_obj_is_type(o, &ox_type_memoryview);
}

// An array (or a bytearray for code 1) of n zeroed elements; ValueError("bad typecode") for
// the pad code and unknown codes.
ox_obj_array_t *array_new(unsigned typecode, size_t n);
// Bytes of one element of self.
size_t ox_array_item_size(const ox_obj_array_t *self);
// n × item_size, or MemoryError when the product cannot be allocated.
size_t ox_array_bytes_for(size_t n, size_t item_size);
// Makes room for at least n more elements after len, growing to exactly len + n.
void ox_array_reserve(ox_obj_array_t *self, size_t n);
// Sets free, saturating at OX_ARRAY_FREE_MAX.
void ox_array_set_free(ox_obj_array_t *self, size_t free);
// The first element a memoryview sees, or the block of an array.
uint8_t *ox_array_data(const ox_obj_array_t *self);
ox_obj_t ox_array_extend(ox_obj_t self, ox_obj_t arg);

// The operator routine of the three types (py/objarray_ops.cpp).
ox_obj_t ox_array_binary_op(ox_binary_op_t op, ox_obj_t lhs, ox_obj_t rhs);
// The memoryview constructor and methods (py/objmemoryview.cpp).
ox_obj_t ox_memoryview_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args);
extern const ox_obj_dict_t ox_memoryview_locals_dict;
