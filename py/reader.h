// Byte sources for the lexer and the compiled-module loader.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/qstr.h"

// Returned by readbyte when the source is used up: the all-ones word.
#define OX_READER_EOF ((uintptr_t)(-1))

// free_len marker: the buffer lies in read-only memory and is never freed.
#define OX_READER_IS_ROM ((size_t)(-1))

struct ox_reader_t {
    void *data;
    uintptr_t (*readbyte)(void *data);  // 0..255, or OX_READER_EOF
    void (*close)(void *data);
};

// State of the memory reader. The buffer is freed on close only when free_len is neither 0
// (not owned) nor OX_READER_IS_ROM.
struct ox_reader_mem_t {
    size_t free_len;
    const uint8_t *beg;
    const uint8_t *cur;
    const uint8_t *end;
};

// Fills reader with a memory reader over buf[0..len); the state is allocated on the heap.
void ox_reader_new_mem(ox_reader_t *reader, const uint8_t *buf, size_t len, size_t free_len);

// The file reader over a file of the virtual file system, with the same interface; provided
// by the file-system layer.
void ox_reader_new_file(ox_reader_t *reader, qstr filename);
