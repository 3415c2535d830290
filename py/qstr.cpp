// Interned strings: the built-in pools, lookup, interning into heap chunks and pools, readers.
#include "py/qstr.h"

#include <cstring>

#include "genhdr/qstrdata.generated.h"
#include "py/gc.h"
#include "py/misc.h"
#include "py/oxstate.h"
#include "py/runtime.h"

namespace {

// The flash pools' alloc only seeds the doubling rule, so the first run-time pool has 20.
constexpr size_t CONST_POOL_ALLOC = 10;
// Smaller chunks would waste a heap block's rounding on every few names.
constexpr size_t CHUNK_MIN_BYTES = 128;

#define OX_QSTR_ROW_HASH(hash, len, text) hash,
#define OX_QSTR_ROW_LEN(hash, len, text) len,
#define OX_QSTR_ROW_TEXT(hash, len, text) text,

const qstr_hash_t static_hashes[] = {OX_QSTR_POOL_STATIC(OX_QSTR_ROW_HASH)};
constexpr qstr_len_t static_lengths[] = {OX_QSTR_POOL_STATIC(OX_QSTR_ROW_LEN)};
const qstr_hash_t sorted_hashes[] = {OX_QSTR_POOL_SORTED(OX_QSTR_ROW_HASH)};
constexpr qstr_len_t sorted_lengths[] = {OX_QSTR_POOL_SORTED(OX_QSTR_ROW_LEN)};

constexpr size_t longest_of(const qstr_len_t *lengths, size_t n, size_t longest) {
    for (size_t i = 0; i < n; ++i) {
        longest = lengths[i] > longest ? lengths[i] : longest;
    }
    return longest;
}
// A text longer than every built-in and every name interned so far cannot be interned: its
// lookup ends before it is hashed.
constexpr size_t BUILTIN_LONGEST =
    longest_of(sorted_lengths, OX_ARRAY_SIZE(sorted_lengths), longest_of(static_lengths, OX_ARRAY_SIZE(static_lengths), 0));

static_assert(OX_ARRAY_SIZE(static_hashes) == OX_QSTRnumber_of_static);

// The built-in numbers (all but 0) in order of hash, generated with the pools.
#define OX_QSTR_ROW_NUMBER(n) n,
const uint16_t builtin_by_hash[] = {OX_QSTR_BY_HASH(OX_QSTR_ROW_NUMBER)};
static_assert(OX_ARRAY_SIZE(builtin_by_hash) == OX_QSTRnumber_of - 1);

inline qstr_hash_t builtin_hash(qstr q) {
    return q < OX_QSTRnumber_of_static ? static_hashes[q] : sorted_hashes[q - OX_QSTRnumber_of_static];
}
static_assert(OX_QSTRnumber_of_static + OX_ARRAY_SIZE(sorted_hashes) == OX_QSTRnumber_of);

size_t pool_bytes(size_t alloc) {
    return sizeof(qstr_pool_t) + alloc * (sizeof(const char *) + sizeof(qstr_hash_t) + sizeof(qstr_len_t));
}

// Static qstrs stay readable outside an interpreter run, before the first qstr_init.
const qstr_pool_t *newest_pool() {
    const qstr_pool_t *pool = OX_STATE_VM(last_pool);
    return pool != nullptr ? pool : &ox_qstr_const_pool;
}

const qstr_pool_t *pool_of(qstr q) {
    // Most names the interpreter meets are built in: their two pools are found without a walk.
    if (q < ox_qstr_const_pool.total_prev_len) {
        return &ox_qstr_const_pool_static;
    }
    if (q < ox_qstr_const_pool.total_prev_len + ox_qstr_const_pool.len) {
        return &ox_qstr_const_pool;
    }
    const qstr_pool_t *pool = newest_pool();
    ox_assert(q < pool->total_prev_len + pool->len);
    while (q < pool->total_prev_len) {
        pool = pool->prev;
    }
    return pool;
}

void drop_chunk() {
    OX_STATE_VM(qstr_last_chunk) = nullptr;
    OX_STATE_VM(qstr_last_alloc) = 0;
    OX_STATE_VM(qstr_last_used) = 0;
}

// Room for n more bytes in the current chunk, or a new chunk; MemoryError when neither.
char *chunk_room(size_t n) {
    char *chunk = OX_STATE_VM(qstr_last_chunk);
    if (chunk != nullptr && OX_STATE_VM(qstr_last_used) + n > OX_STATE_VM(qstr_last_alloc)) {
        if (m_realloc_maybe(chunk, OX_STATE_VM(qstr_last_alloc) + n, false) != nullptr) {
            OX_STATE_VM(qstr_last_alloc) += n;
        } else {
            // The pool entry of its first text keeps the old chunk alive; give back its tail.
            m_realloc_maybe(chunk, OX_STATE_VM(qstr_last_used), false);
            chunk = nullptr;
        }
    }
    if (chunk == nullptr) {
        drop_chunk();
        size_t alloc = n > CHUNK_MIN_BYTES ? n : CHUNK_MIN_BYTES;
        chunk = static_cast<char *>(m_malloc_maybe_without_collect(alloc));
        if (chunk == nullptr) {
            alloc = n;
            chunk = static_cast<char *>(m_malloc_maybe_without_collect(alloc));
            if (chunk == nullptr) {
                m_malloc_fail(n);
            }
        }
        OX_STATE_VM(qstr_last_chunk) = chunk;
        OX_STATE_VM(qstr_last_alloc) = alloc;
    }
    char *room = chunk + OX_STATE_VM(qstr_last_used);
    OX_STATE_VM(qstr_last_used) += n;
    return room;
}

// The index of run-time qstrs: open addressing over a power-of-two table on the heap, keyed by
// the text's hash, each slot 0 (empty) or the qstr's number past the built-in ones plus 1, so
// finding a name costs a few probes however many names a program makes (a compiler meets
// thousands). RAM: 2 bytes a slot, at most 4/3 slots per run-time qstr beyond the first 64.
// Without an index (its allocation failed, or numbers no longer fit 16 bits) the pools are
// scanned, which is always correct.
constexpr size_t INDEX_MIN_SLOTS = 64;

inline qstr runtime_base() {
    return ox_qstr_const_pool.total_prev_len + ox_qstr_const_pool.len;
}

void index_put(uint16_t *table, size_t mask, qstr_hash_t hash, uint16_t entry) {
    size_t i = hash & mask;
    while (table[i] != 0) {
        i = (i + 1) & mask;
    }
    table[i] = entry;
}

void index_drop(bool failed) {
    m_free(OX_STATE_VM(qstr_index));
    OX_STATE_VM(qstr_index) = nullptr;
    OX_STATE_VM(qstr_index_mask) = 0;
    OX_STATE_VM(qstr_index_used) = 0;
    OX_STATE_VM(qstr_index_failed) = failed;
}

// A new index of `slots` slots holding every run-time qstr, or none when it cannot be had.
void index_rebuild(size_t slots) {
    size_t count = 0;
    for (const qstr_pool_t *pool = newest_pool(); pool != &ox_qstr_const_pool; pool = pool->prev) {
        count += pool->len;
    }
    if (count >= 0xFFFF) {
        index_drop(true);
        return;
    }
    auto *table = static_cast<uint16_t *>(m_malloc_maybe(slots * sizeof(uint16_t)));
    if (table == nullptr) {
        index_drop(true);
        return;
    }
    m_free(OX_STATE_VM(qstr_index));
    size_t mask = slots - 1;
    qstr base = runtime_base();
    for (const qstr_pool_t *pool = newest_pool(); pool != &ox_qstr_const_pool; pool = pool->prev) {
        for (size_t i = 0; i < pool->len; ++i) {
            index_put(table, mask, pool->hashes[i], static_cast<uint16_t>(pool->total_prev_len + i - base + 1));
        }
    }
    OX_STATE_VM(qstr_index) = table;
    OX_STATE_VM(qstr_index_mask) = mask;
    OX_STATE_VM(qstr_index_used) = count;
}

// Records run-time qstr q (already in its pool) in the index, growing it at 3/4.
void index_add(qstr q, qstr_hash_t hash) {
    if (OX_STATE_VM(qstr_index_failed)) {
        return;
    }
    size_t mask = OX_STATE_VM(qstr_index_mask);
    if (OX_STATE_VM(qstr_index) == nullptr || 4 * (OX_STATE_VM(qstr_index_used) + 1) > 3 * (mask + 1)) {
        // The rebuild counts q, which is already in its pool.
        index_rebuild(mask == 0 ? INDEX_MIN_SLOTS : 2 * (mask + 1));
        return;
    }
    if (q - runtime_base() + 1 > 0xFFFF) {
        index_drop(true);
        return;
    }
    index_put(OX_STATE_VM(qstr_index), mask, hash, static_cast<uint16_t>(q - runtime_base() + 1));
    OX_STATE_VM(qstr_index_used) += 1;
}

bool text_is(qstr q, const char *str, size_t len) {
    size_t qlen;
    const uint8_t *data = qstr_data(q, &qlen);
    return qlen == len && memcmp(data, str, len) == 0;
}

}  // namespace

// A flash pool as it is defined: the pool header and exactly n texts. Each is kept under an
// assembler name of its own, and the pool's name is an alias of it (as for type records).
template <size_t n>
struct qstr_pool_record_t {
    QSTR_POOL_HEADER_FIELDS
    const char *qstrs[n];
};
static_assert(offsetof(qstr_pool_record_t<1>, qstrs) == offsetof(qstr_pool_t, qstrs));

// The hash and length arrays of a flash pool are never written: a flash pool is always full
// (len ≥ alloc), so interning always opens a run-time pool after it.
// (Named sections, as for type records: the address sanitizer then leaves the aliases alone.)
__attribute__((used, section(".rodata.ox_qstr_pool_record.static")))
constinit const qstr_pool_record_t<OX_ARRAY_SIZE(static_hashes)> const_pool_static_record
    __asm__("ox_qstr_pool_record.static") = {
    nullptr,
    0,
    0,
    CONST_POOL_ALLOC,
    OX_ARRAY_SIZE(static_hashes),
    const_cast<qstr_hash_t *>(static_hashes),
    const_cast<qstr_len_t *>(static_lengths),
    {OX_QSTR_POOL_STATIC(OX_QSTR_ROW_TEXT)},
};
extern const qstr_pool_t ox_qstr_const_pool_static __attribute__((alias("ox_qstr_pool_record.static")));

__attribute__((used, section(".rodata.ox_qstr_pool_record.sorted")))
constinit const qstr_pool_record_t<OX_ARRAY_SIZE(sorted_hashes)> const_pool_record
    __asm__("ox_qstr_pool_record.sorted") = {
    &ox_qstr_const_pool_static,
    OX_QSTRnumber_of_static,
    1,
    CONST_POOL_ALLOC,
    OX_ARRAY_SIZE(sorted_hashes),
    const_cast<qstr_hash_t *>(sorted_hashes),
    const_cast<qstr_len_t *>(sorted_lengths),
    {OX_QSTR_POOL_SORTED(OX_QSTR_ROW_TEXT)},
};
extern const qstr_pool_t ox_qstr_const_pool __attribute__((alias("ox_qstr_pool_record.sorted")));

static_assert(OX_ARRAY_SIZE(static_hashes) >= CONST_POOL_ALLOC && OX_ARRAY_SIZE(sorted_hashes) >= CONST_POOL_ALLOC,
              "a flash pool must be full, so that interning never writes to it");

void qstr_init() {
    qstr_reset();
}

void qstr_reset() {
    OX_STATE_VM(last_pool) = &ox_qstr_const_pool;
    drop_chunk();
    // The index lived on the heap of the run that is over.
    OX_STATE_VM(qstr_index) = nullptr;
    OX_STATE_VM(qstr_index_mask) = 0;
    OX_STATE_VM(qstr_index_used) = 0;
    OX_STATE_VM(qstr_index_failed) = false;
    OX_STATE_VM(qstr_longest) = 0;
}

qstr_hash_t qstr_compute_hash(const uint8_t *data, size_t len) {
    uint32_t h = 5381;
    for (size_t i = 0; i < len; ++i) {
        h = (h * 33) ^ data[i];
    }
    // Folding the high half in lets the first bytes of a long text reach the result.
    h = (h ^ (h >> 16)) & 0xFFFF;
    return static_cast<qstr_hash_t>(h == 0 ? 1 : h);
}

qstr qstr_find_strn(const char *str, size_t str_len) {
    if (str_len == 0) {
        return OX_QSTR_;
    }
    if (str_len > BUILTIN_LONGEST && str_len > OX_STATE_VM(qstr_longest)) {
        return 0;
    }
    return qstr_find_strn_hashed(str, str_len, qstr_compute_hash(reinterpret_cast<const uint8_t *>(str), str_len));
}

qstr qstr_find_strn_hashed(const char *str, size_t str_len, qstr_hash_t hash) {
    if (str_len == 0) {
        return OX_QSTR_;
    }
    if (str_len > BUILTIN_LONGEST && str_len > OX_STATE_VM(qstr_longest)) {
        return 0;
    }
    const qstr_pool_t *first = newest_pool();
    const uint16_t *index = OX_STATE_VM(qstr_index);
    if (index != nullptr) {
        size_t mask = OX_STATE_VM(qstr_index_mask);
        qstr base = runtime_base();
        for (size_t i = hash & mask; index[i] != 0; i = (i + 1) & mask) {
            qstr q = base + index[i] - 1;
            if (qstr_hash(q) == hash && text_is(q, str, str_len)) {
                return q;
            }
        }
        first = &ox_qstr_const_pool;  // only the built-in pools are left to search
    }
    for (const qstr_pool_t *pool = first; pool != &ox_qstr_const_pool; pool = pool->prev) {
        if (pool->len == 0) {
            continue;
        }
        size_t lo = 0;
        size_t hi = pool->len - 1;
        if (pool->is_sorted) {
            // A matching entry, if any, stays within [lo, hi].
            while (hi - lo > 1) {
                size_t mid = (lo + hi) / 2;
                if (strncmp(str, pool->qstrs[mid], str_len) <= 0) {
                    hi = mid;
                } else {
                    lo = mid;
                }
            }
        }
        for (size_t i = lo; i <= hi; ++i) {
            if (pool->hashes[i] == hash && pool->lengths[i] == str_len &&
                memcmp(pool->qstrs[i], str, str_len) == 0) {
                return pool->total_prev_len + i;
            }
        }
    }
    // The built-in texts: bisect their numbers in order of hash, then compare the few texts
    // that share the hash.
    size_t lo = 0;
    size_t hi = OX_ARRAY_SIZE(builtin_by_hash);
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        if (builtin_hash(builtin_by_hash[mid]) < hash) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    for (; lo < OX_ARRAY_SIZE(builtin_by_hash) && builtin_hash(builtin_by_hash[lo]) == hash; ++lo) {
        qstr q = builtin_by_hash[lo];
        if (text_is(q, str, str_len)) {
            return q;
        }
    }
    return 0;
}

qstr qstr_from_str(const char *str) {
    return qstr_from_strn(str, strlen(str));
}

qstr qstr_from_strn(const char *str, size_t len) {
    qstr q = qstr_find_strn(str, len);
    if (q != 0) {
        return q;
    }
    if (len > QSTR_MAX_LEN) {
        ox_raise_msg(&ox_type_RuntimeError, OX_ERROR_TEXT("name too long"));
    }

    char *text = chunk_room(len + 1);
    memcpy(text, str, len);
    text[len] = '\0';
    qstr_hash_t hash = qstr_compute_hash(reinterpret_cast<const uint8_t *>(text), len);

    // Only run-time pools have room (len < alloc), so the const_cast never reaches flash.
    qstr_pool_t *pool = const_cast<qstr_pool_t *>(OX_STATE_VM(last_pool));
    if (pool->len >= pool->alloc) {
        size_t alloc = pool->alloc * 2;
        size_t bytes = pool_bytes(alloc);
        qstr_pool_t *fresh = static_cast<qstr_pool_t *>(m_malloc_maybe(bytes));
        if (fresh == nullptr) {
            // The text just copied belongs to nothing; a chunk is only kept alive by a pool
            // entry pointing to its first text, so start afresh next time.
            drop_chunk();
            m_malloc_fail(bytes);
        }
        fresh->prev = pool;
        fresh->total_prev_len = pool->total_prev_len + pool->len;
        fresh->is_sorted = 0;
        fresh->alloc = alloc;
        fresh->len = 0;
        fresh->hashes = reinterpret_cast<qstr_hash_t *>(&fresh->qstrs[alloc]);
        fresh->lengths = reinterpret_cast<qstr_len_t *>(fresh->hashes + alloc);
        OX_STATE_VM(last_pool) = fresh;
        pool = fresh;
    }
    size_t at = pool->len;
    pool->hashes[at] = hash;
    pool->lengths[at] = static_cast<qstr_len_t>(len);
    pool->qstrs[at] = text;
    pool->len = at + 1;
    if (len > OX_STATE_VM(qstr_longest)) {
        OX_STATE_VM(qstr_longest) = len;
    }
    index_add(pool->total_prev_len + at, hash);
    return pool->total_prev_len + at;
}

qstr_hash_t qstr_hash(qstr q) {
    const qstr_pool_t *pool = pool_of(q);
    return pool->hashes[q - pool->total_prev_len];
}

size_t qstr_len(qstr q) {
    const qstr_pool_t *pool = pool_of(q);
    return pool->lengths[q - pool->total_prev_len];
}

const char *qstr_str(qstr q) {
    const qstr_pool_t *pool = pool_of(q);
    return pool->qstrs[q - pool->total_prev_len];
}

const uint8_t *qstr_data(qstr q, size_t *len) {
    const qstr_pool_t *pool = pool_of(q);
    size_t i = q - pool->total_prev_len;
    *len = pool->lengths[i];
    return reinterpret_cast<const uint8_t *>(pool->qstrs[i]);
}

void qstr_pool_info(size_t *n_pool, size_t *n_qstr, size_t *n_str_data_bytes, size_t *n_total_bytes) {
    *n_pool = 0;
    *n_qstr = 0;
    *n_str_data_bytes = 0;
    *n_total_bytes = 0;
    for (const qstr_pool_t *pool = newest_pool(); pool != nullptr && pool != &ox_qstr_const_pool;
         pool = pool->prev) {
        *n_pool += 1;
        *n_qstr += pool->len;
        for (size_t i = 0; i < pool->len; ++i) {
            *n_str_data_bytes += pool->lengths[i] + 1;
        }
        *n_total_bytes += pool_bytes(pool->alloc);
    }
    *n_total_bytes += *n_str_data_bytes;
}
