// vectorio: filled shapes drawn as group layers without a bitmap. A geometry object (circle,
// rectangle, polygon) answers which of its own pixels are set; its vector shape places it in
// the group, colours it and tracks what must be redrawn. The geometry tells its one listener,
// the vector shape, about every change through its on_dirty event.
#pragma once

#include <cstdint>

#include "py/obj.h"

// Bounds of a shape in its own coordinates: x1, y1 inclusive, x2, y2 exclusive. Wider than a
// display area: a large shape may reach past the 16-bit coordinate range.
struct vectorio_shape_area_t {
    int32_t x1;
    int32_t y1;
    int32_t x2;
    int32_t y2;
};

typedef void (*vectorio_event_fun_t)(ox_obj_t listener);

struct vectorio_event_t {
    ox_obj_t obj;  // the listener; null: nobody listens
    vectorio_event_fun_t event;
};

typedef void (*vectorio_get_area_fun_t)(ox_obj_t shape, vectorio_shape_area_t *area);
// 0 where the shape has no pixel, else its stored colour index (the index plus 1).
typedef uint32_t (*vectorio_get_pixel_fun_t)(ox_obj_t shape, int32_t x, int32_t y);

struct vectorio_ishape_t {
    ox_obj_t shape;
    vectorio_get_area_fun_t get_area;
    vectorio_get_pixel_fun_t get_pixel;
};

// Attaches the listener; TypeError "can only have one parent" when one is attached already.
void vectorio_event_attach(vectorio_event_t *on_dirty, ox_obj_t listener, vectorio_event_fun_t event);
void vectorio_event_fire(const vectorio_event_t *on_dirty);
