// Circle pixels: inside when the distance from the centre is at most the radius.
#include "shared-module/vectorio/Circle.h"

// Answers area and pixel queries from the stored radius, and fires on_dirty after a setter has
// stored its value, because the listening vector shape reads the geometry back during the call.
void common_hal_vectorio_circle_construct(vectorio_circle_t *self, uint16_t radius, uint16_t color_index) {
    self->radius = radius;
    self->color_index = static_cast<uint16_t>(color_index + 1);
    self->on_dirty = {OX_OBJ_NULL, nullptr};
}

void common_hal_vectorio_circle_set_radius(vectorio_circle_t *self, uint16_t radius) {
    self->radius = radius;
    vectorio_event_fire(&self->on_dirty);
}

void common_hal_vectorio_circle_set_color_index(vectorio_circle_t *self, uint16_t color_index) {
    self->color_index = static_cast<uint16_t>(color_index + 1);
    vectorio_event_fire(&self->on_dirty);
}

void common_hal_vectorio_circle_get_area(ox_obj_t self_in, vectorio_shape_area_t *area) {
    auto *self = OX_OBJ_TO_PTR<vectorio_circle_t>(self_in);
    // Radius 5 gives -6 up to but excluding 6, so pixel 5 is still in.
    int32_t r = self->radius;
    *area = {-r - 1, -r - 1, r + 1, r + 1};
}

uint32_t common_hal_vectorio_circle_get_pixel(ox_obj_t self_in, int32_t x, int32_t y) {
    auto *self = OX_OBJ_TO_PTR<vectorio_circle_t>(self_in);
    // 64-bit: squares of 16-bit distances and their sum pass 32 bits.
    int64_t r = self->radius;
    int64_t a = x < 0 ? -static_cast<int64_t>(x) : x;
    int64_t b = y < 0 ? -static_cast<int64_t>(y) : y;
    // The sum test accepts near pixels without multiplying, and the two single tests reject far
    // ones. For radius 5, (3, 4) fails the sum, 7, but passes on squares, 25 against 25.
    bool inside = r >= a + b || (r >= a && r >= b && r * r >= a * a + b * b);
    return inside ? self->color_index : 0;
}
