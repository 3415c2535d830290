// The tilepalettemapper.TilePaletteMapper class: per-tile value tables by tile position.
#include "shared-module/tilepalettemapper/TilePaletteMapper.h"

#include "py/objdict.h"
#include "py/objfun.h"
#include "py/gc.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "shared-bindings/util.h"
#include "shared-module/displayio/ColorConverter.h"
#include "shared-module/displayio/Palette.h"

namespace {

// Lets a program read and replace the table of colour values belonging to one tile, addressed with
// square brackets. The constructor ties the mapper to a pixel shader and fixes how many input
// colours each table covers. mapper_subscr turns either form of index into a column and row, then
// reads a whole table as a tuple or checks and stores a new one. Size and bounds come from the
// mapper's own fields, so indexing works only once it has tiles.
tilepalettemapper_tilepalettemapper_t *mapper_self(ox_obj_t self_in) {
    return OX_OBJ_TO_PTR<tilepalettemapper_tilepalettemapper_t>(self_in);
}

ox_obj_t mapper_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    static const ox_arg_t allowed[] = {
        {OX_QSTR_pixel_shader, OX_ARG_REQUIRED | OX_ARG_OBJ, {}},
        {OX_QSTR_input_color_count, OX_ARG_REQUIRED | OX_ARG_INT, {}},
    };
    ox_arg_val_t vals[OX_ARRAY_SIZE(allowed)];
    ox_arg_parse_all_kw_array(n_args, n_kw, args, OX_ARRAY_SIZE(allowed), allowed, vals);
    ox_obj_t shader = vals[0].u_obj;
    // Palettes and colour converters are the only shaders accepted, and the test comes before any
    // allocation.
    if (!ox_obj_is_type(shader, &displayio_palette_type) && !ox_obj_is_type(shader, &displayio_colorconverter_type)) {
        ox_raise_TypeError_varg(OX_ERROR_TEXT("unsupported %q type"), static_cast<qstr>(OX_QSTR_pixel_shader));
    }
    // The limits make the cast to 16 bits lossless and rule out a table with no entries.
    ox_int_t count = ox_arg_validate_int_range(vals[1].u_int, 1, 65535, OX_QSTR_input_color_count);
    auto *self = ox_obj_malloc<tilepalettemapper_tilepalettemapper_t>(type);
    common_hal_tilepalettemapper_tilepalettemapper_construct(self, shader, static_cast<uint16_t>(count));
    return OX_OBJ_FROM_PTR(self);
}

// Each use generates a getter, its function object and a read-only property. The getter's
// expression may use self, which the macro declares.
#define MAPPER_READ_ONLY(name, getter_expr) \
    ox_obj_t mapper_get_##name(ox_obj_t self_in) { \
        tilepalettemapper_tilepalettemapper_t *self = mapper_self(self_in); \
        return getter_expr; \
    } \
    OX_DEFINE_CONST_FUN_OBJ_1(mapper_get_##name##_obj, mapper_get_##name); \
    OX_DEFINE_CONST_READ_ONLY_PROPERTY(mapper_##name##_obj, &mapper_get_##name##_obj);

MAPPER_READ_ONLY(width, OX_OBJ_NEW_SMALL_INT(self->width_in_tiles))
MAPPER_READ_ONLY(height, OX_OBJ_NEW_SMALL_INT(self->height_in_tiles))
MAPPER_READ_ONLY(pixel_shader, self->pixel_shader)
MAPPER_READ_ONLY(tilegrid, self->tilegrid)

ox_obj_t mapper_subscr(ox_obj_t self_in, ox_obj_t index, ox_obj_t value) {
    tilepalettemapper_tilepalettemapper_t *self = mapper_self(self_in);
    // value tells three uses apart: null means delete, the sentinel means read, and anything else
    // is the new table to store.
    if (value == OX_OBJ_NULL) {
        return OX_OBJ_NULL;  // deleting a tile's table is not supported
    }
    if (ox_obj_is_type(index, &ox_type_slice)) {
        ox_raise_NotImplementedError(OX_ERROR_TEXT("Slices not supported"));
    }
    // An unbound mapper has no tiles: every index is out of bounds (and i mod 0 is never taken).
    ox_int_t x, y;
    if (ox_obj_is_type(index, &ox_type_tuple) || ox_obj_is_type(index, &ox_type_list)) {
        ox_obj_t *items;
        // A tuple or list must hold exactly two items, column first and then row.
        ox_obj_get_array_fixed_n(index, 2, &items);
        x = ox_obj_get_int(items[0]);
        y = ox_obj_get_int(items[1]);
        // Each coordinate is checked separately. On a grid 4 wide, (4, 0) raises and does not run
        // on into the next row, and negative values do not count from the end.
        if (x < 0 || y < 0 || x >= self->width_in_tiles || y >= self->height_in_tiles) {
            ox_raise_IndexError(OX_ERROR_TEXT("Tile index out of bounds"));
        }
    } else {
        ox_int_t i = ox_obj_get_int(index);
        if (i < 0 || i >= static_cast<ox_int_t>(self->width_in_tiles) * self->height_in_tiles) {
            ox_raise_IndexError(OX_ERROR_TEXT("Tile index out of bounds"));
        }
        // Tiles are numbered row by row. On a grid 4 wide and 3 high, index 6 is column 2, row 1;
        // 11 is the last tile and 12 has already raised.
        x = i % self->width_in_tiles;
        y = i / self->width_in_tiles;
    }
    auto tx = static_cast<uint16_t>(x), ty = static_cast<uint16_t>(y);
    if (value == OX_OBJ_SENTINEL) {
        // The tuple is a snapshot: changing the mapper later does not alter it. It is created
        // without items, and the loop fills every one.
        ox_obj_tuple_t *t = OX_OBJ_TO_PTR<ox_obj_tuple_t>(ox_obj_new_tuple(self->input_color_count, nullptr));
        // With the largest count, 65535, the loop ends when i reaches that value, so the 16-bit
        // counter does not wrap.
        for (uint16_t i = 0; i < self->input_color_count; i++) {
            t->items[i] = ox_obj_new_int_from_uint(
                common_hal_tilepalettemapper_tilepalettemapper_get_mapping(self, tx, ty, i));
        }
        return OX_OBJ_FROM_PTR(t);
    }
    size_t len;
    ox_obj_t *items;
    ox_obj_get_array(value, &len, &items);
    // A list shorter than the colour count is accepted, even an empty one, and set_mapping is told
    // its length. A longer one raises.
    ox_arg_validate_int_range(static_cast<ox_int_t>(len), 0, self->input_color_count, OX_QSTR_mapping_length);
    // The upper limit is asked of the mapper for each store and is itself an allowed value.
    uint32_t max = tilepalettemapper_tilepalettemapper_max_value(self);
    // Every value is checked before the table changes, so a refused list leaves it as it was.
    uint32_t *values = m_new<uint32_t>(len);
    for (size_t i = 0; i < len; i++) {
        ox_int_t v = ox_arg_validate_type_int(items[i], OX_QSTR_mapping_value);
        values[i] = static_cast<uint32_t>(
            ox_arg_validate_int_range(v, 0, static_cast<ox_int_t>(max), OX_QSTR_mapping_value));
    }
    // Reached only when all len values have passed, so this is the single point where the mapper
    // changes.
    common_hal_tilepalettemapper_tilepalettemapper_set_mapping(self, tx, ty, values, len);
    // The values were only needed during the call above, so the buffer is given back at once.
    m_free(values);
    return ox_const_none;
}

const ox_map_elem_t mapper_locals_table[] = {
    {OX_ROM_QSTR(OX_QSTR_width), OX_ROM_PTR(&mapper_width_obj)},
    {OX_ROM_QSTR(OX_QSTR_height), OX_ROM_PTR(&mapper_height_obj)},
    {OX_ROM_QSTR(OX_QSTR_pixel_shader), OX_ROM_PTR(&mapper_pixel_shader_obj)},
    {OX_ROM_QSTR(OX_QSTR_tilegrid), OX_ROM_PTR(&mapper_tilegrid_obj)},
};
OX_DEFINE_CONST_DICT(mapper_locals_dict, mapper_locals_table);

}  // namespace

// The subscr entry serves reading and storing alike, and the accessors flag goes with the four
// read-only properties.
OX_DEFINE_CONST_OBJ_TYPE(tilepalettemapper_tilepalettemapper_type, OX_QSTR_TilePaletteMapper, OX_TYPE_FLAG_ACCESSORS,
                         (make_new, mapper_make_new), (subscr, mapper_subscr),
                         (locals_dict, const_cast<ox_obj_dict_t *>(&mapper_locals_dict)));
