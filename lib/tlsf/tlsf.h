// Two-level segregated fit allocator: O(1) allocate and free over caller-supplied pools.
//
// Blocks. A pool is a run of physically adjacent blocks ending in a sentinel. Each block
// starts with one header word: the block's total size (header included, a multiple of 8,
// at least 16 bytes) in the high bits, bit 0 set when the block is free, bit 1 set when the
// block physically before it is free. The payload follows the header word and is 8-byte
// aligned; its usable size is the total size minus the header word. A free block keeps, in
// its payload, the next and previous links of its free list, and in its last word a
// footer pointing back to its own header, so the block after it can find its start in
// O(1) (the boundary tag). Used blocks carry no footer: the bit-1 flag of their successor
// says whether the footer before it is valid.
//
// Invariants (tlsf_check and tlsf_check_pool verify them):
// - Every free block is on exactly one free list, the one its size maps to, and no used
//   block is on any list.
// - No two free blocks are physically adjacent: free coalesces at once with both
//   neighbours, and every split hands back a remainder that touches no other free block.
// - Each block's bit-1 flag equals the free bit of its physical predecessor (false for the
//   first block of a pool).
// - Size classes: sizes below 256 have one list per 8 bytes; above, first level
//   floor(log2(size)) and second level the next five bits, 32 lists per power of two. A
//   second-level bitmap bit is set iff its list is non-empty; a first-level bitmap bit is
//   set iff its second-level bitmap is non-zero. Allocation rounds a request up to the
//   next class boundary so that any block on the list it finds is large enough.
// - The last block of a pool is a used sentinel of size 0; walks stop there.
//
// The control structure lives at the start of the memory given to tlsf_create and holds
// only the bitmaps and list heads; every pool is self-describing. There is no lock: the
// caller serialises every call on one allocator.
#pragma once

#include <cstddef>

typedef void *tlsf_t;
typedef void *pool_t;

// Bytes the control structure needs for pools of up to max_pool_size bytes (a multiple of 8).
size_t tlsf_size(size_t max_pool_size);

// Builds an empty allocator at mem (word-aligned, tlsf_size(max_pool_size) bytes); null if
// mem is null or misaligned. Pools added later may be at most max_pool_size bytes.
tlsf_t tlsf_create(void *mem, size_t max_pool_size);

// The control structure at mem followed by one pool made of the rest of the bytes; null if
// the rest cannot be a pool.
tlsf_t tlsf_create_with_pool(void *mem, size_t bytes, size_t max_pool_size);

// The first pool added (the one made by tlsf_create_with_pool), or null.
pool_t tlsf_get_pool(tlsf_t t);

// Makes [mem, mem + bytes) a pool; the handle is mem. Null when mem is not word-aligned,
// bytes exceeds the max_pool_size of the allocator, or the region holds no usable block.
// A few bytes at either end go to alignment and the sentinel.
pool_t tlsf_add_pool(tlsf_t t, void *mem, size_t bytes);

// Takes an entirely free pool out of the allocator; does nothing if a block is in use.
void tlsf_remove_pool(tlsf_t t, pool_t pool);

// 8-byte aligned block of at least size bytes; null when size is 0 or nothing fits.
void *tlsf_malloc(tlsf_t t, size_t size);

// Block of at least size bytes aligned to align (a power of two); null on failure or a
// bad alignment.
void *tlsf_memalign(tlsf_t t, size_t align, size_t size);

// Null ptr allocates; size 0 frees and returns null. Shrinks in place; grows in place when
// the physically next block is free and large enough; otherwise moves the contents to a
// new block. On failure returns null and leaves ptr allocated and unchanged.
void *tlsf_realloc(tlsf_t t, void *ptr, size_t size);

// Null is ignored.
void tlsf_free(tlsf_t t, void *ptr);

// Usable bytes of an allocated block (at least what was requested); 0 for null.
size_t tlsf_block_size(void *ptr);

// Calls walker for every block of the pool in address order, sentinel excluded: its
// payload, its usable size, and whether it is in use. Read-only: the walker must not
// allocate or free on this allocator.
typedef void (*tlsf_walker)(void *ptr, size_t size, int used, void *user);
void tlsf_walk_pool(pool_t pool, tlsf_walker walker, void *user);

// The largest request sure to succeed while a free block of usable size `size` (as reported
// by the walker) exists. Requests are rounded up to a class boundary, so above 256 bytes
// this is below size; at most size.
size_t tlsf_fit_size(tlsf_t t, size_t size);

// 0 when the control structure and the free blocks on its lists are consistent, else a
// negative code naming the first broken invariant. Debug aid.
int tlsf_check(tlsf_t t);

// 0 when the pool's physical chain is consistent, else a negative code. Debug aid.
int tlsf_check_pool(pool_t pool);
