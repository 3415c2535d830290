// Decompression of DEFLATE data, bare or wrapped in a zlib or gzip container, in one call over
// an input held whole in memory. The output is one buffer that the caller's grow function
// enlarges on demand; back-references read only from it, so no separate window is needed.
//
// Invariants: the decoder never reads past in + in_len and never writes past out->cap bytes
// of out->buf; every distance is checked against the bytes already produced. Nothing here
// allocates or raises: the caller supplies the work area and the growth.
#pragma once

#include <cstddef>
#include <cstdint>

enum inflate_status_t : int {
    INFLATE_OK = 0,
    INFLATE_DATA_ERROR = -3,      // malformed data, container header or trailer, or truncated input
    INFLATE_CHECKSUM_ERROR = -4,  // the container's checksum does not match the output
    INFLATE_NO_MEMORY = -100,     // the grow function could not enlarge the output
};

enum inflate_format_t : uint8_t {
    INFLATE_RAW,   // DEFLATE blocks only
    INFLATE_ZLIB,  // 2-byte header, DEFLATE, Adler-32 (big-endian)
    INFLATE_GZIP,  // gzip header, DEFLATE, CRC-32 and length (little-endian)
};

struct inflate_output_t {
    uint8_t *buf;
    size_t len;  // bytes produced so far
    size_t cap;  // bytes buf holds
    // Makes buf hold at least `needed` bytes (it may move; the first len bytes are kept and
    // buf and cap updated); false when it cannot.
    bool (*grow)(inflate_output_t *out, size_t needed);
    void *ctx;
};

// A Huffman code: code lengths counted per length, symbols in canonical order, and a table
// indexed by the next INFLATE_FAST_BITS input bits (bit-reversed) for the short codes.
constexpr unsigned INFLATE_FAST_BITS = 9;
struct inflate_huffman_t {
    uint16_t count[16];
    uint16_t symbol[288];
    uint16_t fast[1u << INFLATE_FAST_BITS];  // symbol << 4 | length; 0 when the code is longer
};

// The decoder's tables; about 2.4 KB, so callers with a small stack put it on a heap.
struct inflate_work_t {
    inflate_huffman_t lengths;
    inflate_huffman_t distances;
};

int inflate_decompress(inflate_format_t format, const uint8_t *in, size_t in_len, inflate_output_t *out,
                       inflate_work_t *work);

uint32_t inflate_adler32(uint32_t adler, const uint8_t *data, size_t len);
uint32_t inflate_crc32(uint32_t crc, const uint8_t *data, size_t len);
