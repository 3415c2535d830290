// The vector shape: a geometry placed in a group at (x, y), coloured by a Palette or
// ColorConverter, with the areas a refresh must redraw. Display pixels map back to shape
// pixels through the group's transform; the group's scale moves the shape but does not
// enlarge its pixels.
#pragma once

#include <cstdint>

#include "py/obj.h"
#include "shared-module/displayio/area.h"
#include "shared-module/displayio/draw_protocol.h"
#include "shared-module/vectorio/__init__.h"

struct vectorio_vector_shape_t {
    ox_obj_base_t base;
    vectorio_ishape_t ishape;
    ox_obj_t pixel_shader;
    int16_t x;
    int16_t y;
    const displayio_buffer_transform_t *absolute_transform;  // the identity record outside a group
    displayio_area_t ephemeral_dirty_area;  // what to redraw because the shape moved or changed
    displayio_area_t current_area;  // what the shape covers now, in display coordinates
    bool current_area_dirty;
    bool hidden;
    bool in_group;
};

extern const ox_obj_type_t vectorio_vector_shape_type;
// The draw protocol operations every shape class shares.
extern const displayio_draw_protocol_impl_t vectorio_vector_shape_draw_protocol_impl;

// A new vector shape for the geometry; attaches itself as the geometry's listener.
ox_obj_t vectorio_vector_shape_new(ox_obj_t pixel_shader, const vectorio_ishape_t *ishape,
                                   vectorio_event_t *on_dirty, int16_t x, int16_t y);
void common_hal_vectorio_vector_shape_set_dirty(ox_obj_t self);
bool common_hal_vectorio_vector_shape_contains(vectorio_vector_shape_t *self, int16_t x, int16_t y);
void common_hal_vectorio_vector_shape_set_x(vectorio_vector_shape_t *self, int16_t x);
void common_hal_vectorio_vector_shape_set_y(vectorio_vector_shape_t *self, int16_t y);
void common_hal_vectorio_vector_shape_set_location(vectorio_vector_shape_t *self, int16_t x, int16_t y);
void common_hal_vectorio_vector_shape_set_hidden(vectorio_vector_shape_t *self, bool hidden);
void common_hal_vectorio_vector_shape_set_pixel_shader(vectorio_vector_shape_t *self, ox_obj_t pixel_shader);
// The shape's pixel under display pixel (x, y): 0 when it has none, else colour index + 1.
uint32_t vectorio_vector_shape_pixel_at(vectorio_vector_shape_t *self, int32_t x, int32_t y);
