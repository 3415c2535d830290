// The sharpdisplay module: SharpMemoryFramebuffer, the frame buffer of a memory LCD on an SPI
// bus, for framebufferio.FramebufferDisplay.
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/runtime.h"
#include "shared-bindings/busio/SPI.h"
#include "shared-module/displayio/__init__.h"
#include "shared-module/framebufferio/FramebufferDisplay.h"
#include "shared-module/sharpdisplay/SharpMemoryFramebuffer.h"

namespace {

// Casts without looking at the type, so it must only be given an object that sharpdisplay_make_new
// built; the protocol functions below all rely on it.
sharpdisplay_framebuffer_obj_t *fb_of(ox_obj_t self_in) {
    return OX_OBJ_TO_PTR<sharpdisplay_framebuffer_obj_t>(self_in);
}

// Checks the numbers, the bus type and the chip-select pin before it claims storage, so a bad
// argument raises while there is still no record to undo. The enum gives the indexes into vals and
// has to stay in step with the order of allowed.
ox_obj_t sharpdisplay_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    enum { ARG_spi_bus, ARG_chip_select, ARG_width, ARG_height, ARG_baudrate, ARG_jdi_display };
    static const ox_arg_t allowed[] = {
        {OX_QSTR_spi_bus, OX_ARG_REQUIRED | OX_ARG_OBJ, {}},
        {OX_QSTR_chip_select, OX_ARG_REQUIRED | OX_ARG_OBJ, {}},
        {OX_QSTR_width, OX_ARG_REQUIRED | OX_ARG_INT, {}},
        {OX_QSTR_height, OX_ARG_REQUIRED | OX_ARG_INT, {}},
        {OX_QSTR_baudrate, OX_ARG_INT, {.u_int = 2000000}},
        {OX_QSTR_jdi_display, OX_ARG_KW_ONLY | OX_ARG_BOOL, {.u_bool = false}},
    };
    ox_arg_val_t vals[OX_ARRAY_SIZE(allowed)];
    ox_arg_parse_all_kw_array(n_args, n_kw, args, OX_ARRAY_SIZE(allowed), allowed, vals);
    ox_obj_t spi = ox_arg_validate_type(vals[ARG_spi_bus].u_obj, &busio_spi_type, OX_QSTR_spi_bus);
    // Row addresses are one byte: rows 1..255.
    ox_int_t width = ox_arg_validate_int_range(vals[ARG_width].u_int, 1, 1024, OX_QSTR_width);
    ox_int_t height = ox_arg_validate_int_range(vals[ARG_height].u_int, 1, 255, OX_QSTR_height);
    // Zero and negative rates are refused here, which also makes the later cast to an unsigned
    // number harmless to the value.
    ox_int_t baudrate = ox_arg_validate_int_min(vals[ARG_baudrate].u_int, 1, OX_QSTR_baudrate);
    validate_obj_is_free_pin(vals[ARG_chip_select].u_obj, OX_QSTR_chip_select);
    // Static storage and a chip-select record on the port heap: the frame buffer outlives the
    // program (the SPI bus is the board's own).
    auto *self = static_cast<sharpdisplay_framebuffer_obj_t *>(
        displayio_allocate_display_bus_storage_or_raise(type, sizeof(sharpdisplay_framebuffer_obj_t)));
    // Marks the record as not live before the steps that follow. Should one of them raise, what
    // stays behind in the static storage reads as deinited and has no buffer, not as leftover
    // bytes.
    self->deinited = true;
    self->buffer = nullptr;
    bool owns;
    ox_obj_t cs = digitalinout_protocol_from_pin(vals[ARG_chip_select].u_obj, OX_QSTR_chip_select, false, true, &owns);
    // The casts to 16 bits lose nothing, because the range checks above hold width to 1024 and
    // height to 255.
    common_hal_sharpdisplay_framebuffer_construct(self, spi, cs, static_cast<uint32_t>(baudrate),
                                                  static_cast<uint16_t>(width), static_cast<uint16_t>(height),
                                                  vals[ARG_jdi_display].u_bool);
    return OX_OBJ_FROM_PTR(self);
}

void get_bufinfo(ox_obj_t self, ox_buffer_info_t *bufinfo) {
    common_hal_sharpdisplay_framebuffer_get_bufinfo(fb_of(self), bufinfo);
}
void swapbuffers(ox_obj_t self, const uint32_t *mask) {
    common_hal_sharpdisplay_framebuffer_swapbuffers(fb_of(self), mask);
}
void deinit(ox_obj_t self) {
    common_hal_sharpdisplay_framebuffer_deinit(fb_of(self));
}
int get_width(ox_obj_t self) {
    return fb_of(self)->width;
}
int get_height(ox_obj_t self) {
    return fb_of(self)->height;
}
// A pixel takes 4 bits in JDI mode and 1 bit otherwise: 100 pixels fill 50 bytes in the first case
// and 13, rounded up, in the second.
int get_color_depth(ox_obj_t self) {
    return fb_of(self)->jdi_display ? 4 : 1;
}
// The exact opposite of JDI mode, so the 1-bit format is reported as grey and the 4-bit one as
// colour.
bool get_grayscale(ox_obj_t self) {
    return !fb_of(self)->jdi_display;
}
// The first row's pixels do not begin at the front of the buffer but at this offset, so a change
// to what precedes them must change this number as well.
int get_first_pixel_offset(ox_obj_t) {
    return 2;
}
// Fills both yes-or-no slots of the table below whose answer does not depend on the object.
bool yes(ox_obj_t) {
    return true;
}
int get_row_stride(ox_obj_t self) {
    return sharpdisplay_row_stride(fb_of(self)->width, fb_of(self)->jdi_display);
}

// The entries are matched to the fields of framebuffer_p_t by position alone, so they must keep
// that order. A null entry marks a hook that this frame buffer does not supply.
const framebuffer_p_t sharpdisplay_framebuffer_proto = {
    OX_QSTR_protocol_framebuffer,
    get_bufinfo,
    swapbuffers,
    deinit,
    get_width,
    get_height,
    nullptr,  // bytes per cell
    get_color_depth,
    get_first_pixel_offset,
    get_grayscale,
    nullptr,  // frames per second
    yes,  // pixels in a byte share a row
    yes,  // the first pixel in the most significant bits
    nullptr,  // word order
    get_row_stride,
    nullptr,
    nullptr,
};

const ox_map_elem_t sharpdisplay_module_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_sharpdisplay)},
    {OX_ROM_QSTR(OX_QSTR_SharpMemoryFramebuffer), OX_ROM_PTR(&sharpdisplay_framebuffer_type)},
};
OX_DEFINE_CONST_DICT(sharpdisplay_module_globals, sharpdisplay_module_globals_table);

}  // namespace

OX_DEFINE_CONST_OBJ_TYPE(sharpdisplay_framebuffer_type, OX_QSTR_SharpMemoryFramebuffer, OX_TYPE_FLAG_NONE,
                         (make_new, sharpdisplay_make_new), (protocol, &sharpdisplay_framebuffer_proto));

// The cast only fits the field's type; the dictionary itself is const and must not be written to.
const ox_obj_module_t ox_module_sharpdisplay = {{&ox_type_module},
                                                const_cast<ox_obj_dict_t *>(&sharpdisplay_module_globals)};
