// Polygon points and the winding-number pixel test.
#include "shared-module/vectorio/Polygon.h"

#include "py/gc.h"

// Keeps the points as one array of x, y pairs and tests pixels against the edges between them.
// Replacing points takes two calls: reset_points empties the shape and hands out a buffer, and
// set_count makes the filled points count. Both fire on_dirty, so the old and the new outline are
// redrawn.
void common_hal_vectorio_polygon_construct(vectorio_polygon_t *self, uint16_t color_index) {
    self->points_list = nullptr;
    self->len = 0;
    self->color_index = static_cast<uint16_t>(color_index + 1);
    self->on_dirty = {OX_OBJ_NULL, nullptr};
}

int16_t *common_hal_vectorio_polygon_reset_points(vectorio_polygon_t *self, size_t count) {
    // Zero before the event and the resize, so no reader walks a buffer that is being replaced.
    self->len = 0;
    vectorio_event_fire(&self->on_dirty);  // what it covered is redrawn even if filling fails
    self->points_list = m_renew<int16_t>(self->points_list, 2 * count);
    return self->points_list;
}

void common_hal_vectorio_polygon_set_count(vectorio_polygon_t *self, size_t count) {
    // The count must not pass 32767, since twice that has to fit 16 bits.
    self->len = static_cast<uint16_t>(2 * count);
    vectorio_event_fire(&self->on_dirty);
}

void common_hal_vectorio_polygon_set_color_index(vectorio_polygon_t *self, uint16_t color_index) {
    self->color_index = static_cast<uint16_t>(color_index + 1);
    vectorio_event_fire(&self->on_dirty);
}

void common_hal_vectorio_polygon_get_area(ox_obj_t self_in, vectorio_shape_area_t *area) {
    auto *self = OX_OBJ_TO_PTR<vectorio_polygon_t>(self_in);
    if (self->len < 2) {
        *area = {0, 0, 0, 0};
        return;
    }
    int32_t x1 = self->points_list[0], x2 = x1, y1 = self->points_list[1], y2 = y1;
    for (uint16_t i = 2; i + 1 < self->len; i += 2) {
        int32_t x = self->points_list[i], y = self->points_list[i + 1];
        x1 = x < x1 ? x : x1;
        x2 = x > x2 ? x : x2;
        y1 = y < y1 ? y : y1;
        y2 = y > y2 ? y : y2;
    }
    *area = {x1, y1, x2, y2};
}

uint32_t common_hal_vectorio_polygon_get_pixel(ox_obj_t self_in, int32_t x, int32_t y) {
    auto *self = OX_OBJ_TO_PTR<vectorio_polygon_t>(self_in);
    // Fewer than three points enclose nothing.
    if (self->len < 6) {
        return 0;
    }
    const int16_t *p = self->points_list;
    int32_t winding = 0;
    for (uint16_t i = 0; i < self->len; i += 2) {
        int64_t x1 = p[i], y1 = p[i + 1];
        // After the last point the edge runs back to the first.
        uint16_t j = static_cast<uint16_t>(i + 2 == self->len ? 0 : i + 2);
        int64_t x2 = p[j], y2 = p[j + 1];
        // 64-bit: products of 16-bit differences and their difference pass 32 bits.
        int64_t is_left = (x2 - x1) * (y - y1) - (x - x1) * (y2 - y1);
        // An edge covers its lower y but not its higher, so horizontal edges never count. Only
        // edges right of the pixel do: in the square (0, 0), (4, 0), (4, 4), (0, 4), pixel (1, 1)
        // gets is_left 12 from the right edge and winding 1, while (4, 1) gets 0.
        if (y1 <= y) {
            if (y2 > y && is_left > 0) {
                winding++;
            }
        } else if (y2 <= y && is_left < 0) {
            winding--;
        }
    }
    return winding != 0 ? self->color_index : 0;
}
