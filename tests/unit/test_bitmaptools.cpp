// What the pixels alone do not show: the areas bitmaptools marks for the display to redraw,
// the packing of dithered one-bit rows in memory, an empty polygon, and lookup tables that
// keep every entry inside its own channel.
#include <cstring>

#include "heap_fixture.h"
#include "shared-module/bitmapfilter/__init__.h"
#include "shared-module/bitmaptools/__init__.h"
#include "supervisor/shared/background_callback.h"

namespace {

class Bitmaptools : public SizedHeapTest<64 * 1024> {
protected:
    // A bitmap with nothing waiting to be redrawn.
    displayio_bitmap_t *bitmap(int w, int h, int bits) {
        auto *b = ox_obj_malloc<displayio_bitmap_t>(&displayio_bitmap_type);
        common_hal_displayio_bitmap_construct(b, w, h, bits);
        common_hal_displayio_bitmap_fill(b, 0);
        displayio_bitmap_finish_refresh(b);
        return b;
    }
    static void expect_dirty(const displayio_bitmap_t *b, int x1, int y1, int x2, int y2) {
        EXPECT_EQ(b->dirty_area.x1, x1);
        EXPECT_EQ(b->dirty_area.y1, y1);
        EXPECT_EQ(b->dirty_area.x2, x2);
        EXPECT_EQ(b->dirty_area.y2, y2);
    }
    static bool clean(const displayio_bitmap_t *b) {
        return displayio_area_empty(&b->dirty_area);
    }
};

TEST_F(Bitmaptools, ReplaceColorMarksWhatItChanged) {
    displayio_bitmap_t *b = bitmap(10, 8, 4);
    displayio_bitmap_write_pixel(b, 3, 2, 5);
    displayio_bitmap_write_pixel(b, 6, 5, 5);
    common_hal_bitmaptools_replace_color(b, 5, 7);
    EXPECT_EQ(common_hal_displayio_bitmap_get_pixel(b, 3, 2), 7u);
    EXPECT_EQ(common_hal_displayio_bitmap_get_pixel(b, 6, 5), 7u);
    expect_dirty(b, 3, 2, 7, 6);
    displayio_bitmap_finish_refresh(b);
    common_hal_bitmaptools_replace_color(b, 9, 1);  // no pixel holds 9
    EXPECT_TRUE(clean(b));
}

TEST_F(Bitmaptools, EmptyPolygonReadsNoPointAndMarksNothing) {
    displayio_bitmap_t *b = bitmap(4, 4, 2);
    // No coordinate storage at all: a polygon of no points must not look for a first one.
    common_hal_bitmaptools_draw_polygon(b, nullptr, nullptr, 2, 0, 3, true);
    EXPECT_TRUE(clean(b));
    for (int16_t y = 0; y < 4; y++) {
        for (int16_t x = 0; x < 4; x++) {
            EXPECT_EQ(common_hal_displayio_bitmap_get_pixel(b, x, y), 0u);
        }
    }
}

TEST_F(Bitmaptools, DirtyAreasOfDrawingAndCopying) {
    struct Case {
        const char *what;
        std::function<void(displayio_bitmap_t *, displayio_bitmap_t *)> op;
        int x1, y1, x2, y2;
    };
    const Case cases[] = {
        {"line", [](auto *d, auto *) { common_hal_bitmaptools_draw_line(d, 7, 9, 2, 3, 1); }, 2, 3, 8, 10},
        {"line leaving the bitmap", [](auto *d, auto *) { common_hal_bitmaptools_draw_line(d, -5, 2, 30, 4, 1); }, 0,
         2, 20, 5},
        {"circle", [](auto *d, auto *) { common_hal_bitmaptools_draw_circle(d, 5, 6, 3, 1); }, 2, 3, 9, 10},
        {"fill_region reversed", [](auto *d, auto *) { common_hal_bitmaptools_fill_region(d, 9, 8, 4, 2, 1); }, 4,
         2, 9, 8},
        {"blit", [](auto *d, auto *s) { common_hal_bitmaptools_blit(d, s, 15, 12, 0, 0, 8, 6, -1, -1); }, 15, 12,
         20, 16},
        {"arrayblit",
         [](auto *d, auto *) {
             static const uint8_t data[12] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
             common_hal_bitmaptools_arrayblit(d, data, 1, 3, 4, 7, 7, -1);
         },
         3, 4, 7, 7},
        {"boundary_fill", [](auto *d, auto *) { common_hal_bitmaptools_boundary_fill(d, 0, 0, 1, false, 0); }, 0, 0,
         20, 16},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        displayio_bitmap_t *d = bitmap(20, 16, 1);
        displayio_bitmap_t *s = bitmap(8, 6, 1);
        c.op(d, s);
        expect_dirty(d, c.x1, c.y1, c.x2, c.y2);
    }
}

TEST_F(Bitmaptools, DitheredOneBitRowsAreStoredInTheBitmapsOwnOrder) {
    // White stays white and black black with no error to spread, so the set pixels are
    // exactly the white ones: 0 and 33 of a 40-pixel row.
    displayio_bitmap_t *src = bitmap(40, 1, 16);
    displayio_bitmap_write_pixel(src, 0, 0, 0xFFFF);
    displayio_bitmap_write_pixel(src, 33, 0, 0xFFFF);
    for (auto algorithm : {BITMAPTOOLS_DITHER_ATKINSON, BITMAPTOOLS_DITHER_FLOYD_STENBERG}) {
        displayio_bitmap_t *dest = bitmap(40, 1, 1);
        common_hal_bitmaptools_dither(dest, src, DISPLAYIO_COLORSPACE_RGB565, algorithm);
        const auto *bytes = reinterpret_cast<const uint8_t *>(dest->data);
        EXPECT_EQ(bytes[0], 0x80);  // the first pixel in the first byte's top bit
        EXPECT_EQ(bytes[4], 0x40);
        for (int i : {1, 2, 3, 5, 6, 7}) {
            EXPECT_EQ(bytes[i], 0) << i;
        }
        expect_dirty(dest, 0, 0, 40, 1);
    }
}

TEST_F(Bitmaptools, ReadOnlyBitmapIsRefusedBeforeAnyChange) {
    uint32_t store[2] = {0, 0};
    auto *b = ox_obj_malloc<displayio_bitmap_t>(&displayio_bitmap_type);
    common_hal_displayio_bitmap_construct_from_buffer(b, 8, 2, 8, store, true);
    EXPECT_TRUE(raises(&ox_type_RuntimeError, [&] { common_hal_bitmaptools_fill_region(b, 0, 0, 8, 2, 9); }));
    EXPECT_TRUE(raises(&ox_type_RuntimeError, [&] { common_hal_bitmaptools_draw_line(b, 0, 0, 7, 1, 9); }));
    EXPECT_EQ(store[0], 0u);
    EXPECT_EQ(store[1], 0u);
}

// Background work runs between the points of a flood fill; a keyboard interrupt that arrives
// meanwhile ends the fill at once, with what was painted marked for redrawing.
TEST_F(Bitmaptools, BoundaryFillRunsBackgroundWorkAndStopsOnAnInterrupt) {
    static background_callback_t cb;
    static int runs;
    runs = 0;
    auto tick = [](void *) {
        if (++runs == 3) {
            ox_sched_keyboard_interrupt();
        } else {
            background_callback_add(&cb, cb.fun, nullptr);
        }
    };
    background_callback_add(&cb, tick, nullptr);
    displayio_bitmap_t *b = bitmap(50, 40, 2);
    common_hal_bitmaptools_boundary_fill(b, 0, 0, 1, false, 0);
    EXPECT_EQ(runs, 3);
    EXPECT_NE(OX_STATE_THREAD(ox_pending_exception), OX_OBJ_NULL);
    OX_STATE_THREAD(ox_pending_exception) = OX_OBJ_NULL;
    // Breadth first from (0, 0): the start, then its right and lower neighbours.
    int painted = 0;
    for (int16_t y = 0; y < 40; y++) {
        for (int16_t x = 0; x < 50; x++) {
            painted += static_cast<int>(common_hal_displayio_bitmap_get_pixel(b, x, y));
        }
    }
    EXPECT_EQ(painted, 3);
    EXPECT_EQ(common_hal_displayio_bitmap_get_pixel(b, 1, 0), 1u);
    EXPECT_EQ(common_hal_displayio_bitmap_get_pixel(b, 0, 1), 1u);
    expect_dirty(b, 0, 0, 2, 2);
}

TEST(BitmapfilterTable, EntriesNeverLeaveTheirChannel) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float v;
        int max;
        int expected;
    };
    const Case cases[] = {
        {nan, 31, 0},   {-0.5f, 31, 0}, {-1e30f, 63, 0}, {0.0f, 63, 0},  {0.5f, 31, 16}, {0.5f, 63, 32},
        {1.0f, 31, 31}, {1.02f, 31, 31}, {1.5f, 63, 63}, {2.0f, 63, 63}, {1e30f, 31, 31},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(bitmapfilter_table_entry(c.v, c.max), c.expected) << c.v << " " << c.max;
    }
}

TEST_F(Bitmaptools, BlendTableBytesAboveTheChannelRangeDoNotSpill) {
    // Blue 31 against blue 0 reads entry 64 * 63 for blue; every other lookup reads entry 0.
    displayio_bitmap_t *a = bitmap(1, 1, 16), *b = bitmap(1, 1, 16), *d = bitmap(1, 1, 16);
    displayio_bitmap_write_pixel(a, 0, 0, 0x1F00);  // RGB565 0x001F stored byte-swapped
    uint8_t table[64 * 64] = {};
    table[64 * 63] = 0xFF;
    common_hal_bitmapfilter_blend(d, a, b, nullptr, table);
    EXPECT_EQ(common_hal_displayio_bitmap_get_pixel(d, 0, 0), 0x1F00u);  // blue at its top, green untouched
}

}  // namespace
