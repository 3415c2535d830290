// vectorio.Circle geometry: the pixels within radius of the centre (0, 0).
#pragma once

#include <cstdint>

#include "py/obj.h"
#include "shared-module/vectorio/__init__.h"

// Holds a circle as radius and stored colour; it has no position of its own, since the vector
// shape supplies that.
struct vectorio_circle_t {
    ox_obj_base_t base;
    uint16_t radius;
    uint16_t color_index;  // the colour index plus 1
    // Cleared by the construct function, so one vector shape can attach later.
    vectorio_event_t on_dirty;
    ox_obj_t draw_protocol_instance;
};

extern const ox_obj_type_t vectorio_circle_type;

void common_hal_vectorio_circle_construct(vectorio_circle_t *self, uint16_t radius, uint16_t color_index);
void common_hal_vectorio_circle_set_radius(vectorio_circle_t *self, uint16_t radius);
// Takes the plain index and adds the 1 itself.
void common_hal_vectorio_circle_set_color_index(vectorio_circle_t *self, uint16_t color_index);
void common_hal_vectorio_circle_get_area(ox_obj_t self, vectorio_shape_area_t *area);
uint32_t common_hal_vectorio_circle_get_pixel(ox_obj_t self, int32_t x, int32_t y);
