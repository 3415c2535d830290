// The displayio.OnDiskBitmap class: a BMP file shown through a tile grid without loading it.
#include "shared-module/displayio/OnDiskBitmap.h"

#include "extmod/vfs.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "shared-bindings/util.h"

namespace {

// Builds an OnDiskBitmap from a path or an already open stream and exposes its size and pixel
// shader as read-only properties. The constructor turns a path into a binary file, checks that the
// stream has the operations it needs, and only then allocates the object and hands it the stream.
// The getters unwrap the object through bitmap_self and ask the shared module for the answer.
displayio_ondiskbitmap_t *bitmap_self(ox_obj_t self_in) {
    return OX_OBJ_TO_PTR<displayio_ondiskbitmap_t>(self_in);
}

ox_obj_t ondiskbitmap_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    ox_arg_check_num_sig(n_args, n_kw, OX_OBJ_FUN_MAKE_SIG(1, 1, false));
    ox_obj_t file = args[0];
    // A str, interned or not, is taken as a path and opened with mode "rb", so both forms of
    // argument go through the same stream check below.
    if (ox_obj_is_qstr(file) || ox_obj_is_type(file, &ox_type_str)) {
        file = ox_vfs_open(file, OX_OBJ_NEW_QSTR(OX_QSTR_rb));
    }
    // Any binary stream that reads and seeks: files of every mounted volume, in-memory streams.
    const ox_stream_p_t *stream = ox_get_stream(file);
    // The null test comes first because the later ones read through the pointer. The ioctl entry
    // is required as well as read, since seeking goes through it.
    if (stream == nullptr || stream->is_text || stream->read == nullptr || stream->ioctl == nullptr) {
        ox_raise_TypeError(OX_ERROR_TEXT("file must be a file opened in byte mode"));
    }
    // Allocated after the check, so a refused argument creates no object.
    auto *self = ox_obj_malloc<displayio_ondiskbitmap_t>(type);
    common_hal_displayio_ondiskbitmap_construct(self, file);
    return OX_OBJ_FROM_PTR(self);
}

ox_obj_t ondiskbitmap_get_width(ox_obj_t self_in) {
    return OX_OBJ_NEW_SMALL_INT(common_hal_displayio_ondiskbitmap_get_width(bitmap_self(self_in)));
}
OX_DEFINE_CONST_FUN_OBJ_1(ondiskbitmap_get_width_obj, ondiskbitmap_get_width);
OX_DEFINE_CONST_READ_ONLY_PROPERTY(ondiskbitmap_width_obj, &ondiskbitmap_get_width_obj);

ox_obj_t ondiskbitmap_get_height(ox_obj_t self_in) {
    return OX_OBJ_NEW_SMALL_INT(common_hal_displayio_ondiskbitmap_get_height(bitmap_self(self_in)));
}
OX_DEFINE_CONST_FUN_OBJ_1(ondiskbitmap_get_height_obj, ondiskbitmap_get_height);
OX_DEFINE_CONST_READ_ONLY_PROPERTY(ondiskbitmap_height_obj, &ondiskbitmap_get_height_obj);

ox_obj_t ondiskbitmap_get_pixel_shader(ox_obj_t self_in) {
    // The shader is already an object, so it is returned without the small-int boxing used for
    // width and height.
    return common_hal_displayio_ondiskbitmap_get_pixel_shader(bitmap_self(self_in));
}
OX_DEFINE_CONST_FUN_OBJ_1(ondiskbitmap_get_pixel_shader_obj, ondiskbitmap_get_pixel_shader);
OX_DEFINE_CONST_READ_ONLY_PROPERTY(ondiskbitmap_pixel_shader_obj, &ondiskbitmap_get_pixel_shader_obj);

const ox_map_elem_t ondiskbitmap_locals_table[] = {
    {OX_ROM_QSTR(OX_QSTR_height), OX_ROM_PTR(&ondiskbitmap_height_obj)},
    {OX_ROM_QSTR(OX_QSTR_pixel_shader), OX_ROM_PTR(&ondiskbitmap_pixel_shader_obj)},
    {OX_ROM_QSTR(OX_QSTR_width), OX_ROM_PTR(&ondiskbitmap_width_obj)},
};
OX_DEFINE_CONST_DICT(ondiskbitmap_locals_dict, ondiskbitmap_locals_table);

}  // namespace

OX_DEFINE_CONST_OBJ_TYPE(displayio_ondiskbitmap_type, OX_QSTR_OnDiskBitmap, OX_TYPE_FLAG_ACCESSORS,
                         (make_new, ondiskbitmap_make_new),
                         (locals_dict, const_cast<ox_obj_dict_t *>(&ondiskbitmap_locals_dict)));
