// The busdisplay module: BusDisplay, a display controller on a FourWire or I2CDisplayBus bus.
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objmodule.h"
#include "py/runtime.h"
#include "shared-bindings/digitalio/DigitalInOut.h"
#include "shared-bindings/util.h"
#include "shared-module/busdisplay/BusDisplay.h"
#include "shared-module/displayio/Group.h"
#include "shared-module/displayio/__init__.h"
#include "shared-module/displayio/display_bus.h"

namespace {

// Each method and property accessor here that uses the display gets self through this check, so
// once the released flag is set they raise the deinited error instead of reaching the bus or the
// core. A new entry point should start with it too.
busdisplay_busdisplay_obj_t *checked_self(ox_obj_t self_in) {
    auto *self = OX_OBJ_TO_PTR<busdisplay_busdisplay_obj_t>(self_in);
    if (self->released) {
        raise_deinited_error();
    }
    return self;
}

// Indexes into the parsed argument array of the constructor. The order must match the allowed
// table row for row: a name added to one and not the other shifts each later argument onto the
// wrong value without a compile error.
enum {
    ARG_display_bus, ARG_init_sequence, ARG_width, ARG_height, ARG_colstart, ARG_rowstart, ARG_rotation,
    ARG_color_depth, ARG_grayscale, ARG_pixels_in_byte_share_row, ARG_bytes_per_cell, ARG_reverse_pixels_in_byte,
    ARG_reverse_bytes_in_word, ARG_set_column_command, ARG_set_row_command, ARG_write_ram_command,
    ARG_backlight_pin, ARG_brightness_command, ARG_brightness, ARG_single_byte_bounds, ARG_data_as_commands,
    ARG_auto_refresh, ARG_native_frames_per_second, ARG_backlight_on_high, ARG_SH1107_addressing,
    ARG_backlight_pwm_frequency,
};

// Builds a display in stages: parse, set up the bus, check the init sequence and geometry, claim
// storage, fill in the fields, then send the init sequence and set up backlight, brightness, root
// group and auto refresh. The later calls take self and work on what the earlier steps stored, so
// the order matters.
ox_obj_t busdisplay_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    // Only the bus and the init sequence may be given by position. Width and height are
    // keyword-only yet required, so leaving one out is an error rather than a default size.
    static const ox_arg_t allowed[] = {
        {OX_QSTR_display_bus, OX_ARG_REQUIRED | OX_ARG_OBJ, {}},
        {OX_QSTR_init_sequence, OX_ARG_REQUIRED | OX_ARG_OBJ, {}},
        {OX_QSTR_width, OX_ARG_KW_ONLY | OX_ARG_REQUIRED | OX_ARG_INT, {}},
        {OX_QSTR_height, OX_ARG_KW_ONLY | OX_ARG_REQUIRED | OX_ARG_INT, {}},
        {OX_QSTR_colstart, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = 0}},
        {OX_QSTR_rowstart, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = 0}},
        {OX_QSTR_rotation, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = 0}},
        {OX_QSTR_color_depth, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = 16}},
        {OX_QSTR_grayscale, OX_ARG_KW_ONLY | OX_ARG_BOOL, {.u_bool = false}},
        {OX_QSTR_pixels_in_byte_share_row, OX_ARG_KW_ONLY | OX_ARG_BOOL, {.u_bool = true}},
        {OX_QSTR_bytes_per_cell, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = 1}},
        {OX_QSTR_reverse_pixels_in_byte, OX_ARG_KW_ONLY | OX_ARG_BOOL, {.u_bool = false}},
        {OX_QSTR_reverse_bytes_in_word, OX_ARG_KW_ONLY | OX_ARG_BOOL, {.u_bool = true}},
        {OX_QSTR_set_column_command, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = 0x2A}},
        {OX_QSTR_set_row_command, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = 0x2B}},
        {OX_QSTR_write_ram_command, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = 0x2C}},
        {OX_QSTR_backlight_pin, OX_ARG_KW_ONLY | OX_ARG_OBJ, {.u_obj = ox_const_none}},
        {OX_QSTR_brightness_command, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = 256}},
        {OX_QSTR_brightness, OX_ARG_KW_ONLY | OX_ARG_OBJ, {.u_obj = OX_OBJ_NULL}},
        {OX_QSTR_single_byte_bounds, OX_ARG_KW_ONLY | OX_ARG_BOOL, {.u_bool = false}},
        {OX_QSTR_data_as_commands, OX_ARG_KW_ONLY | OX_ARG_BOOL, {.u_bool = false}},
        {OX_QSTR_auto_refresh, OX_ARG_KW_ONLY | OX_ARG_BOOL, {.u_bool = true}},
        {OX_QSTR_native_frames_per_second, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = 60}},
        {OX_QSTR_backlight_on_high, OX_ARG_KW_ONLY | OX_ARG_BOOL, {.u_bool = true}},
        {OX_QSTR_SH1107_addressing, OX_ARG_KW_ONLY | OX_ARG_BOOL, {.u_bool = false}},
        {OX_QSTR_backlight_pwm_frequency, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = 50000}},
    };
    ox_arg_val_t vals[OX_ARRAY_SIZE(allowed)];
    ox_arg_parse_all_kw_array(n_args, n_kw, args, OX_ARRAY_SIZE(allowed), allowed, vals);
    ox_obj_t bus = vals[ARG_display_bus].u_obj;
    bool single = vals[ARG_single_byte_bounds].u_bool;
    bool sh1107 = vals[ARG_SH1107_addressing].u_bool;
    // The bus layer first: it refuses a bus of any other kind before anything is taken.
    displayio_display_bus_t display_bus;
    // Built in a local because no display storage has been claimed yet. With single_byte_bounds
    // both size arguments drop from 256 to 255.
    displayio_display_bus_construct(&display_bus, bus, single ? 255 : 256, single ? 255 : 256,
                                    static_cast<int16_t>(vals[ARG_colstart].u_int),
                                    static_cast<int16_t>(vals[ARG_rowstart].u_int),
                                    static_cast<uint16_t>(vals[ARG_set_column_command].u_int),
                                    static_cast<uint16_t>(vals[ARG_set_row_command].u_int), DISPLAY_NO_COMMAND,
                                    DISPLAY_NO_COMMAND, vals[ARG_data_as_commands].u_bool, false, sh1107, false);
    ox_buffer_info_t init;
    // Only the pointer and length are taken here. The same bytes are checked next and sent much
    // later in this function, so nothing in between may change the buffer.
    ox_get_buffer_raise(vals[ARG_init_sequence].u_obj, &init, OX_BUFFER_READ);
    // The whole sequence is checked before any of it is sent, so a malformed one raises here and
    // leaves the controller without a half-finished setup.
    if (!displayio_init_sequence_valid(static_cast<const uint8_t *>(init.buf), init.len)) {
        ox_raise_ValueError_varg(OX_ERROR_TEXT("Invalid %q"), static_cast<qstr>(OX_QSTR_init_sequence));
    }
    ox_int_t rotation = vals[ARG_rotation].u_int;
    // The remainder test lets negative values and full turns through, since -90 and 450 both leave
    // 0. They are folded into 0 to 270 when the core is constructed.
    if (rotation % 90 != 0) {
        ox_raise_ValueError(OX_ERROR_TEXT("Display rotation must be in 90 degree increments"));
    }
    ox_int_t depth = vals[ARG_color_depth].u_int;
    if (depth != 1 && depth != 2 && depth != 4 && depth != 8 && depth != 16 && depth != 24 && depth != 32) {
        ox_raise_ValueError_varg(OX_ERROR_TEXT("Invalid %q"), static_cast<qstr>(OX_QSTR_color_depth));
    }
    // SH1107 addressing is accepted only with one bit per pixel. As color_depth defaults to 16, a
    // caller who sets the flag must also pass color_depth=1.
    if (sh1107 && depth != 1) {
        ox_raise_ValueError_varg(OX_ERROR_TEXT("%q must be 1 when %q is True"), static_cast<qstr>(OX_QSTR_color_depth),
                                 static_cast<qstr>(OX_QSTR_SH1107_addressing));
    }
    // The lower limit refuses an empty display, and the upper one keeps the later cast to uint16_t
    // from losing bits. The limit of 255 on bytes_per_cell does the same for its uint8_t cast.
    ox_int_t width = ox_arg_validate_int_range(vals[ARG_width].u_int, 1, 32767, OX_QSTR_width);
    ox_int_t height = ox_arg_validate_int_range(vals[ARG_height].u_int, 1, 32767, OX_QSTR_height);
    ox_int_t bytes_per_cell = ox_arg_validate_int_range(vals[ARG_bytes_per_cell].u_int, 1, 255, OX_QSTR_bytes_per_cell);
    // Storage is claimed only after the checks above, so a bad init sequence, rotation, depth or
    // size raises without taking a display slot.
    auto *self = static_cast<busdisplay_busdisplay_obj_t *>(
        displayio_allocate_display_storage_or_raise(type, sizeof(busdisplay_busdisplay_obj_t)));
    // The object fields start as None and the released flag as false, so the calls further down
    // never read whatever the storage held before.
    self->root_group = ox_const_none;
    self->backlight = ox_const_none;
    self->released = false;
    // A struct assignment moves the bus state into the display; the local it was built in ends
    // with this function.
    self->bus = display_bus;
    // Adding 360 before the second remainder makes a negative angle positive, because % keeps the
    // sign in C++: -90 gives -90, then 270, then 270, while 450 gives 90, then 450, then 90.
    displayio_display_core_construct(&self->core, static_cast<uint16_t>(width), static_cast<uint16_t>(height),
                                     static_cast<uint16_t>(((rotation % 360) + 360) % 360),
                                     static_cast<uint16_t>(depth), vals[ARG_grayscale].u_bool,
                                     vals[ARG_pixels_in_byte_share_row].u_bool, static_cast<uint8_t>(bytes_per_cell),
                                     vals[ARG_reverse_pixels_in_byte].u_bool, vals[ARG_reverse_bytes_in_word].u_bool);
    self->write_ram_command = static_cast<uint8_t>(vals[ARG_write_ram_command].u_int);
    // Kept at 16 bits, unlike the RAM write command, because the default of 256 does not fit in a
    // byte and would turn into command 0.
    self->brightness_command = static_cast<uint16_t>(vals[ARG_brightness_command].u_int);
    // Starts off whatever the caller asked for. The requested value goes through the setter as the
    // last step, when the init sequence, backlight and root group are in place.
    self->auto_refresh = false;
    self->first_manual_refresh = !vals[ARG_auto_refresh].u_bool;
    // The range keeps the division below from dividing by zero and from giving a 0 ms frame: 60
    // frames a second gives 16 ms, and 1000 gives 1 ms.
    ox_int_t fps = ox_arg_validate_int_range(vals[ARG_native_frames_per_second].u_int, 1, 1000,
                                             OX_QSTR_native_frames_per_second);
    self->native_frames_per_second = static_cast<uint16_t>(fps);
    self->native_ms_per_frame = static_cast<uint16_t>(1000 / fps);
    self->backlight_on_high = vals[ARG_backlight_on_high].u_bool;
    self->current_brightness = 1.0f;
    common_hal_busdisplay_busdisplay_send_init(self, static_cast<const uint8_t *>(init.buf), init.len);
    bool owns;
    self->backlight = digitalinout_protocol_from_pin(vals[ARG_backlight_pin].u_obj, OX_QSTR_backlight_pin, true,
                                                     true, &owns);
    // None means there is no backlight pin to drive. Otherwise the pin becomes a push-pull output
    // here, before the brightness is applied.
    if (self->backlight != ox_const_none) {
        digitalinout_switch_to_output(OX_OBJ_TO_PTR<digitalio_digitalinout_obj_t>(self->backlight), true,
                                      DRIVE_MODE_PUSH_PULL);
    }
    // The null default marks an argument that was not passed, which gives full brightness. An
    // explicit None is a different value and goes to the float conversion.
    float brightness = vals[ARG_brightness].u_obj == OX_OBJ_NULL ? 1.0f : ox_obj_get_float(vals[ARG_brightness].u_obj);
    // The result is ignored here, so a display whose brightness cannot be set is still
    // constructed. The brightness property turns the same false result into a RuntimeError.
    common_hal_busdisplay_busdisplay_set_brightness(self, brightness);
    // The console shows on a new display until the program gives it a group of its own.
    common_hal_busdisplay_busdisplay_show_terminal(self);
    common_hal_busdisplay_busdisplay_set_auto_refresh(self, vals[ARG_auto_refresh].u_bool);
    return OX_OBJ_FROM_PTR(self);
}

// Kept in the type's table so that old programs get a message naming the replacement instead of a
// plain missing attribute.
ox_obj_t busdisplay_show(ox_obj_t, ox_obj_t) {
    ox_raise_AttributeError(OX_ERROR_TEXT(".show(x) removed. Use .root_group = x"));
}
OX_DEFINE_CONST_FUN_OBJ_2(busdisplay_show_obj, busdisplay_show);

// Turns the two frame rates into frame times in milliseconds and hands them to the shared refresh,
// whose boolean result goes back to the caller.
ox_obj_t busdisplay_refresh(size_t n_args, const ox_obj_t *args, ox_map_t *kw_args) {
    static const ox_arg_t allowed[] = {
        {OX_QSTR_target_frames_per_second, OX_ARG_KW_ONLY | OX_ARG_OBJ, {.u_obj = ox_const_none}},
        {OX_QSTR_minimum_frames_per_second, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = 0}},
    };
    busdisplay_busdisplay_obj_t *self = checked_self(args[0]);
    ox_arg_val_t vals[OX_ARRAY_SIZE(allowed)];
    // The first argument is self, already taken above, so parsing starts one further on. The
    // function object's minimum of one argument keeps n_args - 1 from wrapping below zero.
    ox_arg_parse_all(n_args - 1, args + 1, kw_args, OX_ARRAY_SIZE(allowed), allowed, vals);
    uint32_t target_ms = BUSDISPLAY_NO_LIMIT;
    if (vals[0].u_obj != ox_const_none) {
        // A target of 0 frames a second has no frame time; above 1000 a frame still takes 1 ms.
        ox_int_t target = ox_arg_validate_int_min(ox_obj_get_int(vals[0].u_obj), 1, OX_QSTR_target_frames_per_second);
        target_ms = target > 1000 ? 1 : static_cast<uint32_t>(1000 / target);
    }
    ox_int_t minimum = vals[1].u_int;
    // The slowest accepted rate becomes the longest accepted frame time: 20 frames a second gives
    // 50 ms. Zero, the default, and negative values mean no limit, which also avoids dividing by
    // zero.
    uint32_t maximum_ms = minimum <= 0 ? BUSDISPLAY_NO_LIMIT : static_cast<uint32_t>(1000 / minimum);
    return ox_obj_new_bool(common_hal_busdisplay_busdisplay_refresh(self, target_ms, maximum_ms));
}
OX_DEFINE_CONST_FUN_OBJ_KW(busdisplay_refresh_obj, 1, busdisplay_refresh);

// Writes one row of pixels into the caller's own buffer and returns that same object, so nothing
// is allocated for the pixels.
ox_obj_t busdisplay_fill_row(ox_obj_t self_in, ox_obj_t y_in, ox_obj_t buffer_in) {
    busdisplay_busdisplay_obj_t *self = checked_self(self_in);
    ox_int_t y = ox_obj_get_int(y_in);
    ox_buffer_info_t info;
    ox_get_buffer_raise(buffer_in, &info, OX_BUFFER_WRITE);
    if (self->core.colorspace.depth != 16) {
        ox_raise_ValueError(OX_ERROR_TEXT("Display must have a 16 bit colorspace."));
    }
    // Two 16-bit pixels fill a 32-bit word and the row is rounded up to whole words. A width of 4
    // needs 8 bytes, while a width of 5 needs 12, not 10.
    if (info.len < 4u * ((self->core.width + 1u) / 2)) {
        ox_raise_ValueError(OX_ERROR_TEXT("Buffer too small"));
    }
    common_hal_busdisplay_busdisplay_fill_row(self, static_cast<uint16_t>(y), static_cast<uint8_t *>(info.buf));
    return buffer_in;
}
OX_DEFINE_CONST_FUN_OBJ_3(busdisplay_fill_row_obj, busdisplay_fill_row);

// Generates the getter, its function object and the property object from one name. The expression
// is pasted in after the check, so it can use self. The locals table refers to the generated
// busdisplay_<name>_obj.
#define DISPLAY_READ_ONLY(name, expr) \
    ox_obj_t busdisplay_get_##name(ox_obj_t self_in) { \
        busdisplay_busdisplay_obj_t *self = checked_self(self_in); \
        return expr; \
    } \
    OX_DEFINE_CONST_FUN_OBJ_1(busdisplay_get_##name##_obj, busdisplay_get_##name); \
    OX_DEFINE_CONST_READ_ONLY_PROPERTY(busdisplay_##name##_obj, &busdisplay_get_##name##_obj);

// Adds a setter to the same scheme; its body can use self and value. Braces do not shield commas
// from the preprocessor, so a comma in a setter block must sit inside parentheses, or the block
// splits into extra macro arguments.
#define DISPLAY_PROPERTY(name, expr, setter) \
    ox_obj_t busdisplay_get_##name(ox_obj_t self_in) { \
        busdisplay_busdisplay_obj_t *self = checked_self(self_in); \
        return expr; \
    } \
    OX_DEFINE_CONST_FUN_OBJ_1(busdisplay_get_##name##_obj, busdisplay_get_##name); \
    ox_obj_t busdisplay_set_##name(ox_obj_t self_in, ox_obj_t value) { \
        busdisplay_busdisplay_obj_t *self = checked_self(self_in); \
        setter; \
        return ox_const_none; \
    } \
    OX_DEFINE_CONST_FUN_OBJ_2(busdisplay_set_##name##_obj, busdisplay_set_##name); \
    OX_DEFINE_CONST_PROPERTY(busdisplay_##name##_obj, &busdisplay_get_##name##_obj, &busdisplay_set_##name##_obj);

DISPLAY_READ_ONLY(width, OX_OBJ_NEW_SMALL_INT(self->core.width))
DISPLAY_READ_ONLY(height, OX_OBJ_NEW_SMALL_INT(self->core.height))
DISPLAY_READ_ONLY(bus, self->bus.bus)
DISPLAY_PROPERTY(auto_refresh, ox_obj_new_bool(self->auto_refresh), common_hal_busdisplay_busdisplay_set_auto_refresh(self, ox_obj_is_true(value)))
DISPLAY_PROPERTY(rotation, OX_OBJ_NEW_SMALL_INT(self->core.rotation), {
    ox_int_t r = ox_obj_get_int(value);
    if (r % 90 != 0) {
        // The same rule as in the constructor, and the line after it folds the angle in the same
        // way, so assigning -90 sets 270.
        ox_raise_ValueError(OX_ERROR_TEXT("Display rotation must be in 90 degree increments"));
    }
    common_hal_busdisplay_busdisplay_set_rotation(self, static_cast<int>(((r % 360) + 360) % 360));
})
DISPLAY_PROPERTY(brightness, ox_obj_new_float(self->current_brightness), {
    ox_float_t b = ox_obj_get_float(value);
    if (!(b >= 0 && b <= 1)) {
        // Testing for not in range, rather than for below 0 or above 1, also refuses NaN, for
        // which every comparison is false.
        ox_raise_ValueError_varg(OX_ERROR_TEXT("%q must be %d-%d"), static_cast<qstr>(OX_QSTR_brightness), 0, 1);
    }
    if (!common_hal_busdisplay_busdisplay_set_brightness(self, static_cast<float>(b))) {
        ox_raise_RuntimeError(OX_ERROR_TEXT("Brightness not adjustable"));
    }
})
DISPLAY_PROPERTY(root_group, self->root_group, {
    if (value != ox_const_none && displayio_group_of(value) == nullptr) {
        // None is let through and passed on as the new root group; any other value must resolve to
        // a group before the shared code sees it.
        ox_raise_ValueError_varg(OX_ERROR_TEXT("Must be a %q subclass."), static_cast<qstr>(OX_QSTR_Group));
    }
    if (!common_hal_busdisplay_busdisplay_set_root_group(self, value)) {
        // The shared setter reports refusal by returning false, and it is turned into an exception
        // here so that the assignment does not fail silently.
        ox_raise_ValueError(OX_ERROR_TEXT("Group already used"));
    }
})

const ox_map_elem_t busdisplay_locals_table[] = {
    {OX_ROM_QSTR(OX_QSTR_show), OX_ROM_PTR(&busdisplay_show_obj)},
    {OX_ROM_QSTR(OX_QSTR_refresh), OX_ROM_PTR(&busdisplay_refresh_obj)},
    {OX_ROM_QSTR(OX_QSTR_fill_row), OX_ROM_PTR(&busdisplay_fill_row_obj)},
    {OX_ROM_QSTR(OX_QSTR_auto_refresh), OX_ROM_PTR(&busdisplay_auto_refresh_obj)},
    {OX_ROM_QSTR(OX_QSTR_brightness), OX_ROM_PTR(&busdisplay_brightness_obj)},
    {OX_ROM_QSTR(OX_QSTR_width), OX_ROM_PTR(&busdisplay_width_obj)},
    {OX_ROM_QSTR(OX_QSTR_height), OX_ROM_PTR(&busdisplay_height_obj)},
    {OX_ROM_QSTR(OX_QSTR_rotation), OX_ROM_PTR(&busdisplay_rotation_obj)},
    {OX_ROM_QSTR(OX_QSTR_bus), OX_ROM_PTR(&busdisplay_bus_obj)},
    {OX_ROM_QSTR(OX_QSTR_root_group), OX_ROM_PTR(&busdisplay_root_group_obj)},
};
OX_DEFINE_CONST_DICT(busdisplay_locals_dict, busdisplay_locals_table);

const ox_map_elem_t busdisplay_module_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_displayio)},
    {OX_ROM_QSTR(OX_QSTR_BusDisplay), OX_ROM_PTR(&busdisplay_busdisplay_type)},
};
OX_DEFINE_CONST_DICT(busdisplay_module_globals, busdisplay_module_globals_table);

}  // namespace

// Defined after the namespace closes, although the module table above already takes its address,
// so its declaration has to come from a header. The const_cast is there because the slot takes a
// non-const dictionary pointer.
OX_DEFINE_CONST_OBJ_TYPE(busdisplay_busdisplay_type, OX_QSTR_BusDisplay, OX_TYPE_FLAG_ACCESSORS,
                         (make_new, busdisplay_make_new),
                         (locals_dict, const_cast<ox_obj_dict_t *>(&busdisplay_locals_dict)));

const ox_obj_module_t ox_module_busdisplay = {{&ox_type_module},
                                              const_cast<ox_obj_dict_t *>(&busdisplay_module_globals)};
