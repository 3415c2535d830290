// The generic stream layer: transfers, EAGAIN handling, and the methods stream types share.
#include "py/stream.h"

#include <cstring>

#include "py/gc.h"
#include "py/objexcept.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "py/vstr.h"

// Gives stream types one set of read, write, seek and close methods on top of the few functions in
// their protocol record. A method first fetches the record with ox_get_stream_raise, which also
// checks that the needed function is there, then transfers through ox_stream_rw or calls the
// record directly. Failures travel as OX_STREAM_ERROR plus an error code, and the outer methods
// turn them into OSError. The would-block code is treated apart: data already transferred is
// returned, and None means that nothing was.
const ox_stream_p_t *ox_get_stream(ox_obj_t o) {
    const ox_obj_type_t *type = ox_obj_get_type(o);
    if (!OX_OBJ_TYPE_HAS_SLOT(type, protocol)) {
        return nullptr;
    }
    // Every protocol record starts with its 16-bit name.
    auto *stream = static_cast<const ox_stream_p_t *>(OX_OBJ_TYPE_GET_SLOT(type, protocol));
    return stream->name == 0 ? stream : nullptr;
}

// ops is a mask of the operations the caller is about to use. Whatever it asks for is known to be
// non-null in the returned record, so callers use those pointers without testing them.
const ox_stream_p_t *ox_get_stream_raise(ox_obj_t o, unsigned ops) {
    const ox_stream_p_t *stream = ox_get_stream(o);
    if (stream == nullptr || ((ops & OX_STREAM_OP_READ) && stream->read == nullptr) ||
        ((ops & OX_STREAM_OP_WRITE) && stream->write == nullptr) ||
        ((ops & OX_STREAM_OP_IOCTL) && stream->ioctl == nullptr)) {
        ox_raise_msg(&ox_type_OSError, OX_ERROR_TEXT("stream operation not supported"));
    }
    return stream;
}

// Repeats the transfer until size bytes are done, the stream reports zero, or an error occurs. The
// record and its function are not checked here, so callers go through ox_get_stream_raise first.
// The count is returned and the error goes to *errcode, so both have to be looked at.
uintptr_t ox_stream_rw(ox_obj_t stream, void *buf_in, uintptr_t size, int *errcode, unsigned flags) {
    const ox_stream_p_t *s = ox_get_stream(stream);
    auto *buf = static_cast<uint8_t *>(buf_in);
    uintptr_t done = 0;
    *errcode = 0;
    while (size > 0) {
        uintptr_t out = (flags & OX_STREAM_RW_WRITE) ? s->write(stream, buf, size, errcode)
                                                     : s->read(stream, buf, size, errcode);
        // Zero means the end of the data or no progress, and looping on would never finish.
        if (out == 0) {
            break;
        }
        if (out == OX_STREAM_ERROR) {
            // Would-block after some progress counts as a short transfer: with 10 bytes wanted and
            // 4 moved, the result is 4 and no error. Callers can therefore take OX_EAGAIN to mean
            // that no bytes moved. Other errors stay set even after partial progress.
            if (*errcode == OX_EAGAIN && done != 0) {
                *errcode = 0;
            }
            break;
        }
        if (flags & OX_STREAM_RW_ONCE) {
            // done is still 0 here, because the first successful transfer returns at once.
            return out;
        }
        buf += out;
        size -= out;
        done += out;
    }
    return done;
}

// Serves both directions: flags selects reading or writing, and stream_readinto uses it to fill a
// buffer. That is why const is cast away below.
ox_obj_t ox_stream_write(ox_obj_t stream, const void *buf, size_t len, unsigned flags) {
    ox_get_stream_raise(stream, (flags & OX_STREAM_RW_WRITE) ? OX_STREAM_OP_WRITE : OX_STREAM_OP_READ);
    int err;
    uintptr_t out = ox_stream_rw(stream, const_cast<void *>(buf), len, &err, flags);
    if (err == OX_EAGAIN) {
        return ox_const_none;
    }
    if (err != 0) {
        ox_raise_OSError(err);
    }
    return ox_obj_new_int_from_uint(out);
}

// Has the shape of a print callback, with self being the stream object itself. The count is not
// passed on; hard errors still raise OSError.
void ox_stream_write_adaptor(void *self, const char *buf, size_t len) {
    ox_stream_write(reinterpret_cast<ox_obj_t>(self), buf, len, OX_STREAM_RW_WRITE);
}

uintptr_t ox_stream_seek(ox_obj_t stream, int32_t offset, int whence, int *errcode) {
    const ox_stream_p_t *s = ox_get_stream_raise(stream, OX_STREAM_OP_IOCTL);
    ox_stream_seek_t seek_s = {offset, whence};
    // seek_s carries the request in and the new position out, both in offset.
    if (s->ioctl(stream, OX_STREAM_SEEK, reinterpret_cast<uintptr_t>(&seek_s), errcode) == OX_STREAM_ERROR) {
        return OX_STREAM_ERROR;
    }
    // Going through uint32_t keeps a position of 2 GiB or more from being sign-extended into a
    // huge value where uintptr_t is 64 bits wide.
    return static_cast<uint32_t>(seek_s.offset);
}

// For requests without an argument: the result is None, or OSError with the code the ioctl
// reported.
static ox_obj_t stream_request(ox_obj_t stream, uintptr_t request) {
    const ox_stream_p_t *s = ox_get_stream_raise(stream, OX_STREAM_OP_IOCTL);
    int err;
    if (s->ioctl(stream, request, 0, &err) == OX_STREAM_ERROR) {
        ox_raise_OSError(err);
    }
    return ox_const_none;
}

ox_obj_t ox_stream_close(ox_obj_t stream) {
    return stream_request(stream, OX_STREAM_CLOSE);
}

ox_obj_t ox_stream_flush(ox_obj_t stream) {
    return stream_request(stream, OX_STREAM_FLUSH);
}

// ---------------------------------------------------------------------------------------------
// Reading.

static ox_obj_t stream_result(const ox_stream_p_t *s, vstr_t *vstr) {
    // Callers do not clear vstr after this, unlike on their error paths, where they clear it by
    // hand.
    return s->is_text ? ox_obj_new_str_from_vstr(vstr) : ox_obj_new_bytes_from_vstr(vstr);
}

// Reads straight into the buffer and sets vstr.len only at the end. For 300 bytes, the first read
// may fill all 256, the buffer grows by another chunk, 44 more arrive and a read of zero ends the
// loop.
static ox_obj_t stream_readall(ox_obj_t stream, const ox_stream_p_t *s) {
    constexpr size_t kChunk = 256;
    vstr_t vstr;
    vstr_init(&vstr, kChunk);
    size_t total = 0;
    size_t room = kChunk;
    char *p = vstr.buf;
    for (;;) {
        int err;
        uintptr_t out = s->read(stream, p, room, &err);
        if (out == OX_STREAM_ERROR) {
            if (err == OX_EAGAIN) {
                // With nothing read the answer is None; otherwise the data so far is returned, and
                // a later call can go on from there.
                if (total == 0) {
                    vstr_clear(&vstr);
                    return ox_const_none;
                }
                break;
            }
            vstr_clear(&vstr);
            ox_raise_OSError(err);
        }
        if (out == 0) {
            break;
        }
        total += out;
        if (out < room) {
            room -= out;
            p += out;
        } else {
            vstr_extend(&vstr, kChunk);
            // Growing may move the buffer, so the write position is worked out again from total.
            p = vstr.buf + total;
            room = kChunk;
        }
    }
    vstr.len = total;
    return stream_result(s, &vstr);
}

// Bytes in the UTF-8 sequence a lead byte starts; a stray byte counts as a long sequence.
static size_t utf8_sequence_length(uint8_t lead) {
    return lead < 0x80 ? 1 : (lead >= 0xC0 && lead <= 0xDF) ? 2 : (lead >= 0xE0 && lead <= 0xEF) ? 3
                                                              : (lead >= 0xF0 && lead <= 0xF7) ? 4
                                                                                               : 5;
}

// Reads `chars` characters of a text stream, asking for no more bytes than they can need.
static ox_obj_t stream_read_text(ox_obj_t stream, size_t chars, unsigned flags) {
    vstr_t vstr;
    vstr_init(&vstr, chars);
    // A character takes at least one byte, so asking for as many bytes as characters cannot read
    // too far.
    size_t more = chars;
    size_t walked = 0;  // bytes of complete characters counted so far
    while (more > 0) {
        char *p = vstr_add_len(&vstr, more);
        int err;
        uintptr_t out = ox_stream_rw(stream, p, more, &err, flags);
        if (err != 0) {
            // Takes back the space reserved for this round. No data is lost on OX_EAGAIN, as
            // ox_stream_rw reports it only when it moved nothing.
            vstr_cut_tail_bytes(&vstr, more);
            if (err == OX_EAGAIN) {
                if (vstr.len == 0) {
                    vstr_clear(&vstr);
                    return ox_const_none;
                }
                break;
            }
            vstr_clear(&vstr);
            ox_raise_OSError(err);
        }
        if (out < more) {
            // Keeps only the bytes that arrived, so the walk below does not count unfilled space.
            vstr_cut_tail_bytes(&vstr, more - out);
            if (out == 0) {
                break;
            }
        }
        more = 0;
        while (walked < vstr.len) {
            size_t n = utf8_sequence_length(static_cast<uint8_t>(vstr.buf[walked]));
            if (walked + n > vstr.len) {
                // The missing bytes of this character, one byte for each one after it.
                more = walked + n - vstr.len + (chars - 1);
                break;
            }
            walked += n;
            if (--chars == 0) {
                break;
            }
        }
        if (walked >= vstr.len) {
            // The data ends on a character boundary, so each character still wanted needs at least
            // one byte. When chars has reached 0 this ends the loop.
            more = chars;
        }
    }
    return ox_obj_new_str_from_vstr(&vstr);
}

static ox_obj_t stream_read_generic(size_t n_args, const ox_obj_t *args, unsigned flags) {
    const ox_stream_p_t *s = ox_get_stream_raise(args[0], OX_STREAM_OP_READ);
    ox_int_t size = n_args > 1 && args[1] != ox_const_none ? ox_obj_get_int(args[1]) : -1;
    // A missing size, None and any negative number all mean reading to the end, and flags plays no
    // part then. Otherwise size counts characters for a text stream and bytes for a binary one.
    if (size < 0) {
        return stream_readall(args[0], s);
    }
    if (s->is_text) {
        return stream_read_text(args[0], size, flags);
    }
    vstr_t vstr;
    vstr_init_len(&vstr, size);
    int err;
    uintptr_t out = ox_stream_rw(args[0], vstr.buf, size, &err, flags);
    if (err != 0) {
        vstr_clear(&vstr);
        if (err == OX_EAGAIN) {
            return ox_const_none;
        }
        ox_raise_OSError(err);
    }
    // The buffer was made for size bytes, so a short read has to trim it.
    vstr.len = out;
    return ox_obj_new_bytes_from_vstr(&vstr);
}

static ox_obj_t stream_read(size_t n_args, const ox_obj_t *args) {
    return stream_read_generic(n_args, args, OX_STREAM_RW_READ);
}
OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ox_stream_read_obj, 1, 2, stream_read);

static ox_obj_t stream_readinto(size_t n_args, const ox_obj_t *args) {
    ox_get_stream_raise(args[0], OX_STREAM_OP_READ);
    ox_buffer_info_t bufinfo;
    ox_get_buffer_raise(args[1], &bufinfo, OX_BUFFER_WRITE);
    size_t len = bufinfo.len;
    if (n_args > 2) {
        ox_int_t n = ox_obj_get_int(args[2]);
        // A count can only shorten the transfer; a negative one, or one beyond the buffer, leaves
        // the full buffer length.
        if (n >= 0 && static_cast<size_t>(n) < len) {
            len = n;
        }
    }
    return ox_stream_write(args[0], bufinfo.buf, len, OX_STREAM_RW_READ);
}
OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ox_stream_readinto_obj, 2, 3, stream_readinto);

// One line with its newline; None when nothing could be read without blocking.
static ox_obj_t stream_readline_impl(ox_obj_t stream, ox_int_t limit) {
    const ox_stream_p_t *s = ox_get_stream_raise(stream, OX_STREAM_OP_READ);
    vstr_t vstr;
    vstr_init(&vstr, limit >= 0 ? static_cast<size_t>(limit) : 16);
    // A negative limit is tested first and so is never decremented. Otherwise the limit counts
    // bytes, on text streams too, and 0 gives an empty result without touching the stream.
    while (limit < 0 || limit-- != 0) {
        char *p = vstr_add_len(&vstr, 1);
        int err;
        // Reading one byte at a time leaves everything after the newline in the stream.
        uintptr_t out = s->read(stream, p, 1, &err);
        if (out == OX_STREAM_ERROR) {
            if (err == OX_EAGAIN) {
                // The byte just reserved is already counted, so a length of 1 means nothing was
                // read. In the other cases that unused byte is dropped again with vstr.len--.
                if (vstr.len == 1) {
                    vstr_clear(&vstr);
                    return ox_const_none;
                }
                vstr.len--;
                break;
            }
            vstr_clear(&vstr);
            ox_raise_OSError(err);
        }
        if (out == 0) {
            vstr.len--;
            break;
        }
        if (*p == '\n') {
            break;
        }
    }
    return stream_result(s, &vstr);
}

static ox_obj_t stream_unbuffered_readline(size_t n_args, const ox_obj_t *args) {
    ox_int_t limit = n_args > 1 && args[1] != ox_const_none ? ox_obj_get_int(args[1]) : -1;
    return stream_readline_impl(args[0], limit < 0 ? -1 : limit);
}
OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ox_stream_unbuffered_readline_obj, 1, 2, stream_unbuffered_readline);

// Tells the end of input from a blank line: a blank line still holds its newline, so its length is
// 1. None, from a stream that would block, also counts as empty.
static bool line_is_empty(ox_obj_t line) {
    if (line == ox_const_none) {
        return true;
    }
    size_t len;
    ox_obj_str_get_data_no_check(line, &len);
    return len == 0;
}

// Stops at the end of the data or when the stream would block; in both cases the lines gathered so
// far are returned.
static ox_obj_t stream_unbuffered_readlines(ox_obj_t self) {
    ox_obj_t lines = ox_obj_new_list(0, nullptr);
    for (;;) {
        ox_obj_t line = stream_readline_impl(self, -1);
        if (line_is_empty(line)) {
            return lines;
        }
        ox_obj_list_append(lines, line);
    }
}
OX_DEFINE_CONST_FUN_OBJ_1(ox_stream_unbuffered_readlines_obj, stream_unbuffered_readlines);

// Holds no iterator state: each call reads the next line from the stream's current position.
ox_obj_t ox_stream_unbuffered_iter(ox_obj_t self) {
    ox_obj_t line = stream_readline_impl(self, -1);
    return line_is_empty(line) ? OX_OBJ_STOP_ITERATION : line;
}

// ---------------------------------------------------------------------------------------------
// Writing, seeking and the rest.

static ox_obj_t stream_write_method(size_t n_args, const ox_obj_t *args) {
    ox_buffer_info_t bufinfo;
    ox_get_buffer_raise(args[1], &bufinfo, OX_BUFFER_READ);
    size_t max_len = SIZE_MAX;
    size_t off = 0;
    // The meaning of the third argument depends on the count: write(buf, 3) sends the first 3
    // bytes, while write(buf, 4, 3) skips 4 and sends the next 3. A negative length means no
    // limit.
    if (n_args == 3) {
        ox_int_t m = ox_obj_get_int(args[2]);
        if (m >= 0) {
            max_len = m;
        }
    } else if (n_args == 4) {
        off = static_cast<size_t>(ox_obj_get_int(args[2]));
        ox_int_t m = ox_obj_get_int(args[3]);
        if (m >= 0) {
            max_len = m;
        }
        // Keeps the subtraction below from wrapping. A negative offset has become a very large
        // unsigned number, so it is held at the buffer's length too and nothing is written.
        if (off > bufinfo.len) {
            off = bufinfo.len;
        }
    }
    size_t len = bufinfo.len - off;
    if (len > max_len) {
        len = max_len;
    }
    return ox_stream_write(args[0], static_cast<const uint8_t *>(bufinfo.buf) + off, len, OX_STREAM_RW_WRITE);
}
OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ox_stream_write_obj, 2, 4, stream_write_method);

static ox_obj_t stream_seek_impl(ox_obj_t stream, ox_int_t offset, int whence) {
    // A position counted from the start cannot be negative; for the other values of whence a
    // negative offset is a step backwards and is passed on.
    if (whence == 0 && offset < 0) {
        ox_raise_OSError(OX_EINVAL);
    }
    int err;
    uintptr_t pos = ox_stream_seek(stream, static_cast<int32_t>(offset), whence, &err);
    if (pos == OX_STREAM_ERROR) {
        ox_raise_OSError(err);
    }
    return ox_obj_new_int_from_uint(pos);
}

static ox_obj_t stream_seek(size_t n_args, const ox_obj_t *args) {
    int whence = n_args > 2 ? static_cast<int>(ox_obj_get_int(args[2])) : 0;
    return stream_seek_impl(args[0], ox_obj_get_int(args[1]), whence);
}
OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ox_stream_seek_obj, 2, 3, stream_seek);

static ox_obj_t stream_tell(ox_obj_t self) {
    // Moving by 0 from the current position leaves the stream where it is and returns that
    // position.
    return stream_seek_impl(self, 0, 1);
}
OX_DEFINE_CONST_FUN_OBJ_1(ox_stream_tell_obj, stream_tell);

OX_DEFINE_CONST_FUN_OBJ_1(ox_stream_flush_obj, ox_stream_flush);
OX_DEFINE_CONST_FUN_OBJ_1(ox_stream_close_obj, ox_stream_close);

// The three exception arguments are ignored. The None from ox_stream_close is false, so an
// exception raised in the with block carries on.
static ox_obj_t stream___exit__(size_t, const ox_obj_t *args) {
    return ox_stream_close(args[0]);
}
OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ox_stream___exit___obj, 4, 4, stream___exit__);
