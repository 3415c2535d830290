// The vectorio.Polygon class.
#include "shared-module/vectorio/Polygon.h"

#include "py/objdict.h"
#include "py/objlist.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "shared-bindings/util.h"
#include "shared-bindings/vectorio/VectorShape.h"

namespace {

VECTORIO_GEOMETRY_COMMON(polygon)

[[noreturn]] void wrong_type(qstr name, qstr want, ox_obj_t got) {
    ox_raise_TypeError_varg(OX_ERROR_TEXT("%q must be of type %q, not %q"), name, want,
                            static_cast<qstr>(ox_obj_get_type(got)->name));
}

// Replaces the points; a bad item leaves the polygon empty.
void set_points(vectorio_polygon_t *self, ox_obj_t points) {
    if (!ox_obj_is_type(points, &ox_type_list)) {
        wrong_type(OX_QSTR_points, OX_QSTR_list, points);
    }
    size_t len;
    ox_obj_t *items;
    ox_obj_list_get(points, &len, &items);
    if (len < 3) {
        ox_raise_TypeError(OX_ERROR_TEXT("Polygon needs at least 3 points"));
    }
    if (len > 32767) {
        ox_raise_ValueError_varg(OX_ERROR_TEXT("%q length must be %d-%d"), static_cast<qstr>(OX_QSTR_points), 3,
                                 32767);
    }
    int16_t *buf = common_hal_vectorio_polygon_reset_points(self, len);
    for (size_t i = 0; i < len; i++) {
        ox_obj_t point = items[i];
        if (!ox_obj_is_type(point, &ox_type_tuple)) {
            wrong_type(OX_QSTR_point, OX_QSTR_tuple, point);
        }
        size_t n;
        ox_obj_t *xy;
        ox_obj_tuple_get(point, &n, &xy);
        ox_arg_validate_length(n, 2, OX_QSTR_point);
        ox_int_t x = ox_arg_validate_type_int(xy[0], OX_QSTR_x);
        ox_int_t y = ox_arg_validate_type_int(xy[1], OX_QSTR_y);
        buf[2 * i] = static_cast<int16_t>(ox_arg_validate_int_range(x, -32768, 32767, OX_QSTR_x));
        buf[2 * i + 1] = static_cast<int16_t>(ox_arg_validate_int_range(y, -32768, 32767, OX_QSTR_y));
    }
    common_hal_vectorio_polygon_set_count(self, len);
}

ox_obj_t polygon_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    static const ox_arg_t allowed[] = {
        {OX_QSTR_points, OX_ARG_KW_ONLY | OX_ARG_REQUIRED | OX_ARG_OBJ, {}},
        VECTORIO_SHAPE_ARGS,
    };
    ox_arg_val_t vals[OX_ARRAY_SIZE(allowed)];
    ox_arg_parse_all_kw_array(n_args, n_kw, args, OX_ARRAY_SIZE(allowed), allowed, vals);
    auto *self = ox_obj_malloc<vectorio_polygon_t>(type);
    common_hal_vectorio_polygon_construct(self, static_cast<uint16_t>(vals[4].u_int));
    set_points(self, vals[0].u_obj);
    self->draw_protocol_instance =
        vectorio_make_shape(vals[1].u_obj, OX_OBJ_FROM_PTR(self), common_hal_vectorio_polygon_get_area,
                            common_hal_vectorio_polygon_get_pixel, &self->on_dirty, vals[2].u_int, vals[3].u_int);
    return OX_OBJ_FROM_PTR(self);
}

ox_obj_t polygon_get_points(ox_obj_t self_in) {
    auto *self = OX_OBJ_TO_PTR<vectorio_polygon_t>(self_in);
    ox_obj_t list = ox_obj_new_list(0, nullptr);
    for (uint16_t i = 0; i + 1 < self->len; i += 2) {
        ox_obj_t xy[2] = {OX_OBJ_NEW_SMALL_INT(self->points_list[i]), OX_OBJ_NEW_SMALL_INT(self->points_list[i + 1])};
        ox_obj_list_append(list, ox_obj_new_tuple(2, xy));
    }
    return list;
}
OX_DEFINE_CONST_FUN_OBJ_1(polygon_get_points_obj, polygon_get_points);

ox_obj_t polygon_set_points(ox_obj_t self_in, ox_obj_t value) {
    set_points(OX_OBJ_TO_PTR<vectorio_polygon_t>(self_in), value);
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(polygon_set_points_obj, polygon_set_points);
OX_DEFINE_CONST_PROPERTY(polygon_points_obj, &polygon_get_points_obj, &polygon_set_points_obj);

const ox_map_elem_t polygon_locals_table[] = {
    {OX_ROM_QSTR(OX_QSTR_contains), OX_ROM_PTR(&vectorio_vector_shape_contains_obj)},
    {OX_ROM_QSTR(OX_QSTR_points), OX_ROM_PTR(&polygon_points_obj)},
    {OX_ROM_QSTR(OX_QSTR_x), OX_ROM_PTR(&vectorio_vector_shape_x_obj)},
    {OX_ROM_QSTR(OX_QSTR_y), OX_ROM_PTR(&vectorio_vector_shape_y_obj)},
    {OX_ROM_QSTR(OX_QSTR_hidden), OX_ROM_PTR(&vectorio_vector_shape_hidden_obj)},
    {OX_ROM_QSTR(OX_QSTR_color_index), OX_ROM_PTR(&polygon_color_index_obj)},
    {OX_ROM_QSTR(OX_QSTR_location), OX_ROM_PTR(&vectorio_vector_shape_location_obj)},
    {OX_ROM_QSTR(OX_QSTR_pixel_shader), OX_ROM_PTR(&vectorio_vector_shape_pixel_shader_obj)},
};
OX_DEFINE_CONST_DICT(polygon_locals_dict, polygon_locals_table);

}  // namespace

OX_DEFINE_CONST_OBJ_TYPE(vectorio_polygon_type, OX_QSTR_Polygon, OX_TYPE_FLAG_ACCESSORS, (make_new, polygon_make_new),
                         (protocol, &polygon_draw_protocol),
                         (locals_dict, const_cast<ox_obj_dict_t *>(&polygon_locals_dict)));
