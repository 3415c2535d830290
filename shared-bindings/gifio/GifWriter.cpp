// gifio.GifWriter(file, width, height, colorspace, loop=True, dither=False) and add_frame.
#include "shared-module/gifio/GifWriter.h"

#include "extmod/vfs.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "shared-bindings/displayio/ColorConverter.h"
#include "shared-bindings/enum.h"
#include "shared-bindings/gifio/GifWriter.h"
#include "shared-bindings/util.h"
#include "shared-module/displayio/Bitmap.h"

// Checks what Python passes in before the shared GIF writer sees it: gifio_binary_file turns a
// path or stream into a binary stream, the constructor checks sizes and colour space, and
// add_frame works out row layout and frame time. The opened flag tells the caller whether the
// stream was opened here, so that its new owner knows whether to close it; a stream opened here
// that proves unfit is closed before the TypeError. add_frame goes through checked_self and so
// raises on a deinited writer, while deinit skips that check.
ox_obj_t gifio_binary_file(ox_obj_t file, qstr mode, unsigned ops, bool *opened) {
    *opened = false;
    if (ox_obj_get_type(file) == &ox_type_str) {
        file = ox_vfs_open(file, OX_OBJ_NEW_QSTR(mode));
        *opened = true;
    }
    const ox_stream_p_t *proto = ox_get_stream(file);
    // A null read, write or ioctl matters just when ops asks for it, so a write-only stream will
    // do for GifWriter. proto has to be tested for null before the other terms dereference it.
    bool usable = proto != nullptr && !proto->is_text && ((ops & OX_STREAM_OP_READ) == 0 || proto->read != nullptr) &&
                  ((ops & OX_STREAM_OP_WRITE) == 0 || proto->write != nullptr) &&
                  ((ops & OX_STREAM_OP_IOCTL) == 0 || proto->ioctl != nullptr);
    if (!usable) {
        if (*opened) {
            ox_stream_close(file);
        }
        ox_raise_TypeError(OX_ERROR_TEXT("file must be a file opened in byte mode"));
    }
    return file;
}

namespace {

// The frame time is passed on in hundredths of a second as a uint16_t: 655 s gives 65500, which
// fits below 65535, while 656 s would give 65600 and wrap.
constexpr ox_int_t MAX_DELAY_SECONDS = 655;

gifio_gifwriter_t *checked_self(ox_obj_t self_in) {
    auto *self = OX_OBJ_TO_PTR<gifio_gifwriter_t>(self_in);
    if (common_hal_gifio_gifwriter_deinited(self)) {
        raise_deinited_error();
    }
    return self;
}

ox_obj_t gifwriter_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    static const ox_arg_t allowed[] = {
        {OX_QSTR_file, OX_ARG_REQUIRED | OX_ARG_OBJ, {}},
        {OX_QSTR_width, OX_ARG_REQUIRED | OX_ARG_INT, {}},
        {OX_QSTR_height, OX_ARG_REQUIRED | OX_ARG_INT, {}},
        {OX_QSTR_colorspace, OX_ARG_REQUIRED | OX_ARG_OBJ, {}},
        {OX_QSTR_loop, OX_ARG_BOOL, {.u_bool = true}},
        {OX_QSTR_dither, OX_ARG_BOOL, {.u_bool = false}},
    };
    ox_arg_val_t vals[OX_ARRAY_SIZE(allowed)];
    ox_arg_parse_all_kw_array(n_args, n_kw, args, OX_ARRAY_SIZE(allowed), allowed, vals);
    // Checked while still a full integer, so that 65536 raises instead of becoming 0 in the cast.
    // The lower bound of 1 on height also keeps height - 1 in add_frame from going below zero.
    auto width = static_cast<uint16_t>(ox_arg_validate_int_range(vals[1].u_int, 1, 65535, OX_QSTR_width));
    auto height = static_cast<uint16_t>(ox_arg_validate_int_range(vals[2].u_int, 1, 65535, OX_QSTR_height));
    auto colorspace = static_cast<displayio_colorspace_t>(
        lm_enum_value(&displayio_colorspace_type, vals[3].u_obj, OX_QSTR_colorspace));
    // add_frame counts L8 as one byte per pixel and everything else as two, so a colour space
    // added here must fit that rule or change it.
    switch (colorspace) {
        case DISPLAYIO_COLORSPACE_RGB565:
        case DISPLAYIO_COLORSPACE_RGB565_SWAPPED:
        case DISPLAYIO_COLORSPACE_BGR565:
        case DISPLAYIO_COLORSPACE_BGR565_SWAPPED:
        case DISPLAYIO_COLORSPACE_L8:
            break;
        default:
            ox_raise_TypeError(OX_ERROR_TEXT("unsupported colorspace for GifWriter"));
    }
    bool own_file;
    // Done after the other arguments have passed, so a bad width or colour space leaves no file
    // open or newly created.
    ox_obj_t file = gifio_binary_file(vals[0].u_obj, OX_QSTR_wb, OX_STREAM_OP_WRITE, &own_file);
    auto *self = ox_obj_malloc<gifio_gifwriter_t>(type);
    common_hal_gifio_gifwriter_construct(self, file, width, height, colorspace, vals[4].u_bool, vals[5].u_bool,
                                         own_file);
    return OX_OBJ_FROM_PTR(self);
}

ox_obj_t gifwriter_deinit(ox_obj_t self_in) {
    common_hal_gifio_gifwriter_deinit(OX_OBJ_TO_PTR<gifio_gifwriter_t>(self_in));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_1(gifwriter_deinit_obj, gifwriter_deinit);

ox_obj_t gifwriter_add_frame(size_t n_args, const ox_obj_t *args, ox_map_t *kw_args) {
    static const ox_arg_t allowed[] = {
        {OX_QSTR_bitmap, OX_ARG_REQUIRED | OX_ARG_OBJ, {}},
        {OX_QSTR_delay, OX_ARG_OBJ, {.u_obj = OX_OBJ_NULL}},
    };
    gifio_gifwriter_t *self = checked_self(args[0]);
    ox_arg_val_t vals[OX_ARRAY_SIZE(allowed)];
    ox_arg_parse_all(n_args - 1, args + 1, kw_args, OX_ARRAY_SIZE(allowed), allowed, vals);
    ox_float_t delay = ox_arg_validate_obj_float_non_negative(vals[1].u_obj, 0.1f, OX_QSTR_delay);
    if (delay > MAX_DELAY_SECONDS) {
        ox_raise_ValueError_varg(OX_ERROR_TEXT("%q must be <= %d"), static_cast<qstr>(OX_QSTR_delay),
                                 static_cast<int>(MAX_DELAY_SECONDS));
    }
    size_t pixel_bytes = self->colorspace == DISPLAYIO_COLORSPACE_L8 ? 1 : 2;
    size_t row_bytes = pixel_bytes * self->width;
    size_t row_stride = row_bytes;
    ox_buffer_info_t info;
    ox_get_buffer_raise(vals[0].u_obj, &info, OX_BUFFER_READ);
    // A Bitmap pads its rows to whole words: read it row by row.
    if (ox_obj_is_type(vals[0].u_obj, &displayio_bitmap_type)) {
        auto *bitmap = OX_OBJ_TO_PTR<displayio_bitmap_t>(vals[0].u_obj);
        // The padded stride is used when the bitmap's pixels have the writer's size and its rows
        // are wide enough; otherwise rows are taken as tightly packed. stride counts four-byte
        // words: five RGB565 pixels are 10 bytes, but a stride of 3 makes each row 12.
        if (bitmap->bits_per_value == 8 * pixel_bytes && bitmap->width >= self->width) {
            row_stride = 4 * static_cast<size_t>(bitmap->stride);
        }
    }
    // The last row needs its pixels but not its padding: with 12-byte rows, 10 bytes of pixels and
    // height 4, the buffer must hold 12 * 3 + 10 = 46 bytes.
    if (info.len < row_stride * (self->height - 1) + row_bytes) {
        ox_raise_IndexError(OX_ERROR_TEXT("index out of range"));
    }
    // The cast cuts off the fraction: 0.125 s becomes 12 hundredths.
    common_hal_gifio_gifwriter_add_frame(self, static_cast<const uint8_t *>(info.buf), row_stride,
                                         static_cast<uint16_t>(delay * 100));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_KW(gifwriter_add_frame_obj, 1, gifwriter_add_frame);

const ox_map_elem_t gifwriter_locals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___enter__), OX_ROM_PTR(&ox_identity_obj)},
    {OX_ROM_QSTR(OX_QSTR___exit__), OX_ROM_PTR(&default___exit___obj)},
    {OX_ROM_QSTR(OX_QSTR_deinit), OX_ROM_PTR(&gifwriter_deinit_obj)},
    {OX_ROM_QSTR(OX_QSTR_add_frame), OX_ROM_PTR(&gifwriter_add_frame_obj)},
};
OX_DEFINE_CONST_DICT(gifwriter_locals_dict, gifwriter_locals_table);

}  // namespace

OX_DEFINE_CONST_OBJ_TYPE(gifio_gifwriter_type, OX_QSTR_GifWriter, OX_TYPE_FLAG_NONE, (make_new, gifwriter_make_new),
                         (locals_dict, const_cast<ox_obj_dict_t *>(&gifwriter_locals_dict)));
