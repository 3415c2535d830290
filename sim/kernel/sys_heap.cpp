// The system allocator: a fixed TLSF pool of the board's system-heap size.
#include <pthread.h>

#include "lib/tlsf/tlsf.h"
#include "os/sys_heap.h"
#include "ports/zephyr-lm/boards/board.h"

namespace {

// Hands out memory from one static pool and counts the usable bytes in use; each public call opens
// a `locked` scope, which takes the mutex and builds the pool the first time, so no start-up call
// is needed.
pthread_mutex_t heap_lock = PTHREAD_MUTEX_INITIALIZER;
alignas(8) unsigned char pool[BOARD_SYS_HEAP_SIZE];
tlsf_t heap;               // made on first use; guarded by heap_lock
size_t allocated_bytes;

struct locked {
    locked() {
        pthread_mutex_lock(&heap_lock);
        if (heap == nullptr) {
            heap = tlsf_create_with_pool(pool, sizeof pool, sizeof pool);
        }
    }
    ~locked() { pthread_mutex_unlock(&heap_lock); }
};

}  // namespace

void *sys_malloc(size_t size) {
    locked guard;
    void *p = tlsf_malloc(heap, size);
    allocated_bytes += tlsf_block_size(p);
    return p;
}

void sys_free(void *ptr) {
    locked guard;
    allocated_bytes -= tlsf_block_size(ptr);
    tlsf_free(heap, ptr);
}

void *sys_realloc(void *ptr, size_t size) {
    locked guard;
    // Read before the resize, which may free or move the block.
    size_t before = tlsf_block_size(ptr);
    void *p = tlsf_realloc(heap, ptr, size);
    // A failed resize leaves the old block allocated, so its bytes stay counted; size 0 frees it
    // and p then counts as 0.
    if (p != nullptr || size == 0) {
        allocated_bytes = allocated_bytes - before + tlsf_block_size(p);
    }
    return p;
}

void sys_heap_stats_get(sys_heap_stats *stats) {
    locked guard;
    stats->allocated_bytes = allocated_bytes;
    stats->pool_bytes = sizeof pool;
}
