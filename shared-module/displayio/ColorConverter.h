// displayio.ColorConverter: colour values in an input format to the display's colour space,
// with one optional transparent colour and a one-entry cache.
#pragma once

#include <cstdint>

#include "py/obj.h"
#include "shared-module/displayio/colorspace.h"

constexpr uint32_t DISPLAYIO_NO_TRANSPARENT_COLOR = 0x1000000;

struct displayio_colorconverter_t {
    ox_obj_base_t base;
    bool dither;
    uint8_t input_colorspace;
    _displayio_colorspace_t output_colorspace;  // depth 16 only: what convert() returns
    uint32_t transparent_color;
    const _displayio_colorspace_t *cached_colorspace;
    uint32_t cached_input_pixel;
    uint32_t cached_output_color;
};

extern const ox_obj_type_t displayio_colorconverter_type;

void common_hal_displayio_colorconverter_construct(displayio_colorconverter_t *self, bool dither,
                                                   displayio_colorspace_t input_colorspace);
// The value as RGB565 (no byte swap).
uint32_t common_hal_displayio_colorconverter_convert(displayio_colorconverter_t *self, uint32_t color);
void common_hal_displayio_colorconverter_set_dither(displayio_colorconverter_t *self, bool dither);
bool common_hal_displayio_colorconverter_get_dither(displayio_colorconverter_t *self);
// False when a transparent colour is already set.
bool common_hal_displayio_colorconverter_make_transparent(displayio_colorconverter_t *self, uint32_t color);
void common_hal_displayio_colorconverter_make_opaque(displayio_colorconverter_t *self, uint32_t color);
void displayio_colorconverter_convert(displayio_colorconverter_t *self, const _displayio_colorspace_t *colorspace,
                                      const displayio_input_pixel_t *input, displayio_output_pixel_t *output);
bool displayio_colorconverter_needs_refresh(displayio_colorconverter_t *self);
void displayio_colorconverter_finish_refresh(displayio_colorconverter_t *self);
