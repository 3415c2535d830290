// The vectorio.Circle class.
#include "shared-module/vectorio/Circle.h"

#include "py/objdict.h"
#include "py/runtime.h"
#include "shared-bindings/util.h"
#include "shared-bindings/vectorio/VectorShape.h"

namespace {

VECTORIO_GEOMETRY_COMMON(circle)

ox_obj_t circle_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    static const ox_arg_t allowed[] = {
        {OX_QSTR_radius, OX_ARG_KW_ONLY | OX_ARG_REQUIRED | OX_ARG_INT, {}},
        VECTORIO_SHAPE_ARGS,
    };
    ox_arg_val_t vals[OX_ARRAY_SIZE(allowed)];
    ox_arg_parse_all_kw_array(n_args, n_kw, args, OX_ARRAY_SIZE(allowed), allowed, vals);
    ox_int_t radius = ox_arg_validate_int_min(vals[0].u_int, 1, OX_QSTR_radius);
    radius = ox_arg_validate_int_range(radius, 1, 65535, OX_QSTR_radius);
    auto *self = ox_obj_malloc<vectorio_circle_t>(type);
    common_hal_vectorio_circle_construct(self, static_cast<uint16_t>(radius), static_cast<uint16_t>(vals[4].u_int));
    self->draw_protocol_instance =
        vectorio_make_shape(vals[1].u_obj, OX_OBJ_FROM_PTR(self), common_hal_vectorio_circle_get_area,
                            common_hal_vectorio_circle_get_pixel, &self->on_dirty, vals[2].u_int, vals[3].u_int);
    return OX_OBJ_FROM_PTR(self);
}

ox_obj_t circle_get_radius(ox_obj_t self_in) {
    return OX_OBJ_NEW_SMALL_INT(OX_OBJ_TO_PTR<vectorio_circle_t>(self_in)->radius);
}
OX_DEFINE_CONST_FUN_OBJ_1(circle_get_radius_obj, circle_get_radius);

ox_obj_t circle_set_radius(ox_obj_t self_in, ox_obj_t value) {
    common_hal_vectorio_circle_set_radius(OX_OBJ_TO_PTR<vectorio_circle_t>(self_in), vectorio_size_from(value));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(circle_set_radius_obj, circle_set_radius);
OX_DEFINE_CONST_PROPERTY(circle_radius_obj, &circle_get_radius_obj, &circle_set_radius_obj);

const ox_map_elem_t circle_locals_table[] = {
    {OX_ROM_QSTR(OX_QSTR_contains), OX_ROM_PTR(&vectorio_vector_shape_contains_obj)},
    {OX_ROM_QSTR(OX_QSTR_radius), OX_ROM_PTR(&circle_radius_obj)},
    {OX_ROM_QSTR(OX_QSTR_x), OX_ROM_PTR(&vectorio_vector_shape_x_obj)},
    {OX_ROM_QSTR(OX_QSTR_y), OX_ROM_PTR(&vectorio_vector_shape_y_obj)},
    {OX_ROM_QSTR(OX_QSTR_hidden), OX_ROM_PTR(&vectorio_vector_shape_hidden_obj)},
    {OX_ROM_QSTR(OX_QSTR_color_index), OX_ROM_PTR(&circle_color_index_obj)},
    {OX_ROM_QSTR(OX_QSTR_location), OX_ROM_PTR(&vectorio_vector_shape_location_obj)},
    {OX_ROM_QSTR(OX_QSTR_pixel_shader), OX_ROM_PTR(&vectorio_vector_shape_pixel_shader_obj)},
};
OX_DEFINE_CONST_DICT(circle_locals_dict, circle_locals_table);

}  // namespace

OX_DEFINE_CONST_OBJ_TYPE(vectorio_circle_type, OX_QSTR_Circle, OX_TYPE_FLAG_ACCESSORS, (make_new, circle_make_new),
                         (protocol, &circle_draw_protocol),
                         (locals_dict, const_cast<ox_obj_dict_t *>(&circle_locals_dict)));
