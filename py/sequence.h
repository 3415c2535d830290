// Helpers shared by every sequence type (list, tuple, str, bytes, bytearray, array): slice
// normalisation, lexicographic comparison, repetition, index and count.
#pragma once

#include "py/obj.h"

// Normalises slice against a sequence of length len, as slice.indices(len) does: the step
// defaults to 1 and 0 is refused (ValueError); for step > 0 bounds land in [0, len], for
// step < 0 in [-1, len - 1].
void ox_obj_slice_indices(ox_obj_t slice, ox_int_t len, ox_bound_slice_t *result);

// Normalises, then makes stop the end to walk to: for step < 0 the inclusive lower bound
// min(stop + 1, start + 1), for step > 0 max(stop, start). True when the step is 1, so the
// caller can copy [start, stop) in one block.
bool ox_seq_get_fast_slice_indexes(size_t len, ox_obj_t slice, ox_bound_slice_t *indexes);

// A new list of seq[start], seq[start + step], … for bounds from ox_seq_get_fast_slice_indexes.
ox_obj_t ox_seq_extract_slice(const ox_obj_t *seq, const ox_bound_slice_t *indexes);

// Lexicographic comparison for op LESS, MORE, EQUAL, LESS_EQUAL or MORE_EQUAL.
bool ox_seq_cmp_bytes(ox_binary_op_t op, const uint8_t *data1, size_t len1, const uint8_t *data2, size_t len2);
bool ox_seq_cmp_objs(ox_binary_op_t op, const ox_obj_t *items1, size_t len1, const ox_obj_t *items2, size_t len2);

// item_size × len; OverflowError when the product does not fit a signed machine int.
size_t ox_seq_multiply_len(size_t item_size, size_t len);
// Writes times copies of the len items (item_size bytes each) at items into dest, which must
// have room for them and not overlap items.
void ox_seq_multiply(const void *items, size_t item_size, size_t len, size_t times, void *dest);

// seq.index(value[, start[, end]]) over items; args are the method's (self, value, ...).
ox_obj_t ox_seq_index_obj(const ox_obj_t *items, size_t len, size_t n_args, const ox_obj_t *args);
ox_obj_t ox_seq_count_obj(const ox_obj_t *items, size_t len, ox_obj_t value);
