// What the three vectorio shape classes share in their Python face: the members that reach
// the vector shape through the draw protocol, and the checks on their arguments.
#pragma once

#include "py/obj.h"
#include "py/objfun.h"
#include "shared-module/vectorio/VectorShape.h"

// The vector shape of a Circle, Rectangle or Polygon.
vectorio_vector_shape_t *vectorio_shape_of(ox_obj_t shape);
// A Palette or ColorConverter; TypeError "unsupported pixel_shader type" otherwise.
ox_obj_t vectorio_validate_pixel_shader(ox_obj_t shader);
int16_t vectorio_validate_coord(ox_obj_t value, qstr name);
// The value of a radius, width or height assignment: the integer cut to 16 signed bits, made
// positive.
uint16_t vectorio_size_from(ox_obj_t value);
// Makes the vector shape for a geometry from the constructor's pixel_shader, x and y.
ox_obj_t vectorio_make_shape(ox_obj_t pixel_shader, ox_obj_t geometry, vectorio_get_area_fun_t get_area,
                             vectorio_get_pixel_fun_t get_pixel, vectorio_event_t *on_dirty, ox_int_t x, ox_int_t y);

extern const ox_obj_fun_builtin_fixed_t vectorio_vector_shape_contains_obj;
extern const ox_obj_property_t vectorio_vector_shape_x_obj;
extern const ox_obj_property_t vectorio_vector_shape_y_obj;
extern const ox_obj_property_t vectorio_vector_shape_hidden_obj;
extern const ox_obj_property_t vectorio_vector_shape_location_obj;
extern const ox_obj_property_t vectorio_vector_shape_pixel_shader_obj;

// For a geometry class `name` (record vectorio_<name>_t with color_index and
// draw_protocol_instance, setter common_hal_vectorio_<name>_set_color_index): its draw
// protocol record <name>_draw_protocol and its color_index property <name>_color_index_obj.
#define VECTORIO_GEOMETRY_COMMON(name) \
    ox_obj_t name##_get_protocol_self(ox_obj_t self_in) { \
        return OX_OBJ_TO_PTR<vectorio_##name##_t>(self_in)->draw_protocol_instance; \
    } \
    const displayio_draw_protocol_t name##_draw_protocol = {OX_QSTR_protocol_draw, name##_get_protocol_self, \
                                                            &vectorio_vector_shape_draw_protocol_impl}; \
    ox_obj_t name##_get_color_index(ox_obj_t self_in) { \
        return OX_OBJ_NEW_SMALL_INT(static_cast<uint16_t>(OX_OBJ_TO_PTR<vectorio_##name##_t>(self_in)->color_index - 1)); \
    } \
    OX_DEFINE_CONST_FUN_OBJ_1(name##_get_color_index_obj, name##_get_color_index); \
    ox_obj_t name##_set_color_index(ox_obj_t self_in, ox_obj_t value) { \
        common_hal_vectorio_##name##_set_color_index(OX_OBJ_TO_PTR<vectorio_##name##_t>(self_in), \
                                                     static_cast<uint16_t>(ox_obj_get_int(value))); \
        return ox_const_none; \
    } \
    OX_DEFINE_CONST_FUN_OBJ_2(name##_set_color_index_obj, name##_set_color_index); \
    OX_DEFINE_CONST_PROPERTY(name##_color_index_obj, &name##_get_color_index_obj, &name##_set_color_index_obj);

// The constructor arguments every shape takes after its own.
#define VECTORIO_SHAPE_ARGS \
    {OX_QSTR_pixel_shader, OX_ARG_KW_ONLY | OX_ARG_REQUIRED | OX_ARG_OBJ, {}}, \
        {OX_QSTR_x, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = 0}}, {OX_QSTR_y, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = 0}}, \
        {OX_QSTR_color_index, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = 0}}
