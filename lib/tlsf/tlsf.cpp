// Two-level segregated fit allocator: size classes, bitmap search, boundary-tag coalescing.
#include "lib/tlsf/tlsf.h"

#include <climits>
#include <cstdint>
#include <cstring>

namespace {

// Blocks are addressed by the address of their header word. Block memory is read and
// written with memcpy so that reusing a word as header, link or footer never trips
// type-based alias analysis.
typedef uintptr_t block_t;

constexpr size_t WORD = sizeof(uintptr_t);
constexpr size_t ALIGN_LOG2 = 3;
constexpr size_t ALIGN = size_t(1) << ALIGN_LOG2;
constexpr size_t SL_LOG2 = 5;
constexpr size_t SL_COUNT = size_t(1) << SL_LOG2;
// Sizes below SMALL map linearly, one list per ALIGN bytes; each larger power of two is
// split into SL_COUNT lists, the first of which (256..511) is also ALIGN bytes wide.
constexpr size_t FL_SHIFT = SL_LOG2 + ALIGN_LOG2;
constexpr size_t SMALL = size_t(1) << FL_SHIFT;
constexpr unsigned FL_MAX = 32;  // first-level bitmap width

constexpr uintptr_t FREE = 1;
constexpr uintptr_t PREV_FREE = 2;
constexpr uintptr_t FLAGS = ALIGN - 1;

// Header, two links and a footer must fit in a free block.
constexpr size_t MIN_BLOCK = (4 * WORD + ALIGN - 1) & ~(ALIGN - 1);

static_assert(SL_COUNT <= 32, "second-level bitmaps are 32 bits");
static_assert(ALIGN >= WORD && (ALIGN & (ALIGN - 1)) == 0, "alignment: a power of two covering a word");

struct control {
    uint32_t fl_bitmap;
    uint32_t fl_count;
    size_t max_pool;
    uintptr_t first_pool;
    // followed by block_t heads[fl_count][SL_COUNT], then uint32_t sl_bitmap[fl_count]
};

constexpr size_t align_up(size_t x, size_t a) { return (x + (a - 1)) & ~(a - 1); }

inline uintptr_t load(uintptr_t addr) {
    uintptr_t v;
    std::memcpy(&v, reinterpret_cast<const void *>(addr), sizeof v);
    return v;
}

inline void store(uintptr_t addr, uintptr_t v) {
    std::memcpy(reinterpret_cast<void *>(addr), &v, sizeof v);
}

inline unsigned log2_floor(size_t x) {
    constexpr unsigned top = sizeof(unsigned long) * CHAR_BIT - 1;
    return top - unsigned(__builtin_clzl(static_cast<unsigned long>(x)));
}

inline unsigned lowest_bit(uint32_t x) { return unsigned(__builtin_ctz(x)); }

inline uintptr_t head(block_t b) { return load(b); }
inline void set_head(block_t b, uintptr_t h) { store(b, h); }
inline size_t size_of(block_t b) { return head(b) & ~FLAGS; }
inline bool is_free(block_t b) { return (head(b) & FREE) != 0; }
inline bool prev_is_free(block_t b) { return (head(b) & PREV_FREE) != 0; }
inline block_t next_phys(block_t b) { return b + size_of(b); }
// Valid only while prev_is_free(b): the predecessor's footer is the word before b.
inline block_t prev_phys(block_t b) { return load(b - WORD); }
inline block_t next_link(block_t b) { return load(b + WORD); }
inline block_t prev_link(block_t b) { return load(b + 2 * WORD); }
inline void set_next_link(block_t b, block_t n) { store(b + WORD, n); }
inline void set_prev_link(block_t b, block_t p) { store(b + 2 * WORD, p); }
inline void write_footer(block_t b) { store(next_phys(b) - WORD, b); }
inline void *payload(block_t b) { return reinterpret_cast<void *>(b + WORD); }
inline block_t from_payload(const void *p) { return reinterpret_cast<uintptr_t>(p) - WORD; }

inline void set_prev_free(block_t b, bool f) {
    uintptr_t h = head(b);
    set_head(b, f ? (h | PREV_FREE) : (h & ~PREV_FREE));
}

// First block of a pool: placed so that its payload lands on an ALIGN boundary.
inline block_t first_block(uintptr_t pool) { return align_up(pool + WORD, ALIGN) - WORD; }

inline control *ctl(tlsf_t t) { return static_cast<control *>(t); }
inline block_t *list_head(control *c, unsigned fl, unsigned sl) {
    return reinterpret_cast<block_t *>(c + 1) + fl * SL_COUNT + sl;
}
inline uint32_t *sl_bitmaps(control *c) { return reinterpret_cast<uint32_t *>(list_head(c, c->fl_count, 0)); }

constexpr size_t control_bytes(unsigned fl_count) {
    size_t lists = fl_count * SL_COUNT * sizeof(block_t);
    return align_up(sizeof(control) + lists + fl_count * sizeof(uint32_t), ALIGN);
}

struct index_t {
    unsigned fl, sl;
};

// The list a block of this size lives on.
inline index_t map_size(size_t size) {
    if (size < SMALL) {
        return {0, unsigned(size >> ALIGN_LOG2)};
    }
    unsigned f = log2_floor(size);
    return {f - unsigned(FL_SHIFT - 1), unsigned((size >> (f - SL_LOG2)) - SL_COUNT)};
}

// The first list whose every block holds size bytes: size rounded up to its class boundary.
inline index_t map_search(size_t size) {
    if (size >= SMALL) {
        size += (size_t(1) << (log2_floor(size) - SL_LOG2)) - 1;
    }
    return map_size(size);
}

inline unsigned fl_count_for(size_t max_pool_size) { return map_size(max_pool_size).fl + 1; }

// Smallest block size no list of this allocator can hold, capped at half the address space
// so that size arithmetic below it cannot overflow.
inline size_t size_limit(const control *c) {
    size_t shift = c->fl_count + FL_SHIFT - 1;
    constexpr size_t top = sizeof(size_t) * CHAR_BIT - 1;
    return size_t(1) << (shift < top ? shift : top);
}

// Total block size serving a request of n bytes, or 0 when none can.
inline size_t block_size_for(const control *c, size_t n) {
    if (n == 0 || n >= size_limit(c)) {
        return 0;
    }
    size_t s = align_up(n + WORD, ALIGN);
    return s < MIN_BLOCK ? MIN_BLOCK : s;
}

void insert_free(control *c, block_t b) {
    index_t i = map_size(size_of(b));
    block_t *h = list_head(c, i.fl, i.sl);
    set_next_link(b, *h);
    set_prev_link(b, 0);
    if (*h) {
        set_prev_link(*h, b);
    }
    *h = b;
    sl_bitmaps(c)[i.fl] |= uint32_t(1) << i.sl;
    c->fl_bitmap |= uint32_t(1) << i.fl;
}

void remove_free(control *c, block_t b) {
    index_t i = map_size(size_of(b));
    block_t n = next_link(b);
    block_t p = prev_link(b);
    if (n) {
        set_prev_link(n, p);
    }
    if (p) {
        set_next_link(p, n);
        return;
    }
    block_t *h = list_head(c, i.fl, i.sl);
    *h = n;
    if (!n) {
        uint32_t *slm = sl_bitmaps(c);
        slm[i.fl] &= ~(uint32_t(1) << i.sl);
        if (!slm[i.fl]) {
            c->fl_bitmap &= ~(uint32_t(1) << i.fl);
        }
    }
}

// A free block of at least `size` bytes, taken off its list; 0 if none.
block_t take_free(control *c, size_t size) {
    index_t i = map_search(size);
    if (i.fl >= c->fl_count) {
        return 0;
    }
    uint32_t sl_map = sl_bitmaps(c)[i.fl] & (~uint32_t(0) << i.sl);
    if (!sl_map) {
        uint32_t fl_map = i.fl + 1 < FL_MAX ? c->fl_bitmap & (~uint32_t(0) << (i.fl + 1)) : 0;
        if (!fl_map) {
            return 0;
        }
        i.fl = lowest_bit(fl_map);
        sl_map = sl_bitmaps(c)[i.fl];
    }
    i.sl = lowest_bit(sl_map);
    block_t b = *list_head(c, i.fl, i.sl);
    remove_free(c, b);
    return b;
}

// Puts a block that is marked used (and not on any list) back as free, merging it with
// free neighbours so that no two free blocks touch.
void release(control *c, block_t b) {
    size_t size = size_of(b);
    block_t next = b + size;
    if (prev_is_free(b)) {
        block_t prev = prev_phys(b);
        remove_free(c, prev);
        size += size_of(prev);
        b = prev;
    }
    if (is_free(next)) {
        remove_free(c, next);
        size += size_of(next);
    }
    // b's predecessor is used: either b was not merged backwards, or prev's own
    // predecessor was used by the invariant.
    set_head(b, size | FREE);
    write_footer(b);
    set_prev_free(next_phys(b), true);
    insert_free(c, b);
}

// Cuts a used block down to `size` bytes, giving the tail back when it can be a block.
void trim_used(control *c, block_t b, size_t size) {
    size_t have = size_of(b);
    if (have - size < MIN_BLOCK) {
        return;
    }
    set_head(b, size | (head(b) & PREV_FREE));
    block_t rest = b + size;
    set_head(rest, have - size);
    release(c, rest);
}

// Turns a free block just taken off its list into a used block of `size` bytes.
void *use_free(control *c, block_t b, size_t size) {
    set_head(b, head(b) & ~FREE);
    set_prev_free(next_phys(b), false);
    trim_used(c, b, size);
    return payload(b);
}

}  // namespace

size_t tlsf_size(size_t max_pool_size) { return control_bytes(fl_count_for(max_pool_size)); }

tlsf_t tlsf_create(void *mem, size_t max_pool_size) {
    uintptr_t m = reinterpret_cast<uintptr_t>(mem);
    unsigned fl_count = fl_count_for(max_pool_size);
    if (!mem || (m & (WORD - 1)) || fl_count > FL_MAX) {
        return nullptr;
    }
    std::memset(mem, 0, control_bytes(fl_count));
    control *c = static_cast<control *>(mem);
    c->fl_count = fl_count;
    c->max_pool = max_pool_size;
    return mem;
}

tlsf_t tlsf_create_with_pool(void *mem, size_t bytes, size_t max_pool_size) {
    size_t need = tlsf_size(max_pool_size);
    if (bytes < need) {
        return nullptr;
    }
    tlsf_t t = tlsf_create(mem, max_pool_size);
    if (!t || !tlsf_add_pool(t, static_cast<char *>(mem) + need, bytes - need)) {
        return nullptr;
    }
    return t;
}

pool_t tlsf_get_pool(tlsf_t t) { return t ? reinterpret_cast<pool_t>(ctl(t)->first_pool) : nullptr; }

pool_t tlsf_add_pool(tlsf_t t, void *mem, size_t bytes) {
    uintptr_t m = reinterpret_cast<uintptr_t>(mem);
    if (!t || !mem || (m & (WORD - 1)) || bytes > ctl(t)->max_pool || bytes > UINTPTR_MAX - m) {
        return nullptr;
    }
    block_t b = first_block(m);
    // The sentinel's header is the last word whose following address is ALIGN-aligned.
    uintptr_t end = (m + bytes) & ~uintptr_t(ALIGN - 1);
    if (end < b + MIN_BLOCK + WORD) {
        return nullptr;
    }
    block_t sentinel = end - WORD;
    control *c = ctl(t);
    set_head(b, (sentinel - b) | FREE);
    write_footer(b);
    set_head(sentinel, PREV_FREE);
    insert_free(c, b);
    if (!c->first_pool) {
        c->first_pool = m;
    }
    return mem;
}

void tlsf_remove_pool(tlsf_t t, pool_t pool) {
    if (!t || !pool) {
        return;
    }
    block_t b = first_block(reinterpret_cast<uintptr_t>(pool));
    if (!is_free(b) || size_of(next_phys(b)) != 0) {
        return;
    }
    control *c = ctl(t);
    remove_free(c, b);
    set_head(b, size_of(b));
    set_prev_free(next_phys(b), false);
    if (c->first_pool == reinterpret_cast<uintptr_t>(pool)) {
        c->first_pool = 0;
    }
}

void *tlsf_malloc(tlsf_t t, size_t size) {
    control *c = ctl(t);
    size_t need = block_size_for(c, size);
    if (!need) {
        return nullptr;
    }
    block_t b = take_free(c, need);
    return b ? use_free(c, b, need) : nullptr;
}

void *tlsf_memalign(tlsf_t t, size_t align, size_t size) {
    if (align & (align - 1)) {
        return nullptr;
    }
    if (align <= ALIGN) {
        return tlsf_malloc(t, size);
    }
    control *c = ctl(t);
    size_t need = block_size_for(c, size);
    // Room for the block, the worst-case offset to an aligned payload, and a gap that is
    // either empty or a whole free block.
    size_t limit = size_limit(c);
    if (!need || align >= limit - MIN_BLOCK || need >= limit - MIN_BLOCK - align) {
        return nullptr;
    }
    block_t b = take_free(c, need + align + MIN_BLOCK);
    if (!b) {
        return nullptr;
    }
    uintptr_t p = b + WORD;
    size_t gap = align_up(p, align) - p;
    while (gap && gap < MIN_BLOCK) {
        gap += align;
    }
    if (gap) {
        size_t total = size_of(b);
        block_t aligned = b + gap;
        // b's predecessor is used (b was free), so the gap needs no merging.
        set_head(aligned, (total - gap) | FREE | PREV_FREE);
        set_head(b, gap | FREE);
        write_footer(b);
        insert_free(c, b);
        b = aligned;
    }
    return use_free(c, b, need);
}

void *tlsf_realloc(tlsf_t t, void *ptr, size_t size) {
    if (!ptr) {
        return tlsf_malloc(t, size);
    }
    if (size == 0) {
        tlsf_free(t, ptr);
        return nullptr;
    }
    control *c = ctl(t);
    size_t need = block_size_for(c, size);
    if (!need) {
        return nullptr;
    }
    block_t b = from_payload(ptr);
    size_t have = size_of(b);
    if (need <= have) {
        trim_used(c, b, need);
        return ptr;
    }
    block_t next = b + have;
    if (is_free(next) && have + size_of(next) >= need) {
        remove_free(c, next);
        set_head(b, (have + size_of(next)) | (head(b) & PREV_FREE));
        set_prev_free(next_phys(b), false);
        trim_used(c, b, need);
        return ptr;
    }
    void *moved = tlsf_malloc(t, size);
    if (!moved) {
        return nullptr;
    }
    std::memcpy(moved, ptr, have - WORD);
    tlsf_free(t, ptr);
    return moved;
}

void tlsf_free(tlsf_t t, void *ptr) {
    if (ptr) {
        release(ctl(t), from_payload(ptr));
    }
}

size_t tlsf_block_size(void *ptr) { return ptr ? size_of(from_payload(ptr)) - WORD : 0; }

void tlsf_walk_pool(pool_t pool, tlsf_walker walker, void *user) {
    if (!pool || !walker) {
        return;
    }
    for (block_t b = first_block(reinterpret_cast<uintptr_t>(pool)); size_of(b) != 0; b = next_phys(b)) {
        walker(payload(b), size_of(b) - WORD, !is_free(b), user);
    }
}

size_t tlsf_fit_size(tlsf_t t, size_t size) {
    control *c = ctl(t);
    size_t limit = size_limit(c);
    size_t block = size >= limit - WORD ? limit - 1 : size + WORD;
    if (block < MIN_BLOCK) {
        return 0;
    }
    // The lower bound of the block's class is the largest block size whose search starts at
    // that class, and every block there is at least that large.
    size_t granule = block < SMALL ? ALIGN : size_t(1) << (log2_floor(block) - SL_LOG2);
    return (block & ~(granule - 1)) - WORD;
}

int tlsf_check(tlsf_t t) {
    if (!t) {
        return -1;
    }
    control *c = ctl(t);
    if (c->fl_count == 0 || c->fl_count > FL_MAX) {
        return -2;
    }
    if (c->fl_count < FL_MAX && (c->fl_bitmap >> c->fl_count) != 0) {
        return -3;
    }
    for (unsigned fl = 0; fl < c->fl_count; fl++) {
        uint32_t slm = sl_bitmaps(c)[fl];
        if (((c->fl_bitmap >> fl) & 1) != (slm != 0)) {
            return -4;
        }
        for (unsigned sl = 0; sl < SL_COUNT; sl++) {
            block_t b = *list_head(c, fl, sl);
            if (((slm >> sl) & 1) != (b != 0)) {
                return -5;
            }
            for (block_t prev = 0; b; prev = b, b = next_link(b)) {
                size_t s = size_of(b);
                if (prev_link(b) != prev) {
                    return -6;
                }
                if (!is_free(b) || prev_is_free(b)) {
                    return -7;
                }
                if (s < MIN_BLOCK || (s & (ALIGN - 1)) || map_size(s).fl != fl || map_size(s).sl != sl) {
                    return -8;
                }
                block_t n = next_phys(b);
                if (is_free(n) || !prev_is_free(n) || prev_phys(n) != b) {
                    return -9;
                }
            }
        }
    }
    return 0;
}

int tlsf_check_pool(pool_t pool) {
    if (!pool) {
        return -1;
    }
    bool prev_free = false;
    block_t b = first_block(reinterpret_cast<uintptr_t>(pool));
    for (;; b = next_phys(b)) {
        size_t s = size_of(b);
        if (prev_is_free(b) != prev_free) {
            return -2;
        }
        if (s == 0) {
            return is_free(b) ? -3 : 0;
        }
        if (s < MIN_BLOCK || (s & (ALIGN - 1))) {
            return -4;
        }
        if (is_free(b)) {
            if (prev_free) {
                return -5;
            }
            if (prev_phys(next_phys(b)) != b) {
                return -6;
            }
        }
        prev_free = is_free(b);
    }
}
