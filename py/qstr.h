// Interned strings: each distinct byte string is stored once and named by its qstr number.
//
// Numbers 0 … OX_QSTRnumber_of_static - 1 are the fixed static pool (order fixed: byte-wide
// tables and compiled modules refer to these numbers), then the sorted pool of every other
// name the firmware uses, both generated at build time into flash. Run-time pools follow,
// each twice the size of the one before, on the collected heap; they vanish with the heap at
// the end of an interpreter run, so no qstr number may be kept from one run to the next.
//
// Invariants: a pool's first number is the sum of the lengths of all older pools; the texts
// are at most 255 bytes and zero-terminated; 0 is "no string" and 1 is the empty string.
// Only the interpreter thread interns or reads run-time qstrs.
#pragma once

#include <cstddef>
#include <cstdint>

typedef size_t qstr;
typedef uint16_t qstr_hash_t;  // 16 bits, so that tables past 255 slots still spread
typedef uint8_t qstr_len_t;

// OX_QSTRnull, OX_QSTR_ and one enumerator per interned text of the firmware, in pool order.
#include "genhdr/qstrdefs.generated.h"

#define QSTR_POOL_HEADER_FIELDS \
    const qstr_pool_t *prev; \
    size_t total_prev_len : 31; \
    size_t is_sorted : 1; \
    size_t alloc; \
    size_t len; \
    qstr_hash_t *hashes; \
    qstr_len_t *lengths;

// A pool as code reads it; the flash pools are defined as qstr_pool_record_t (qstr.cpp) of
// exactly their size, since no initialiser may fill an open-ended array.
struct qstr_pool_t {
    QSTR_POOL_HEADER_FIELDS
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
    const char *qstrs[];
#pragma GCC diagnostic pop
};

// The two pools built into the firmware; the second one's prev is the first.
extern const qstr_pool_t ox_qstr_const_pool_static;
extern const qstr_pool_t ox_qstr_const_pool;

constexpr size_t QSTR_MAX_LEN = 255;

void qstr_init();
void qstr_reset();

qstr_hash_t qstr_compute_hash(const uint8_t *data, size_t len);
qstr qstr_find_strn(const char *str, size_t str_len);  // 0 when not interned
// The same for a text whose qstr_compute_hash the caller has already formed.
qstr qstr_find_strn_hashed(const char *str, size_t str_len, qstr_hash_t hash);
qstr qstr_from_str(const char *str);
qstr qstr_from_strn(const char *str, size_t len);  // interns; RuntimeError / MemoryError

qstr_hash_t qstr_hash(qstr q);
size_t qstr_len(qstr q);
const char *qstr_str(qstr q);
const uint8_t *qstr_data(qstr q, size_t *len);

// Run-time qstrs, for statistics: their pools, their entries, their text bytes (terminators
// included) and the bytes of pools and text together.
void qstr_pool_info(size_t *n_pool, size_t *n_qstr, size_t *n_str_data_bytes, size_t *n_total_bytes);
