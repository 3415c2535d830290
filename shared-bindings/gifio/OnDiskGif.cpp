// gifio.OnDiskGif(filename, *, use_palette=False): next_frame() and the GIF's properties.
#include "py/oxconfig.h"
#if LUMORADRV_HAS_GIFLIB
#include "shared-module/gifio/OnDiskGif.h"

#include "py/nlr.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "shared-bindings/gifio/GifWriter.h"
#include "shared-bindings/util.h"

namespace {

// Exposes the GIF decoder to Python: construction opens or accepts a binary stream and hands it to
// the decoder, next_frame asks for another frame, and read-only properties report the state kept
// in the object. next_frame and the property getters go through checked_self, so a closed object
// raises before its fields are read. Times are held in whole milliseconds and handed to Python as
// float seconds.
gifio_ondiskgif_t *checked_self(ox_obj_t self_in) {
    auto *self = OX_OBJ_TO_PTR<gifio_ondiskgif_t>(self_in);
    if (common_hal_gifio_ondiskgif_deinited(self)) {
        raise_deinited_error();
    }
    return self;
}

ox_obj_t ondiskgif_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    static const ox_arg_t allowed[] = {
        {OX_QSTR_filename, OX_ARG_REQUIRED | OX_ARG_OBJ, {}},
        {OX_QSTR_use_palette, OX_ARG_KW_ONLY | OX_ARG_BOOL, {.u_bool = false}},
    };
    ox_arg_val_t vals[OX_ARRAY_SIZE(allowed)];
    ox_arg_parse_all_kw_array(n_args, n_kw, args, OX_ARRAY_SIZE(allowed), allowed, vals);
    bool own_file;
    // ioctl is asked for besides read, so a stream lacking either is refused with a TypeError
    // before any decoder state exists. own_file is passed on to construct, so that later clean-up
    // can tell a file opened here from one the caller still owns.
    ox_obj_t file =
        gifio_binary_file(vals[0].u_obj, OX_QSTR_rb, OX_STREAM_OP_READ | OX_STREAM_OP_IOCTL, &own_file);
    auto *self = ox_obj_malloc<gifio_ondiskgif_t>(type);
    nlr_buf_t nlr;
    // nlr_push returns 0 on the first pass and non-zero when an exception raised inside construct
    // lands here. The nlr_buf_t lives in this stack frame, so the normal path must pop it before
    // the function returns.
    if (nlr_push(&nlr) == 0) {
        common_hal_gifio_ondiskgif_construct(self, file, vals[1].u_bool, own_file);
        nlr_pop();
    } else {
        // The decoder's memory goes back at once, and a file opened here is closed again.
        common_hal_gifio_ondiskgif_deinit(self);
        // Sends the same exception on once the clean-up is done, so Python sees the error that
        // construct raised.
        nlr_jump(nlr.ret_val);
    }
    return OX_OBJ_FROM_PTR(self);
}

// Takes the object without checked_self, so closing a GIF that is already closed does not raise
// the deinited error from here.
ox_obj_t ondiskgif_deinit(ox_obj_t self_in) {
    common_hal_gifio_ondiskgif_deinit(OX_OBJ_TO_PTR<gifio_ondiskgif_t>(self_in));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_1(ondiskgif_deinit_obj, ondiskgif_deinit);

ox_obj_t ondiskgif_next_frame(ox_obj_t self_in) {
    // checked_self runs first, so the decoder is not asked for a frame after deinit. The delay
    // comes back in milliseconds: 100 is returned as 0.1.
    uint32_t delay_ms = common_hal_gifio_ondiskgif_next_frame(checked_self(self_in));
    return ox_obj_new_float(static_cast<ox_float_t>(delay_ms) / 1000);
}
OX_DEFINE_CONST_FUN_OBJ_1(ondiskgif_next_frame_obj, ondiskgif_next_frame);

// Shared by duration, min_delay and max_delay. The cast comes before the division, so 1250 ms
// gives 1.25 and not the 1 of an integer division.
ox_obj_t ms_as_seconds(uint32_t ms) {
    return ox_obj_new_float(static_cast<ox_float_t>(ms) / 1000);
}

ox_obj_t ondiskgif_get_width(ox_obj_t self_in) {
    // The size is read from the bitmap itself, here and for height, so it can't disagree with what
    // the bitmap property hands out.
    return OX_OBJ_NEW_SMALL_INT(checked_self(self_in)->bitmap->width);
}
OX_DEFINE_CONST_FUN_OBJ_1(ondiskgif_get_width_obj, ondiskgif_get_width);
OX_DEFINE_CONST_READ_ONLY_PROPERTY(ondiskgif_width_obj, &ondiskgif_get_width_obj);

ox_obj_t ondiskgif_get_height(ox_obj_t self_in) {
    return OX_OBJ_NEW_SMALL_INT(checked_self(self_in)->bitmap->height);
}
OX_DEFINE_CONST_FUN_OBJ_1(ondiskgif_get_height_obj, ondiskgif_get_height);
OX_DEFINE_CONST_READ_ONLY_PROPERTY(ondiskgif_height_obj, &ondiskgif_get_height_obj);

ox_obj_t ondiskgif_get_bitmap(ox_obj_t self_in) {
    // Hands out the bitmap the object itself holds, not a copy, so changes made through either are
    // seen by both.
    return OX_OBJ_FROM_PTR(checked_self(self_in)->bitmap);
}
OX_DEFINE_CONST_FUN_OBJ_1(ondiskgif_get_bitmap_obj, ondiskgif_get_bitmap);
OX_DEFINE_CONST_READ_ONLY_PROPERTY(ondiskgif_bitmap_obj, &ondiskgif_get_bitmap_obj);

ox_obj_t ondiskgif_get_palette(ox_obj_t self_in) {
    gifio_ondiskgif_t *self = checked_self(self_in);
    // A null palette must become None here, as a null pointer can't be wrapped as a Python object.
    return self->palette == nullptr ? ox_const_none : OX_OBJ_FROM_PTR(self->palette);
}
OX_DEFINE_CONST_FUN_OBJ_1(ondiskgif_get_palette_obj, ondiskgif_get_palette);
OX_DEFINE_CONST_READ_ONLY_PROPERTY(ondiskgif_palette_obj, &ondiskgif_get_palette_obj);

ox_obj_t ondiskgif_get_frame_count(ox_obj_t self_in) {
    return OX_OBJ_NEW_SMALL_INT(checked_self(self_in)->frame_count);
}
OX_DEFINE_CONST_FUN_OBJ_1(ondiskgif_get_frame_count_obj, ondiskgif_get_frame_count);
OX_DEFINE_CONST_READ_ONLY_PROPERTY(ondiskgif_frame_count_obj, &ondiskgif_get_frame_count_obj);

ox_obj_t ondiskgif_get_duration(ox_obj_t self_in) {
    return ms_as_seconds(checked_self(self_in)->duration_ms);
}
OX_DEFINE_CONST_FUN_OBJ_1(ondiskgif_get_duration_obj, ondiskgif_get_duration);
OX_DEFINE_CONST_READ_ONLY_PROPERTY(ondiskgif_duration_obj, &ondiskgif_get_duration_obj);

ox_obj_t ondiskgif_get_min_delay(ox_obj_t self_in) {
    return ms_as_seconds(checked_self(self_in)->min_delay_ms);
}
OX_DEFINE_CONST_FUN_OBJ_1(ondiskgif_get_min_delay_obj, ondiskgif_get_min_delay);
OX_DEFINE_CONST_READ_ONLY_PROPERTY(ondiskgif_min_delay_obj, &ondiskgif_get_min_delay_obj);

ox_obj_t ondiskgif_get_max_delay(ox_obj_t self_in) {
    return ms_as_seconds(checked_self(self_in)->max_delay_ms);
}
OX_DEFINE_CONST_FUN_OBJ_1(ondiskgif_get_max_delay_obj, ondiskgif_get_max_delay);
OX_DEFINE_CONST_READ_ONLY_PROPERTY(ondiskgif_max_delay_obj, &ondiskgif_get_max_delay_obj);

// __enter__ returns the object itself, so a with statement binds the GIF under its "as" name.
const ox_map_elem_t ondiskgif_locals_table[] = {
    {OX_ROM_QSTR(OX_QSTR_deinit), OX_ROM_PTR(&ondiskgif_deinit_obj)},
    {OX_ROM_QSTR(OX_QSTR___enter__), OX_ROM_PTR(&ox_identity_obj)},
    {OX_ROM_QSTR(OX_QSTR___exit__), OX_ROM_PTR(&default___exit___obj)},
    {OX_ROM_QSTR(OX_QSTR_height), OX_ROM_PTR(&ondiskgif_height_obj)},
    {OX_ROM_QSTR(OX_QSTR_bitmap), OX_ROM_PTR(&ondiskgif_bitmap_obj)},
    {OX_ROM_QSTR(OX_QSTR_palette), OX_ROM_PTR(&ondiskgif_palette_obj)},
    {OX_ROM_QSTR(OX_QSTR_width), OX_ROM_PTR(&ondiskgif_width_obj)},
    {OX_ROM_QSTR(OX_QSTR_next_frame), OX_ROM_PTR(&ondiskgif_next_frame_obj)},
    {OX_ROM_QSTR(OX_QSTR_duration), OX_ROM_PTR(&ondiskgif_duration_obj)},
    {OX_ROM_QSTR(OX_QSTR_frame_count), OX_ROM_PTR(&ondiskgif_frame_count_obj)},
    {OX_ROM_QSTR(OX_QSTR_min_delay), OX_ROM_PTR(&ondiskgif_min_delay_obj)},
    {OX_ROM_QSTR(OX_QSTR_max_delay), OX_ROM_PTR(&ondiskgif_max_delay_obj)},
};
OX_DEFINE_CONST_DICT(ondiskgif_locals_dict, ondiskgif_locals_table);

}  // namespace

// The accessors flag goes with the read-only properties in the locals table; GifWriter has no
// properties and does without it.
OX_DEFINE_CONST_OBJ_TYPE(gifio_ondiskgif_type, OX_QSTR_OnDiskGif, OX_TYPE_FLAG_ACCESSORS, (make_new, ondiskgif_make_new),
                         (locals_dict, const_cast<ox_obj_dict_t *>(&ondiskgif_locals_dict)));

#endif  // LUMORADRV_HAS_GIFLIB
