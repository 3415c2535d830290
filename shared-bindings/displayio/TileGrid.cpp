// The displayio.TileGrid class: tiles by index or (x, y), position, flips and shader.
#include "shared-module/displayio/TileGrid.h"

#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "shared-bindings/util.h"
#include "shared-module/displayio/Bitmap.h"
#include "shared-module/displayio/ColorConverter.h"
#include "shared-module/displayio/OnDiskBitmap.h"
#include "shared-module/displayio/Palette.h"
#include "shared-module/tilepalettemapper/TilePaletteMapper.h"

namespace {

// Lets scripts create a grid of tiles cut from one bitmap, place and flip it, and read or change
// single tiles. The constructor checks the bitmap, the shader and all sizes before it allocates,
// then constructs the grid and lastly binds a tile palette mapper to it. Properties are generated
// by two macros: getters read the grid's fields directly, while setters go through the shared
// module. The methods here first reach the native grid through native_grid, so instances of Python
// subclasses work too.
displayio_tilegrid_t *native_grid(ox_obj_t self_in) {
    ox_obj_t native = ox_obj_cast_to_native_base(self_in, &displayio_tilegrid_type);
    return OX_OBJ_TO_PTR<displayio_tilegrid_t>(native);
}

// Carries both dimensions out of validate_bitmap, so callers need not know which kind of bitmap
// they were given.
struct bitmap_size_t {
    uint16_t width;
    uint16_t height;
};

// A Bitmap or an OnDiskBitmap; the size of its pixels.
bitmap_size_t validate_bitmap(ox_obj_t bitmap) {
    if (ox_obj_is_type(bitmap, &displayio_ondiskbitmap_type)) {
        auto *b = OX_OBJ_TO_PTR<displayio_ondiskbitmap_t>(bitmap);
        return {common_hal_displayio_ondiskbitmap_get_width(b), common_hal_displayio_ondiskbitmap_get_height(b)};
    }
    // The cast also accepts instances of Python subclasses of Bitmap; a null result means that the
    // object is not a Bitmap at all.
    ox_obj_t native = ox_obj_cast_to_native_base(bitmap, &displayio_bitmap_type);
    if (native == OX_OBJ_NULL) {
        ox_raise_TypeError_varg(OX_ERROR_TEXT("unsupported %q type"), static_cast<qstr>(OX_QSTR_bitmap));
    }
    auto *b = OX_OBJ_TO_PTR<displayio_bitmap_t>(native);
    return {b->width, b->height};
}

// Returns its argument unchanged or raises, so the check can stand directly in an initialiser.
// Nothing follows the raise because it does not return.
ox_obj_t validate_shader(ox_obj_t shader) {
    if (ox_obj_is_type(shader, &displayio_palette_type) || ox_obj_is_type(shader, &displayio_colorconverter_type) ||
        ox_obj_is_type(shader, &tilepalettemapper_tilepalettemapper_type)) {
        return shader;
    }
    ox_raise_TypeError_varg(OX_ERROR_TEXT("unsupported %q type"), static_cast<qstr>(OX_QSTR_pixel_shader));
}

// A tile palette mapper takes the grid's size when it becomes the grid's shader.
void bind_mapper(displayio_tilegrid_t *self, ox_obj_t shader) {
    // Palettes and colour converters pass through untouched, so callers can call this for any
    // validated shader.
    if (ox_obj_is_type(shader, &tilepalettemapper_tilepalettemapper_type)) {
        tilepalettemapper_tilepalettemapper_bind(OX_OBJ_TO_PTR<tilepalettemapper_tilepalettemapper_t>(shader),
                                                 OX_OBJ_FROM_PTR(self));
    }
}

// Keeps a position within a signed 16-bit field: -32768 and 32767 pass, while 32768 raises an
// error naming the argument instead of wrapping to a negative position.
int16_t coord(ox_obj_t value, qstr name) {
    return static_cast<int16_t>(ox_arg_validate_int_range(ox_obj_get_int(value), -32768, 32767, name));
}

// Checks run from the objects to the sizes to the default tile, since each step uses the results
// of the one before. The vals indices follow the order of the entries in allowed.
ox_obj_t tilegrid_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    static const ox_arg_t allowed[] = {
        {OX_QSTR_bitmap, OX_ARG_REQUIRED | OX_ARG_OBJ, {}},
        {OX_QSTR_pixel_shader, OX_ARG_KW_ONLY | OX_ARG_REQUIRED | OX_ARG_OBJ, {}},
        {OX_QSTR_width, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = 1}},
        {OX_QSTR_height, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = 1}},
        {OX_QSTR_tile_width, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = 0}},
        {OX_QSTR_tile_height, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = 0}},
        {OX_QSTR_default_tile, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = 0}},
        {OX_QSTR_x, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = 0}},
        {OX_QSTR_y, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = 0}},
    };
    ox_arg_val_t vals[OX_ARRAY_SIZE(allowed)];
    ox_arg_parse_all_kw_array(n_args, n_kw, args, OX_ARRAY_SIZE(allowed), allowed, vals);
    bitmap_size_t bitmap = validate_bitmap(vals[0].u_obj);
    ox_obj_t shader = validate_shader(vals[1].u_obj);
    ox_int_t width = ox_arg_validate_int_range(vals[2].u_int, 1, 32767, OX_QSTR_width);
    ox_int_t height = ox_arg_validate_int_range(vals[3].u_int, 1, 32767, OX_QSTR_height);
    ox_int_t tile_width = ox_arg_validate_int_range(vals[4].u_int, 0, 32767, OX_QSTR_tile_width);
    ox_int_t tile_height = ox_arg_validate_int_range(vals[5].u_int, 0, 32767, OX_QSTR_tile_height);
    // Zero, the default, means that one tile spans the whole bitmap in this direction.
    if (tile_width == 0) {
        tile_width = bitmap.width;
    }
    if (tile_height == 0) {
        tile_height = bitmap.height;
    }
    // The zero test guards the remainder against division by zero; tile_width can still be 0 here
    // if the bitmap itself has no width. A 128-pixel bitmap takes tiles 16 wide, but not 20, which
    // would leave 8 pixels over.
    if (tile_width == 0 || bitmap.width % tile_width != 0) {
        ox_raise_ValueError(OX_ERROR_TEXT("Tile width must exactly divide bitmap width"));
    }
    if (tile_height == 0 || bitmap.height % tile_height != 0) {
        ox_raise_ValueError(OX_ERROR_TEXT("Tile height must exactly divide bitmap height"));
    }
    // Limits the whole grid in pixels, not only each factor: 32 tiles of 1024 pixels make 32768
    // and are refused. Both factors are at most 65535, and a tile wider than 32767, possible
    // through the whole-bitmap default, is caught here as well.
    if (width * tile_width > 32767 || height * tile_height > 32767) {
        ox_raise_ValueError(OX_ERROR_TEXT("TileGrid is too large"));
    }
    uint16_t bitmap_width_in_tiles = static_cast<uint16_t>(bitmap.width / tile_width);
    // Tiles are counted over the whole bitmap: 128 by 64 pixels with 16 by 16 tiles gives 8 per
    // row and 8 * 4 = 32. The cast makes the multiplication unsigned 32-bit.
    uint32_t tiles = static_cast<uint32_t>(bitmap_width_in_tiles) * (bitmap.height / tile_height);
    // The highest index is tiles - 1, so 31 for a bitmap of 32 tiles. The cap at 65536 keeps that
    // index at 65535 or less, which fits the 16-bit tile argument below.
    ox_int_t default_tile =
        ox_arg_validate_int_range(vals[6].u_int, 0, static_cast<ox_int_t>(tiles > 65536 ? 65536 : tiles) - 1,
                                  OX_QSTR_default_tile);
    auto *self = ox_obj_malloc<displayio_tilegrid_t>(type);
    // The bitmap is passed as the object the script gave, not as its native base. The positions
    // are boxed again so that coord can check them, and this happens before the call is entered,
    // so a bad x or y raises before construction starts.
    common_hal_displayio_tilegrid_construct(self, vals[0].u_obj, bitmap_width_in_tiles, tiles, shader,
                                            static_cast<uint16_t>(width), static_cast<uint16_t>(height),
                                            static_cast<uint16_t>(tile_width), static_cast<uint16_t>(tile_height),
                                            coord(OX_OBJ_NEW_SMALL_INT(vals[7].u_int), OX_QSTR_x),
                                            coord(OX_OBJ_NEW_SMALL_INT(vals[8].u_int), OX_QSTR_y),
                                            static_cast<uint16_t>(default_tile));
    // Must follow the construct call, because the mapper takes its size from the finished grid.
    bind_mapper(self, shader);
    return OX_OBJ_FROM_PTR(self);
}

// Defines a getter, a setter and the property object that joins them. Both expressions are pasted
// into functions where self is the native grid, and the setter also sees value. A setter may be a
// braced block, but its commas must stay inside parentheses: braces do not protect them, and the
// preprocessor would split the argument there.
#define GRID_PROPERTY(name, getter_expr, setter_stmt) \
    ox_obj_t grid_get_##name(ox_obj_t self_in) { \
        displayio_tilegrid_t *self = native_grid(self_in); \
        return getter_expr; \
    } \
    OX_DEFINE_CONST_FUN_OBJ_1(grid_get_##name##_obj, grid_get_##name); \
    ox_obj_t grid_set_##name(ox_obj_t self_in, ox_obj_t value) { \
        displayio_tilegrid_t *self = native_grid(self_in); \
        setter_stmt; \
        return ox_const_none; \
    } \
    OX_DEFINE_CONST_FUN_OBJ_2(grid_set_##name##_obj, grid_set_##name); \
    OX_DEFINE_CONST_PROPERTY(grid_##name##_obj, &grid_get_##name##_obj, &grid_set_##name##_obj);

// The same without a setter, for sizes that are fixed when the grid is constructed.
#define GRID_READ_ONLY(name, getter_expr) \
    ox_obj_t grid_get_##name(ox_obj_t self_in) { \
        displayio_tilegrid_t *self = native_grid(self_in); \
        return getter_expr; \
    } \
    OX_DEFINE_CONST_FUN_OBJ_1(grid_get_##name##_obj, grid_get_##name); \
    OX_DEFINE_CONST_READ_ONLY_PROPERTY(grid_##name##_obj, &grid_get_##name##_obj);

// Assigning any object works here, as its truth value is what gets stored; the flips and
// transpose_xy follow the same pattern.
GRID_PROPERTY(hidden, ox_obj_new_bool(self->hidden),
              common_hal_displayio_tilegrid_set_hidden(self, ox_obj_is_true(value)))
GRID_PROPERTY(x, OX_OBJ_NEW_SMALL_INT(self->x), common_hal_displayio_tilegrid_set_x(self, coord(value, OX_QSTR_x)))
GRID_PROPERTY(y, OX_OBJ_NEW_SMALL_INT(self->y), common_hal_displayio_tilegrid_set_y(self, coord(value, OX_QSTR_y)))
GRID_PROPERTY(flip_x, ox_obj_new_bool(self->flip_x),
              common_hal_displayio_tilegrid_set_flip_x(self, ox_obj_is_true(value)))
GRID_PROPERTY(flip_y, ox_obj_new_bool(self->flip_y),
              common_hal_displayio_tilegrid_set_flip_y(self, ox_obj_is_true(value)))
GRID_PROPERTY(transpose_xy, ox_obj_new_bool(self->transpose_xy),
              common_hal_displayio_tilegrid_set_transpose_xy(self, ox_obj_is_true(value)))
GRID_PROPERTY(pixel_shader, self->pixel_shader, {
    ox_obj_t shader = validate_shader(value);
    if (shader != self->pixel_shader) {
        // Assigning the shader the grid already has skips the binding. Binding comes before the
        // grid's own shader is replaced, so if it raises, the old shader stays in place.
        bind_mapper(self, shader);
    }
    common_hal_displayio_tilegrid_set_pixel_shader(self, shader);
})
GRID_PROPERTY(bitmap, self->bitmap, {
    bitmap_size_t now = validate_bitmap(self->bitmap);
    bitmap_size_t next = validate_bitmap(value);
    if (now.width != next.width || now.height != next.height) {
        // The tile size and tile count were derived from the first bitmap's size, so a replacement
        // must match it in both directions for them to remain true.
        ox_raise_ValueError(OX_ERROR_TEXT("New bitmap must be same size as old bitmap"));
    }
    common_hal_displayio_tilegrid_set_bitmap(self, value);
})
GRID_READ_ONLY(width, OX_OBJ_NEW_SMALL_INT(self->width_in_tiles))
GRID_READ_ONLY(height, OX_OBJ_NEW_SMALL_INT(self->height_in_tiles))
GRID_READ_ONLY(tile_width, OX_OBJ_NEW_SMALL_INT(self->tile_width))
GRID_READ_ONLY(tile_height, OX_OBJ_NEW_SMALL_INT(self->tile_height))

ox_obj_t grid_contains(ox_obj_t self_in, ox_obj_t point) {
    displayio_tilegrid_t *self = native_grid(self_in);
    ox_obj_t *items;
    // The point must have exactly three items. The third has to be a number but does not affect
    // the answer.
    ox_obj_get_array_fixed_n(point, 3, &items);
    ox_int_t x = ox_obj_get_int(items[0]);
    ox_int_t y = ox_obj_get_int(items[1]);
    (void)ox_obj_get_int(items[2]);
    // Compares with the grid's own x and y, so the point must be given in the coordinates the grid
    // is placed in. The right and bottom edges are outside: a grid at x = 10 that is 32 pixels
    // wide contains 10 to 41. The casts keep the sums signed, so a grid at x = -5 that is 16 wide
    // covers -5 to 10.
    bool inside = x >= self->x && x < self->x + static_cast<ox_int_t>(self->pixel_width) && y >= self->y &&
                  y < self->y + static_cast<ox_int_t>(self->pixel_height);
    return ox_obj_new_bool(inside);
}
OX_DEFINE_CONST_FUN_OBJ_2(grid_contains_obj, grid_contains);

// Handles grid[i] and grid[x, y] for loads and stores. The index is first brought to a column and
// row within the grid, and the value then decides between reading and writing.
ox_obj_t grid_subscr(ox_obj_t self_in, ox_obj_t index, ox_obj_t value) {
    displayio_tilegrid_t *self = native_grid(self_in);
    if (value == OX_OBJ_NULL) {
        return OX_OBJ_NULL;  // deleting a tile is not supported
    }
    if (ox_obj_is_type(index, &ox_type_slice)) {
        ox_raise_NotImplementedError(OX_ERROR_TEXT("Slices not supported"));
    }
    ox_int_t x, y;
    if (ox_obj_is_type(index, &ox_type_tuple) || ox_obj_is_type(index, &ox_type_list)) {
        ox_obj_t *items;
        ox_obj_get_array_fixed_n(index, 2, &items);
        x = ox_obj_get_int(items[0]);
        y = ox_obj_get_int(items[1]);
        // Both coordinates are checked separately; otherwise an x past the row's end could land on
        // a tile of a later row. Negative values do not count from the end.
        if (x < 0 || y < 0 || x >= self->width_in_tiles || y >= self->height_in_tiles) {
            ox_raise_IndexError(OX_ERROR_TEXT("Tile index out of bounds"));
        }
    } else {
        ox_int_t i = ox_obj_get_int(index);
        // The cast gives the product the signed type of i, so the comparison is made between
        // values of one type.
        if (i < 0 || i >= static_cast<ox_int_t>(self->width_in_tiles) * self->height_in_tiles) {
            ox_raise_IndexError(OX_ERROR_TEXT("Tile index out of bounds"));
        }
        // A single index runs along the rows: in a grid 4 tiles wide, 11 is column 11 % 4 = 3 and
        // row 11 / 4 = 2. The width is at least 1, so the division is defined.
        x = i % self->width_in_tiles;
        y = i / self->width_in_tiles;
    }
    // The sentinel marks a load, so the stored tile number is returned and nothing changes.
    if (value == OX_OBJ_SENTINEL) {
        return OX_OBJ_NEW_SMALL_INT(
            common_hal_displayio_tilegrid_get_tile(self, static_cast<uint16_t>(x), static_cast<uint16_t>(y)));
    }
    if (value == ox_const_none) {
        // Storing None is reported as an unsupported operation, before the conversion to an
        // integer is tried.
        return OX_OBJ_NULL;
    }
    // The same limit as for default_tile: the number must name a tile of the bitmap and fit in 16
    // bits. It relates to the bitmap's tiles, not to the number of cells in the grid.
    ox_int_t max = static_cast<ox_int_t>(self->tiles_in_bitmap > 65536 ? 65536 : self->tiles_in_bitmap) - 1;
    ox_int_t tile = ox_arg_validate_int_range(ox_obj_get_int(value), 0, max, OX_QSTR_tile);
    common_hal_displayio_tilegrid_set_tile(self, static_cast<uint16_t>(x), static_cast<uint16_t>(y),
                                           static_cast<uint16_t>(tile));
    return ox_const_none;
}

const ox_map_elem_t tilegrid_locals_table[] = {
    {OX_ROM_QSTR(OX_QSTR_hidden), OX_ROM_PTR(&grid_hidden_obj)},
    {OX_ROM_QSTR(OX_QSTR_x), OX_ROM_PTR(&grid_x_obj)},
    {OX_ROM_QSTR(OX_QSTR_y), OX_ROM_PTR(&grid_y_obj)},
    {OX_ROM_QSTR(OX_QSTR_width), OX_ROM_PTR(&grid_width_obj)},
    {OX_ROM_QSTR(OX_QSTR_height), OX_ROM_PTR(&grid_height_obj)},
    {OX_ROM_QSTR(OX_QSTR_tile_width), OX_ROM_PTR(&grid_tile_width_obj)},
    {OX_ROM_QSTR(OX_QSTR_tile_height), OX_ROM_PTR(&grid_tile_height_obj)},
    {OX_ROM_QSTR(OX_QSTR_flip_x), OX_ROM_PTR(&grid_flip_x_obj)},
    {OX_ROM_QSTR(OX_QSTR_flip_y), OX_ROM_PTR(&grid_flip_y_obj)},
    {OX_ROM_QSTR(OX_QSTR_transpose_xy), OX_ROM_PTR(&grid_transpose_xy_obj)},
    {OX_ROM_QSTR(OX_QSTR_contains), OX_ROM_PTR(&grid_contains_obj)},
    {OX_ROM_QSTR(OX_QSTR_pixel_shader), OX_ROM_PTR(&grid_pixel_shader_obj)},
    {OX_ROM_QSTR(OX_QSTR_bitmap), OX_ROM_PTR(&grid_bitmap_obj)},
};
OX_DEFINE_CONST_DICT(tilegrid_locals_dict, tilegrid_locals_table);

}  // namespace

// Only the subscript slot is filled beside the constructor and the locals, so this type supplies
// no length or iteration slot of its own.
OX_DEFINE_CONST_OBJ_TYPE(displayio_tilegrid_type, OX_QSTR_TileGrid, OX_TYPE_FLAG_ACCESSORS,
                         (make_new, tilegrid_make_new), (subscr, grid_subscr),
                         (locals_dict, const_cast<ox_obj_dict_t *>(&tilegrid_locals_dict)));
