// displayio.Bitmap: a 2-D store of 1- to 32-bit values. Rows are whole 32-bit words; below
// 8 bits a row is a run of bytes, each holding 8 / depth values with the lowest x in the most
// significant bits. Depth 8, 16 and 32 store native units.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/obj.h"
#include "shared-module/displayio/area.h"

struct displayio_bitmap_t {
    ox_obj_base_t base;
    uint16_t width;
    uint16_t height;
    uint32_t *data;  // null once deinitialised
    uint16_t stride;  // row length in 32-bit words
    uint8_t bits_per_value;
    uint8_t x_shift;
    uint32_t x_mask;
    displayio_area_t dirty_area;  // x1 == x2: clean
    uint16_t bitmask;
    bool read_only;
    bool data_alloc;
};

extern const ox_obj_type_t displayio_bitmap_type;

void common_hal_displayio_bitmap_construct(displayio_bitmap_t *self, uint32_t width, uint32_t height,
                                           uint32_t bits_per_value);
// Wraps memory owned by someone else (data must hold stride * height words).
void common_hal_displayio_bitmap_construct_from_buffer(displayio_bitmap_t *self, uint32_t width, uint32_t height,
                                                       uint32_t bits_per_value, uint32_t *data, bool read_only);
uint32_t common_hal_displayio_bitmap_get_pixel(displayio_bitmap_t *self, int16_t x, int16_t y);
void common_hal_displayio_bitmap_set_pixel(displayio_bitmap_t *self, int16_t x, int16_t y, uint32_t value);
// Writes without marking anything dirty.
void displayio_bitmap_write_pixel(displayio_bitmap_t *self, int16_t x, int16_t y, uint32_t value);
void displayio_bitmap_set_dirty_area(displayio_bitmap_t *self, const displayio_area_t *area);
void common_hal_displayio_bitmap_fill(displayio_bitmap_t *self, uint32_t value);
void common_hal_displayio_bitmap_deinit(displayio_bitmap_t *self);
bool common_hal_displayio_bitmap_deinited(displayio_bitmap_t *self);
// Links the dirty area in front of tail and returns the new head (tail when clean).
displayio_area_t *displayio_bitmap_get_refresh_areas(displayio_bitmap_t *self, displayio_area_t *tail);
void displayio_bitmap_finish_refresh(displayio_bitmap_t *self);
