// The source reader over a file of the virtual file system: buffered bytes for the lexer.
#include <cstring>

#include "extmod/vfs.h"
#include "py/gc.h"
#include "py/reader.h"
#include "py/runtime.h"
#include "py/stream.h"

namespace {

// The buffer is only as big as a small read; files are read once, front to back.
constexpr uint16_t READER_BUF_SIZE = 25;

struct file_reader_t {
    ox_obj_t file;
    uint16_t buf_size;
    uint16_t len;  // bytes in buf from the last fill
    uint16_t pos;
    uint8_t buf[];
};

uintptr_t reader_readbyte(void *data) {
    auto *r = static_cast<file_reader_t *>(data);
    if (r->pos >= r->len) {
        if (r->len < r->buf_size) {
            return OX_READER_EOF;  // the last fill was short: end of file
        }
        int err;
        uintptr_t n = ox_get_stream(r->file)->read(r->file, r->buf, r->buf_size, &err);
        if (n == OX_STREAM_ERROR || n == 0) {
            r->len = 0;
            return OX_READER_EOF;
        }
        r->len = static_cast<uint16_t>(n);
        r->pos = 0;
    }
    return r->buf[r->pos++];
}

void reader_close(void *data) {
    auto *r = static_cast<file_reader_t *>(data);
    ox_stream_close(r->file);
    m_free(r);
}

}  // namespace

void ox_reader_new_file(ox_reader_t *reader, qstr filename) {
    ox_obj_t file = ox_vfs_open(OX_OBJ_NEW_QSTR(filename), OX_OBJ_NEW_QSTR(OX_QSTR_rb));
    const ox_stream_p_t *stream = ox_get_stream_raise(file, OX_STREAM_OP_READ);
    auto *r = static_cast<file_reader_t *>(m_malloc(sizeof(file_reader_t) + READER_BUF_SIZE));
    r->file = file;
    r->buf_size = READER_BUF_SIZE;
    r->pos = 0;
    int err;
    uintptr_t n = stream->read(file, r->buf, r->buf_size, &err);
    if (n == OX_STREAM_ERROR) {
        ox_stream_close(file);
        ox_raise_OSError(err);
    }
    r->len = static_cast<uint16_t>(n);
    reader->data = r;
    reader->readbyte = reader_readbyte;
    reader->close = reader_close;
}
