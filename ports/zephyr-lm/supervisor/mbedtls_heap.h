// The port heap as mbedTLS's allocator. mbedTLS calls these from the interpreter thread only.
#pragma once

#include <cstddef>

extern "C" void *port_mbedtls_calloc(size_t n, size_t size);
extern "C" void port_mbedtls_free(void *ptr);

// Bytes mbedTLS holds now, and the most it held since the last reset of the peak.
size_t port_mbedtls_bytes_in_use(void);
size_t port_mbedtls_peak_bytes(bool reset);
