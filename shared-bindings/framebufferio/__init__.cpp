// The framebufferio module: FramebufferDisplay, a display over any frame buffer object.
#include <cstring>

#include "py/gc.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/runtime.h"
#include "shared-bindings/util.h"
#include "shared-module/displayio/Group.h"
#include "shared-module/displayio/__init__.h"
#include "shared-module/framebufferio/FramebufferDisplay.h"

namespace {

// Puts a Python display object on top of an object that offers the frame buffer protocol.
// Construction checks the arguments, claims a static display slot and hands over to the common_hal
// code; later calls other than show go through checked_self, which raises after the display is
// released. The two macros generate the property getters and setters, and the locals table picks
// up the objects they define by name. Brightness is passed straight to the frame buffer's own
// protocol functions, while rotation, refresh and the root group go through common_hal.
framebufferio_framebufferdisplay_obj_t *checked_self(ox_obj_t self_in) {
    auto *self = OX_OBJ_TO_PTR<framebufferio_framebufferdisplay_obj_t>(self_in);
    if (self->released) {
        raise_deinited_error();
    }
    return self;
}

ox_obj_t framebufferdisplay_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    // These must stay in the order of the allowed table, since they index the parsed values.
    enum { ARG_framebuffer, ARG_rotation, ARG_auto_refresh };
    static const ox_arg_t allowed[] = {
        {OX_QSTR_framebuffer, OX_ARG_REQUIRED | OX_ARG_OBJ, {}},
        {OX_QSTR_rotation, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = 0}},
        {OX_QSTR_auto_refresh, OX_ARG_KW_ONLY | OX_ARG_BOOL, {.u_bool = true}},
    };
    ox_arg_val_t vals[OX_ARRAY_SIZE(allowed)];
    ox_arg_parse_all_kw_array(n_args, n_kw, args, OX_ARRAY_SIZE(allowed), allowed, vals);
    ox_obj_t framebuffer = vals[ARG_framebuffer].u_obj;
    // Tested before a slot is claimed, so an unsuitable object is refused with nothing to give
    // back.
    if (framebufferio_protocol_of(framebuffer) == nullptr) {
        ox_raise_TypeError_varg(OX_ERROR_TEXT("'%q' object does not support '%q'"),
                                ox_obj_get_type_qstr(framebuffer), static_cast<qstr>(OX_QSTR_protocol_framebuffer));
    }
    ox_int_t rotation = vals[ARG_rotation].u_int;
    // Negative and large multiples of 90 pass, because the remainder is 0 for them too; they are
    // brought into range further down.
    if (rotation % 90 != 0) {
        ox_raise_ValueError(OX_ERROR_TEXT("Display rotation must be in 90 degree increments"));
    }
    // Static storage: the display outlives the program and shows the console after it.
    auto *self = static_cast<framebufferio_framebufferdisplay_obj_t *>(
        displayio_allocate_display_storage_or_raise(type, sizeof(framebufferio_framebufferdisplay_obj_t)));
    // Counts as released until it is built, so checked_self refuses an object whose construction
    // didn't finish.
    self->released = true;
    self->root_group = ox_const_none;
    // The rotation is folded into 0 to 270 first. C++ keeps the sign of a remainder, hence the
    // added 360: -90 gives -90, then 270, and 450 gives 90, then 450, then 90.
    if (!common_hal_framebufferio_framebufferdisplay_construct(
            self, framebuffer, static_cast<uint16_t>(((rotation % 360) + 360) % 360), vals[ARG_auto_refresh].u_bool)) {
        // The slot goes back: nothing of a refused display stays.
        release_framebufferdisplay(self);
        // Comes after the release above, which still works on the object stored in this slot.
        displayio_release_display_slot();
        ox_raise_ValueError_varg(OX_ERROR_TEXT("Invalid %q"), static_cast<qstr>(OX_QSTR_framebuffer));
    }
    return OX_OBJ_FROM_PTR(self);
}

// Raises on each call and never looks at self, so a released display gives this message as well.
ox_obj_t framebufferdisplay_show(ox_obj_t, ox_obj_t) {
    ox_raise_AttributeError(OX_ERROR_TEXT(".show(x) removed. Use .root_group = x"));
}
OX_DEFINE_CONST_FUN_OBJ_2(framebufferdisplay_show_obj, framebufferdisplay_show);

ox_obj_t framebufferdisplay_refresh(size_t n_args, const ox_obj_t *args, ox_map_t *kw_args) {
    static const ox_arg_t allowed[] = {
        {OX_QSTR_target_frames_per_second, OX_ARG_KW_ONLY | OX_ARG_OBJ, {.u_obj = ox_const_none}},
        {OX_QSTR_minimum_frames_per_second, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = 0}},
    };
    framebufferio_framebufferdisplay_obj_t *self = checked_self(args[0]);
    ox_arg_val_t vals[OX_ARRAY_SIZE(allowed)];
    ox_arg_parse_all(n_args - 1, args + 1, kw_args, OX_ARRAY_SIZE(allowed), allowed, vals);
    common_hal_framebufferio_framebufferdisplay_refresh(self);
    // Reports True whenever the refresh returns normally; failures can only show as exceptions.
    return ox_const_true;
}
OX_DEFINE_CONST_FUN_OBJ_KW(framebufferdisplay_refresh_obj, 1, framebufferdisplay_refresh);

// Renders one row of the display into a buffer supplied by the caller and returns that same
// buffer. The checks run before the temporary memory is allocated, so a refused call leaves
// nothing to free.
ox_obj_t framebufferdisplay_fill_row(ox_obj_t self_in, ox_obj_t y_in, ox_obj_t buffer_in) {
    framebufferio_framebufferdisplay_obj_t *self = checked_self(self_in);
    // The size computed below assumes two bytes per pixel, which holds only for this depth.
    if (self->core.colorspace.depth != 16) {
        ox_raise_ValueError(OX_ERROR_TEXT("Display must have a 16 bit colorspace."));
    }
    // y2 is exclusive, so with a y2 of 240 the valid rows are 0 to 239. The check also makes the
    // later cast to uint16_t keep the value on such a display.
    ox_int_t y = ox_arg_validate_int_range(ox_obj_get_int(y_in), 0, self->core.area.y2 - 1, OX_QSTR_y);
    ox_buffer_info_t info;
    ox_get_buffer_raise(buffer_in, &info, OX_BUFFER_WRITE);
    // Two 16-bit pixels share a 32-bit word, and an odd width is rounded up to a whole word. A
    // width of 5 gives 3 words, so 12 bytes are needed although the pixels take 10.
    size_t need = 4 * ((static_cast<size_t>(self->core.area.x2) + 1) / 2);
    if (info.len < need) {
        ox_raise_ValueError(OX_ERROR_TEXT("Buffer too small"));
    }
    // Composed in a word-aligned buffer of its own, then copied.
    uint32_t *words = static_cast<uint32_t *>(m_malloc(need));
    // The length is passed in words, not bytes: the 12 bytes of the example above become 3.
    common_hal_framebufferio_framebufferdisplay_fill_row(self, static_cast<uint16_t>(y), words, need / 4);
    // Exactly need bytes are copied, so a longer buffer keeps its remaining contents.
    memcpy(info.buf, words, need);
    m_free(words);
    return buffer_in;
}
OX_DEFINE_CONST_FUN_OBJ_3(framebufferdisplay_fill_row_obj, framebufferdisplay_fill_row);

// Defines a getter, its function object and a read-only property. The expression is pasted into
// the getter, so it can use the local self, which has already passed checked_self.
#define FB_READ_ONLY(name, expr) \
    ox_obj_t framebufferdisplay_get_##name(ox_obj_t self_in) { \
        framebufferio_framebufferdisplay_obj_t *self = checked_self(self_in); \
        return expr; \
    } \
    OX_DEFINE_CONST_FUN_OBJ_1(framebufferdisplay_get_##name##_obj, framebufferdisplay_get_##name); \
    OX_DEFINE_CONST_READ_ONLY_PROPERTY(framebufferdisplay_##name##_obj, &framebufferdisplay_get_##name##_obj);

// As above, with a setter that is pasted in as a statement and sees both self and value. It may be
// a single call or a braced block, but braces don't shield commas from the preprocessor: a comma
// outside parentheses, as in a declaration of two variables, would split the block into extra
// macro arguments.
#define FB_PROPERTY(name, expr, setter) \
    ox_obj_t framebufferdisplay_get_##name(ox_obj_t self_in) { \
        framebufferio_framebufferdisplay_obj_t *self = checked_self(self_in); \
        return expr; \
    } \
    OX_DEFINE_CONST_FUN_OBJ_1(framebufferdisplay_get_##name##_obj, framebufferdisplay_get_##name); \
    ox_obj_t framebufferdisplay_set_##name(ox_obj_t self_in, ox_obj_t value) { \
        framebufferio_framebufferdisplay_obj_t *self = checked_self(self_in); \
        setter; \
        return ox_const_none; \
    } \
    OX_DEFINE_CONST_FUN_OBJ_2(framebufferdisplay_set_##name##_obj, framebufferdisplay_set_##name); \
    OX_DEFINE_CONST_PROPERTY(framebufferdisplay_##name##_obj, &framebufferdisplay_get_##name##_obj, \
                             &framebufferdisplay_set_##name##_obj);

// A function of its own because the macro needs a single expression to return, and this getter has
// to raise first when the frame buffer offers no get_brightness.
ox_obj_t brightness_of(framebufferio_framebufferdisplay_obj_t *self) {
    if (self->protocol->get_brightness == nullptr) {
        ox_raise_RuntimeError(OX_ERROR_TEXT("Brightness not adjustable"));
    }
    return ox_obj_new_float(self->protocol->get_brightness(self->framebuffer));
}

// No semicolon follows these uses, as the macro body already ends with one. The first argument
// becomes part of the generated names, so changing it also means changing the matching entry in
// the locals table.
FB_READ_ONLY(width, OX_OBJ_NEW_SMALL_INT(self->core.width))
FB_READ_ONLY(height, OX_OBJ_NEW_SMALL_INT(self->core.height))
FB_READ_ONLY(framebuffer, self->framebuffer)
FB_PROPERTY(auto_refresh, ox_obj_new_bool(self->auto_refresh),
            common_hal_framebufferio_framebufferdisplay_set_auto_refresh(self, ox_obj_is_true(value)))
FB_PROPERTY(rotation, OX_OBJ_NEW_SMALL_INT(self->core.rotation), {
    ox_int_t r = ox_obj_get_int(value);
    if (r % 90 != 0) {
        // The same rule as in the constructor, and values that pass are folded the same way, so
        // setting -90 stores the request as 270.
        ox_raise_ValueError(OX_ERROR_TEXT("Display rotation must be in 90 degree increments"));
    }
    common_hal_framebufferio_framebufferdisplay_set_rotation(self, static_cast<int>(((r % 360) + 360) % 360));
})
FB_PROPERTY(brightness, brightness_of(self), {
    ox_float_t b = ox_obj_get_float(value);
    if (!(b >= 0 && b <= 1)) {
        // The condition is written as a negated "in range" test so that NaN is refused too; it
        // fails both comparisons, whereas a test for b < 0 or b > 1 would let it through.
        ox_raise_ValueError_varg(OX_ERROR_TEXT("%q must be %d-%d"), static_cast<qstr>(OX_QSTR_brightness), 0, 1);
    }
    if (self->protocol->set_brightness == nullptr ||
        !self->protocol->set_brightness(self->framebuffer, static_cast<float>(b))) {
        // Reached either when the frame buffer has no set_brightness or when the function returns
        // false. The null test comes first, so the pointer is called only if it exists.
        ox_raise_RuntimeError(OX_ERROR_TEXT("Brightness not adjustable"));
    }
})
FB_PROPERTY(root_group, self->root_group, {
    if (value != ox_const_none && displayio_group_of(value) == nullptr) {
        // None is let through before the group lookup, which allows the root group to be cleared;
        // any other value must resolve to a group.
        ox_raise_ValueError_varg(OX_ERROR_TEXT("Must be a %q subclass."), static_cast<qstr>(OX_QSTR_Group));
    }
    if (!common_hal_framebufferio_framebufferdisplay_set_root_group(self, value)) {
        // The common_hal call reports refusal by returning false, and it is turned into an
        // exception here so that the assignment doesn't fail silently.
        ox_raise_ValueError(OX_ERROR_TEXT("Group already used"));
    }
})

const ox_map_elem_t framebufferdisplay_locals_table[] = {
    {OX_ROM_QSTR(OX_QSTR_show), OX_ROM_PTR(&framebufferdisplay_show_obj)},
    {OX_ROM_QSTR(OX_QSTR_refresh), OX_ROM_PTR(&framebufferdisplay_refresh_obj)},
    {OX_ROM_QSTR(OX_QSTR_fill_row), OX_ROM_PTR(&framebufferdisplay_fill_row_obj)},
    {OX_ROM_QSTR(OX_QSTR_auto_refresh), OX_ROM_PTR(&framebufferdisplay_auto_refresh_obj)},
    {OX_ROM_QSTR(OX_QSTR_brightness), OX_ROM_PTR(&framebufferdisplay_brightness_obj)},
    {OX_ROM_QSTR(OX_QSTR_width), OX_ROM_PTR(&framebufferdisplay_width_obj)},
    {OX_ROM_QSTR(OX_QSTR_height), OX_ROM_PTR(&framebufferdisplay_height_obj)},
    {OX_ROM_QSTR(OX_QSTR_rotation), OX_ROM_PTR(&framebufferdisplay_rotation_obj)},
    {OX_ROM_QSTR(OX_QSTR_framebuffer), OX_ROM_PTR(&framebufferdisplay_framebuffer_obj)},
    {OX_ROM_QSTR(OX_QSTR_root_group), OX_ROM_PTR(&framebufferdisplay_root_group_obj)},
};
OX_DEFINE_CONST_DICT(framebufferdisplay_locals_dict, framebufferdisplay_locals_table);

const ox_map_elem_t framebufferio_module_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_framebufferio)},
    {OX_ROM_QSTR(OX_QSTR_FramebufferDisplay), OX_ROM_PTR(&framebufferio_framebufferdisplay_type)},
};
OX_DEFINE_CONST_DICT(framebufferio_module_globals, framebufferio_module_globals_table);

}  // namespace

// Flagged for accessors because its locals table holds property objects as well as plain methods.
OX_DEFINE_CONST_OBJ_TYPE(framebufferio_framebufferdisplay_type, OX_QSTR_FramebufferDisplay, OX_TYPE_FLAG_ACCESSORS,
                         (make_new, framebufferdisplay_make_new),
                         (locals_dict, const_cast<ox_obj_dict_t *>(&framebufferdisplay_locals_dict)));

const ox_obj_module_t ox_module_framebufferio = {{&ox_type_module},
                                                 const_cast<ox_obj_dict_t *>(&framebufferio_module_globals)};
