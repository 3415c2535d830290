// vectorio.Polygon geometry: the closed outline through its points, filled by the non-zero
// winding rule.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/obj.h"
#include "shared-module/vectorio/__init__.h"

struct vectorio_polygon_t {
    ox_obj_base_t base;
    int16_t *points_list;  // x, y pairs, on the collected heap
    uint16_t len;  // coordinates held: twice the points
    uint16_t color_index;  // the colour index plus 1
    vectorio_event_t on_dirty;
    ox_obj_t draw_protocol_instance;
};

extern const ox_obj_type_t vectorio_polygon_type;

void common_hal_vectorio_polygon_construct(vectorio_polygon_t *self, uint16_t color_index);
// Makes room for count points and empties the polygon (it stays empty if filling it fails);
// returns the buffer to fill, then common_hal_vectorio_polygon_set_count.
int16_t *common_hal_vectorio_polygon_reset_points(vectorio_polygon_t *self, size_t count);
void common_hal_vectorio_polygon_set_count(vectorio_polygon_t *self, size_t count);
void common_hal_vectorio_polygon_set_color_index(vectorio_polygon_t *self, uint16_t color_index);
void common_hal_vectorio_polygon_get_area(ox_obj_t self, vectorio_shape_area_t *area);
uint32_t common_hal_vectorio_polygon_get_pixel(ox_obj_t self, int32_t x, int32_t y);
