// The collected heap: mark-and-sweep, non-moving, conservative, in 16-byte blocks.
//
// The heap is a list of areas. Each area is a pool of blocks described by three tables:
//   ATB, 2 bits a block: FREE 0, HEAD 1 (first block of an allocation), TAIL 2 (its other
//        blocks), MARK 3 (a head reached during the current collection);
//   FTB, 1 bit a block, on a head whose finaliser (__del__) must run before it is freed;
//   CTB, 1 bit a block, on a head whose words may hold pointers (only those are scanned).
// Only a pointer to the first byte of a head block keeps an allocation alive.
//
// Start-index invariant: no run of k FREE blocks starts in an area before its
// gc_free_bound[k - 1] (the last bound, for 8, holds for every longer run too), and no
// single FREE block lies in an area before gc_last_free_area; every operation that frees
// blocks restores it. Allocation is first fit from those bounds, so the heap fills from the
// bottom and its free space stays in few long runs. Only the interpreter thread allocates, frees and collects;
// gc_lock_depth guards against re-entry from finalisers and from code run during a collection.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/misc.h"

constexpr size_t GC_BLOCK_BYTES = 16;

constexpr unsigned GC_ALLOC_FINALISER = 1;
constexpr unsigned GC_ALLOC_NO_SCAN = 2;

void gc_init(void *start, void *end);
void gc_add(void *start, void *end);
void gc_deinit();

void *gc_alloc(size_t n_bytes, unsigned alloc_flags);
void gc_free(void *ptr);
void *gc_realloc(void *ptr, size_t n_bytes, bool allow_move);
size_t gc_nbytes(const void *ptr);  // bytes of the allocation at ptr, 0 if ptr is not a head

void gc_lock();
void gc_unlock();
bool gc_is_locked();
bool gc_ptr_on_heap(const void *ptr);
bool gc_alloc_possible();

void gc_collect();
void gc_collect_start();
void gc_collect_root(void **ptrs, size_t len);
void gc_collect_ptr(void *ptr);
void gc_collect_end();
void gc_sweep_all();

struct gc_info_t {
    size_t total;          // bytes in all pools
    size_t used;           // bytes in HEAD and TAIL blocks
    size_t free;           // bytes in FREE blocks
    size_t max_free;       // longest run of FREE blocks, in blocks
    size_t num_1block;     // allocations of exactly one block
    size_t num_2block;     // allocations of exactly two blocks
    size_t max_block;      // largest allocation, in blocks
    size_t max_new_split;  // bytes a new area could still take from the port
    size_t peak_total;     // most bytes all pools have held at once since gc_init
};
void gc_info(gc_info_t *info);

// Bytes of a new area able to hold n_blocks blocks, its record and alignment slack included.
size_t gc_compute_heap_size(size_t n_blocks);

// The port's largest free block that a new area could use.
size_t gc_get_max_new_split();

// Machine-stack scanning and the port's own roots, called during gc_collect.
void gc_collect_regs_and_stack();
// Where the port spills the registers (ORVIX_GC_PORT_REGISTERS): calls scan(begin, end) once
// with the words it stored, then returns.
void ox_port_scan_registers(void (*scan)(void *begin, void *end));
// Zeroes the unused machine stack below the caller's frame (down to the interpreter's stack
// limit). Called before a program's code runs: words left there by the parser, the compiler
// and start-up would otherwise be read as roots wherever later frames leave a slot unwritten,
// and keep alive the blocks reused at those addresses.
void gc_clear_unused_stack();
void port_gc_collect();

// Debug aid: the Nth allocation from now fails (n = 1 fails the next one); 0 disarms.
void gc_debug_fail_alloc_after(size_t n);
// Whether that failure is still to come.
bool gc_debug_fail_alloc_armed();

// The heap's tables checked against each other and the allocator's search bounds: null when
// consistent, else what is wrong. Walks every block (for tests; ORVIX_GC_CHECK runs it after
// every collection).
const char *gc_check_heap();

// ---------------------------------------------------------------------------------------------
// The m_ layer: what the rest of the interpreter calls. Memory always comes back zeroed.

constexpr unsigned M_MALLOC_RAISE = 2;
constexpr unsigned M_MALLOC_SCAN = 4;
constexpr unsigned M_MALLOC_FINALISER = 8;

void *m_malloc_helper(size_t num_bytes, unsigned flags);
void *m_malloc(size_t num_bytes);
void *m_malloc0(size_t num_bytes);
void *m_malloc_maybe(size_t num_bytes);
void *m_malloc_without_collect(size_t num_bytes);
void *m_malloc_maybe_without_collect(size_t num_bytes);
void *m_malloc_with_finaliser(size_t num_bytes);
void *m_realloc(void *ptr, size_t new_num_bytes);
void *m_realloc_maybe(void *ptr, size_t new_num_bytes, bool allow_move);
void m_free(void *ptr);
OX_NORETURN void m_malloc_fail(size_t num_bytes);

// n items of T; a count whose byte size does not fit a word is a MemoryError, never a short
// allocation.
template <typename T>
inline size_t m_array_bytes(size_t n) {
    if (n > static_cast<size_t>(-1) / sizeof(T)) {
        m_malloc_fail(static_cast<size_t>(-1));
    }
    return sizeof(T) * n;
}
template <typename T>
inline T *m_new(size_t n) {
    return static_cast<T *>(m_malloc(m_array_bytes<T>(n)));
}
template <typename T>
inline T *m_renew(T *ptr, size_t n_new) {
    return static_cast<T *>(m_realloc(ptr, m_array_bytes<T>(n_new)));
}

// Allocations kept alive through a list rooted in the interpreter state, for code outside the
// interpreter that holds heap memory without a Python reference. Null on failure.
void *m_tracked_calloc(size_t nmemb, size_t size);
void m_tracked_free(void *ptr);

// ---------------------------------------------------------------------------------------------
// The Python stack: a strictly last-in-first-out region for frames and temporary arrays.

void ox_pystack_init(void *start, void *end);
void *ox_pystack_alloc(size_t n_bytes);  // RuntimeError("pystack exhausted") when full
void ox_pystack_free(void *ptr);          // frees ptr and everything allocated after it
size_t ox_pystack_usage();
