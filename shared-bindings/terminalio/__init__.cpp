// The terminalio module: the text terminal class and the firmware's built-in font.
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "shared-bindings/util.h"
#include "shared-module/terminalio/Terminal.h"
#include "supervisor/shared/terminal_font.h"

namespace {

// Presents a text terminal drawn on tile grids as a write-only stream with a readable cursor
// position. The constructor checks the grids and the font, then hands them to the common_hal
// layer. Python's write call goes through the generic stream method to the protocol table, and
// from there to terminal_write. The module itself offers the class and one ready-made font object.
terminalio_terminal_obj_t *terminal_of(ox_obj_t self) {
    return OX_OBJ_TO_PTR<terminalio_terminal_obj_t>(self);
}

displayio_tilegrid_t *tilegrid_arg(ox_obj_t obj, qstr name) {
    // Finds the native tile grid inside an instance of a Python subclass as well, so such grids
    // are accepted. The native object, not the wrapper, must be used from here on.
    ox_obj_t native = ox_obj_cast_to_native_base(obj, &displayio_tilegrid_type);
    if (native == OX_OBJ_NULL) {
        ox_raise_TypeError_varg(OX_ERROR_TEXT("%q must be of type %q, not %q"), name,
                                static_cast<qstr>(OX_QSTR_TileGrid), ox_obj_get_type_qstr(obj));
    }
    return OX_OBJ_TO_PTR<displayio_tilegrid_t>(native);
}

ox_obj_t terminal_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    static const ox_arg_t allowed[] = {
        {OX_QSTR_scroll_area, OX_ARG_REQUIRED | OX_ARG_OBJ, {}},
        {OX_QSTR_font, OX_ARG_REQUIRED | OX_ARG_OBJ, {}},
        {OX_QSTR_status_bar, OX_ARG_KW_ONLY | OX_ARG_OBJ, {.u_obj = ox_const_none}},
    };
    ox_arg_val_t vals[OX_ARRAY_SIZE(allowed)];
    ox_arg_parse_all_kw_array(n_args, n_kw, args, OX_ARRAY_SIZE(allowed), allowed, vals);
    displayio_tilegrid_t *scroll_area = tilegrid_arg(vals[0].u_obj, OX_QSTR_scroll_area);
    // The status bar is optional and becomes null for None; anything else has to pass the same
    // tile grid check as the scroll area.
    displayio_tilegrid_t *status_bar =
        vals[2].u_obj == ox_const_none ? nullptr : tilegrid_arg(vals[2].u_obj, OX_QSTR_status_bar);
    ox_obj_t font = vals[1].u_obj;
    // The font is judged by whether it offers the font protocol and not by its exact type.
    if (fontio_font_protocol(font) == nullptr) {
        ox_raise_TypeError_varg(OX_ERROR_TEXT("unsupported %q type"), static_cast<qstr>(OX_QSTR_font));
    }
    // The cast makes the product a 32-bit unsigned one. The area must hold at least two tiles: 1
    // by 1 is refused, while 2 by 1 and 1 by 2 pass.
    uint32_t area = static_cast<uint32_t>(scroll_area->width_in_tiles) * scroll_area->height_in_tiles;
    if (area < 2) {
        ox_raise_ValueError_varg(OX_ERROR_TEXT("%q must be >= %d"), static_cast<qstr>(OX_QSTR_scroll_area_area), 2);
    }
    // Allocated only after the checks, so a refused argument leaves no half-built terminal.
    auto *self = ox_obj_malloc<terminalio_terminal_obj_t>(type);
    common_hal_terminalio_terminal_construct(self, scroll_area, font, status_bar);
    return OX_OBJ_FROM_PTR(self);
}

uintptr_t terminal_write(ox_obj_t self, const void *buf, uintptr_t size, int *) {
    // The return value is the byte count reported by the common_hal write; the error code pointer
    // is left unused.
    return common_hal_terminalio_terminal_write(terminal_of(self), static_cast<const uint8_t *>(buf), size);
}

uintptr_t terminal_ioctl(ox_obj_t self, uintptr_t request, uintptr_t arg, int *errcode) {
    if (request == OX_STREAM_POLL) {
        // Only the write bit is ever reported, and only if it was asked for. A poll for read and
        // write on a ready terminal gives the write bit; a poll for read alone gives 0.
        return common_hal_terminalio_terminal_ready_to_tx(terminal_of(self)) ? (arg & OX_STREAM_POLL_WR) : 0;
    }
    *errcode = OX_EINVAL;
    return OX_STREAM_ERROR;
}

// With no read function the stream is write-only, and is_text at 0 makes it a byte stream.
const ox_stream_p_t terminal_stream_p = {
    .name = 0,
    .is_text = 0,
    .pyserial_readinto_compatibility = 0,
    .pyserial_read_compatibility = 0,
    .pyserial_dont_return_none_compatibility = 0,
    .read = nullptr,
    .write = terminal_write,
    .ioctl = terminal_ioctl,
};

ox_obj_t terminal_get_cursor_x(ox_obj_t self) {
    return OX_OBJ_NEW_SMALL_INT(common_hal_terminalio_terminal_get_cursor_x(terminal_of(self)));
}
OX_DEFINE_CONST_FUN_OBJ_1(terminal_get_cursor_x_obj, terminal_get_cursor_x);
// A property without a setter: the cursor can be read from Python but moved only by what is
// written.
OX_DEFINE_CONST_READ_ONLY_PROPERTY(terminal_cursor_x_obj, &terminal_get_cursor_x_obj);

ox_obj_t terminal_get_cursor_y(ox_obj_t self) {
    return OX_OBJ_NEW_SMALL_INT(common_hal_terminalio_terminal_get_cursor_y(terminal_of(self)));
}
OX_DEFINE_CONST_FUN_OBJ_1(terminal_get_cursor_y_obj, terminal_get_cursor_y);
OX_DEFINE_CONST_READ_ONLY_PROPERTY(terminal_cursor_y_obj, &terminal_get_cursor_y_obj);

// write is the generic stream method, which finds terminal_write through the protocol entry of the
// type, so the two must stay together.
const ox_map_elem_t terminal_locals_table[] = {
    {OX_ROM_QSTR(OX_QSTR_write), OX_ROM_PTR(&ox_stream_write_obj)},
    {OX_ROM_QSTR(OX_QSTR_cursor_x), OX_ROM_PTR(&terminal_cursor_x_obj)},
    {OX_ROM_QSTR(OX_QSTR_cursor_y), OX_ROM_PTR(&terminal_cursor_y_obj)},
};
OX_DEFINE_CONST_DICT(terminal_locals_dict, terminal_locals_table);

const ox_map_elem_t terminalio_module_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_terminalio)},
    {OX_ROM_QSTR(OX_QSTR_Terminal), OX_ROM_PTR(&terminalio_terminal_type)},
    {OX_ROM_QSTR(OX_QSTR_FONT), OX_ROM_PTR(&supervisor_terminal_font)},
};
OX_DEFINE_CONST_DICT(terminalio_module_globals, terminalio_module_globals_table);

}  // namespace

// The accessors flag goes with the two cursor properties, whose getters have to run when the
// attribute is read.
OX_DEFINE_CONST_OBJ_TYPE(terminalio_terminal_type, OX_QSTR_Terminal, OX_TYPE_FLAG_ACCESSORS,
                         (make_new, terminal_make_new), (protocol, &terminal_stream_p),
                         (locals_dict, const_cast<ox_obj_dict_t *>(&terminal_locals_dict)));

const ox_obj_module_t ox_module_terminalio = {{&ox_type_module},
                                              const_cast<ox_obj_dict_t *>(&terminalio_module_globals)};
