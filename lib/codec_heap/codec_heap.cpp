// The image decoders' allocator over the collected heap.
#include "lib/codec_heap/codec_heap.h"

#include <cstdint>

#include "py/gc.h"

namespace {

bool failed;  // an allocation failed since codec_heap_take_failure last looked

void *noted(void *block) {
    failed = failed || block == nullptr;
    return block;
}

}  // namespace

bool codec_heap_take_failure(void) {
    bool was = failed;
    failed = false;
    return was;
}

// malloc(0) and realloc(p, 0) give a block that free accepts: the collector has no zero-byte
// blocks. Fresh memory from the collected heap is zeroed, which calloc relies on.
extern "C" void *codec_heap_malloc(size_t size) {
    return noted(m_malloc_maybe(size == 0 ? 1 : size));
}

extern "C" void *codec_heap_calloc(size_t n, size_t size) {
    if (size != 0 && n > SIZE_MAX / size) {
        return noted(nullptr);
    }
    return codec_heap_malloc(n * size);
}

extern "C" void *codec_heap_realloc(void *ptr, size_t size) {
    if (ptr == nullptr) {
        return codec_heap_malloc(size);
    }
    return noted(m_realloc_maybe(ptr, size == 0 ? 1 : size, true));
}

extern "C" void codec_heap_free(void *ptr) {
    if (ptr != nullptr) {
        m_free(ptr);
    }
}
