// The port heap: a TLSF pool over the RAM the operating system leaves over, falling back to
// the system allocator when there is no pool or it is full.
#include "supervisor/port_heap.h"

#include <cstdint>

#include "lib/tlsf/tlsf.h"
#include "os/kernel.h"
#include "os/printk.h"
#include "os/sys_heap.h"
#include "ports/zephyr-lm/boards/board.h"
#include "py/gc.h"
#include "py/oxconfig.h"

// The board's leftover RAM; on the board the linker places it, here it is this array.
alignas(16) static uint8_t board_ram_region[BOARD_RAM_REGION_SIZE];

static uint8_t *ram_bounds[2] = {board_ram_region, board_ram_region + sizeof board_ram_region};

// Everything below is guarded by heap_lock.
static k_mutex heap_lock;
static tlsf_t heap;
static pool_t pools;
static uint8_t valid_pool_count;
size_t tlsf_heap_used;
// The system allocator's range when it lies inside the region (the region is then not ours).
static uint8_t *zephyr_malloc_bottom;
static uint8_t *zephyr_malloc_top;

namespace {

struct heap_guard {
    heap_guard() { k_mutex_lock(&heap_lock, K_FOREVER); }
    ~heap_guard() { k_mutex_unlock(&heap_lock); }
};

bool in_pool(const void *ptr) {
    const uint8_t *p = static_cast<const uint8_t *>(ptr);
    return valid_pool_count > 0 && p >= ram_bounds[0] && p < ram_bounds[1];
}

void note_largest_free(void *ptr, size_t size, int used, void *user) {
    (void)ptr;
    size_t *largest = static_cast<size_t *>(user);
    if (!used && size > *largest) {
        *largest = size;
    }
}

#if ORVIX_DEBUG_FAIL_ALLOC
size_t fail_countdown;  // guarded by heap_lock
// Whether this allocation is the one armed to fail.
bool debug_fail_now() {
    return fail_countdown != 0 && --fail_countdown == 0;
}
#else
bool debug_fail_now() {
    return false;
}
#endif

}  // namespace

void port_heap_debug_fail_after(size_t n) {
#if ORVIX_DEBUG_FAIL_ALLOC
    heap_guard guard;
    fail_countdown = n;
#else
    (void)n;
#endif
}

bool port_heap_debug_fail_armed(void) {
#if ORVIX_DEBUG_FAIL_ALLOC
    heap_guard guard;
    return fail_countdown != 0;
#else
    return false;
#endif
}

void port_heap_set_ram_region(void *start, size_t size) {
    heap_guard guard;
    if (start == nullptr) {
        ram_bounds[0] = board_ram_region;
        ram_bounds[1] = board_ram_region + sizeof board_ram_region;
    } else {
        ram_bounds[0] = static_cast<uint8_t *>(start);
        ram_bounds[1] = static_cast<uint8_t *>(start) + size;
    }
}

void port_heap_init(void) {
    heap_guard guard;
    heap = nullptr;
    pools = nullptr;
    valid_pool_count = 0;
    tlsf_heap_used = 0;
    zephyr_malloc_bottom = nullptr;
    zephyr_malloc_top = nullptr;

    uint8_t *test_block = static_cast<uint8_t *>(sys_malloc(32));
    sys_free(test_block);

    uint8_t *start = ram_bounds[0];
    uint8_t *end = ram_bounds[1];
    size_t size = static_cast<size_t>(end - start);
    if (size < 1024) {
        printk("Skipping region because the linker filled it up.\n");
        return;
    }
    if (test_block >= start && test_block < end) {
        zephyr_malloc_bottom = start;
        zephyr_malloc_top = end;
        printk("Skipping region because Zephyr malloc is within bounds\n");
        return;
    }
    printk("Init heap at %p - %p with size %d\n", static_cast<void *>(start),
           static_cast<void *>(end), static_cast<int>(size));
    // A larger region than the board's (the simulator's --ram) needs a larger pool limit.
    size_t max_pool = size > lumoradrv_max_ram_size ? size : lumoradrv_max_ram_size;
    heap = tlsf_create_with_pool(start, size, max_pool);
    if (heap == nullptr) {
        return;
    }
    pools = tlsf_get_pool(heap);
    valid_pool_count++;
    // A further region would join as another pool: tlsf_add_pool(heap, start + 4, size - 4).
}

void *port_malloc(size_t size, bool dma_capable) {
    (void)dma_capable;
    heap_guard guard;
    void *block = nullptr;
    if (debug_fail_now()) {
        return nullptr;
    }
    if (valid_pool_count > 0) {
        block = tlsf_malloc(heap, size);
        tlsf_heap_used += tlsf_block_size(block);
    }
    if (block == nullptr) {
        block = sys_malloc(size);
    }
    return block;
}

void port_free(void *ptr) {
    if (ptr == nullptr) {
        return;
    }
    heap_guard guard;
    if (in_pool(ptr)) {
        tlsf_heap_used -= tlsf_block_size(ptr);
        tlsf_free(heap, ptr);
    } else {
        sys_free(ptr);
    }
}

void *port_realloc(void *ptr, size_t size, bool dma_capable) {
    if (ptr == nullptr) {
        return port_malloc(size, dma_capable);
    }
    heap_guard guard;
    if (debug_fail_now()) {
        return nullptr;
    }
    if (!in_pool(ptr)) {
        return sys_realloc(ptr, size);
    }
    size_t before = tlsf_block_size(ptr);
    void *block = tlsf_realloc(heap, ptr, size);
    if (block != nullptr || size == 0) {
        tlsf_heap_used = tlsf_heap_used - before + tlsf_block_size(block);
    }
    return block;
}

size_t port_heap_get_largest_free_size(void) {
    heap_guard guard;
    if (valid_pool_count == 0) {
        return 0x10000;
    }
    size_t largest = 0;
    tlsf_walk_pool(pools, note_largest_free, &largest);
    return tlsf_fit_size(heap, largest);
}

size_t gc_get_max_new_split() {
    return port_heap_get_largest_free_size();
}
