// Rectangle pixels.
#include "shared-module/vectorio/Rectangle.h"

// Answers from width and height alone; a setter stores its value first and then fires on_dirty,
// because the listening vector shape asks for the area again during that call, while the construct
// function just clears on_dirty.
void common_hal_vectorio_rectangle_construct(vectorio_rectangle_t *self, uint16_t width, uint16_t height,
                                             uint16_t color_index) {
    self->width = width;
    self->height = height;
    self->color_index = static_cast<uint16_t>(color_index + 1);
    self->on_dirty = {OX_OBJ_NULL, nullptr};
}

void common_hal_vectorio_rectangle_set_width(vectorio_rectangle_t *self, uint16_t width) {
    self->width = width;
    vectorio_event_fire(&self->on_dirty);
}

void common_hal_vectorio_rectangle_set_height(vectorio_rectangle_t *self, uint16_t height) {
    self->height = height;
    vectorio_event_fire(&self->on_dirty);
}

void common_hal_vectorio_rectangle_set_color_index(vectorio_rectangle_t *self, uint16_t color_index) {
    self->color_index = static_cast<uint16_t>(color_index + 1);
    vectorio_event_fire(&self->on_dirty);
}

void common_hal_vectorio_rectangle_get_area(ox_obj_t self_in, vectorio_shape_area_t *area) {
    auto *self = OX_OBJ_TO_PTR<vectorio_rectangle_t>(self_in);
    *area = {0, 0, self->width, self->height};
}

uint32_t common_hal_vectorio_rectangle_get_pixel(ox_obj_t self_in, int32_t x, int32_t y) {
    auto *self = OX_OBJ_TO_PTR<vectorio_rectangle_t>(self_in);
    // The far edges are excluded, matching the area: width 3 and height 2 give x 0 to 2 and y 0 to
    // 1, and a zero side gives no pixel.
    bool inside = x >= 0 && y >= 0 && x < self->width && y < self->height;
    return inside ? self->color_index : 0;
}
