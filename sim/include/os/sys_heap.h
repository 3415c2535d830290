// The system allocator: the kernel's own bounded heap, which the port heap falls back to.
//
// It is a fixed pool (BOARD_SYS_HEAP_SIZE bytes, from the board definition), so running out
// happens where it would on the board. Any thread; not interrupt context. Blocks are 8-byte
// aligned.
#pragma once

#include <cstddef>

void *sys_malloc(size_t size);
void sys_free(void *ptr);
// Null allocates; size 0 frees and returns null; on failure the block is left unchanged.
void *sys_realloc(void *ptr, size_t size);

struct sys_heap_stats {
    size_t allocated_bytes;  // usable bytes of the blocks handed out
    size_t pool_bytes;       // the pool's size
};
void sys_heap_stats_get(struct sys_heap_stats *stats);
