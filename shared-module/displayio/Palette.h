// displayio.Palette: value -> colour with per-entry transparency; each entry caches its
// colour converted for the last output colour space.
#pragma once

#include <cstdint>

#include "py/obj.h"
#include "shared-module/displayio/colorspace.h"

// Holds a table of colours, one entry per pixel value, with the state needed to notice changes. A
// palette is constructed with its entry count before its colours are set one by one. On a refresh,
// a tile grid first asks whether the palette needs one, then looks up colours while filling
// pixels, and finally calls the finish function.
struct _displayio_color_t {
    uint32_t rgb888;
    const _displayio_colorspace_t *cached_colorspace;
    uint32_t cached_color;
    uint8_t cached_colorspace_grayscale_bit;
    bool cached_colorspace_grayscale;
    bool transparent;
};

struct displayio_palette_t {
    ox_obj_base_t base;
    // Array of color_count entries, indexed by pixel value.
    _displayio_color_t *colors;
    uint32_t color_count;
    bool needs_refresh;
    bool dither;
};

extern const ox_obj_type_t displayio_palette_type;

void common_hal_displayio_palette_construct(displayio_palette_t *self, uint32_t color_count, bool dither);
void common_hal_displayio_palette_set_color(displayio_palette_t *self, uint32_t index, uint32_t color);
uint32_t common_hal_displayio_palette_get_color(displayio_palette_t *self, uint32_t index);
uint32_t common_hal_displayio_palette_get_len(displayio_palette_t *self);
void common_hal_displayio_palette_make_transparent(displayio_palette_t *self, uint32_t index);
void common_hal_displayio_palette_make_opaque(displayio_palette_t *self, uint32_t index);
bool common_hal_displayio_palette_is_transparent(displayio_palette_t *self, uint32_t index);
void common_hal_displayio_palette_set_dither(displayio_palette_t *self, bool dither);
bool common_hal_displayio_palette_get_dither(displayio_palette_t *self);
// True with output filled when the value input->pixel maps to an opaque colour.
bool displayio_palette_get_color(displayio_palette_t *self, const _displayio_colorspace_t *colorspace,
                                 const displayio_input_pixel_t *input, displayio_output_pixel_t *output);
// When true, a visible tile grid using this palette redraws its whole area, since a changed entry
// can affect pixels anywhere in it.
bool displayio_palette_needs_refresh(displayio_palette_t *self);
void displayio_palette_finish_refresh(displayio_palette_t *self);
