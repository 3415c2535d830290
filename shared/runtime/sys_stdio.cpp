// The console stream objects behind sys.stdin, sys.stdout and sys.stderr.
#include "shared/runtime/sys_stdio.h"

#include "py/objfun.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "supervisor/shared/serial.h"

constexpr int STDIO_EPERM = 1;

static uintptr_t stdio_read(ox_obj_t self, void *buf, uintptr_t size, int *errcode) {
    if (OX_OBJ_TO_PTR<ox_obj_sys_stdio_t>(self)->fd != 0) {
        *errcode = STDIO_EPERM;
        return OX_STREAM_ERROR;
    }
    // A read waits for all it asked for; the end of the input (where there is one) ends it
    // short, and only a read that finds nothing but the end uses it up (reads nothing, as at
    // the end of a file), so that reading to the end stops at a terminal's Ctrl-D.
    auto *out = static_cast<char *>(buf);
    for (uintptr_t i = 0; i < size; ++i) {
        int c = serial_read_byte_or_end(i == 0);
        if (c == OX_HAL_STDIN_END) {
            return i;
        }
        out[i] = c == '\r' ? '\n' : static_cast<char>(c);
    }
    return size;
}

static uintptr_t stdio_write(ox_obj_t self, const void *buf, uintptr_t size, int *errcode) {
    if (OX_OBJ_TO_PTR<ox_obj_sys_stdio_t>(self)->fd == 0) {
        *errcode = STDIO_EPERM;
        return OX_STREAM_ERROR;
    }
    ox_hal_stdout_tx_strn_cooked(static_cast<const char *>(buf), size);
    return size;
}

static uintptr_t stdio_ioctl(ox_obj_t, uintptr_t request, uintptr_t arg, int *errcode) {
    if (request == OX_STREAM_POLL) {
        return serial_bytes_available() != 0 ? (arg & OX_STREAM_POLL_RD) : 0;
    }
    // Console output is never held back, so flushing has nothing to do (and must not fail:
    // print(..., flush=True) and sys.stdout.flush() reach here).
    if (request == OX_STREAM_CLOSE || request == OX_STREAM_FLUSH) {
        return 0;
    }
    *errcode = OX_EINVAL;
    return OX_STREAM_ERROR;
}

static void stdio_print(const ox_print_t *print, ox_obj_t self, ox_print_kind_t) {
    ox_printf(print, "<io.FileIO %d>", OX_OBJ_TO_PTR<ox_obj_sys_stdio_t>(self)->fd);
}

static const ox_stream_p_t stdio_stream_p = {
    .name = 0,
    .is_text = 1,
    .pyserial_readinto_compatibility = 0,
    .pyserial_read_compatibility = 0,
    .pyserial_dont_return_none_compatibility = 0,
    .read = stdio_read,
    .write = stdio_write,
    .ioctl = stdio_ioctl,
};

static ox_obj_t stdio_enter(ox_obj_t self) {
    return self;
}
static OX_DEFINE_CONST_FUN_OBJ_1(stdio_enter_obj, stdio_enter);

static const ox_map_elem_t stdio_locals_dict_table[] = {
    {OX_ROM_QSTR(OX_QSTR_read), OX_ROM_PTR(&ox_stream_read_obj)},
    {OX_ROM_QSTR(OX_QSTR_readinto), OX_ROM_PTR(&ox_stream_readinto_obj)},
    {OX_ROM_QSTR(OX_QSTR_readline), OX_ROM_PTR(&ox_stream_unbuffered_readline_obj)},
    {OX_ROM_QSTR(OX_QSTR_readlines), OX_ROM_PTR(&ox_stream_unbuffered_readlines_obj)},
    {OX_ROM_QSTR(OX_QSTR_write), OX_ROM_PTR(&ox_stream_write_obj)},
    {OX_ROM_QSTR(OX_QSTR_flush), OX_ROM_PTR(&ox_stream_flush_obj)},
    {OX_ROM_QSTR(OX_QSTR_close), OX_ROM_PTR(&ox_stream_close_obj)},
    {OX_ROM_QSTR(OX_QSTR___enter__), OX_ROM_PTR(&stdio_enter_obj)},
    {OX_ROM_QSTR(OX_QSTR___exit__), OX_ROM_PTR(&ox_stream___exit___obj)},
};
static OX_DEFINE_CONST_DICT(stdio_locals_dict, stdio_locals_dict_table);

OX_DEFINE_CONST_OBJ_TYPE(ox_type_sys_stdio, OX_QSTR_FileIO, OX_TYPE_FLAG_ITER_STREAM, (print, stdio_print),
                         (iternext, ox_stream_unbuffered_iter), (protocol, &stdio_stream_p),
                         (locals_dict, const_cast<ox_obj_dict_t *>(&stdio_locals_dict)));

const ox_obj_sys_stdio_t ox_sys_stdin_obj = {{&ox_type_sys_stdio}, 0};
const ox_obj_sys_stdio_t ox_sys_stdout_obj = {{&ox_type_sys_stdio}, 1};
const ox_obj_sys_stdio_t ox_sys_stderr_obj = {{&ox_type_sys_stdio}, 2};

const ox_print_t ox_sys_stdout_print = {const_cast<ox_obj_sys_stdio_t *>(&ox_sys_stdout_obj),
                                        ox_stream_write_adaptor};
