// The port heap: long-lived memory outside the collected heap (the supervisor's records, the
// drive's page cache, USB buffers, and each interpreter's first heap and Python stack).
//
// One allocator pool over the RAM the operating system leaves over; when that pool is
// missing or full, blocks come from the system allocator instead. Every call serialises on
// one lock, so the main thread and the USB thread may both use it; not interrupt context.
#pragma once

#include <cstddef>

// Before port_heap_init only: use [start, start + size) instead of the board's leftover RAM
// (the simulator's --ram); null returns to the board's region.
void port_heap_set_ram_region(void *start, size_t size);
// Once per boot, after port_init. Calling it again forgets every block of the pool.
void port_heap_init(void);

// Null when neither the pool nor the system allocator has room. dma_capable is ignored: all
// RAM is reachable by DMA here.
void *port_malloc(size_t size, bool dma_capable);
void port_free(void *ptr);  // null is ignored
void *port_realloc(void *ptr, size_t size, bool dma_capable);

// Debug aid (with ORVIX_DEBUG_FAIL_ALLOC): the Nth port_malloc or port_realloc from now
// fails (n = 1 fails the next one); 0 disarms. Armed says whether that failure is to come.
void port_heap_debug_fail_after(size_t n);
bool port_heap_debug_fail_armed(void);

// The largest block the pool is sure to give now; 65,536 when there is no pool.
size_t port_heap_get_largest_free_size(void);

// Usable bytes of the pool's blocks handed out; guarded by the heap lock.
extern size_t tlsf_heap_used;
