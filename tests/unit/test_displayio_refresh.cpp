// The layered fill and the dirty-area refresh of tile grids and groups, on a 16-bit frame
// held by the test. A forward renderer here (each grid pixel painted where the rules put it)
// is the reference for the fill, which maps display pixels back into grids; 500 random edits
// refreshed through their dirty areas must leave the same frame as a render from scratch.
#include <random>
#include <vector>

#include "heap_fixture.h"
#include "py/objlist.h"
#include "shared-module/displayio/Bitmap.h"
#include "shared-module/displayio/Group.h"
#include "shared-module/displayio/Palette.h"
#include "shared-module/displayio/TileGrid.h"
#include "shared-module/vectorio/Circle.h"
#include "shared-module/vectorio/Polygon.h"
#include "shared-module/vectorio/Rectangle.h"
#include "shared-module/vectorio/VectorShape.h"

namespace {

constexpr int W = 48;
constexpr int H = 40;

// Holds what a display would show between refreshes. The frame is changed only by drawing areas
// into it, so a region that the dirty tracking misses keeps its stale pixels and differs from a
// full render.
class DisplayioRefresh : public SizedHeapTest<256 * 1024> {
protected:
    _displayio_colorspace_t cs = {};
    // A root transform with no offset, scale 1 and no flips, so root coordinates are frame
    // coordinates.
    displayio_buffer_transform_t core = {0, 0, 1, 1, 1, W, H, false, false, false};
    std::vector<uint16_t> frame = std::vector<uint16_t>(W * H, 0);

    void SetUp() override {
        SizedHeapTest::SetUp();
        cs.depth = 16;
        cs.bytes_per_cell = 2;
    }

    displayio_bitmap_t *bitmap(int w, int h, int bits) {
        auto *b = ox_obj_malloc<displayio_bitmap_t>(&displayio_bitmap_type);
        common_hal_displayio_bitmap_construct(b, w, h, bits);
        return b;
    }
    // Colours take indices 0, 1, 2 and so on in list order. A test that needs a transparent entry
    // marks it afterwards.
    displayio_palette_t *palette(std::initializer_list<uint32_t> colors) {
        auto *p = ox_obj_malloc<displayio_palette_t>(&displayio_palette_type);
        common_hal_displayio_palette_construct(p, static_cast<uint32_t>(colors.size()), false);
        uint32_t i = 0;
        for (uint32_t c : colors) {
            common_hal_displayio_palette_set_color(p, i++, c);
        }
        return p;
    }
    // w and h count tiles, while tw and th are the size of one tile in pixels. The number of tiles
    // in the bitmap comes from whole divisions: a 12x8 bitmap cut into 3x2 tiles gives 4 per row
    // and 16 in total. Every cell starts with tile 0.
    displayio_tilegrid_t *grid(displayio_bitmap_t *b, displayio_palette_t *p, int tw, int th, int w, int h, int x,
                               int y) {
        auto *t = ox_obj_malloc<displayio_tilegrid_t>(&displayio_tilegrid_type);
        uint16_t bw = static_cast<uint16_t>(b->width / tw);
        common_hal_displayio_tilegrid_construct(t, OX_OBJ_FROM_PTR(b), bw, bw * (b->height / th), OX_OBJ_FROM_PTR(p),
                                                w, h, tw, th, x, y, 0);
        return t;
    }
    displayio_group_t *group(int scale, int x, int y) {
        auto *g = ox_obj_malloc<displayio_group_t>(&displayio_group_type);
        common_hal_displayio_group_construct(g, scale, x, y);
        return g;
    }

    // Fills one area the way a display does and stores it into the frame.
    void draw(displayio_group_t *root, displayio_area_t area, std::vector<uint16_t> &into) {
        displayio_area_t whole = {0, 0, W, H, nullptr};
        displayio_area_t clipped;
        // Dirty areas may reach past the frame after an object moves. Clipping keeps the writes
        // into the vector in range, and an area wholly outside draws nothing.
        if (!displayio_area_compute_overlap(&area, &whole, &clipped)) {
            return;
        }
        size_t n = displayio_area_size(&clipped);
        // Two 16-bit pixels share a word and the mask has one bit per pixel, with a spare word in
        // each: the full 1920 pixels take 961 and 61 words. Both start at zero, so no pixel counts
        // as painted yet and pixels that no layer covers end up as 0.
        std::vector<uint32_t> buffer((n + 1) / 2 + 1, 0), mask(n / 32 + 1, 0);
        displayio_group_fill_area(root, &cs, &clipped, mask.data(), buffer.data());
        const auto *px = reinterpret_cast<const uint16_t *>(buffer.data());
        int aw = displayio_area_width(&clipped);
        for (int y = clipped.y1; y < clipped.y2; y++) {
            for (int x = clipped.x1; x < clipped.x2; x++) {
                // The buffer is packed to the width of the clipped area, with no padding between
                // rows, so its index is taken from the area's corner while the frame index uses W.
                into[y * W + x] = px[(y - clipped.y1) * aw + (x - clipped.x1)];
            }
        }
    }

    // Draws each dirty area from its current contents and only then finishes the refresh.
    // Finishing earlier would end the round while its list of areas is still being walked.
    void refresh(displayio_group_t *root) {
        for (displayio_area_t *a = displayio_group_get_refresh_areas(root, nullptr); a != nullptr; a = a->next) {
            draw(root, *a, frame);
        }
        displayio_group_finish_refresh(root);
    }

    // Renders the whole frame into a new black vector and leaves the dirty state alone. It goes
    // through the same fill as refresh, so comparing the two tests the dirty tracking; the fill
    // itself is tested against paint.
    std::vector<uint16_t> from_scratch(displayio_group_t *root) {
        std::vector<uint16_t> f(W * H, 0);
        draw(root, {0, 0, W, H, nullptr}, f);
        return f;
    }
};

// Packs colours separately from the converter, so the expected values don't depend on it. 0x203040
// gives 4, 12 and 8 for the three channels, packed as 0x2188.
uint16_t rgb565(uint32_t c) {
    return static_cast<uint16_t>((((c >> 16) & 0xFF) >> 3) << 11 | (((c >> 8) & 0xFF) >> 2) << 5 | ((c & 0xFF) >> 3));
}

// The forward reference: grid pixel (gx, gy) of a grid in a root group of the given scale
// and origin paints a scale x scale square.
void paint(std::vector<uint16_t> &f, displayio_tilegrid_t *t, displayio_palette_t *p, int scale, int ox, int oy) {
    for (int gy = 0; gy < t->pixel_height; gy++) {
        for (int gx = 0; gx < t->pixel_width; gx++) {
            int cx = gx / t->tile_width, cy = gy / t->tile_height;
            uint16_t tile = common_hal_displayio_tilegrid_get_tile(t, static_cast<uint16_t>(cx), static_cast<uint16_t>(cy));
            // The tile number picks a column and row in the bitmap, and the remainder of the grid
            // pixel picks a place in the tile. With 4x3 tiles, two per row, tile 1 at gx = 6 reads
            // column 1 * 4 + 2 = 6.
            int sx = (tile % t->bitmap_width_in_tiles) * t->tile_width + gx % t->tile_width;
            int sy = (tile / t->bitmap_width_in_tiles) * t->tile_height + gy % t->tile_height;
            uint32_t v = common_hal_displayio_bitmap_get_pixel(OX_OBJ_TO_PTR<displayio_bitmap_t>(t->bitmap),
                                                              static_cast<int16_t>(sx), static_cast<int16_t>(sy));
            // A value beyond the palette is treated like a transparent one: the pixel is skipped
            // and the layer below stays visible.
            if (v >= p->color_count || p->colors[v].transparent) {
                continue;
            }
            int lx = t->flip_x ? t->pixel_width - 1 - gx : gx;
            int ly = t->flip_y ? t->pixel_height - 1 - gy : gy;
            if (t->transpose_xy) {
                std::swap(lx, ly);
            }
            lx += t->x;
            ly += t->y;
            for (int dy = 0; dy < scale; dy++) {
                for (int dx = 0; dx < scale; dx++) {
                    int X = ox + lx * scale + dx, Y = oy + ly * scale + dy;
                    if (X >= 0 && X < W && Y >= 0 && Y < H) {
                        f[Y * W + X] = rgb565(p->colors[v].rgb888);
                    }
                }
            }
        }
    }
}

TEST_F(DisplayioRefresh, LayersFlipsTransposeScaleAndTransparency) {
    // A 4-value bitmap of two 4x3 tiles with a distinct value pattern.
    displayio_bitmap_t *b = bitmap(8, 3, 2);
    for (int y = 0; y < 3; y++) {
        for (int x = 0; x < 8; x++) {
            // Row 0 of a tile reads 0, 3, 2, 1 and row 1 reads 3, 2, 1, 0. Each tile row thus has
            // one pixel of value 0, which is made transparent below.
            common_hal_displayio_bitmap_set_pixel(b, x, y, static_cast<uint32_t>((x * 7 + y * 3) % 4));
        }
    }
    displayio_palette_t *p = palette({0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF});
    common_hal_displayio_palette_make_transparent(p, 0);
    displayio_bitmap_t *back = bitmap(1, 1, 1);
    displayio_palette_t *bp = palette({0x804020});
    // The last two cases also leave the frame. At scale 3 the transposed grid is 12 pixels tall
    // from y = 1, so its last pixel covers rows 38 to 40, and row 40 is outside. The negative
    // origin of the final case cuts off the top and left.
    struct Case {
        int scale, gx, gy;
        bool flip_x, flip_y, transpose;
    } cases[] = {{1, 0, 0, false, false, false}, {1, 3, 2, true, false, false}, {1, 5, 1, false, true, false},
                 {1, 2, 4, false, false, true},  {2, 3, 1, true, true, false},  {3, 1, 2, true, false, true},
                 {2, -3, -2, false, true, true}};
    for (const Case &c : cases) {
        displayio_group_t *root = group(c.scale, c.gx, c.gy);
        // A solid 12x10 block made of one-pixel tiles. The upper grid starts at (2, 1) and is 12
        // pixels wide before any transpose, so it sticks out: its transparent pixels lie partly
        // over the block and partly over nothing.
        displayio_tilegrid_t *under = grid(back, bp, 1, 1, 12, 10, 0, 0);
        displayio_tilegrid_t *t = grid(b, p, 4, 3, 3, 2, 2, 1);
        common_hal_displayio_tilegrid_set_tile(t, 1, 0, 1);
        common_hal_displayio_tilegrid_set_tile(t, 2, 1, 1);
        common_hal_displayio_tilegrid_set_flip_x(t, c.flip_x);
        common_hal_displayio_tilegrid_set_flip_y(t, c.flip_y);
        common_hal_displayio_tilegrid_set_transpose_xy(t, c.transpose);
        common_hal_displayio_group_insert(root, 0, OX_OBJ_FROM_PTR(under));
        common_hal_displayio_group_insert(root, 1, OX_OBJ_FROM_PTR(t));
        displayio_group_update_transform(root, &core);
        std::vector<uint16_t> expected(W * H, 0);
        // Painted in the same order as the group indices, block first, so that the grid ends up on
        // top.
        paint(expected, under, bp, c.scale, c.gx, c.gy);
        paint(expected, t, p, c.scale, c.gx, c.gy);
        EXPECT_EQ(from_scratch(root), expected) << "scale " << c.scale << " flips " << c.flip_x << c.flip_y
                                                << " transpose " << c.transpose;
    }
}

TEST_F(DisplayioRefresh, RandomEditsMatchAFullRender) {
    // A fixed seed repeats the same edits from run to run, so the edit number in a failure message
    // can be reached again.
    std::mt19937 rng(20);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    displayio_group_t *root = group(1, 0, 0);
    displayio_group_t *inner = group(2, 4, 3);
    displayio_bitmap_t *sheet = bitmap(12, 8, 4);
    displayio_bitmap_t *single = bitmap(6, 5, 2);
    displayio_palette_t *p = palette({0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0x00FFFF, 0xFF00FF,
                                      0xFFFFFF, 0x808080, 0x404040, 0xC0C0C0, 0x102030, 0x302010, 0x203010,
                                      0x400000, 0x004000});
    common_hal_displayio_palette_make_transparent(p, 0);
    for (int i = 0; i < 12 * 8; i++) {
        common_hal_displayio_bitmap_set_pixel(sheet, i % 12, i / 12, static_cast<uint32_t>(pick(16)));
    }
    // Three grids cut the same sheet into tiles of different sizes, and all four share one
    // palette. A single pixel or colour edit can therefore dirty several places at once, including
    // inside the scaled inner group.
    std::vector<displayio_tilegrid_t *> grids = {grid(sheet, p, 4, 4, 3, 2, 1, 2), grid(sheet, p, 3, 2, 4, 4, 20, 5),
                                                 grid(single, p, 6, 5, 1, 1, 30, 20), grid(sheet, p, 2, 2, 5, 3, 2, 1)};
    common_hal_displayio_group_insert(root, 0, OX_OBJ_FROM_PTR(grids[0]));
    common_hal_displayio_group_insert(root, 1, OX_OBJ_FROM_PTR(grids[1]));
    common_hal_displayio_group_insert(root, 2, OX_OBJ_FROM_PTR(grids[2]));
    common_hal_displayio_group_insert(root, 3, OX_OBJ_FROM_PTR(inner));
    common_hal_displayio_group_insert(inner, 0, OX_OBJ_FROM_PTR(grids[3]));
    displayio_group_update_transform(root, &core);
    refresh(root);
    // Checks the first refresh alone, so a failure here is not blamed on a later edit.
    ASSERT_EQ(frame, from_scratch(root));
    for (int edit = 0; edit < 500; edit++) {
        displayio_tilegrid_t *t = grids[pick(4)];
        switch (pick(10)) {
            case 0:
                // Gives -10 to 47. A grid 12 pixels wide shows two columns at -10, one 6 pixels
                // wide is completely outside there, and at 47 a single column remains.
                common_hal_displayio_tilegrid_set_x(t, static_cast<int16_t>(pick(W + 10) - 10));
                break;
            case 1:
                common_hal_displayio_tilegrid_set_y(t, static_cast<int16_t>(pick(H + 10) - 10));
                break;
            case 2: {
                uint16_t cx = static_cast<uint16_t>(pick(t->width_in_tiles));
                uint16_t cy = static_cast<uint16_t>(pick(t->height_in_tiles));
                common_hal_displayio_tilegrid_set_tile(t, cx, cy, static_cast<uint16_t>(pick(static_cast<int>(t->tiles_in_bitmap))));
                break;
            }
            case 3: {
                displayio_bitmap_t *b = pick(2) ? sheet : single;
                // The value range follows the bitmap chosen: 0 to 15 for the 4-bit sheet, 0 to 3
                // for the 2-bit one. Value 0 is transparent, so an edit can also uncover what lies
                // below.
                common_hal_displayio_bitmap_set_pixel(b, static_cast<int16_t>(pick(b->width)),
                                                      static_cast<int16_t>(pick(b->height)),
                                                      static_cast<uint32_t>(pick(1 << b->bits_per_value)));
                break;
            }
            case 4:
                // Picks 1 to 15 and so leaves index 0, the transparent entry, untouched.
                common_hal_displayio_palette_set_color(p, static_cast<uint32_t>(1 + pick(15)), rng() & 0xFFFFFF);
                break;
            case 5:
                common_hal_displayio_tilegrid_set_hidden(t, !t->hidden);
                break;
            case 6:
                common_hal_displayio_tilegrid_set_flip_x(t, !t->flip_x);
                break;
            case 7:
                common_hal_displayio_tilegrid_set_transpose_xy(t, !t->transpose_xy);
                break;
            case 8:
                common_hal_displayio_group_set_x(inner, static_cast<int16_t>(pick(30) - 5));
                break;
            default:
                if (pick(2)) {
                    common_hal_displayio_group_set_hidden(inner, !inner->hidden);
                } else {
                    common_hal_displayio_group_set_scale(inner, static_cast<uint32_t>(1 + pick(3)));
                }
                break;
        }
        // Refreshing after about one edit in three lets several pile up. An object moved twice in
        // between must still have the place where the frame last showed it redrawn. For the same
        // reason, a mismatch may stem from any edit since the previous refresh, not just the one
        // named.
        if (pick(3) == 0) {
            refresh(root);
            ASSERT_EQ(frame, from_scratch(root)) << "after edit " << edit;
        }
    }
    // Removing a layer redraws where it was.
    common_hal_displayio_group_pop(root, 1);
    // This refresh covers the removed layer as well as edits still waiting from the end of the
    // loop.
    refresh(root);
    EXPECT_EQ(frame, from_scratch(root));
}

// Shapes in a scaled inner group over an opaque background: moves, resizes, new points,
// colour changes (one colour transparent), hiding, group moves and removal, each refreshed
// through the dirty areas, must leave what a render from scratch gives.
TEST_F(DisplayioRefresh, VectorShapeEditsMatchAFullRender) {
    std::mt19937 rng(21);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    displayio_palette_t *p = palette({0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00});
    common_hal_displayio_palette_make_transparent(p, 0);
    displayio_palette_t *back = palette({0x203040});
    displayio_group_t *root = group(1, 0, 0);
    displayio_group_t *inner = group(2, 3, 2);
    displayio_bitmap_t *one = bitmap(1, 1, 1);
    // One-pixel tiles repeated over the full W x H put an opaque colour behind everything, so a
    // shape that wrongly paints or fails to clear is visible anywhere in the frame.
    common_hal_displayio_group_insert(root, 0, OX_OBJ_FROM_PTR(grid(one, back, 1, 1, W, H, 0, 0)));
    common_hal_displayio_group_insert(root, 1, OX_OBJ_FROM_PTR(inner));

    auto *circle = ox_obj_malloc<vectorio_circle_t>(&vectorio_circle_type);
    common_hal_vectorio_circle_construct(circle, 5, 1);
    // The vector shape reaches the circle through these two functions, one for its area and one
    // for the colour index at a point. The same variable is refilled for the rectangle and the
    // polygon.
    vectorio_ishape_t is = {OX_OBJ_FROM_PTR(circle), common_hal_vectorio_circle_get_area,
                            common_hal_vectorio_circle_get_pixel};
    circle->draw_protocol_instance = vectorio_vector_shape_new(OX_OBJ_FROM_PTR(p), &is, &circle->on_dirty, 6, 6);
    auto *rect = ox_obj_malloc<vectorio_rectangle_t>(&vectorio_rectangle_type);
    common_hal_vectorio_rectangle_construct(rect, 7, 4, 2);
    is = {OX_OBJ_FROM_PTR(rect), common_hal_vectorio_rectangle_get_area, common_hal_vectorio_rectangle_get_pixel};
    rect->draw_protocol_instance = vectorio_vector_shape_new(OX_OBJ_FROM_PTR(p), &is, &rect->on_dirty, 2, 12);
    auto *poly = ox_obj_malloc<vectorio_polygon_t>(&vectorio_polygon_type);
    common_hal_vectorio_polygon_construct(poly, 3);
    // Gives the polygon 3 to 6 points with coordinates from -4 to 11, so outlines may cross
    // themselves or repeat a point. The buffer holds two numbers per point, and the count is set
    // after they are written, so that it takes effect on complete data.
    auto set_points = [&]() {
        size_t n = 3 + static_cast<size_t>(pick(4));
        int16_t *pts = common_hal_vectorio_polygon_reset_points(poly, n);
        for (size_t i = 0; i < 2 * n; i++) {
            pts[i] = static_cast<int16_t>(pick(16) - 4);
        }
        common_hal_vectorio_polygon_set_count(poly, n);
    };
    set_points();
    is = {OX_OBJ_FROM_PTR(poly), common_hal_vectorio_polygon_get_area, common_hal_vectorio_polygon_get_pixel};
    poly->draw_protocol_instance = vectorio_vector_shape_new(OX_OBJ_FROM_PTR(p), &is, &poly->on_dirty, 10, 3);
    ox_obj_t shapes[3] = {OX_OBJ_FROM_PTR(circle), OX_OBJ_FROM_PTR(rect), OX_OBJ_FROM_PTR(poly)};
    // Position and visibility belong to the vector shape and not to the circle, rectangle or
    // polygon, so edits of those go through this lookup. The numbering matches the shapes array.
    auto vs = [&](int i) {
        ox_obj_t inst = i == 0 ? circle->draw_protocol_instance
                                : (i == 1 ? rect->draw_protocol_instance : poly->draw_protocol_instance);
        return OX_OBJ_TO_PTR<vectorio_vector_shape_t>(inst);
    };
    for (ox_obj_t s : shapes) {
        common_hal_displayio_group_insert(inner, common_hal_displayio_group_get_len(inner), s);
    }
    displayio_group_update_transform(root, &core);
    refresh(root);
    ASSERT_EQ(frame, from_scratch(root));
    // A transparent shape shows the background through it, not black.
    common_hal_vectorio_rectangle_set_color_index(rect, 0);
    refresh(root);
    ASSERT_EQ(frame, from_scratch(root));
    // The rectangle's corner is at (2, 12) in a group of scale 2 with origin (3, 2). That corner
    // covers columns 7 and 8 and rows 26 and 27; the pixel read is its lower right one, at (8,
    // 27).
    EXPECT_EQ(frame[(2 + 2 * 12 + 1) * W + 3 + 2 * 2 + 1], rgb565(0x203040));
    // Writing the current position changes nothing.
    common_hal_vectorio_vector_shape_set_x(vs(0), vs(0)->x);
    // Relies on the refresh just above having emptied the dirty list; otherwise older areas would
    // show up here.
    EXPECT_EQ(displayio_group_get_refresh_areas(root, nullptr), nullptr);

    // Tracks whether the rectangle is out of the group, so that it is never inserted twice. While
    // it is out, the other edits can still change it, and those changes must show once it is back.
    bool removed = false;
    for (int edit = 0; edit < 500; edit++) {
        int k = pick(3);
        vectorio_vector_shape_t *v = vs(k);
        switch (pick(9)) {
            case 0:
                common_hal_vectorio_vector_shape_set_x(v, static_cast<int16_t>(pick(30) - 8));
                break;
            case 1:
                common_hal_vectorio_vector_shape_set_location(v, static_cast<int16_t>(pick(30) - 8),
                                                              static_cast<int16_t>(pick(24) - 8));
                break;
            case 2:
                // The radius runs from 0 to 11, and the rectangle sizes below start at 0 too, so
                // shapes also shrink to their smallest and grow back.
                common_hal_vectorio_circle_set_radius(circle, static_cast<uint16_t>(pick(12)));
                break;
            case 3:
                if (pick(2)) {
                    common_hal_vectorio_rectangle_set_width(rect, static_cast<uint16_t>(pick(20)));
                } else {
                    common_hal_vectorio_rectangle_set_height(rect, static_cast<uint16_t>(pick(12)));
                }
                break;
            case 4:
                set_points();
                break;
            case 5:
                common_hal_vectorio_vector_shape_set_hidden(v, !v->hidden);
                break;
            case 6: {
                uint16_t c = static_cast<uint16_t>(pick(5));
                // Colour is set on the shape itself and not on its vector shape, so k selects the
                // matching call. Index 0 is drawn as transparent and must uncover the background.
                k == 0 ? common_hal_vectorio_circle_set_color_index(circle, c)
                       : (k == 1 ? common_hal_vectorio_rectangle_set_color_index(rect, c)
                                 : common_hal_vectorio_polygon_set_color_index(poly, c));
                break;
            }
            case 7:
                if (pick(2)) {
                    common_hal_displayio_group_set_x(inner, static_cast<int16_t>(pick(20) - 5));
                } else {
                    common_hal_displayio_group_set_scale(inner, static_cast<uint32_t>(1 + pick(3)));
                }
                break;
            default:
                if (pick(2)) {
                    common_hal_displayio_group_set_hidden(inner, !inner->hidden);
                } else if (removed) {
                    // Goes back in at the bottom, although it started between the circle and the
                    // polygon, so the stacking order changes as well.
                    common_hal_displayio_group_insert(inner, 0, shapes[1]);
                    removed = false;
                } else {
                    size_t len;
                    ox_obj_t *items;
                    ox_obj_list_get(inner->members, &len, &items);
                    // The rectangle's index is not fixed: it starts at 1 but is 0 after being put
                    // back. The loop has to stop after the pop, because len and items were read
                    // before the list became shorter.
                    for (size_t i = 0; i < len; i++) {
                        if (items[i] == shapes[1]) {
                            common_hal_displayio_group_pop(inner, i);
                            removed = true;
                            break;
                        }
                    }
                }
                break;
        }
        if (pick(3) == 0) {
            // As in the grid test, several edits may be waiting here, among them changes to a
            // shape that was moved, hidden or removed since the last refresh.
            refresh(root);
            ASSERT_EQ(frame, from_scratch(root)) << "after edit " << edit;
        }
    }
}

}  // namespace
