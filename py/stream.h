// The stream protocol of files, sockets, serial channels and in-memory streams, the transfer
// helpers over it, and the Python methods every stream type shares.
//
// A stream type puts an ox_stream_p_t (name 0) in its protocol slot. read and write move up to
// size bytes and return the count (0 from read = end of stream) or OX_STREAM_ERROR with an
// error number in *errcode. OX_EAGAIN means "nothing can move now": the helpers report it as
// None or as a short result, never as an exception. Everything here runs in the interpreter's
// thread and adds no locking.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/obj.h"
#include "py/objfun.h"

constexpr uintptr_t OX_STREAM_ERROR = ~static_cast<uintptr_t>(0);

// Error numbers the stream layer itself produces or interprets.
constexpr int OX_EAGAIN = 11;
constexpr int OX_EINVAL = 22;
constexpr int OX_EFBIG = 27;

// ioctl requests. Unknown requests answer OX_STREAM_ERROR with OX_EINVAL.
constexpr uintptr_t OX_STREAM_FLUSH = 1;
constexpr uintptr_t OX_STREAM_SEEK = 2;  // arg: ox_stream_seek_t *, offset updated to the new position
constexpr uintptr_t OX_STREAM_POLL = 3;  // arg: mask of the events below; result: those ready
constexpr uintptr_t OX_STREAM_CLOSE = 4;
constexpr uintptr_t OX_STREAM_POLL_RD = 1;
constexpr uintptr_t OX_STREAM_POLL_WR = 4;

struct ox_stream_seek_t {
    int32_t offset;
    int whence;  // 0 from the start, 1 from the current position, 2 from the end
};

typedef uintptr_t (*ox_stream_read_fun_t)(ox_obj_t obj, void *buf, uintptr_t size, int *errcode);
typedef uintptr_t (*ox_stream_write_fun_t)(ox_obj_t obj, const void *buf, uintptr_t size, int *errcode);
typedef uintptr_t (*ox_stream_ioctl_fun_t)(ox_obj_t obj, uintptr_t request, uintptr_t arg, int *errcode);

struct ox_stream_p_t {
    uint16_t name;  // 0: the stream protocol (other protocols use qstr numbers)
    uint16_t is_text : 1;  // reads give str, else bytes
    // Set by the USB serial stream; the generic operations here do not look at them.
    uint16_t pyserial_readinto_compatibility : 1;
    uint16_t pyserial_read_compatibility : 1;
    uint16_t pyserial_dont_return_none_compatibility : 1;
    ox_stream_read_fun_t read;
    ox_stream_write_fun_t write;
    ox_stream_ioctl_fun_t ioctl;
};

// Transfer flags of ox_stream_rw.
constexpr unsigned OX_STREAM_RW_READ = 0;
constexpr unsigned OX_STREAM_RW_ONCE = 1;
constexpr unsigned OX_STREAM_RW_WRITE = 2;

// Capabilities asked of ox_get_stream_raise.
constexpr unsigned OX_STREAM_OP_READ = 1;
constexpr unsigned OX_STREAM_OP_WRITE = 2;
constexpr unsigned OX_STREAM_OP_IOCTL = 4;

// The stream protocol of o's type, or null.
const ox_stream_p_t *ox_get_stream(ox_obj_t o);
// The protocol, which must offer every operation in ops (OSError otherwise).
const ox_stream_p_t *ox_get_stream_raise(ox_obj_t o, unsigned ops);

// Repeats read or write (OX_STREAM_RW_WRITE) until size bytes moved, end of stream, or an
// error; with OX_STREAM_RW_ONCE stops after the first transfer. An EAGAIN after some bytes
// is not an error. Returns the bytes moved; *errcode is 0 or the error.
uintptr_t ox_stream_rw(ox_obj_t stream, void *buf, uintptr_t size, int *errcode, unsigned flags);
// Writes (or, with flags 0, reads into buf) len bytes: the count as a small int, None when the
// stream would block before any byte moved; other errors raise OSError.
ox_obj_t ox_stream_write(ox_obj_t stream, const void *buf, size_t len, unsigned flags);
// The print_strn of sinks over a stream: data is the stream object.
void ox_stream_write_adaptor(void *self, const char *buf, size_t len);
uintptr_t ox_stream_seek(ox_obj_t stream, int32_t offset, int whence, int *errcode);
ox_obj_t ox_stream_close(ox_obj_t stream);
ox_obj_t ox_stream_flush(ox_obj_t stream);
// The next line, or OX_OBJ_STOP_ITERATION at the end: the iternext of stream types.
ox_obj_t ox_stream_unbuffered_iter(ox_obj_t self);

// The shared stream methods, for the locals tables of stream types.
extern const ox_obj_fun_builtin_var_t ox_stream_read_obj;
extern const ox_obj_fun_builtin_var_t ox_stream_readinto_obj;
extern const ox_obj_fun_builtin_var_t ox_stream_unbuffered_readline_obj;
extern const ox_obj_fun_builtin_fixed_t ox_stream_unbuffered_readlines_obj;
extern const ox_obj_fun_builtin_var_t ox_stream_write_obj;
extern const ox_obj_fun_builtin_var_t ox_stream_seek_obj;
extern const ox_obj_fun_builtin_fixed_t ox_stream_tell_obj;
extern const ox_obj_fun_builtin_fixed_t ox_stream_flush_obj;
extern const ox_obj_fun_builtin_fixed_t ox_stream_close_obj;
extern const ox_obj_fun_builtin_var_t ox_stream___exit___obj;
