// The heap of the image decoders (the GIF and the JPEG decoder the port provides): their
// malloc, calloc, realloc and free are these (the host build renames the calls in Debian's
// archives), so decoding takes its memory from the running program's collected heap and counts
// against the board's memory like any other allocation.
//
// Blocks are scanned by the collector, and the decoders keep the first address of every block
// they hold in another of their blocks; the root of each decoder's blocks is held by the Python
// object that owns the decoder, so a decoder dropped without deinit() is collected whole.
// Called from the interpreter thread only, while an interpreter runs. Null on failure: the
// decoders report that as their own out-of-memory error.
#pragma once

#include <cstddef>

extern "C" void *codec_heap_malloc(size_t size);
extern "C" void *codec_heap_calloc(size_t n, size_t size);
extern "C" void *codec_heap_realloc(void *ptr, size_t size);
extern "C" void codec_heap_free(void *ptr);

// Whether an allocation failed since the last call (and forgets it): a decoder's failure is
// then a MemoryError, whatever error the decoder made of the missing memory.
bool codec_heap_take_failure(void);

