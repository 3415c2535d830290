// The epaperdisplay module: EPaperDisplay, an electrophoretic panel on a FourWire bus.
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objmodule.h"
#include "py/runtime.h"
#include "shared-bindings/microcontroller/Pin.h"
#include "shared-bindings/util.h"
#include "shared-module/displayio/Group.h"
#include "shared-module/displayio/__init__.h"
#include "shared-module/epaperdisplay/EPaperDisplay.h"

namespace {

// Turns a long list of script arguments into one checked description of an e-paper panel, then
// claims a display slot and constructs the panel from it. Command sequences are checked for whole
// records, and times in seconds become milliseconds. After construction, the refresh methods and
// the properties fetch the object through checked_self, which raises once the display has been
// released. The show method does nothing but raise an error that names its replacement.
epaperdisplay_epaperdisplay_obj_t *checked_self(ox_obj_t self_in) {
    auto *self = OX_OBJ_TO_PTR<epaperdisplay_epaperdisplay_obj_t>(self_in);
    if (self->released) {
        raise_deinited_error();
    }
    return self;
}

// A readable buffer whose records are whole; ValueError "Invalid <name>" otherwise.
ox_buffer_info_t sequence_arg(ox_obj_t obj, bool two_byte_length, qstr name) {
    ox_buffer_info_t info;
    ox_get_buffer_raise(obj, &info, OX_BUFFER_READ);
    // The length limit is tested first, so an oversized buffer is refused without its records
    // being walked. The returned info points into the caller's object; nothing is copied here.
    if (info.len > 0xFFFF ||
        !epaperdisplay_sequence_valid(static_cast<const uint8_t *>(info.buf), info.len, two_byte_length)) {
        ox_raise_ValueError_varg(OX_ERROR_TEXT("Invalid %q"), name);
    }
    return info;
}

// Seconds as a number, kept as whole milliseconds.
uint32_t milliseconds_arg(ox_obj_t obj, qstr name) {
    ox_float_t s = ox_obj_get_float(obj);
    // Written as a negated comparison so that NaN, for which s >= 0 is false, is refused along
    // with negative numbers. The upper limit keeps the product in range: 4294967 seconds is
    // 4294967000 ms, just below the 32-bit maximum of 4294967295.
    if (!(s >= 0) || s > 4294967.0) {
        ox_raise_ValueError_varg(OX_ERROR_TEXT("Invalid %q"), name);
    }
    // The fraction of a millisecond is cut off, not rounded: 0.0015 seconds becomes 1.
    return static_cast<uint32_t>(s * 1000);
}

// Accepts one value more than a byte can hold. Omitted commands arrive here as EPAPER_NO_COMMAND
// and must pass the same check as real ones, hence the limit of 256 and the 16-bit result.
uint16_t command_arg(ox_int_t value, qstr name) {
    return static_cast<uint16_t>(ox_arg_validate_int_range(value, 0, 256, name));
}

// Names the positions in vals. The order must match the allowed table in the constructor entry for
// entry; inserting an argument in only one of them would shift all later ones without a compile
// error.
enum {
    ARG_display_bus, ARG_start_sequence, ARG_stop_sequence, ARG_width, ARG_height, ARG_ram_width, ARG_ram_height,
    ARG_colstart, ARG_rowstart, ARG_rotation, ARG_set_column_window_command, ARG_set_row_window_command,
    ARG_set_current_column_command, ARG_set_current_row_command, ARG_write_black_ram_command,
    ARG_black_bits_inverted, ARG_write_color_ram_command, ARG_color_bits_inverted, ARG_highlight_color,
    ARG_highlight_color2, ARG_refresh_display_command, ARG_refresh_time, ARG_busy_pin, ARG_busy_state,
    ARG_seconds_per_frame, ARG_always_toggle_chip_select, ARG_grayscale, ARG_advanced_color_epaper, ARG_spectra6,
    ARG_two_byte_sequence_length, ARG_start_up_time, ARG_address_little_endian,
};

// Reads the arguments, checks them, fills the construct record and only then claims storage. The
// order matters because every check can raise.
ox_obj_t epaperdisplay_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    // The bus and the two sequences may be given by position; everything after them needs its
    // keyword. Arguments that accept None, a buffer or a fractional number are taken as objects
    // and converted further down.
    static const ox_arg_t allowed[] = {
        {OX_QSTR_display_bus, OX_ARG_REQUIRED | OX_ARG_OBJ, {}},
        {OX_QSTR_start_sequence, OX_ARG_REQUIRED | OX_ARG_OBJ, {}},
        {OX_QSTR_stop_sequence, OX_ARG_REQUIRED | OX_ARG_OBJ, {}},
        {OX_QSTR_width, OX_ARG_KW_ONLY | OX_ARG_REQUIRED | OX_ARG_INT, {}},
        {OX_QSTR_height, OX_ARG_KW_ONLY | OX_ARG_REQUIRED | OX_ARG_INT, {}},
        {OX_QSTR_ram_width, OX_ARG_KW_ONLY | OX_ARG_REQUIRED | OX_ARG_INT, {}},
        {OX_QSTR_ram_height, OX_ARG_KW_ONLY | OX_ARG_REQUIRED | OX_ARG_INT, {}},
        {OX_QSTR_colstart, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = 0}},
        {OX_QSTR_rowstart, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = 0}},
        {OX_QSTR_rotation, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = 0}},
        {OX_QSTR_set_column_window_command, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = EPAPER_NO_COMMAND}},
        {OX_QSTR_set_row_window_command, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = EPAPER_NO_COMMAND}},
        {OX_QSTR_set_current_column_command, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = EPAPER_NO_COMMAND}},
        {OX_QSTR_set_current_row_command, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = EPAPER_NO_COMMAND}},
        {OX_QSTR_write_black_ram_command, OX_ARG_KW_ONLY | OX_ARG_REQUIRED | OX_ARG_INT, {}},
        {OX_QSTR_black_bits_inverted, OX_ARG_KW_ONLY | OX_ARG_BOOL, {.u_bool = false}},
        {OX_QSTR_write_color_ram_command, OX_ARG_KW_ONLY | OX_ARG_OBJ, {.u_obj = ox_const_none}},
        {OX_QSTR_color_bits_inverted, OX_ARG_KW_ONLY | OX_ARG_BOOL, {.u_bool = false}},
        {OX_QSTR_highlight_color, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = 0}},
        {OX_QSTR_highlight_color2, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = 0}},
        {OX_QSTR_refresh_display_command, OX_ARG_KW_ONLY | OX_ARG_REQUIRED | OX_ARG_OBJ, {}},
        {OX_QSTR_refresh_time, OX_ARG_KW_ONLY | OX_ARG_OBJ, {.u_obj = OX_OBJ_NEW_SMALL_INT(40)}},
        {OX_QSTR_busy_pin, OX_ARG_KW_ONLY | OX_ARG_OBJ, {.u_obj = ox_const_none}},
        {OX_QSTR_busy_state, OX_ARG_KW_ONLY | OX_ARG_BOOL, {.u_bool = true}},
        {OX_QSTR_seconds_per_frame, OX_ARG_KW_ONLY | OX_ARG_OBJ, {.u_obj = OX_OBJ_NEW_SMALL_INT(180)}},
        {OX_QSTR_always_toggle_chip_select, OX_ARG_KW_ONLY | OX_ARG_BOOL, {.u_bool = false}},
        {OX_QSTR_grayscale, OX_ARG_KW_ONLY | OX_ARG_BOOL, {.u_bool = false}},
        {OX_QSTR_advanced_color_epaper, OX_ARG_KW_ONLY | OX_ARG_BOOL, {.u_bool = false}},
        {OX_QSTR_spectra6, OX_ARG_KW_ONLY | OX_ARG_BOOL, {.u_bool = false}},
        {OX_QSTR_two_byte_sequence_length, OX_ARG_KW_ONLY | OX_ARG_BOOL, {.u_bool = false}},
        {OX_QSTR_start_up_time, OX_ARG_KW_ONLY | OX_ARG_OBJ, {.u_obj = OX_OBJ_NEW_SMALL_INT(0)}},
        {OX_QSTR_address_little_endian, OX_ARG_KW_ONLY | OX_ARG_BOOL, {.u_bool = false}},
    };
    ox_arg_val_t vals[OX_ARRAY_SIZE(allowed)];
    ox_arg_parse_all_kw_array(n_args, n_kw, args, OX_ARRAY_SIZE(allowed), allowed, vals);
    ox_obj_t bus = vals[ARG_display_bus].u_obj;
    if (!ox_obj_is_type(bus, &fourwire_fourwire_type)) {
        ox_raise_ValueError(OX_ERROR_TEXT("Unsupported display bus type"));
    }
    // Read before the sequences, because it decides how wide the length field in each of their
    // records is.
    bool two_byte = vals[ARG_two_byte_sequence_length].u_bool;
    ox_buffer_info_t start = sequence_arg(vals[ARG_start_sequence].u_obj, two_byte, OX_QSTR_start_sequence);
    ox_buffer_info_t stop = sequence_arg(vals[ARG_stop_sequence].u_obj, two_byte, OX_QSTR_stop_sequence);
    // An integer refresh command is a sequence of that one command without data.
    uint8_t refresh_command[3] = {0, 0, 0};
    // Filled by one of the two accepted branches below; the third raises, so it is never used
    // unset.
    ox_buffer_info_t refresh;
    ox_obj_t refresh_obj = vals[ARG_refresh_display_command].u_obj;
    if (ox_obj_is_int(refresh_obj)) {
        refresh_command[0] = static_cast<uint8_t>(
            ox_arg_validate_int_range(ox_obj_get_int(refresh_obj), 0, 255, OX_QSTR_refresh_display_command));
        // The array lives on this function's stack, so the pointer is valid only until the
        // constructor returns.
        refresh.buf = refresh_command;
        // One command byte followed by a zero length, which is one or two bytes wide: command 0x20
        // becomes 20 00, or 20 00 00 with two-byte lengths.
        refresh.len = two_byte ? 3 : 2;
    } else if (ox_get_buffer(refresh_obj, &refresh, OX_BUFFER_READ)) {
        // Fetches the buffer again, this time checking that its records are whole.
        refresh = sequence_arg(refresh_obj, two_byte, OX_QSTR_refresh_display_command);
    } else {
        ox_raise_ValueError_varg(OX_ERROR_TEXT("Invalid %q"), static_cast<qstr>(OX_QSTR_refresh_display_command));
    }
    ox_int_t rotation = vals[ARG_rotation].u_int;
    // Negative multiples pass too, as -90 % 90 is 0 in C++. They are brought into range when the
    // record is filled.
    if (rotation % 90 != 0) {
        ox_raise_ValueError(OX_ERROR_TEXT("Display rotation must be in 90 degree increments"));
    }
    // None, the default, keeps the marker for no command. Given a number, even 0, the panel has a
    // colour RAM command.
    uint16_t color_command = EPAPER_NO_COMMAND;
    if (vals[ARG_write_color_ram_command].u_obj != ox_const_none) {
        color_command = command_arg(ox_obj_get_int(vals[ARG_write_color_ram_command].u_obj),
                                    OX_QSTR_write_color_ram_command);
    }
    // Value-initialised, so a field that is not assigned below starts as zero.
    epaperdisplay_construct_args_t a = {};
    a.bus = bus;
    // This and the other two sequence pointers refer to memory owned by the script's objects or by
    // this stack frame, not to copies.
    a.start_sequence = static_cast<const uint8_t *>(start.buf);
    a.start_sequence_len = start.len;
    a.stop_sequence = static_cast<const uint8_t *>(stop.buf);
    a.stop_sequence_len = stop.len;
    a.refresh_sequence = static_cast<const uint8_t *>(refresh.buf);
    a.refresh_sequence_len = refresh.len;
    // The visible size is limited to the positive signed 16-bit range, while the RAM size may use
    // the full unsigned one. Zero is refused for all four.
    a.width = static_cast<uint16_t>(ox_arg_validate_int_range(vals[ARG_width].u_int, 1, 32767, OX_QSTR_width));
    a.height = static_cast<uint16_t>(ox_arg_validate_int_range(vals[ARG_height].u_int, 1, 32767, OX_QSTR_height));
    a.ram_width = static_cast<uint16_t>(ox_arg_validate_int_range(vals[ARG_ram_width].u_int, 1, 65535, OX_QSTR_ram_width));
    a.ram_height =
        static_cast<uint16_t>(ox_arg_validate_int_range(vals[ARG_ram_height].u_int, 1, 65535, OX_QSTR_ram_height));
    a.colstart = static_cast<int16_t>(vals[ARG_colstart].u_int);
    a.rowstart = static_cast<int16_t>(vals[ARG_rowstart].u_int);
    // C++ keeps the sign of a remainder, so 360 is added before the second one: -90 gives -90,
    // then 270, and 450 gives 90. The result is one of 0, 90, 180 and 270.
    a.rotation = static_cast<uint16_t>(((rotation % 360) + 360) % 360);
    a.set_column_window_command = command_arg(vals[ARG_set_column_window_command].u_int, OX_QSTR_set_column_window_command);
    a.set_row_window_command = command_arg(vals[ARG_set_row_window_command].u_int, OX_QSTR_set_row_window_command);
    a.set_current_column_command =
        command_arg(vals[ARG_set_current_column_command].u_int, OX_QSTR_set_current_column_command);
    a.set_current_row_command = command_arg(vals[ARG_set_current_row_command].u_int, OX_QSTR_set_current_row_command);
    // Checked against 255 instead of through command_arg, because this command is required and the
    // extra value is not allowed for it.
    a.write_black_ram_command = static_cast<uint16_t>(
        ox_arg_validate_int_range(vals[ARG_write_black_ram_command].u_int, 0, 255, OX_QSTR_write_black_ram_command));
    a.write_color_ram_command = color_command;
    a.black_bits_inverted = vals[ARG_black_bits_inverted].u_bool;
    a.color_bits_inverted = vals[ARG_color_bits_inverted].u_bool;
    // Keeps the low 24 bits, the RGB part, and drops anything above them without an error.
    a.highlight_color = static_cast<uint32_t>(vals[ARG_highlight_color].u_int) & 0xFFFFFF;
    a.highlight_color2 = static_cast<uint32_t>(vals[ARG_highlight_color2].u_int) & 0xFFFFFF;
    // The three times share one converter, so each accepts ints and fractions and is refused under
    // its own name when negative or too large.
    a.refresh_time_ms = milliseconds_arg(vals[ARG_refresh_time].u_obj, OX_QSTR_refresh_time);
    a.milliseconds_per_frame = milliseconds_arg(vals[ARG_seconds_per_frame].u_obj, OX_QSTR_seconds_per_frame);
    a.start_up_time_ms = milliseconds_arg(vals[ARG_start_up_time].u_obj, OX_QSTR_start_up_time);
    a.busy_pin = vals[ARG_busy_pin].u_obj;
    // None means that there is no busy pin, so there is nothing to check. A given pin must be free
    // at this moment.
    if (a.busy_pin != ox_const_none) {
        validate_obj_is_free_pin(a.busy_pin, OX_QSTR_busy_pin);
    }
    a.busy_state = vals[ARG_busy_state].u_bool;
    a.always_toggle_chip_select = vals[ARG_always_toggle_chip_select].u_bool;
    a.grayscale = vals[ARG_grayscale].u_bool;
    a.advanced_color_epaper = vals[ARG_advanced_color_epaper].u_bool;
    a.spectra6 = vals[ARG_spectra6].u_bool;
    a.two_byte_sequence_length = two_byte;
    a.address_little_endian = vals[ARG_address_little_endian].u_bool;
    // Everything is checked before the slot is taken, so a refused display holds nothing.
    epaperdisplay_epaperdisplay_obj_t *self = epaperdisplay_storage();
    // Comes before the first write to self, so if no display can be allocated, the fields below
    // are left alone.
    displayio_allocate_display_or_raise(OX_OBJ_FROM_PTR(self));
    self->base.type = type;
    // Set before construction, so an object whose construction raises is refused by checked_self.
    // The construct call has to clear it for the display to become usable.
    self->released = true;
    // The property returns this field as it is, so it needs a proper object even before a group is
    // shown.
    self->root_group = ox_const_none;
    self->bus = bus;
    common_hal_epaperdisplay_epaperdisplay_construct(self, &a);
    return OX_OBJ_FROM_PTR(self);
}

// Takes the display and one argument only to match the old call's shape, and ignores both, so the
// error appears whatever is passed.
ox_obj_t epaperdisplay_show(ox_obj_t, ox_obj_t) {
    ox_raise_AttributeError(OX_ERROR_TEXT(".show(x) removed. Use .root_group = x"));
}
OX_DEFINE_CONST_FUN_OBJ_2(epaperdisplay_show_obj, epaperdisplay_show);

// Replaces the start sequence and the time per frame of an existing display, subject to the same
// checks as in the constructor.
ox_obj_t epaperdisplay_update_refresh_mode(size_t n_args, const ox_obj_t *args, ox_map_t *kw_args) {
    // Leaving out seconds_per_frame selects 180 seconds; it does not keep the value the display
    // had before.
    static const ox_arg_t allowed[] = {
        {OX_QSTR_start_sequence, OX_ARG_REQUIRED | OX_ARG_OBJ, {}},
        {OX_QSTR_seconds_per_frame, OX_ARG_OBJ, {.u_obj = OX_OBJ_NEW_SMALL_INT(180)}},
    };
    epaperdisplay_epaperdisplay_obj_t *self = checked_self(args[0]);
    ox_arg_val_t vals[OX_ARRAY_SIZE(allowed)];
    // args[0] is the display itself, so parsing starts one further on with one argument less.
    ox_arg_parse_all(n_args - 1, args + 1, kw_args, OX_ARRAY_SIZE(allowed), allowed, vals);
    // The record format was chosen at construction and cannot be changed here, so the new sequence
    // must use the same length width.
    ox_buffer_info_t start = sequence_arg(vals[0].u_obj, self->two_byte_sequence_length, OX_QSTR_start_sequence);
    // The time is converted before the call is entered, so a bad value raises without changing the
    // current mode.
    common_hal_epaperdisplay_epaperdisplay_update_refresh_mode(
        self, static_cast<const uint8_t *>(start.buf), start.len,
        milliseconds_arg(vals[1].u_obj, OX_QSTR_seconds_per_frame));
    return ox_const_none;
}
// The 1 is the minimum number of positional arguments, which is the display itself; start_sequence
// can therefore be given by keyword.
OX_DEFINE_CONST_FUN_OBJ_KW(epaperdisplay_update_refresh_mode_obj, 1, epaperdisplay_update_refresh_mode);

ox_obj_t epaperdisplay_refresh(ox_obj_t self_in) {
    // A false result is turned into an exception, so a script that refreshes in a loop has to wait
    // or catch it.
    if (!common_hal_epaperdisplay_epaperdisplay_refresh(checked_self(self_in))) {
        ox_raise_RuntimeError(OX_ERROR_TEXT("Refresh too soon"));
    }
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_1(epaperdisplay_refresh_obj, epaperdisplay_refresh);

// Generates a getter and its property. The expression is evaluated with self already checked, so
// reading any of these on a released display raises.
#define EPAPER_READ_ONLY(name, expr) \
    ox_obj_t epaperdisplay_get_##name(ox_obj_t self_in) { \
        epaperdisplay_epaperdisplay_obj_t *self = checked_self(self_in); \
        return expr; \
    } \
    OX_DEFINE_CONST_FUN_OBJ_1(epaperdisplay_get_##name##_obj, epaperdisplay_get_##name); \
    OX_DEFINE_CONST_READ_ONLY_PROPERTY(epaperdisplay_##name##_obj, &epaperdisplay_get_##name##_obj);

// Adds a setter that repeats the release check and sees value as well. Commas in the setter block
// must stay inside parentheses, or the preprocessor takes them as further macro arguments.
#define EPAPER_PROPERTY(name, expr, setter) \
    ox_obj_t epaperdisplay_get_##name(ox_obj_t self_in) { \
        epaperdisplay_epaperdisplay_obj_t *self = checked_self(self_in); \
        return expr; \
    } \
    OX_DEFINE_CONST_FUN_OBJ_1(epaperdisplay_get_##name##_obj, epaperdisplay_get_##name); \
    ox_obj_t epaperdisplay_set_##name(ox_obj_t self_in, ox_obj_t value) { \
        epaperdisplay_epaperdisplay_obj_t *self = checked_self(self_in); \
        setter; \
        return ox_const_none; \
    } \
    OX_DEFINE_CONST_FUN_OBJ_2(epaperdisplay_set_##name##_obj, epaperdisplay_set_##name); \
    OX_DEFINE_CONST_PROPERTY(epaperdisplay_##name##_obj, &epaperdisplay_get_##name##_obj, \
                             &epaperdisplay_set_##name##_obj);

// Gives the remaining wait in seconds. Zero is kept as exactly 0.0, so it can be tested for; any
// other wait gets 100 ms added, so 1500 ms reads as 1.6. A script that sleeps for the returned
// time therefore wakes after the reported wait, not right at its end.
ox_obj_t time_to_refresh_of(epaperdisplay_epaperdisplay_obj_t *self) {
    uint32_t ms = common_hal_epaperdisplay_epaperdisplay_get_time_to_refresh(self);
    return ox_obj_new_float(ms == 0 ? 0.0f : static_cast<ox_float_t>(ms + 100) / 1000);
}

// Both dimensions come from the display core, not from the arguments of the constructor.
EPAPER_READ_ONLY(width, OX_OBJ_NEW_SMALL_INT(self->core.width))
EPAPER_READ_ONLY(height, OX_OBJ_NEW_SMALL_INT(self->core.height))
EPAPER_READ_ONLY(bus, self->bus)
EPAPER_READ_ONLY(busy, ox_obj_new_bool(common_hal_epaperdisplay_epaperdisplay_get_busy(self)))
EPAPER_READ_ONLY(time_to_refresh, time_to_refresh_of(self))
EPAPER_PROPERTY(rotation, OX_OBJ_NEW_SMALL_INT(self->core.rotation), {
    ox_int_t r = ox_obj_get_int(value);
    common_hal_epaperdisplay_epaperdisplay_set_rotation(self, static_cast<int>(((r % 360) + 360) % 360));
})
EPAPER_PROPERTY(root_group, self->root_group, {
    if (value != ox_const_none && displayio_group_of(value) == nullptr) {
        // None is accepted as the empty choice. Anything else must resolve to a group, which is
        // tested before the display is asked to switch.
        ox_raise_ValueError_varg(OX_ERROR_TEXT("Must be a %q subclass."), static_cast<qstr>(OX_QSTR_Group));
    }
    if (!common_hal_epaperdisplay_epaperdisplay_set_root_group(self, value)) {
        // The type has been checked by now, so a refusal from the set call is reported as the
        // group being in use.
        ox_raise_ValueError(OX_ERROR_TEXT("Group already used"));
    }
})

const ox_map_elem_t epaperdisplay_locals_table[] = {
    {OX_ROM_QSTR(OX_QSTR_show), OX_ROM_PTR(&epaperdisplay_show_obj)},
    {OX_ROM_QSTR(OX_QSTR_update_refresh_mode), OX_ROM_PTR(&epaperdisplay_update_refresh_mode_obj)},
    {OX_ROM_QSTR(OX_QSTR_refresh), OX_ROM_PTR(&epaperdisplay_refresh_obj)},
    {OX_ROM_QSTR(OX_QSTR_width), OX_ROM_PTR(&epaperdisplay_width_obj)},
    {OX_ROM_QSTR(OX_QSTR_height), OX_ROM_PTR(&epaperdisplay_height_obj)},
    {OX_ROM_QSTR(OX_QSTR_rotation), OX_ROM_PTR(&epaperdisplay_rotation_obj)},
    {OX_ROM_QSTR(OX_QSTR_bus), OX_ROM_PTR(&epaperdisplay_bus_obj)},
    {OX_ROM_QSTR(OX_QSTR_busy), OX_ROM_PTR(&epaperdisplay_busy_obj)},
    {OX_ROM_QSTR(OX_QSTR_time_to_refresh), OX_ROM_PTR(&epaperdisplay_time_to_refresh_obj)},
    {OX_ROM_QSTR(OX_QSTR_root_group), OX_ROM_PTR(&epaperdisplay_root_group_obj)},
};
// Only the names in the table above are visible on a display, so a new method or property has to
// be added there too.
OX_DEFINE_CONST_DICT(epaperdisplay_locals_dict, epaperdisplay_locals_table);

const ox_map_elem_t epaperdisplay_module_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_displayio)},
    {OX_ROM_QSTR(OX_QSTR_EPaperDisplay), OX_ROM_PTR(&epaperdisplay_epaperdisplay_type)},
};
OX_DEFINE_CONST_DICT(epaperdisplay_module_globals, epaperdisplay_module_globals_table);

}  // namespace

// Has no subscript or operator slots: scripts work with a display purely through its constructor,
// methods and properties.
OX_DEFINE_CONST_OBJ_TYPE(epaperdisplay_epaperdisplay_type, OX_QSTR_EPaperDisplay, OX_TYPE_FLAG_ACCESSORS,
                         (make_new, epaperdisplay_make_new),
                         (locals_dict, const_cast<ox_obj_dict_t *>(&epaperdisplay_locals_dict)));

// The cast only matches the field's pointer type; the globals themselves are constant and must not
// be written through it.
const ox_obj_module_t ox_module_epaperdisplay = {{&ox_type_module},
                                                 const_cast<ox_obj_dict_t *>(&epaperdisplay_module_globals)};
