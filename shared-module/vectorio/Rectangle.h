// vectorio.Rectangle geometry: width x height pixels from (0, 0).
#pragma once

#include <cstdint>

#include "py/obj.h"
#include "shared-module/vectorio/__init__.h"

// Holds a rectangle as its size and stored colour, with its first pixel fixed at (0, 0); placement
// comes from the vector shape that listens on on_dirty.
struct vectorio_rectangle_t {
    ox_obj_base_t base;
    uint16_t width;
    uint16_t height;
    uint16_t color_index;  // the colour index plus 1
    // Must be cleared by the construct function before a vector shape attaches, because attaching
    // fails on a listener already set.
    vectorio_event_t on_dirty;
    ox_obj_t draw_protocol_instance;
};

extern const ox_obj_type_t vectorio_rectangle_type;

void common_hal_vectorio_rectangle_construct(vectorio_rectangle_t *self, uint16_t width, uint16_t height,
                                             uint16_t color_index);
void common_hal_vectorio_rectangle_set_width(vectorio_rectangle_t *self, uint16_t width);
void common_hal_vectorio_rectangle_set_height(vectorio_rectangle_t *self, uint16_t height);
// Takes the plain index; the stored one is 1 higher.
void common_hal_vectorio_rectangle_set_color_index(vectorio_rectangle_t *self, uint16_t color_index);
void common_hal_vectorio_rectangle_get_area(ox_obj_t self, vectorio_shape_area_t *area);
uint32_t common_hal_vectorio_rectangle_get_pixel(ox_obj_t self, int32_t x, int32_t y);
