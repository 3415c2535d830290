// The zlib module: zlib.decompress(data, wbits=0) for zlib (0 <= wbits < 16), gzip
// (wbits >= 16) and raw DEFLATE (wbits < 0) data, returning a bytearray.
#include "lib/inflate/inflate.h"
#include "py/gc.h"
#include "py/objarray.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/runtime.h"

namespace {

constexpr size_t OUTPUT_STEP = 256;

// Grows by half the present size while the heap has room for that (so a large output costs a
// few copies, not one per 256 bytes), else by as few 256-byte steps as reach `needed`: the
// output fails for want of memory only when even that much cannot be had. The block may move.
bool grow_output(inflate_output_t *out, size_t needed) {
    size_t step_cap = out->cap;
    while (step_cap < needed) {
        if (step_cap > static_cast<size_t>(-1) - OUTPUT_STEP) {
            return false;
        }
        step_cap += OUTPUT_STEP;
    }
    size_t half = out->cap / 2;
    if (half > OUTPUT_STEP && step_cap <= static_cast<size_t>(-1) - half) {
        if (void *bigger = m_realloc_maybe(out->buf, step_cap + half, true)) {
            out->buf = static_cast<uint8_t *>(bigger);
            out->cap = step_cap + half;
            return true;
        }
    }
    void *bigger = m_realloc_maybe(out->buf, step_cap, true);
    if (bigger == nullptr) {
        return false;
    }
    out->buf = static_cast<uint8_t *>(bigger);
    out->cap = step_cap;
    return true;
}

ox_obj_t zlib_decompress(size_t n_args, const ox_obj_t *args) {
    ox_buffer_info_t in;
    ox_get_buffer_raise(args[0], &in, OX_BUFFER_READ);
    ox_int_t wbits = n_args > 1 ? ox_obj_get_int(args[1]) : 0;
    inflate_format_t format = wbits >= 16 ? INFLATE_GZIP : wbits >= 0 ? INFLATE_ZLIB : INFLATE_RAW;

    auto *work = static_cast<inflate_work_t *>(m_malloc_helper(sizeof(inflate_work_t), M_MALLOC_RAISE));
    size_t cap = in.len == 0 ? 16 : (in.len + 15) & ~static_cast<size_t>(15);
    if (cap < in.len) {
        m_malloc_fail(in.len);
    }
    inflate_output_t out = {static_cast<uint8_t *>(m_malloc_helper(cap, M_MALLOC_RAISE)), 0, cap, grow_output,
                            nullptr};
    int status = inflate_decompress(format, static_cast<const uint8_t *>(in.buf), in.len, &out, work);
    m_free(work);
    if (status != INFLATE_OK) {
        size_t wanted = out.cap + OUTPUT_STEP;
        m_free(out.buf);
        if (status == INFLATE_NO_MEMORY) {
            m_malloc_fail(wanted);
        }
        ox_obj_t code = OX_OBJ_NEW_SMALL_INT(status);
        ox_raise_obj(ox_obj_new_exception_args(&ox_type_ValueError, 1, &code));
    }
    if (out.len == 0) {
        m_free(out.buf);
        return ox_obj_new_bytearray(0, nullptr);
    }
    // Shrinking in place always succeeds; the spare bytes go back to the heap.
    if (out.len < out.cap) {
        m_realloc_maybe(out.buf, out.len, false);
    }
    return ox_obj_new_bytearray_by_ref(out.len, out.buf);
}
OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(zlib_decompress_obj, 1, 2, zlib_decompress);

const ox_map_elem_t zlib_module_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_zlib)},
    {OX_ROM_QSTR(OX_QSTR_decompress), OX_ROM_PTR(&zlib_decompress_obj)},
};
OX_DEFINE_CONST_DICT(zlib_module_globals, zlib_module_globals_table);

}  // namespace

const ox_obj_module_t ox_module_zlib = {{&ox_type_module}, const_cast<ox_obj_dict_t *>(&zlib_module_globals)};
