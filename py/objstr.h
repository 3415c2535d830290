// The str and bytes objects, and the text operations bytearray shares with them.
//
// A str value is either an ox_obj_str_t or a qstr word; code must accept both. The bytes of a
// str are valid UTF-8 (structurally, see py/unicode.h); a bytes object holds any bytes. Texts
// made here are followed by a NUL byte that len does not count. Objects are immutable: str(b)
// and bytes(s) share the other object's bytes and hash.
#pragma once

#include "py/obj.h"
#include "py/vstr.h"

struct ox_map_t;

struct ox_obj_str_t {
    ox_obj_base_t base;
    size_t hash;  // qstr hash of the bytes; 0 when not yet computed
    size_t len;   // bytes, without the NUL that texts made here carry
    const uint8_t *data;
};

extern const ox_obj_type_t ox_type_bytes;
extern const ox_obj_str_t ox_const_empty_bytes_obj;
#define ox_const_empty_bytes (OX_OBJ_FROM_PTR(&ox_const_empty_bytes_obj))

// The method tables of bytearray and array: windows into the table str and bytes use.
extern const ox_obj_dict_t ox_obj_bytearray_locals_dict;
extern const ox_obj_dict_t ox_obj_array_locals_dict;

// ---------------------------------------------------------------------------------------------
// Construction. The str forms intern when the text is already interned.

// UTF-8 checked (UnicodeError when invalid).
ox_obj_t ox_obj_new_str(const char *data, size_t len);
// Always interns: one-character results, format keys, names.
ox_obj_t ox_obj_new_str_via_qstr(const char *data, size_t len);
// Always a new object with its own copy of len bytes (data may be null: the caller fills them).
ox_obj_t ox_obj_new_str_copy(const ox_obj_type_t *type, const uint8_t *data, size_t len);
// A str object over text that outlives it (a constant), without copying.
ox_obj_t ox_obj_new_str_static(const char *text, size_t len);
ox_obj_t ox_obj_new_str_from_cstr(const char *s);
ox_obj_t ox_obj_new_bytes(const uint8_t *data, size_t len);
ox_obj_t ox_obj_new_bytes_of_zeros(size_t len);
// str, bytes (or a type sharing their text operations) from a copy of len bytes.
ox_obj_t ox_obj_new_str_of_type(const ox_obj_type_t *type, const uint8_t *data, size_t len);
// Adopts the vstr's buffer (the vstr is left empty): an interned text of a str result frees
// the buffer and gives the qstr word. No UTF-8 check.
ox_obj_t ox_obj_new_str_type_from_vstr(const ox_obj_type_t *type, vstr_t *vstr);
ox_obj_t ox_obj_new_str_from_vstr(vstr_t *vstr);       // UTF-8 checked
ox_obj_t ox_obj_new_str_from_utf8_vstr(vstr_t *vstr);  // caller guarantees UTF-8
ox_obj_t ox_obj_new_bytes_from_vstr(vstr_t *vstr);

// ---------------------------------------------------------------------------------------------
// Access.

// Any str or bytes value (qstr words included); no type check.
const char *ox_obj_str_get_data_no_check(ox_obj_t o, size_t *len);
// str, bytes and their subclasses; anything else raises the implicit-conversion TypeError.
const char *ox_obj_str_get_data(ox_obj_t o, size_t *len);
// A NUL-terminated view of a str or bytes value.
const char *ox_obj_str_get_str(ox_obj_t o);
// The qstr of a str value; a str object is interned on demand.
qstr ox_obj_str_get_qstr(ox_obj_t o);
bool ox_obj_str_equal(ox_obj_t a, ox_obj_t b);
// The buffer slot of str and bytes (read only).
int ox_obj_str_get_buffer(ox_obj_t self, ox_buffer_info_t *bufinfo, unsigned flags);
// The binary-operation slot of str and bytes: ox_obj_is_str_or_bytes recognises the types
// that use it.
ox_obj_t ox_obj_str_binary_op(ox_binary_op_t op, ox_obj_t lhs, ox_obj_t rhs);
// TypeError "can't convert 'X' object to str/bytes implicitly" for a value of the wrong kind.
OX_NORETURN void ox_obj_str_bad_implicit_conversion(ox_obj_t self_in);

// ---------------------------------------------------------------------------------------------
// Shared pieces of the text operations.

// Where code point `index` of data starts (str), or byte `index` (bytes, bytearray). A slice
// bound outside is clamped; a plain index outside raises IndexError.
const uint8_t *str_index_to_ptr(const ox_obj_type_t *type, const uint8_t *data, size_t len, ox_obj_t index,
                                bool is_slice);
// Naive search for needle in haystack, forward (direction > 0) or backward from the last
// possible start; an empty needle matches at the first position tried. Null when absent.
const uint8_t *find_subbytes(const uint8_t *haystack, size_t hlen, const uint8_t *needle, size_t nlen,
                             int direction);

// The repr form of a str (is_bytes false) or a bytes body (is_bytes true, without the b).
void ox_str_print_quoted(const ox_print_t *print, const uint8_t *data, size_t len, bool is_bytes);
void ox_str_print_json(const ox_print_t *print, const uint8_t *data, size_t len);

// The text methods, shared by bytearray: each takes self first and answers in self's kind.
ox_obj_t ox_obj_str_find(size_t n_args, const ox_obj_t *args);
ox_obj_t ox_obj_str_rfind(size_t n_args, const ox_obj_t *args);
ox_obj_t ox_obj_str_index(size_t n_args, const ox_obj_t *args);
ox_obj_t ox_obj_str_rindex(size_t n_args, const ox_obj_t *args);
ox_obj_t ox_obj_str_join(ox_obj_t self, ox_obj_t iterable);
ox_obj_t ox_obj_str_split(size_t n_args, const ox_obj_t *args);
ox_obj_t ox_obj_str_rsplit(size_t n_args, const ox_obj_t *args);
ox_obj_t ox_obj_str_splitlines(size_t n_args, const ox_obj_t *args, ox_map_t *kw_args);
ox_obj_t ox_obj_str_replace(size_t n_args, const ox_obj_t *args);
ox_obj_t ox_obj_str_count(size_t n_args, const ox_obj_t *args);
ox_obj_t ox_obj_bytes_hex(size_t n_args, const ox_obj_t *args);
ox_obj_t ox_obj_bytes_fromhex(ox_obj_t type_in, ox_obj_t data);
ox_obj_t ox_obj_bytes_decode(size_t n_args, const ox_obj_t *args);

// ---------------------------------------------------------------------------------------------
// Formatting (py/objstr_format.cpp).

// `pattern % args` for a str or bytes pattern.
ox_obj_t ox_obj_str_modulo_format(ox_obj_t pattern, ox_obj_t args);
// str.format: args[0] is the format string.
ox_obj_t ox_obj_str_format(size_t n_args, const ox_obj_t *args, ox_map_t *kwargs);
// Formats the text str..top into result with args[*arg_i..] (args[0] is the format string
// itself), advancing *arg_i for automatic field numbers; *arg_i becomes 0 after a manual one.
void ox_obj_str_format_helper(vstr_t *result, const char *str, const char *top, int *arg_i, size_t n_args,
                              const ox_obj_t *args, ox_map_t *kwargs);
