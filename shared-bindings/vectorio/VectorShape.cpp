// The members every vectorio shape has: contains, position, hiding and the pixel shader.
#include "shared-bindings/vectorio/VectorShape.h"

#include "py/objtuple.h"
#include "py/runtime.h"
#include "shared-bindings/util.h"
#include "shared-module/displayio/ColorConverter.h"
#include "shared-module/displayio/Palette.h"

vectorio_vector_shape_t *vectorio_shape_of(ox_obj_t shape) {
    const displayio_draw_protocol_t *p = displayio_draw_protocol_of(shape);
    return OX_OBJ_TO_PTR<vectorio_vector_shape_t>(p->draw_get_protocol_self(shape));
}

ox_obj_t vectorio_validate_pixel_shader(ox_obj_t shader) {
    if (!ox_obj_is_type(shader, &displayio_palette_type) && !ox_obj_is_type(shader, &displayio_colorconverter_type)) {
        ox_raise_TypeError_varg(OX_ERROR_TEXT("unsupported %q type"), static_cast<qstr>(OX_QSTR_pixel_shader));
    }
    return shader;
}

int16_t vectorio_validate_coord(ox_obj_t value, qstr name) {
    return static_cast<int16_t>(ox_arg_validate_int_range(ox_obj_get_int(value), -32768, 32767, name));
}

uint16_t vectorio_size_from(ox_obj_t value) {
    int16_t v = static_cast<int16_t>(ox_obj_get_int(value));
    return static_cast<uint16_t>(v < 0 ? -static_cast<int32_t>(v) : v);
}

ox_obj_t vectorio_make_shape(ox_obj_t pixel_shader, ox_obj_t geometry, vectorio_get_area_fun_t get_area,
                             vectorio_get_pixel_fun_t get_pixel, vectorio_event_t *on_dirty, ox_int_t x, ox_int_t y) {
    vectorio_validate_pixel_shader(pixel_shader);
    int16_t sx = vectorio_validate_coord(OX_OBJ_NEW_SMALL_INT(x), OX_QSTR_x);
    int16_t sy = vectorio_validate_coord(OX_OBJ_NEW_SMALL_INT(y), OX_QSTR_y);
    vectorio_ishape_t ishape = {geometry, get_area, get_pixel};
    return vectorio_vector_shape_new(pixel_shader, &ishape, on_dirty, sx, sy);
}

namespace {

ox_obj_t shape_contains(ox_obj_t self_in, ox_obj_t x, ox_obj_t y) {
    int16_t px = vectorio_validate_coord(x, OX_QSTR_x);
    int16_t py = vectorio_validate_coord(y, OX_QSTR_y);
    return ox_obj_new_bool(common_hal_vectorio_vector_shape_contains(vectorio_shape_of(self_in), px, py));
}

ox_obj_t shape_get_x(ox_obj_t self_in) {
    return OX_OBJ_NEW_SMALL_INT(vectorio_shape_of(self_in)->x);
}
OX_DEFINE_CONST_FUN_OBJ_1(shape_get_x_obj, shape_get_x);

ox_obj_t shape_set_x(ox_obj_t self_in, ox_obj_t value) {
    common_hal_vectorio_vector_shape_set_x(vectorio_shape_of(self_in), vectorio_validate_coord(value, OX_QSTR_x));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(shape_set_x_obj, shape_set_x);

ox_obj_t shape_get_y(ox_obj_t self_in) {
    return OX_OBJ_NEW_SMALL_INT(vectorio_shape_of(self_in)->y);
}
OX_DEFINE_CONST_FUN_OBJ_1(shape_get_y_obj, shape_get_y);

ox_obj_t shape_set_y(ox_obj_t self_in, ox_obj_t value) {
    common_hal_vectorio_vector_shape_set_y(vectorio_shape_of(self_in), vectorio_validate_coord(value, OX_QSTR_y));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(shape_set_y_obj, shape_set_y);

ox_obj_t shape_get_hidden(ox_obj_t self_in) {
    return ox_obj_new_bool(vectorio_shape_of(self_in)->hidden);
}
OX_DEFINE_CONST_FUN_OBJ_1(shape_get_hidden_obj, shape_get_hidden);

ox_obj_t shape_set_hidden(ox_obj_t self_in, ox_obj_t value) {
    common_hal_vectorio_vector_shape_set_hidden(vectorio_shape_of(self_in), ox_obj_is_true(value));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(shape_set_hidden_obj, shape_set_hidden);

ox_obj_t shape_get_location(ox_obj_t self_in) {
    vectorio_vector_shape_t *self = vectorio_shape_of(self_in);
    ox_obj_t items[2] = {OX_OBJ_NEW_SMALL_INT(self->x), OX_OBJ_NEW_SMALL_INT(self->y)};
    return ox_obj_new_tuple(2, items);
}
OX_DEFINE_CONST_FUN_OBJ_1(shape_get_location_obj, shape_get_location);

ox_obj_t shape_set_location(ox_obj_t self_in, ox_obj_t value) {
    vectorio_vector_shape_t *self = vectorio_shape_of(self_in);
    if (!ox_obj_is_type(value, &ox_type_tuple)) {
        ox_raise_TypeError_varg(OX_ERROR_TEXT("%q must be of type %q, not %q"), static_cast<qstr>(OX_QSTR_location),
                                static_cast<qstr>(OX_QSTR_tuple), static_cast<qstr>(ox_obj_get_type(value)->name));
    }
    size_t len;
    ox_obj_t *items;
    ox_obj_get_array(value, &len, &items);
    ox_arg_validate_length(len, 2, OX_QSTR_location);
    ox_arg_validate_type_int(items[0], OX_QSTR_x);
    ox_arg_validate_type_int(items[1], OX_QSTR_y);
    int16_t x = vectorio_validate_coord(items[0], OX_QSTR_x);
    int16_t y = vectorio_validate_coord(items[1], OX_QSTR_y);
    common_hal_vectorio_vector_shape_set_location(self, x, y);
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(shape_set_location_obj, shape_set_location);

ox_obj_t shape_get_pixel_shader(ox_obj_t self_in) {
    return vectorio_shape_of(self_in)->pixel_shader;
}
OX_DEFINE_CONST_FUN_OBJ_1(shape_get_pixel_shader_obj, shape_get_pixel_shader);

ox_obj_t shape_set_pixel_shader(ox_obj_t self_in, ox_obj_t value) {
    common_hal_vectorio_vector_shape_set_pixel_shader(vectorio_shape_of(self_in), vectorio_validate_pixel_shader(value));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(shape_set_pixel_shader_obj, shape_set_pixel_shader);

}  // namespace

OX_DEFINE_CONST_FUN_OBJ_3(vectorio_vector_shape_contains_obj, shape_contains);
OX_DEFINE_CONST_PROPERTY(vectorio_vector_shape_x_obj, &shape_get_x_obj, &shape_set_x_obj);
OX_DEFINE_CONST_PROPERTY(vectorio_vector_shape_y_obj, &shape_get_y_obj, &shape_set_y_obj);
OX_DEFINE_CONST_PROPERTY(vectorio_vector_shape_hidden_obj, &shape_get_hidden_obj, &shape_set_hidden_obj);
OX_DEFINE_CONST_PROPERTY(vectorio_vector_shape_location_obj, &shape_get_location_obj, &shape_set_location_obj);
OX_DEFINE_CONST_PROPERTY(vectorio_vector_shape_pixel_shader_obj, &shape_get_pixel_shader_obj,
                         &shape_set_pixel_shader_obj);
