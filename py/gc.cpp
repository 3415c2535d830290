// The collected heap: areas, block tables, first-fit allocation, marking and sweeping.
#include "py/gc.h"

#include <cstring>

#include "py/oxstate.h"
#include "py/runtime.h"
#include "supervisor/port.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/safe_mode.h"

// Hands out memory in runs of 16-byte blocks and reclaims what marking does not reach. Two bits
// per block in the allocation table show where each run starts and ends; two further bit tables
// show which runs have a finaliser and which are searched for pointers. gc_alloc searches from a
// remembered position, then collects, then asks the port for another area. A collection goes from
// gc_collect_start through the root scans to gc_collect_end, which finishes marking, runs
// finalisers and sweeps. Areas form a list headed by the one in the interpreter state.
#define AREA (OX_STATE_MEM(area))
#define LOCK_DEPTH (OX_STATE_THREAD(gc_lock_depth))
// Bit 0 of the lock depth: a collection runs. Explicit locks count in steps of 2.
#define COLLECTING (LOCK_DEPTH & 1)

// An allocation is one HEAD followed by its TAIL blocks; no length is stored, so its end is the
// first block that is not TAIL. MARK is a HEAD reached in the current collection, and sweep turns
// it back into HEAD.
enum : uint8_t { AT_FREE = 0, AT_HEAD = 1, AT_TAIL = 2, AT_MARK = 3 };

constexpr size_t BLOCKS_PER_ATB = 4;
constexpr size_t BLOCKS_PER_FTB = 8;
constexpr size_t WORDS_PER_BLOCK = GC_BLOCK_BYTES / sizeof(void *);

// ---------------------------------------------------------------------------------------------
// Table access.

static inline unsigned atb_get(const ox_state_mem_area_t *a, size_t block) {
    return (a->gc_alloc_table_start[block / BLOCKS_PER_ATB] >> (2 * (block % BLOCKS_PER_ATB))) & 3;
}
static inline void atb_set(ox_state_mem_area_t *a, size_t block, unsigned kind) {
    uint8_t &byte = a->gc_alloc_table_start[block / BLOCKS_PER_ATB];
    unsigned shift = 2 * (block % BLOCKS_PER_ATB);
    byte = static_cast<uint8_t>((byte & ~(3u << shift)) | (kind << shift));
}
// Blocks [block, end) all set to kind; whole table bytes in the middle at once.
static void atb_set_run(ox_state_mem_area_t *a, size_t block, size_t end, unsigned kind) {
    for (; block < end && block % BLOCKS_PER_ATB != 0; block++) {
        atb_set(a, block, kind);
    }
    size_t whole = (end - block) / BLOCKS_PER_ATB;
    if (block < end && whole != 0) {
        std::memset(a->gc_alloc_table_start + block / BLOCKS_PER_ATB, kind * 0x55u, whole);
        block += whole * BLOCKS_PER_ATB;
    }
    for (; block < end; block++) {
        atb_set(a, block, kind);
    }
}
static inline bool ftb_get(const ox_state_mem_area_t *a, size_t block) {
    return (a->gc_finaliser_table_start[block / BLOCKS_PER_FTB] >> (block % BLOCKS_PER_FTB)) & 1;
}
static inline void ftb_set(ox_state_mem_area_t *a, size_t block) {
    a->gc_finaliser_table_start[block / BLOCKS_PER_FTB] |= static_cast<uint8_t>(1u << (block % BLOCKS_PER_FTB));
}
static inline void ftb_clear(ox_state_mem_area_t *a, size_t block) {
    a->gc_finaliser_table_start[block / BLOCKS_PER_FTB] &= static_cast<uint8_t>(~(1u << (block % BLOCKS_PER_FTB)));
}
static inline bool ctb_get(const ox_state_mem_area_t *a, size_t block) {
    return (a->gc_collect_table_start[block / BLOCKS_PER_FTB] >> (block % BLOCKS_PER_FTB)) & 1;
}
static inline void ctb_set(ox_state_mem_area_t *a, size_t block, bool scan) {
    uint8_t bit = static_cast<uint8_t>(1u << (block % BLOCKS_PER_FTB));
    uint8_t &byte = a->gc_collect_table_start[block / BLOCKS_PER_FTB];
    byte = scan ? (byte | bit) : (byte & ~bit);
}

static inline size_t area_blocks(const ox_state_mem_area_t *a) {
    return a->gc_alloc_table_byte_len * BLOCKS_PER_ATB;
}
static inline bool ptr_in_area(const ox_state_mem_area_t *a, uintptr_t p) {
    return p >= reinterpret_cast<uintptr_t>(a->gc_pool_start) && p < reinterpret_cast<uintptr_t>(a->gc_pool_end);
}
static inline size_t block_of(const ox_state_mem_area_t *a, uintptr_t p) {
    return (p - reinterpret_cast<uintptr_t>(a->gc_pool_start)) / GC_BLOCK_BYTES;
}
static inline uint8_t *ptr_of(const ox_state_mem_area_t *a, size_t block) {
    return a->gc_pool_start + block * GC_BLOCK_BYTES;
}

__attribute__((always_inline)) static inline ox_state_mem_area_t *area_of(uintptr_t p) {
    if (p % GC_BLOCK_BYTES != 0 || p <= OX_STATE_MEM(gc_heap_below) || p > OX_STATE_MEM(gc_heap_last)) {
        return nullptr;
    }
    for (ox_state_mem_area_t *a = &AREA; a != nullptr; a = a->next) {
        if (ptr_in_area(a, p)) {
            return a;
        }
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Set-up and tear-down.

static void gc_setup_area(ox_state_mem_area_t *a, void *start, void *end) {
    uintptr_t s = reinterpret_cast<uintptr_t>(start);
    uintptr_t e = reinterpret_cast<uintptr_t>(end) & ~(GC_BLOCK_BYTES - 1);
    size_t total = e - s;
    // 528 bits describe 4 blocks: 64 pool bytes, one ATB byte, 4 FTB bits and 4 CTB bits.
    size_t atb_len = ((total - 1) * 8) / (GC_BLOCK_BYTES * BLOCKS_PER_ATB * 8 + 8 + 4 + 4);
    size_t ftb_len = (atb_len * BLOCKS_PER_ATB + BLOCKS_PER_FTB - 1) / BLOCKS_PER_FTB;

    a->next = nullptr;
    a->gc_alloc_table_start = reinterpret_cast<uint8_t *>(s);
    a->gc_alloc_table_byte_len = atb_len;
    a->gc_finaliser_table_start = a->gc_alloc_table_start + atb_len + 1;  // one spare byte
    a->gc_collect_table_start = a->gc_finaliser_table_start + ftb_len;
    a->gc_pool_end = reinterpret_cast<uint8_t *>(e);
    a->gc_pool_start = a->gc_pool_end - atb_len * BLOCKS_PER_ATB * GC_BLOCK_BYTES;
    ox_assert(a->gc_collect_table_start + ftb_len <= a->gc_pool_start);
    std::memset(a->gc_alloc_table_start, 0, a->gc_collect_table_start + ftb_len - a->gc_alloc_table_start);
    std::memset(a->gc_free_bound, 0, sizeof a->gc_free_bound);
    a->gc_large_run = 0;
    a->gc_large_bound = 0;
    a->gc_last_used_block = 0;
}

// Widens the range that holds every area's pool to take in area a.
static void note_area_range(const ox_state_mem_area_t *a) {
    uintptr_t below = reinterpret_cast<uintptr_t>(a->gc_pool_start) - 1;
    uintptr_t last = reinterpret_cast<uintptr_t>(a->gc_pool_end) - 1;
    if (below < OX_STATE_MEM(gc_heap_below)) {
        OX_STATE_MEM(gc_heap_below) = below;
    }
    if (last > OX_STATE_MEM(gc_heap_last)) {
        OX_STATE_MEM(gc_heap_last) = last;
    }
}

void gc_init(void *start, void *end) {
    gc_setup_area(&AREA, start, end);
    OX_STATE_MEM(gc_heap_below) = reinterpret_cast<uintptr_t>(AREA.gc_pool_start) - 1;
    OX_STATE_MEM(gc_heap_last) = reinterpret_cast<uintptr_t>(AREA.gc_pool_end) - 1;
    OX_STATE_MEM(gc_last_free_area) = &AREA;
    OX_STATE_MEM(gc_stack_overflow) = 0;
    OX_STATE_MEM(gc_auto_collect_enabled) = 1;
    OX_STATE_MEM(gc_peak_total) = AREA.gc_pool_end - AREA.gc_pool_start;
    LOCK_DEPTH = 0;
    OX_STATE_VM(m_tracked_head) = nullptr;
}

void gc_add(void *start, void *end) {
    auto *a = static_cast<ox_state_mem_area_t *>(start);
    gc_setup_area(a, static_cast<uint8_t *>(start) + sizeof(ox_state_mem_area_t), end);
    ox_state_mem_area_t *last = &AREA;
    while (last->next != nullptr) {
        last = last->next;
    }
    last->next = a;
    note_area_range(a);
}

void gc_deinit() {
    gc_sweep_all();
    std::memset(&AREA, 0, sizeof AREA);
    OX_STATE_MEM(gc_heap_below) = UINTPTR_MAX;
    OX_STATE_MEM(gc_heap_last) = 0;
    // Without this, an allocation after the run would search the cleared area and quietly
    // return null instead of being caught as an allocation outside an interpreter.
    OX_STATE_MEM(gc_last_free_area) = nullptr;
}

size_t gc_compute_heap_size(size_t n_blocks) {
    size_t b = OX_ALIGN_UP(n_blocks, 4);
    size_t size = GC_BLOCK_BYTES * b + b / 4 + 2 * ((b + 7) / 8) + sizeof(ox_state_mem_area_t) + 32;
    return size & ~(GC_BLOCK_BYTES - 1);
}

bool gc_alloc_possible() {
    return AREA.gc_pool_start != nullptr;
}

bool gc_ptr_on_heap(const void *ptr) {
    uintptr_t p = reinterpret_cast<uintptr_t>(ptr);
    for (ox_state_mem_area_t *a = &AREA; a != nullptr; a = a->next) {
        if (ptr_in_area(a, p)) {
            return true;
        }
    }
    return false;
}

void gc_lock() {
    LOCK_DEPTH += 2;
}
void gc_unlock() {
    LOCK_DEPTH -= 2;
}
bool gc_is_locked() {
    return LOCK_DEPTH != 0;
}

// ---------------------------------------------------------------------------------------------
// Allocation.

#if ORVIX_DEBUG_FAIL_ALLOC
static size_t fail_alloc_countdown;
void gc_debug_fail_alloc_after(size_t n) {
    fail_alloc_countdown = n;
}
bool gc_debug_fail_alloc_armed() {
    return fail_alloc_countdown != 0;
}
#else
void gc_debug_fail_alloc_after(size_t) {}
bool gc_debug_fail_alloc_armed() {
    return false;
}
#endif

constexpr size_t FREE_BOUNDS = OX_ARRAY_SIZE(ox_state_mem_area_t{}.gc_free_bound);

constexpr size_t BLOCKS_PER_ATB_WORD = 4 * BLOCKS_PER_ATB;

// The table word (16 blocks) that starts at block b, a multiple of 16.
static inline uint32_t atb_word(const ox_state_mem_area_t *a, size_t b) {
    const uint8_t *p = a->gc_alloc_table_start + b / BLOCKS_PER_ATB;
    uint32_t word;
    if (reinterpret_cast<uintptr_t>(p) % 4 == 0) {
        std::memcpy(&word, __builtin_assume_aligned(p, 4), sizeof word);
    } else {
        word = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
    }
    return word;
}

// The first run of n FREE blocks in area a at or after block `from`, or false. The table is
// read a word (16 blocks) at a time: bit 2i of `free` says block b + i is FREE; a run that
// reaches into the word from below is its lowest free bits, one inside it is found by and-ing
// the mask with itself shifted, and the free blocks above the word's last used one carry on
// into the next word.
static bool find_run_in_area(const ox_state_mem_area_t *a, size_t n, size_t from, size_t *first) {
    size_t blocks = area_blocks(a);
    if (from >= blocks) {
        return false;
    }
    if (n == 1 && atb_get(a, from) == AT_FREE) {
        *first = from;  // the usual case: the bound is the first free block
        return true;
    }
    size_t count = 0;  // free blocks just below b
    for (size_t b = from - from % BLOCKS_PER_ATB_WORD; b < blocks; b += BLOCKS_PER_ATB_WORD) {
        uint32_t word = atb_word(a, b);
        uint32_t free = ~(word | (word >> 1)) & 0x55555555u;
        if (b < from) {
            free &= ~0u << (2 * (from - b));
        }
        if (blocks - b < BLOCKS_PER_ATB_WORD) {
            free &= (1u << (2 * (blocks - b))) - 1;
        }
        if (free == 0x55555555u) {
            if (count + BLOCKS_PER_ATB_WORD >= n) {
                *first = b - count;
                return true;
            }
            count += BLOCKS_PER_ATB_WORD;
            continue;
        }
        uint32_t used = ~free & 0x55555555u;
        if (count + __builtin_ctz(used) / 2 >= n) {
            *first = b - count;
            return true;
        }
        if (n < BLOCKS_PER_ATB_WORD && free != 0) {
            // runs: bit 2i set when blocks i .. i + have - 1 are all free
            uint32_t runs = free;
            for (size_t have = 1; have < n && runs != 0;) {
                size_t step = have < n - have ? have : n - have;
                runs &= runs >> (2 * step);
                have += step;
            }
            if (runs != 0) {
                *first = b + __builtin_ctz(runs) / 2;
                return true;
            }
        }
        count = BLOCKS_PER_ATB_WORD - 1 - (31 - __builtin_clz(used)) / 2;
    }
    return false;
}

// Finds the first run of n FREE blocks from the remembered bounds; returns its area and first
// block, and moves the bounds past it.
static ox_state_mem_area_t *find_free_run(size_t n, size_t *first) {
    size_t k = n < FREE_BOUNDS ? n : FREE_BOUNDS;
    for (ox_state_mem_area_t *a = OX_STATE_MEM(gc_last_free_area); a != nullptr; a = a->next) {
        size_t from = a->gc_free_bound[k - 1];
        if (n > FREE_BOUNDS && a->gc_large_run != 0 && n >= a->gc_large_run && a->gc_large_bound > from) {
            from = a->gc_large_bound;
        }
        if (!find_run_in_area(a, n, from, first)) {
            // A run of the searched size is now known to be absent here.
            if (n <= FREE_BOUNDS) {
                a->gc_free_bound[k - 1] = area_blocks(a);
            } else {
                a->gc_large_run = n;
                a->gc_large_bound = area_blocks(a);
            }
            continue;
        }
        // No run of n starts before this one, nor inside it once it is taken.
        if (n <= FREE_BOUNDS) {
            a->gc_free_bound[k - 1] = *first + n;
        } else {
            a->gc_large_run = n;
            a->gc_large_bound = *first + n;
        }
        if (n == 1) {
            OX_STATE_MEM(gc_last_free_area) = a;
        }
        size_t end = *first + n - 1;
        if (end > a->gc_last_used_block) {
            a->gc_last_used_block = end;
        }
        return a;
    }
    return nullptr;
}

static size_t total_blocks() {
    size_t n = 0;
    for (ox_state_mem_area_t *a = &AREA; a != nullptr; a = a->next) {
        n += area_blocks(a);
    }
    return n;
}

// Adds an area at least as large as the whole heap so far (and at least large enough for n
// blocks), as far as the port can give it while leaving `reserve` bytes.
static bool grow_heap(size_t n, size_t reserve) {
    size_t need = gc_compute_heap_size(n);
    size_t avail = gc_get_max_new_split();
    if (avail < need + reserve) {
        return false;
    }
    avail -= reserve;
    size_t size = gc_compute_heap_size(total_blocks());
    if (size < need) {
        size = need;
    }
    if (size > avail) {
        size = avail;
    }
    void *p = port_malloc(size, false);
    if (p == nullptr) {
        return false;
    }
    gc_add(p, static_cast<uint8_t *>(p) + size);
    size_t pools = 0;
    for (ox_state_mem_area_t *a = &AREA; a != nullptr; a = a->next) {
        pools += a->gc_pool_end - a->gc_pool_start;
    }
    if (pools > OX_STATE_MEM(gc_peak_total)) {
        OX_STATE_MEM(gc_peak_total) = pools;
    }
    return true;
}

// The smallest area a growth after a collection adds.
constexpr size_t GC_MIN_GROWTH_BLOCKS = 128;

// After a collection that left more than half of the heap live, room for the next stretch of
// allocations comes from a new area rather than from collecting again soon. The cap: such a
// growth keeps the heap within half of what it and the port's largest free block make
// together, so that a large allocation later (a buffer, a long text) can still have an area
// of its own, and leaves the port its reserve.
static void grow_after_collection() {
    size_t blocks = total_blocks();
    if (2 * OX_STATE_MEM(gc_live_blocks) <= blocks) {
        return;
    }
    size_t pools = blocks * GC_BLOCK_BYTES;
    size_t avail = gc_get_max_new_split();
    size_t room = (pools + avail) / 2 > pools ? (pools + avail) / 2 - pools : 0;
    size_t reserve = avail > room ? avail - room : 0;
    if (reserve < ORVIX_GC_GROW_RESERVE) {
        reserve = ORVIX_GC_GROW_RESERVE;
    }
    grow_heap(GC_MIN_GROWTH_BLOCKS, reserve);
}

void *gc_alloc(size_t n_bytes, unsigned alloc_flags) {
    size_t n = (n_bytes + GC_BLOCK_BYTES - 1) / GC_BLOCK_BYTES;
    if (n == 0 || LOCK_DEPTH != 0) {
        return nullptr;
    }
    if (OX_STATE_MEM(gc_last_free_area) == nullptr) {
        reset_into_safe_mode(SAFE_MODE_GC_ALLOC_OUTSIDE_VM);
    }
#if ORVIX_DEBUG_FAIL_ALLOC
    if (fail_alloc_countdown != 0 && --fail_alloc_countdown == 0) {
        return nullptr;
    }
#endif
#if ORVIX_GC_STRESS
    if (OX_STATE_MEM(gc_auto_collect_enabled)) {
        gc_collect();
    }
#endif
    bool collected = !OX_STATE_MEM(gc_auto_collect_enabled);
    bool grown = false;
    size_t first;
    ox_state_mem_area_t *a;
    for (;;) {
        a = find_free_run(n, &first);
        if (a != nullptr) {
            break;
        }
        if (!collected) {
            gc_collect();
            collected = true;
            // Mostly live: room for the next stretch of allocations comes from a new area
            // rather than from collecting again soon. Too small an area is not worth having.
            grow_after_collection();
            continue;
        }
        if (grown || !grow_heap(n, 0)) {
            return nullptr;
        }
        grown = true;
    }

    atb_set(a, first, AT_HEAD);
    atb_set_run(a, first + 1, first + n, AT_TAIL);
    uint8_t *p = ptr_of(a, first);
    std::memset(p, 0, n * GC_BLOCK_BYTES);
    if (alloc_flags & GC_ALLOC_FINALISER) {
        ftb_set(a, first);
    }
    ctb_set(a, first, !(alloc_flags & GC_ALLOC_NO_SCAN));
    return p;
}

// Restores the start-index invariant after blocks from `block` on were freed in area a: a
// run of k that takes in the freed blocks starts at block + 1 - k at the earliest.
static void note_freed(ox_state_mem_area_t *a, size_t block) {
    if (a != OX_STATE_MEM(gc_last_free_area)) {
        OX_STATE_MEM(gc_last_free_area) = &AREA;
    }
    for (size_t k = 1; k <= FREE_BOUNDS; k++) {
        size_t start = block + 1 >= k ? block + 1 - k : 0;
        if (start < a->gc_free_bound[k - 1]) {
            a->gc_free_bound[k - 1] = start;
        }
    }
    size_t start = block + 1 >= a->gc_large_run ? block + 1 - a->gc_large_run : 0;
    if (start < a->gc_large_bound) {
        a->gc_large_bound = start;
    }
}

static void free_blocks_from(ox_state_mem_area_t *a, size_t block) {
    size_t end = area_blocks(a);
    atb_set(a, block, AT_FREE);
#if ORVIX_GC_STRESS
    std::memset(ptr_of(a, block), 0xA5, GC_BLOCK_BYTES);
#endif
    for (size_t b = block + 1; b < end && atb_get(a, b) == AT_TAIL; b++) {
        atb_set(a, b, AT_FREE);
#if ORVIX_GC_STRESS
        std::memset(ptr_of(a, b), 0xA5, GC_BLOCK_BYTES);
#endif
    }
}

// Frees at once, without running a finaliser. Under an explicit lock it does nothing and the block
// is left to a later collection. A lock depth of 1 is let through, so a finaliser may free memory
// while the collection runs, when the block can still be MARK.
void gc_free(void *ptr) {
    if (ptr == nullptr || LOCK_DEPTH >= 2) {
        return;
    }
    uintptr_t p = reinterpret_cast<uintptr_t>(ptr);
    ox_state_mem_area_t *a = area_of(p);
    ox_assert(a != nullptr);
    size_t block = block_of(a, p);
    unsigned kind = atb_get(a, block);
    ox_assert(kind == AT_HEAD || (COLLECTING && kind == AT_MARK));
    ftb_clear(a, block);
    note_freed(a, block);
    free_blocks_from(a, block);
}

size_t gc_nbytes(const void *ptr) {
    uintptr_t p = reinterpret_cast<uintptr_t>(ptr);
    ox_state_mem_area_t *a = area_of(p);
    if (a == nullptr) {
        return 0;
    }
    size_t block = block_of(a, p);
    if (atb_get(a, block) != AT_HEAD && atb_get(a, block) != AT_MARK) {
        return 0;
    }
    size_t end = area_blocks(a);
    size_t n = 1;
    while (block + n < end && atb_get(a, block + n) == AT_TAIL) {
        n++;
    }
    return n * GC_BLOCK_BYTES;
}

void *gc_realloc(void *ptr, size_t n_bytes, bool allow_move) {
    if (ptr == nullptr) {
        return gc_alloc(n_bytes, 0);
    }
    if (n_bytes == 0) {
        gc_free(ptr);
        return nullptr;
    }
    if (LOCK_DEPTH != 0) {
        return nullptr;
    }
    uintptr_t p = reinterpret_cast<uintptr_t>(ptr);
    ox_state_mem_area_t *a = area_of(p);
    ox_assert(a != nullptr);
    size_t head = block_of(a, p);
    ox_assert(atb_get(a, head) == AT_HEAD);

    size_t new_blocks = (n_bytes + GC_BLOCK_BYTES - 1) / GC_BLOCK_BYTES;
    size_t end = area_blocks(a);
    size_t current = 1;
    size_t free = 0;
    for (size_t b = head + 1; b < end && current + free < new_blocks; b++) {
        unsigned kind = atb_get(a, b);
        if (kind == AT_TAIL && free == 0) {
            current++;
        } else if (kind == AT_FREE) {
            free++;
        } else {
            break;
        }
    }
    // The scan above stops early once enough room is seen; count the rest of the allocation
    // so that shrinking knows its real size.
    for (size_t b = head + current; free == 0 && b < end && atb_get(a, b) == AT_TAIL; b++) {
        current++;
    }

    if (new_blocks == current) {
        return ptr;
    }
    if (new_blocks < current) {
        atb_set_run(a, head + new_blocks, head + current, AT_FREE);
        note_freed(a, head + new_blocks);
        return ptr;
    }
    if (current + free >= new_blocks) {
        atb_set_run(a, head + current, head + new_blocks, AT_TAIL);
        if (head + new_blocks - 1 > a->gc_last_used_block) {
            a->gc_last_used_block = head + new_blocks - 1;
        }
        std::memset(ptr_of(a, head + current), 0, (new_blocks - current) * GC_BLOCK_BYTES);
        return ptr;
    }
    if (!allow_move) {
        return nullptr;
    }
    unsigned flags = (ftb_get(a, head) ? GC_ALLOC_FINALISER : 0) | (ctb_get(a, head) ? 0 : GC_ALLOC_NO_SCAN);
    void *moved = gc_alloc(n_bytes, flags);
    if (moved == nullptr) {
        return nullptr;
    }
    std::memcpy(moved, ptr, current * GC_BLOCK_BYTES);
    // The old copy is freed without running its finaliser: the finaliser moved with the data.
    gc_free(ptr);
    return moved;
}

// ---------------------------------------------------------------------------------------------
// Marking.

// Marks the allocation at a head reached from a root or a scanned object, and pushes it for
// scanning; with the stack full it only records the overflow (the block stays MARK and the
// end of the collection rescans every MARK block).
static inline void mark_and_push(ox_state_mem_area_t *a, size_t block, size_t *sp) {
    atb_set(a, block, AT_MARK);
    if (*sp < ORVIX_GC_MARK_STACK_LEN) {
        OX_STATE_MEM(gc_block_stack)[*sp] = block;
        OX_STATE_MEM(gc_area_stack)[*sp] = a;
        ++*sp;
    } else {
        OX_STATE_MEM(gc_stack_overflow) = 1;
    }
}

static void gc_mark_subtree(ox_state_mem_area_t *area, size_t block) {
    size_t sp = 0;
    for (;;) {
        // A block that holds no pointers (text, digits, bytes) is only marked: its length is
        // never needed.
        if (ctb_get(area, block)) {
            size_t end = area_blocks(area);
            size_t n = 1;
            while (block + n < end && atb_get(area, block + n) == AT_TAIL) {
                n++;
            }
            ox_assert(ptr_of(area, block + n) <= area->gc_pool_end);
            void **words = reinterpret_cast<void **>(ptr_of(area, block));
            for (size_t i = 0; i < n * WORDS_PER_BLOCK; i++) {
                uintptr_t p = reinterpret_cast<uintptr_t>(words[i]);
                ox_state_mem_area_t *target = area_of(p);
                if (target != nullptr) {
                    size_t b = block_of(target, p);
                    if (atb_get(target, b) == AT_HEAD) {
                        mark_and_push(target, b, &sp);
                    }
                }
            }
        }
        if (sp == 0) {
            return;
        }
        --sp;
        block = OX_STATE_MEM(gc_block_stack)[sp];
        area = OX_STATE_MEM(gc_area_stack)[sp];
    }
}

void gc_collect_ptr(void *ptr) {
    uintptr_t p = reinterpret_cast<uintptr_t>(ptr);
    ox_state_mem_area_t *a = area_of(p);
    if (a != nullptr) {
        size_t b = block_of(a, p);
        if (atb_get(a, b) == AT_HEAD) {
            atb_set(a, b, AT_MARK);
            gc_mark_subtree(a, b);
        }
    }
}

// Conservative: any word may be a pointer. The machine stack holds the sanitizer's redzones,
// which must be read as plain words here.
__attribute__((no_sanitize("address")))
void gc_collect_root(void **ptrs, size_t len) {
    for (size_t i = 0; i < len; i++) {
        uintptr_t p = reinterpret_cast<uintptr_t>(ptrs[i]);
        // Most words are not block addresses in the heap: dismissed here without a call.
        if (p % GC_BLOCK_BYTES == 0 && p > OX_STATE_MEM(gc_heap_below) && p <= OX_STATE_MEM(gc_heap_last)) {
            gc_collect_ptr(ptrs[i]);
        }
    }
}

void gc_collect_start() {
    ox_assert(!COLLECTING);
    // From here gc_alloc returns null until gc_collect_end clears the bit, so nothing new can
    // appear between marking and sweeping.
    LOCK_DEPTH |= 1;
    OX_STATE_MEM(gc_stack_overflow) = 0;

    // The interpreter state's roots: from dict_locals up to the qstr chunk fields.
    void **roots = reinterpret_cast<void **>(&OX_STATE_THREAD(dict_locals));
    gc_collect_root(roots, OX_STATE_ROOT_WORDS);

    uint8_t *ps = OX_STATE_THREAD(pystack_start);
    if (ps != nullptr) {
        gc_collect_root(reinterpret_cast<void **>(ps),
                        (OX_STATE_THREAD(pystack_cur) - ps) / sizeof(void *));
    }
}

void gc_collect() {
    gc_collect_start();
    gc_collect_regs_and_stack();
    // The mount table head and the qstr chunk fields after it.
    gc_collect_root(reinterpret_cast<void **>(&OX_STATE_VM(vfs_mount_table)), 4);
    port_gc_collect();
    background_callback_gc_collect();
    gc_collect_end();
}

// ---------------------------------------------------------------------------------------------
// Finalisers and sweeping.

static void run_finalisers() {
    // Runs before sweep so that a finaliser can still read the other dead objects it refers to.
    // Allocation fails meanwhile, as the collecting bit is set.
    for (ox_state_mem_area_t *a = &AREA; a != nullptr; a = a->next) {
        size_t last_byte = a->gc_last_used_block / BLOCKS_PER_FTB;
        for (size_t i = 0; i <= last_byte; i++) {
            uint8_t bits = a->gc_finaliser_table_start[i];
            for (size_t j = 0; bits != 0 && j < BLOCKS_PER_FTB; j++, bits >>= 1) {
                size_t block = i * BLOCKS_PER_FTB + j;
                // bits is a copy, so when a finaliser frees another block of the same byte only
                // the allocation table shows it. After marking, HEAD means unreached; MARK blocks
                // keep their finaliser for later.
                if (!(bits & 1) || atb_get(a, block) != AT_HEAD) {
                    continue;
                }
                ox_obj_base_t *obj = reinterpret_cast<ox_obj_base_t *>(ptr_of(a, block));
                if (obj->type != nullptr) {
                    ox_gc_run_finaliser(OX_OBJ_FROM_PTR(obj));
                }
                ftb_clear(a, block);
            }
        }
    }
}

// What sweeping does to the 4 blocks of one table byte: unmarked heads and the tails after them
// become FREE, marks become heads; `freeing` carries over from byte to byte. An entry, indexed
// by freeing * 256 + byte, packs the new byte (bits 0-7), freeing after it (bit 8), the blocks
// left allocated (bits 9-11), 1 + the last of them in the byte or 0 (bits 12-14) and whether a
// mark was seen (bit 15).
struct sweep_table_t {
    uint16_t entry[512];
};
static constexpr sweep_table_t make_sweep_table() {
    sweep_table_t t{};
    for (unsigned index = 0; index < 512; index++) {
        bool freeing = index >= 256;
        unsigned in = index & 0xFF, out = 0, live = 0, last = 0, marked = 0;
        for (unsigned j = 0; j < BLOCKS_PER_ATB; j++) {
            switch ((in >> (2 * j)) & 3) {
                case AT_HEAD:
                    freeing = true;
                    break;
                case AT_TAIL:
                    if (!freeing) {
                        out |= AT_TAIL << (2 * j);
                        live++;
                        last = j + 1;
                    }
                    break;
                case AT_MARK:
                    out |= AT_HEAD << (2 * j);
                    freeing = false;
                    live++;
                    last = j + 1;
                    marked = 1;
                    break;
                default:
                    break;
            }
        }
        t.entry[index] = static_cast<uint16_t>(out | (freeing ? 1u : 0u) << 8 | live << 9 | last << 12 | marked << 15);
    }
    return t;
}
#if !ORVIX_GC_STRESS
static constexpr sweep_table_t sweep_table = make_sweep_table();
#endif

static void sweep() {
    size_t live = 0;
    ox_state_mem_area_t *prev = &AREA;
    for (ox_state_mem_area_t *a = &AREA; a != nullptr;) {
        bool freeing = false;
        size_t last_used = 0;
        bool any_used = false;
#if !ORVIX_GC_STRESS
        // A table byte at a time (the stress build fills each freed block, so it goes block by
        // block below). Blocks past gc_last_used_block are FREE, which changes nothing.
        size_t last_byte = a->gc_last_used_block / BLOCKS_PER_ATB;
        if (last_byte >= a->gc_alloc_table_byte_len) {
            last_byte = a->gc_alloc_table_byte_len - 1;
        }
        uint8_t *atb = a->gc_alloc_table_start;
        for (size_t i = 0; i <= last_byte; i++) {
            if (atb[i] == 0) {
                continue;
            }
            unsigned e = sweep_table.entry[(freeing ? 256u : 0u) + atb[i]];
            atb[i] = static_cast<uint8_t>(e);
            freeing = (e >> 8) & 1;
            live += (e >> 9) & 7;
            if ((e >> 12) & 7) {
                last_used = i * BLOCKS_PER_ATB + ((e >> 12) & 7) - 1;
            }
            any_used |= (e >> 15) != 0;
        }
#else
        bool words = reinterpret_cast<uintptr_t>(a->gc_alloc_table_start) % 4 == 0;
        for (size_t b = 0; b <= a->gc_last_used_block && b < area_blocks(a); b++) {
            if (b % BLOCKS_PER_ATB_WORD == 0 && words && b + BLOCKS_PER_ATB_WORD <= area_blocks(a)) {
                uint32_t word;
                std::memcpy(&word, __builtin_assume_aligned(a->gc_alloc_table_start + b / BLOCKS_PER_ATB, 4),
                            sizeof word);
                if (word == 0) {
                    // 16 FREE blocks: nothing to sweep, and no allocation runs on past them.
                    freeing = false;
                    b += BLOCKS_PER_ATB_WORD - 1;
                    continue;
                }
            }
            switch (atb_get(a, b)) {
                case AT_HEAD:
                    freeing = true;
                    atb_set(a, b, AT_FREE);
#if ORVIX_GC_STRESS
                    std::memset(ptr_of(a, b), 0xA5, GC_BLOCK_BYTES);
#endif
                    break;
                case AT_TAIL:
                    if (freeing) {
                        atb_set(a, b, AT_FREE);
#if ORVIX_GC_STRESS
                        std::memset(ptr_of(a, b), 0xA5, GC_BLOCK_BYTES);
#endif
                    } else {
                        last_used = b;
                        live++;
                    }
                    break;
                case AT_MARK:
                    atb_set(a, b, AT_HEAD);
                    freeing = false;
                    last_used = b;
                    any_used = true;
                    live++;
                    break;
                default:
                    break;
            }
        }
#endif
        a->gc_last_used_block = last_used;
        ox_state_mem_area_t *next = a->next;
        if (a != &AREA && !any_used) {
            // An added area with nothing left in it goes back to the port.
            prev->next = next;
            port_free(a);
        } else {
            prev = a;
        }
        a = next;
    }
    OX_STATE_MEM(gc_live_blocks) = live;
}

void gc_collect_end() {
    while (OX_STATE_MEM(gc_stack_overflow)) {
        OX_STATE_MEM(gc_stack_overflow) = 0;
        for (ox_state_mem_area_t *a = &AREA; a != nullptr; a = a->next) {
            for (size_t b = 0; b < area_blocks(a); b++) {
                if (atb_get(a, b) == AT_MARK) {
                    gc_mark_subtree(a, b);
                }
            }
        }
    }
    run_finalisers();
    sweep();
    OX_STATE_MEM(gc_last_free_area) = &AREA;
    for (ox_state_mem_area_t *a = &AREA; a != nullptr; a = a->next) {
        std::memset(a->gc_free_bound, 0, sizeof a->gc_free_bound);
        a->gc_large_bound = 0;
    }
    LOCK_DEPTH &= ~1;
#if ORVIX_GC_CHECK
    if (const char *why = gc_check_heap()) {
        ox_printf(&ox_plat_print, "heap check failed after a collection: %s\n", why);
        ox_assert(false);
    }
#endif
}

// Skips marking, so every allocation counts as dead: finalisers run, all blocks are freed and
// added areas go back to the port.
void gc_sweep_all() {
    ox_assert(!COLLECTING);
    LOCK_DEPTH |= 1;
    OX_STATE_MEM(gc_stack_overflow) = 0;
    gc_collect_end();
}

// ---------------------------------------------------------------------------------------------
// Consistency.

// Whether a run of at least k FREE blocks starts in a before block `bound`.
static bool free_run_before(const ox_state_mem_area_t *a, size_t k, size_t bound) {
    size_t run = 0;
    size_t end = area_blocks(a);
    for (size_t b = 0; b < end; b++) {
        run = atb_get(a, b) == AT_FREE ? run + 1 : 0;
        if (run >= k && b + 1 - run < bound) {
            return true;
        }
    }
    return false;
}

const char *gc_check_heap() {
    bool before_first_searched = true;  // allocation skips the areas before this one
    for (ox_state_mem_area_t *a = &AREA; a != nullptr; a = a->next) {
        if (a == OX_STATE_MEM(gc_last_free_area)) {
            before_first_searched = false;
        }
        unsigned prev = AT_FREE;
        for (size_t b = 0; b < area_blocks(a); b++) {
            unsigned kind = atb_get(a, b);
            if (kind == AT_MARK && !COLLECTING) {
                return "a block is still marked outside a collection";
            }
            if (kind == AT_TAIL && prev == AT_FREE) {
                return "a tail block follows a free block";
            }
            if (kind != AT_HEAD && kind != AT_MARK && ftb_get(a, b)) {
                return "a finaliser bit on a block that starts no allocation";
            }
            if (kind == AT_FREE && before_first_searched) {
                return "a free block lies in an area allocation no longer searches";
            }
            prev = kind;
        }
        for (size_t k = 1; k <= FREE_BOUNDS; k++) {
            if (free_run_before(a, k, a->gc_free_bound[k - 1])) {
                return "a free run starts before its search bound";
            }
        }
        if (a->gc_large_run > 0 && free_run_before(a, a->gc_large_run, a->gc_large_bound)) {
            return "a long free run starts before its search bound";
        }
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Statistics.

void gc_info(gc_info_t *info) {
    std::memset(info, 0, sizeof *info);
    for (ox_state_mem_area_t *a = &AREA; a != nullptr; a = a->next) {
        size_t blocks = area_blocks(a);
        info->total += a->gc_pool_end - a->gc_pool_start;
        size_t run_free = 0;
        size_t run_alloc = 0;
        auto end_alloc = [&]() {
            if (run_alloc == 1) {
                info->num_1block++;
            } else if (run_alloc == 2) {
                info->num_2block++;
            }
            if (run_alloc > info->max_block) {
                info->max_block = run_alloc;
            }
            run_alloc = 0;
        };
        for (size_t b = 0; b < blocks; b++) {
            unsigned kind = atb_get(a, b);
            if (kind == AT_FREE) {
                end_alloc();
                info->free += GC_BLOCK_BYTES;
                if (++run_free > info->max_free) {
                    info->max_free = run_free;
                }
                continue;
            }
            run_free = 0;
            if (kind != AT_TAIL) {
                end_alloc();
            }
            run_alloc++;
            info->used += GC_BLOCK_BYTES;
        }
        end_alloc();
    }
    info->max_new_split = gc_get_max_new_split();
    info->peak_total = OX_STATE_MEM(gc_peak_total) > info->total ? OX_STATE_MEM(gc_peak_total) : info->total;
}

// ---------------------------------------------------------------------------------------------
// The m_ layer.

void *m_malloc_helper(size_t num_bytes, unsigned flags) {
    unsigned gc_flags = ((flags & M_MALLOC_FINALISER) ? GC_ALLOC_FINALISER : 0) |
                        ((flags & M_MALLOC_SCAN) ? 0 : GC_ALLOC_NO_SCAN);
    void *p = gc_alloc(num_bytes, gc_flags);
    // A size of 0 yields null without raising, so null from a raising variant means only that
    // nothing was asked for.
    if (p == nullptr && num_bytes != 0 && (flags & M_MALLOC_RAISE)) {
        m_malloc_fail(num_bytes);
    }
    return p;
}

void *m_malloc(size_t num_bytes) {
    return m_malloc_helper(num_bytes, M_MALLOC_RAISE | M_MALLOC_SCAN);
}
void *m_malloc0(size_t num_bytes) {
    return m_malloc(num_bytes);
}
void *m_malloc_maybe(size_t num_bytes) {
    return m_malloc_helper(num_bytes, M_MALLOC_SCAN);
}
// Leaves out the scan flag: the contents are not searched for pointers, but the call itself can
// still start a collection. Memory holding the only reference to a heap object must not come from
// here.
void *m_malloc_without_collect(size_t num_bytes) {
    return m_malloc_helper(num_bytes, M_MALLOC_RAISE);
}
void *m_malloc_maybe_without_collect(size_t num_bytes) {
    return m_malloc_helper(num_bytes, 0);
}
void *m_malloc_with_finaliser(size_t num_bytes) {
    return m_malloc_helper(num_bytes, M_MALLOC_RAISE | M_MALLOC_SCAN | M_MALLOC_FINALISER);
}

void *m_realloc(void *ptr, size_t new_num_bytes) {
    void *p = gc_realloc(ptr, new_num_bytes, true);
    if (p == nullptr && new_num_bytes != 0) {
        m_malloc_fail(new_num_bytes);
    }
    return p;
}

void *m_realloc_maybe(void *ptr, size_t new_num_bytes, bool allow_move) {
    return gc_realloc(ptr, new_num_bytes, allow_move);
}

void m_free(void *ptr) {
    gc_free(ptr);
}

void m_malloc_fail(size_t num_bytes) {
    if (gc_is_locked()) {
        ox_raise_msg(&ox_type_MemoryError, OX_ERROR_TEXT("memory allocation failed, heap is locked"));
    }
    ox_raise_msg_varg(&ox_type_MemoryError, OX_ERROR_TEXT("memory allocation failed, allocating %u bytes"),
                      static_cast<unsigned>(num_bytes));
}

// Tracked allocations: an 8-byte {prev, next} header in front of the caller's memory.
struct m_tracked_node_t {
    m_tracked_node_t *prev;
    m_tracked_node_t *next;
};

void *m_tracked_calloc(size_t nmemb, size_t size) {
    auto *node = static_cast<m_tracked_node_t *>(m_malloc_maybe(nmemb * size + sizeof(m_tracked_node_t)));
    if (node == nullptr) {
        return nullptr;
    }
    auto *head = static_cast<m_tracked_node_t *>(OX_STATE_VM(m_tracked_head));
    node->prev = nullptr;
    node->next = head;
    if (head != nullptr) {
        head->prev = node;
    }
    OX_STATE_VM(m_tracked_head) = node;
    // The caller's pointer is 8 bytes into the block, so marking ignores it; the links in
    // neighbouring nodes point at block starts and can be followed.
    return node + 1;
}

// Takes only pointers from m_tracked_calloc, as it steps back to the header. A node without prev
// is the head of the list, so the head moves on to next.
void m_tracked_free(void *ptr) {
    if (ptr == nullptr) {
        return;
    }
    auto *node = static_cast<m_tracked_node_t *>(ptr) - 1;
    if (node->next != nullptr) {
        node->next->prev = node->prev;
    }
    if (node->prev != nullptr) {
        node->prev->next = node->next;
    } else {
        OX_STATE_VM(m_tracked_head) = node->next;
    }
    m_free(node);
}
