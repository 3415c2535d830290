// The vectorio.Rectangle class.
#include "shared-module/vectorio/Rectangle.h"

#include "py/objdict.h"
#include "py/runtime.h"
#include "shared-bindings/util.h"
#include "shared-bindings/vectorio/VectorShape.h"

namespace {

VECTORIO_GEOMETRY_COMMON(rectangle)

ox_int_t validate_side(ox_int_t v, qstr name) {
    ox_arg_validate_int_min(v, 1, name);
    return ox_arg_validate_int_range(v, 1, 65535, name);
}

ox_obj_t rectangle_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    static const ox_arg_t allowed[] = {
        {OX_QSTR_width, OX_ARG_KW_ONLY | OX_ARG_REQUIRED | OX_ARG_INT, {}},
        {OX_QSTR_height, OX_ARG_KW_ONLY | OX_ARG_REQUIRED | OX_ARG_INT, {}},
        VECTORIO_SHAPE_ARGS,
    };
    ox_arg_val_t vals[OX_ARRAY_SIZE(allowed)];
    ox_arg_parse_all_kw_array(n_args, n_kw, args, OX_ARRAY_SIZE(allowed), allowed, vals);
    ox_int_t width = validate_side(vals[0].u_int, OX_QSTR_width);
    ox_int_t height = validate_side(vals[1].u_int, OX_QSTR_height);
    auto *self = ox_obj_malloc<vectorio_rectangle_t>(type);
    common_hal_vectorio_rectangle_construct(self, static_cast<uint16_t>(width), static_cast<uint16_t>(height),
                                            static_cast<uint16_t>(vals[5].u_int));
    self->draw_protocol_instance =
        vectorio_make_shape(vals[2].u_obj, OX_OBJ_FROM_PTR(self), common_hal_vectorio_rectangle_get_area,
                            common_hal_vectorio_rectangle_get_pixel, &self->on_dirty, vals[3].u_int, vals[4].u_int);
    return OX_OBJ_FROM_PTR(self);
}

ox_obj_t rectangle_get_width(ox_obj_t self_in) {
    return OX_OBJ_NEW_SMALL_INT(OX_OBJ_TO_PTR<vectorio_rectangle_t>(self_in)->width);
}
OX_DEFINE_CONST_FUN_OBJ_1(rectangle_get_width_obj, rectangle_get_width);

ox_obj_t rectangle_set_width(ox_obj_t self_in, ox_obj_t value) {
    common_hal_vectorio_rectangle_set_width(OX_OBJ_TO_PTR<vectorio_rectangle_t>(self_in), vectorio_size_from(value));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(rectangle_set_width_obj, rectangle_set_width);
OX_DEFINE_CONST_PROPERTY(rectangle_width_obj, &rectangle_get_width_obj, &rectangle_set_width_obj);

ox_obj_t rectangle_get_height(ox_obj_t self_in) {
    return OX_OBJ_NEW_SMALL_INT(OX_OBJ_TO_PTR<vectorio_rectangle_t>(self_in)->height);
}
OX_DEFINE_CONST_FUN_OBJ_1(rectangle_get_height_obj, rectangle_get_height);

ox_obj_t rectangle_set_height(ox_obj_t self_in, ox_obj_t value) {
    common_hal_vectorio_rectangle_set_height(OX_OBJ_TO_PTR<vectorio_rectangle_t>(self_in), vectorio_size_from(value));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(rectangle_set_height_obj, rectangle_set_height);
OX_DEFINE_CONST_PROPERTY(rectangle_height_obj, &rectangle_get_height_obj, &rectangle_set_height_obj);

const ox_map_elem_t rectangle_locals_table[] = {
    {OX_ROM_QSTR(OX_QSTR_contains), OX_ROM_PTR(&vectorio_vector_shape_contains_obj)},
    {OX_ROM_QSTR(OX_QSTR_x), OX_ROM_PTR(&vectorio_vector_shape_x_obj)},
    {OX_ROM_QSTR(OX_QSTR_y), OX_ROM_PTR(&vectorio_vector_shape_y_obj)},
    {OX_ROM_QSTR(OX_QSTR_hidden), OX_ROM_PTR(&vectorio_vector_shape_hidden_obj)},
    {OX_ROM_QSTR(OX_QSTR_color_index), OX_ROM_PTR(&rectangle_color_index_obj)},
    {OX_ROM_QSTR(OX_QSTR_width), OX_ROM_PTR(&rectangle_width_obj)},
    {OX_ROM_QSTR(OX_QSTR_height), OX_ROM_PTR(&rectangle_height_obj)},
    {OX_ROM_QSTR(OX_QSTR_location), OX_ROM_PTR(&vectorio_vector_shape_location_obj)},
    {OX_ROM_QSTR(OX_QSTR_pixel_shader), OX_ROM_PTR(&vectorio_vector_shape_pixel_shader_obj)},
};
OX_DEFINE_CONST_DICT(rectangle_locals_dict, rectangle_locals_table);

}  // namespace

OX_DEFINE_CONST_OBJ_TYPE(vectorio_rectangle_type, OX_QSTR_Rectangle, OX_TYPE_FLAG_ACCESSORS,
                         (make_new, rectangle_make_new), (protocol, &rectangle_draw_protocol),
                         (locals_dict, const_cast<ox_obj_dict_t *>(&rectangle_locals_dict)));
