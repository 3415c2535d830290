// The memory reader: a byte source over a buffer.
#include "py/reader.h"

#include "py/gc.h"

// Feeds a memory buffer to its caller one byte at a time: a cursor moves from beg to end, and
// further reads keep returning the end marker. Closing frees the buffer if it is owned, then the
// reader's own heap state.
static uintptr_t mem_readbyte(void *data) {
    ox_reader_mem_t *r = static_cast<ox_reader_mem_t *>(data);
    if (r->cur < r->end) {
        return *r->cur++;
    }
    return OX_READER_EOF;
}

static void mem_close(void *data) {
    ox_reader_mem_t *r = static_cast<ox_reader_mem_t *>(data);
    if (r->free_len > 0 && r->free_len != OX_READER_IS_ROM) {
        m_free(const_cast<uint8_t *>(r->beg));
    }
    m_free(r);
}

void ox_reader_new_mem(ox_reader_t *reader, const uint8_t *buf, size_t len, size_t free_len) {
    ox_reader_mem_t *r = m_new<ox_reader_mem_t>(1);
    r->free_len = free_len;
    r->beg = buf;
    r->cur = buf;
    r->end = buf + len;
    reader->data = r;
    reader->readbyte = mem_readbyte;
    reader->close = mem_close;
}
