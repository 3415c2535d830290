// The binary packing layer: element format codes, their sizes and alignments, and conversion
// between values and packed bytes, for arrays, memory views, struct-style records and the bus
// and display modules that size buffers by element code.
//
// Codes (one byte): 1 (a bytearray's element, native mode only), b B x h H e i I l L f q Q d.
// A code is signed when its character is above 'Z'; 1 and the upper-case letters are unsigned.
// Modes: '@' native (little-endian on the board, every element aligned to its size relative to
// the base the caller passes), '<' little-endian and '>' big-endian (both unaligned). Any other
// code or mode raises ValueError("bad typecode").
//
// Values read back: integer codes give an int (small when it fits), f and e a float, d a
// binary64 rounded to the single precision that floats carry. Writes range-check integers for
// the field (OverflowError "value must fit in %d byte(s)") and round floats to nearest, ties to
// even, for e.
#pragma once

#include "py/obj.h"

constexpr uint8_t OX_BYTEARRAY_ELEMENT_CODE = 1;

// The size in bytes of one element of code in mode; the alignment is stored in *palign when
// palign is not null (1 in the standard modes).
size_t ox_binary_get_size(char mode, unsigned code, size_t *palign);

// Reads / writes one element at *p, first aligned relative to base in native mode, and moves
// *p past it.
ox_obj_t ox_binary_get_val(char mode, unsigned code, const uint8_t *base, const uint8_t **p);
void ox_binary_set_val(char mode, unsigned code, ox_obj_t value, const uint8_t *base, uint8_t **p);

// Element `index` of a block of native-format elements (no alignment beyond the element size).
ox_obj_t ox_binary_get_val_array(unsigned code, const void *items, size_t index);
void ox_binary_set_val_array(unsigned code, void *items, size_t index, ox_obj_t value);
// Stores a machine integer without range checks (floats receive it converted).
void ox_binary_set_val_array_from_int(unsigned code, void *items, size_t index, ox_int_t v);

// The value of size (1..8) bytes at src, sign-extended when is_signed.
int64_t ox_binary_get_int(size_t size, bool is_signed, bool big_endian, const uint8_t *src);
// Writes the low size (1..4) bytes of v.
void ox_binary_set_int(size_t size, bool big_endian, uint8_t *dest, ox_uint_t v);

// IEEE 754 binary16 from and to single precision. The encoding rounds to nearest, ties to even;
// magnitudes that round beyond the largest finite half become infinity.
ox_float_t ox_binary_float_from_half(uint16_t half);
uint16_t ox_binary_float_to_half(ox_float_t f);

// ---------------------------------------------------------------------------------------------
// Struct-style format strings: an optional mode character, then items, each an optional
// decimal repeat count and one code character.

// The mode a format starts with, moving *fmt past it: '<', '>' (also for '!'), '@', or '='
// (which ox_binary_get_size refuses). Any other first character leaves the mode native and is
// read as an item.
char ox_binary_format_mode(const char **fmt, const char *end);

// The next item of [*fmt, end): its count (1 when omitted) and code; false at the end. A count
// without a code, or one beyond the machine word, raises ValueError("bad typecode").
bool ox_binary_format_next_item(const char **fmt, const char *end, size_t *count, char *code);
