// mbedTLS's memory: its calloc and free come here (the build renames them in the library),
#include "py/oxconfig.h"
#if LUMORADRV_HAS_MBEDTLS
// so TLS sessions take their buffers from the port heap, bounded as on the board.
#include "ports/zephyr-lm/supervisor/mbedtls_heap.h"

#include <cstdint>
#include <cstring>

#include "supervisor/port_heap.h"

namespace {
// Each block carries its size in front, so that the bytes in use can be counted.
struct block_header_t {
    size_t size;
    size_t pad;  // keeps the data 8-byte aligned
};
size_t in_use;
size_t peak;
}  // namespace

extern "C" void *port_mbedtls_calloc(size_t n, size_t size) {
    if (size != 0 && n > (SIZE_MAX - sizeof(block_header_t)) / size) {
        return nullptr;
    }
    size_t bytes = n * size;
    auto *header = static_cast<block_header_t *>(port_malloc(sizeof(block_header_t) + bytes, false));
    if (header == nullptr) {
        return nullptr;
    }
    std::memset(header + 1, 0, bytes);
    header->size = bytes;
    in_use += bytes;
    if (in_use > peak) {
        peak = in_use;
    }
    return header + 1;
}

extern "C" void port_mbedtls_free(void *ptr) {
    if (ptr == nullptr) {
        return;
    }
    block_header_t *header = static_cast<block_header_t *>(ptr) - 1;
    in_use -= header->size;
    port_free(header);
}

size_t port_mbedtls_bytes_in_use(void) {
    return in_use;
}

size_t port_mbedtls_peak_bytes(bool reset) {
    size_t result = peak;
    if (reset) {
        peak = in_use;
    }
    return result;
}

#endif  // LUMORADRV_HAS_MBEDTLS
