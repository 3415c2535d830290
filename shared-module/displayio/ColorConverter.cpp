// ColorConverter: input format to RGB888 to the display, with the transparent colour.
#include "shared-module/displayio/ColorConverter.h"

// Turns an input pixel into a display value in two steps, input format to RGB888 and then to the
// target colour space, after screening out the transparent colour. Without dithering the last
// opaque result is cached, keyed by the raw pixel and the colour space pointer; a null
// cached_colorspace means the cache is empty.
void common_hal_displayio_colorconverter_construct(displayio_colorconverter_t *self, bool dither,
                                                   displayio_colorspace_t input_colorspace) {
    self->dither = dither;
    self->input_colorspace = input_colorspace;
    self->output_colorspace = {};
    self->output_colorspace.depth = 16;
    self->transparent_color = DISPLAYIO_NO_TRANSPARENT_COLOR;
    self->cached_colorspace = nullptr;
    self->cached_input_pixel = 0;
    self->cached_output_color = 0;
}

uint32_t common_hal_displayio_colorconverter_convert(displayio_colorconverter_t *self, uint32_t color) {
    displayio_input_pixel_t in = {};
    in.pixel = color;
    // For the transparent colour out stays as set here, so the result is 0.
    displayio_output_pixel_t out = {0, false};
    displayio_colorconverter_convert(self, &self->output_colorspace, &in, &out);
    return out.pixel;
}

void common_hal_displayio_colorconverter_set_dither(displayio_colorconverter_t *self, bool dither) {
    // The cached entry can stay: it was computed without dithering and is not used while dithering
    // is on.
    self->dither = dither;
}

bool common_hal_displayio_colorconverter_get_dither(displayio_colorconverter_t *self) {
    return self->dither;
}

bool common_hal_displayio_colorconverter_make_transparent(displayio_colorconverter_t *self, uint32_t color) {
    // Holds one colour at a time; make_opaque has to clear it before another is accepted.
    if (self->transparent_color != DISPLAYIO_NO_TRANSPARENT_COLOR) {
        return false;
    }
    self->transparent_color = color;
    self->cached_colorspace = nullptr;
    return true;
}

void common_hal_displayio_colorconverter_make_opaque(displayio_colorconverter_t *self, uint32_t) {
    self->transparent_color = DISPLAYIO_NO_TRANSPARENT_COLOR;
    self->cached_colorspace = nullptr;
}

void displayio_colorconverter_convert(displayio_colorconverter_t *self, const _displayio_colorspace_t *colorspace,
                                      const displayio_input_pixel_t *input, displayio_output_pixel_t *output) {
    uint32_t pixel = input->pixel;
    // Compares the raw value, before format conversion, and leaves output->pixel unwritten.
    if (pixel == self->transparent_color) {
        output->opaque = false;
        return;
    }
    if (!self->dither && self->cached_colorspace == colorspace && self->cached_input_pixel == pixel) {
        output->pixel = self->cached_output_color;
        output->opaque = true;
        return;
    }
    // The copy carries the input's other fields into the conversion and leaves the caller's pixel
    // unchanged.
    displayio_input_pixel_t in = *input;
    in.pixel = displayio_colorconverter_convert_pixel(static_cast<displayio_colorspace_t>(self->input_colorspace),
                                                      pixel);
    displayio_convert_color(colorspace, self->dither, &in, output);
    // Transparent results are not stored, because a cache hit reports opaque.
    if (!self->dither && output->opaque) {
        self->cached_colorspace = colorspace;
        self->cached_input_pixel = pixel;
        self->cached_output_color = output->pixel;
    }
}

bool displayio_colorconverter_needs_refresh(displayio_colorconverter_t *) {
    return false;
}

void displayio_colorconverter_finish_refresh(displayio_colorconverter_t *) {
}
