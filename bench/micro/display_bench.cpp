// Display refresh cost on a 240x240 16-bit panel: a full frame (a 240x240 background grid
// over a 16x16 tile sheet) and a 16x16 sprite moving across it, refreshed through dirty
// areas; then a full frame from a 24-bit BMP read pixel by pixel from a stream, a full frame
// of vector shapes, and a small circle moving across the background; last a 128x64 one-bit
// page-addressed panel on an I2C bus (a full frame and an 8x8 sprite moving). Prints, per
// frame, the bytes a four-wire bus would carry (window commands, the write-memory command and
// pixel data, band by band), or for the I2C panel the bytes on its wire (address bytes and
// control bytes included), and the host time of the pixel fill.
#include <chrono>
#include <cstdio>

#include "py/nlr.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objstringio.h"
#include "py/runtime.h"
#include "shared-module/displayio/Bitmap.h"
#include "shared-module/displayio/Group.h"
#include "shared-module/displayio/Palette.h"
#include "shared-module/displayio/TileGrid.h"
#include "shared-module/displayio/OnDiskBitmap.h"
#include "shared-module/displayio/display_core.h"
#include "shared-module/i2cdisplaybus/I2CDisplayBus.h"
#include "shared-module/vectorio/Circle.h"
#include "shared-module/vectorio/Polygon.h"
#include "shared-module/vectorio/VectorShape.h"
#include "tests/support/interpreter.h"

namespace {

// Draws display groups into a scratch buffer, band by band, and adds up what a bus would have
// carried; no panel is driven. main builds a tiled background with a sprite on top, and refresh
// sends either the whole screen or the list of dirty areas through draw_area, which clips, plans,
// fills and counts. layer_cases then reuses the same core and group and adds shapes to that group,
// so it has to run after the grid and sprite figures are taken. i2c_page_case sets up a core and a
// scene of its own. Objects live on the static interpreter heap.
alignas(16) uint8_t heap[1024 * 1024];
alignas(8) uint8_t pystack[8192];

// Totals over many refreshes. The printed figures divide them as integers, so a mean is rounded
// down: 250 bands over 200 steps show as 1.
struct counts {
    unsigned long bytes = 0;
    unsigned long bands = 0;
};

// One band: column and row windows (command + 4 address bytes each), write-memory command,
// then the pixels.
// i2c: the band goes as a page-addressed I2C controller takes it instead: the column and page
// windows as commands (command, start, end), then the data, each write with its address byte.
void draw_area(displayio_display_core_t *core, displayio_group_t *root, const displayio_area_t *area, counts *c,
               bool i2c = false) {
    displayio_area_t clipped;
    // An area wholly off the screen adds neither bytes nor a band.
    if (!displayio_display_core_clip_area(core, area, &clipped)) {
        return;
    }
    displayio_band_plan_t plan;
    displayio_display_core_plan_bands(core, &clipped, false, &plan);
    // Static to keep 18 KiB off the stack. plan.buffer_words must stay within 4096 and
    // plan.mask_words within 512, because the loops below clear exactly that many words.
    static uint32_t buffer[4096], mask[512];
    // plan.rows has to be at least 1, or y would never advance.
    for (int16_t y = clipped.y1; y < clipped.y2; y = static_cast<int16_t>(y + plan.rows)) {
        // The last band is cut at the bottom of the clipped area. With 64 rows a band and y2 at
        // 240, bands start at 0, 64, 128 and 192, and the last one ends at 240 rather than 256.
        displayio_area_t band = {clipped.x1, y, clipped.x2,
                                 static_cast<int16_t>(y + plan.rows > clipped.y2 ? clipped.y2 : y + plan.rows), nullptr};
        uint32_t pixels = displayio_area_size(&band);
        // Both arrays still hold the previous band, so they are cleared before every fill;
        // otherwise old pixels and mask bits would leak into this one. The clearing is part of the
        // measured fill time.
        for (uint32_t i = 0; i < plan.buffer_words; i++) {
            buffer[i] = 0;
        }
        for (uint32_t i = 0; i < plan.mask_words; i++) {
            mask[i] = 0;
        }
        displayio_group_fill_area(root, &core->colorspace, &band, mask, buffer);
        uint32_t data = displayio_display_core_band_bytes(core, pixels);
        if (i2c) {
            // The leading 3 is one address byte for each of the three writes: column window, page
            // window and data. The frame helper gets null pointers here and is used only for the
            // length it returns, control bytes included.
            c->bytes += 3 + 2 * i2cdisplaybus_frame(DISPLAY_COMMAND, nullptr, 3, nullptr) +
                        i2cdisplaybus_frame(DISPLAY_DATA, nullptr, data, nullptr);
        } else {
            // The overhead is 11 bytes a band whatever its size, so small areas pay relatively
            // more: 16x16 pixels at two bytes each count as 512 + 11 = 523.
            c->bytes += 5 + 5 + 1 + data;
        }
        c->bands++;
    }
}

void refresh(displayio_display_core_t *core, displayio_group_t *root, bool full, counts *c, bool i2c = false) {
    if (full) {
        draw_area(core, root, &core->area, c, i2c);
    } else {
        // The dirty areas form a linked list that may be empty, in which case nothing is drawn or
        // counted.
        for (displayio_area_t *a = displayio_group_get_refresh_areas(root, nullptr); a != nullptr; a = a->next) {
            draw_area(core, root, a, c, i2c);
        }
    }
    // Closes the pass on both paths, including the full one that never asked for the dirty areas,
    // before the caller moves anything for the next step.
    displayio_group_finish_refresh(root);
}

// The clock is read inside this call. Used as a printf argument it is evaluated before printf
// starts, so the printing is not measured.
double per_frame_us(std::chrono::steady_clock::time_point t0, int frames) {
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count() / frames;
}

// A 240x240 24-bit BMP in an in-memory stream: 54 header bytes, then rows bottom-up.
ox_obj_t bmp_stream() {
    // A row takes 240 * 3 = 720 bytes, already a multiple of 4, so the BMP rows need no padding
    // and the size is exactly 172854 bytes.
    static uint8_t file[54 + 240 * 240 * 3];
    // Pairs of byte offset and value: file size, start of the pixels, info header size, width,
    // height, then two 16-bit fields written as one word. That last word, 1 plane and 24 bits a
    // pixel, comes out as the bytes 01 00 18 00. Header bytes not listed stay zero from static
    // storage, which also marks the pixels as uncompressed.
    const uint32_t fields[][2] = {{2, sizeof file}, {10, 54}, {14, 40}, {18, 240}, {22, 240}, {26, 1 | 24 << 16}};
    file[0] = 'B';
    file[1] = 'M';
    for (const auto &f : fields) {
        for (int k = 0; k < 4; k++) {
            // Stores the value low byte first, as BMP requires: 172854 is 0x2A336 and becomes 36
            // A3 02 00.
            file[f[0] + k] = static_cast<uint8_t>(f[1] >> (8 * k));
        }
    }
    for (size_t i = 54; i < sizeof file; i++) {
        file[i] = static_cast<uint8_t>(i * 13);
    }
    return ox_call_function_1(OX_OBJ_FROM_PTR(&ox_type_bytesio), ox_obj_new_bytes(file, sizeof file));
}

// Measures the costlier kinds of layer. It leaves three more shapes in root, so a later figure
// taken from that group would include them.
void layer_cases(displayio_display_core_t *core, displayio_group_t *root, displayio_palette_t *pal) {
    const int frames = 10;
    auto *odb = ox_obj_malloc<displayio_ondiskbitmap_t>(&displayio_ondiskbitmap_type);
    common_hal_displayio_ondiskbitmap_construct(odb, bmp_stream());
    auto *picture = ox_obj_malloc<displayio_tilegrid_t>(&displayio_tilegrid_type);
    // The shader is read from odb, so the construct call above has to come first.
    common_hal_displayio_tilegrid_construct(picture, OX_OBJ_FROM_PTR(odb), 1, 1, odb->pixel_shader, 1, 1, 240, 240, 0,
                                            0, 0);
    // The picture gets a group of its own, which keeps the grid and sprite in root out of this
    // figure.
    auto *pictures = ox_obj_malloc<displayio_group_t>(&displayio_group_type);
    common_hal_displayio_group_construct(pictures, 1, 0, 0);
    common_hal_displayio_group_insert(pictures, 0, OX_OBJ_FROM_PTR(picture));
    displayio_group_update_transform(pictures, &core->transform);
    counts c;
    auto t0 = std::chrono::steady_clock::now();
    for (int f = 0; f < frames; f++) {
        refresh(core, pictures, true, &c);
    }
    std::printf("display full frame from a 24-bit BMP stream: %.0f us fill per frame\n", per_frame_us(t0, frames));

    // Shapes over the tiled background: a large circle, a star, and a small circle that moves.
    auto make_shape = [&](vectorio_ishape_t ishape, vectorio_event_t *on_dirty, int16_t x, int16_t y) {
        return vectorio_vector_shape_new(OX_OBJ_FROM_PTR(pal), &ishape, on_dirty, x, y);
    };
    auto *big = ox_obj_malloc<vectorio_circle_t>(&vectorio_circle_type);
    common_hal_vectorio_circle_construct(big, 100, 3);
    big->draw_protocol_instance = make_shape({OX_OBJ_FROM_PTR(big),
                                            common_hal_vectorio_circle_get_area, common_hal_vectorio_circle_get_pixel},
                                            &big->on_dirty, 120, 120);
    auto *star = ox_obj_malloc<vectorio_polygon_t>(&vectorio_polygon_type);
    common_hal_vectorio_polygon_construct(star, 5);
    // Five x, y pairs that visit every second corner of a pentagon, so the outline crosses itself
    // into a star. Placed at 20, 25 it spans x 20 to 220 and y 25 to 215, inside the screen.
    const int16_t points[] = {100, 0, 160, 190, 0, 70, 200, 70, 40, 190};
    // The points go straight into the buffer returned here, two values a point; the count is set
    // only once all ten are in place.
    int16_t *buf = common_hal_vectorio_polygon_reset_points(star, 5);
    for (int i = 0; i < 10; i++) {
        buf[i] = points[i];
    }
    common_hal_vectorio_polygon_set_count(star, 5);
    star->draw_protocol_instance = make_shape({OX_OBJ_FROM_PTR(star),
                                             common_hal_vectorio_polygon_get_area, common_hal_vectorio_polygon_get_pixel},
                                             &star->on_dirty, 20, 25);
    auto *dot = ox_obj_malloc<vectorio_circle_t>(&vectorio_circle_type);
    common_hal_vectorio_circle_construct(dot, 8, 7);
    dot->draw_protocol_instance = make_shape({OX_OBJ_FROM_PTR(dot),
                                            common_hal_vectorio_circle_get_area, common_hal_vectorio_circle_get_pixel},
                                            &dot->on_dirty, 10, 200);
    for (ox_obj_t geometry : {OX_OBJ_FROM_PTR(big), OX_OBJ_FROM_PTR(star), OX_OBJ_FROM_PTR(dot)}) {
        // Inserting at the current length appends, so the children end up as background, sprite,
        // circle, star and dot.
        common_hal_displayio_group_insert(root, common_hal_displayio_group_get_len(root), geometry);
    }
    // Counters and clock start again, since c still holds the totals of the BMP frames.
    c = counts();
    t0 = std::chrono::steady_clock::now();
    for (int f = 0; f < frames; f++) {
        refresh(core, root, true, &c);
    }
    std::printf("display full frame with a circle, a star and a dot over the grid: %.0f us fill per frame\n",
                per_frame_us(t0, frames));
    auto *v = OX_OBJ_TO_PTR<vectorio_vector_shape_t>(dot->draw_protocol_instance);
    const int steps = 200;
    c = counts();
    t0 = std::chrono::steady_clock::now();
    for (int s = 1; s <= steps; s++) {
        // x runs from 11 to 210; with a radius of 8 the circle stays inside the 240 columns for
        // the whole run.
        common_hal_vectorio_vector_shape_set_x(v, static_cast<int16_t>(10 + s));
        refresh(core, root, false, &c);
    }
    std::printf("display radius-8 circle step: %lu bus bytes, %lu bands, %.1f us fill per frame\n", c.bytes / steps,
                c.bands / steps, per_frame_us(t0, steps));
}

void i2c_page_case() {
    displayio_display_core_t core;
    displayio_display_core_construct(&core, 128, 64, 0, 1, true, false, 1, false, false);
    auto *sheet = ox_obj_malloc<displayio_bitmap_t>(&displayio_bitmap_type);
    common_hal_displayio_bitmap_construct(sheet, 128, 64, 2);
    for (int i = 0; i < 128 * 64; i++) {
        // Gives runs of three equal pixels: i from 0 to 5 yields 0, 0, 0, 1, 1, 1. A row of 128 is
        // not a multiple of six, so the stripes shift from row to row.
        common_hal_displayio_bitmap_set_pixel(sheet, static_cast<int16_t>(i % 128), static_cast<int16_t>(i / 128),
                                              static_cast<uint32_t>((i * 7 / 3) % 2));
    }
    auto *pal = ox_obj_malloc<displayio_palette_t>(&displayio_palette_type);
    common_hal_displayio_palette_construct(pal, 2, false);
    common_hal_displayio_palette_set_color(pal, 0, 0x000000);
    common_hal_displayio_palette_set_color(pal, 1, 0xFFFFFF);
    auto *background = ox_obj_malloc<displayio_tilegrid_t>(&displayio_tilegrid_type);
    common_hal_displayio_tilegrid_construct(background, OX_OBJ_FROM_PTR(sheet), 1, 1, OX_OBJ_FROM_PTR(pal), 1, 1, 128,
                                            64, 0, 0, 0);
    auto *dot = ox_obj_malloc<displayio_bitmap_t>(&displayio_bitmap_type);
    common_hal_displayio_bitmap_construct(dot, 8, 8, 2);
    common_hal_displayio_bitmap_fill(dot, 1);
    auto *sprite = ox_obj_malloc<displayio_tilegrid_t>(&displayio_tilegrid_type);
    // At y 5 the sprite covers rows 5 to 12 and so straddles two pages of eight rows.
    common_hal_displayio_tilegrid_construct(sprite, OX_OBJ_FROM_PTR(dot), 1, 1, OX_OBJ_FROM_PTR(pal), 1, 1, 8, 8, 0, 3,
                                            5);
    auto *root = ox_obj_malloc<displayio_group_t>(&displayio_group_type);
    common_hal_displayio_group_construct(root, 1, 0, 0);
    common_hal_displayio_group_insert(root, 0, OX_OBJ_FROM_PTR(background));
    common_hal_displayio_group_insert(root, 1, OX_OBJ_FROM_PTR(sprite));
    displayio_group_update_transform(root, &core.transform);
    const int frames = 200;
    counts full;
    auto t0 = std::chrono::steady_clock::now();
    for (int f = 0; f < frames; f++) {
        refresh(&core, root, true, &full, true);
    }
    std::printf("display full frame 128x64x1 on I2C pages: %lu bus bytes, %lu bands, %.0f us fill per frame\n",
                full.bytes / frames, full.bands / frames, per_frame_us(t0, frames));
    // The last step puts the sprite at x 115, where its eight columns end at 122, still on the
    // 128-column panel.
    const int steps = 112;
    counts moving;
    t0 = std::chrono::steady_clock::now();
    for (int s = 1; s <= steps; s++) {
        common_hal_displayio_tilegrid_set_x(sprite, static_cast<int16_t>(3 + s));
        refresh(&core, root, false, &moving, true);
    }
    std::printf("display 8x8 sprite step on I2C pages: %lu bus bytes, %lu bands, %.1f us fill per frame\n",
                moving.bytes / steps, moving.bands / steps, per_frame_us(t0, steps));
}

}  // namespace

int main() {
    start_test_interpreter(heap, sizeof heap, pystack, sizeof pystack);
    nlr_buf_t nlr;
    if (nlr_push(&nlr) != 0) {
        std::printf("display_bench: raised\n");
        return 1;
    }
    ox_init();  // the in-memory stream of the BMP case is a Python object
    displayio_display_core_t core;
    displayio_display_core_construct(&core, 240, 240, 0, 16, false, true, 1, false, true);
    auto *sheet = ox_obj_malloc<displayio_bitmap_t>(&displayio_bitmap_type);
    common_hal_displayio_bitmap_construct(sheet, 64, 64, 4);
    for (int i = 0; i < 64 * 64; i++) {
        // 7 and 16 share no factor, so 16 neighbouring pixels take all 16 values: 0, 7, 14, 5 and
        // so on. Value 0 therefore occurs in every tile row.
        common_hal_displayio_bitmap_set_pixel(sheet, static_cast<int16_t>(i % 64), static_cast<int16_t>(i / 64),
                                              static_cast<uint32_t>((i * 7) % 16));
    }
    auto *pal = ox_obj_malloc<displayio_palette_t>(&displayio_palette_type);
    common_hal_displayio_palette_construct(pal, 16, false);
    for (uint32_t i = 0; i < 16; i++) {
        // Greys from 0x000000 to 0xE1E1E1; 15 * 0x0F is 225, so no channel carries into the next.
        common_hal_displayio_palette_set_color(pal, i, i * 0x0F0F0F);
    }
    auto *sprite_pal = ox_obj_malloc<displayio_palette_t>(&displayio_palette_type);
    common_hal_displayio_palette_construct(sprite_pal, 16, false);
    for (uint32_t i = 0; i < 16; i++) {
        common_hal_displayio_palette_set_color(sprite_pal, i, 0xFF0000 + i * 0x10);
    }
    // One sprite pixel in 16 has value 0 and lets the background through, so both layers have to
    // be evaluated there.
    common_hal_displayio_palette_make_transparent(sprite_pal, 0);
    auto *background = ox_obj_malloc<displayio_tilegrid_t>(&displayio_tilegrid_type);
    common_hal_displayio_tilegrid_construct(background, OX_OBJ_FROM_PTR(sheet), 4, 16, OX_OBJ_FROM_PTR(pal), 15, 15, 16,
                                            16, 0, 0, 0);
    // 15 by 15 tiles of 16 pixels cover the 240x240 screen. Indices run modulo 16 against 15
    // columns, so each row starts one index earlier: row 1 begins with tile 15.
    for (uint16_t i = 0; i < 225; i++) {
        common_hal_displayio_tilegrid_set_tile(background, i % 15, i / 15, i % 16);
    }
    auto *sprite = ox_obj_malloc<displayio_tilegrid_t>(&displayio_tilegrid_type);
    common_hal_displayio_tilegrid_construct(sprite, OX_OBJ_FROM_PTR(sheet), 4, 16, OX_OBJ_FROM_PTR(sprite_pal), 1, 1, 16,
                                            16, 0, 100, 5);
    auto *root = ox_obj_malloc<displayio_group_t>(&displayio_group_type);
    common_hal_displayio_group_construct(root, 1, 0, 0);
    common_hal_displayio_group_insert(root, 0, OX_OBJ_FROM_PTR(background));
    common_hal_displayio_group_insert(root, 1, OX_OBJ_FROM_PTR(sprite));
    displayio_group_update_transform(root, &core.transform);

    const int frames = 50;
    counts full;
    auto t0 = std::chrono::steady_clock::now();
    for (int f = 0; f < frames; f++) {
        refresh(&core, root, true, &full);
    }
    auto t1 = std::chrono::steady_clock::now();
    counts moving;
    // Takes up whatever is still marked dirty, outside both timed spans, and its counts are thrown
    // away so that the step figures start from zero.
    refresh(&core, root, false, &moving);
    moving = counts();
    // At the last step x is 224 and the 16-pixel sprite touches the right edge at 240. The first
    // step is a jump from x 100 to 1; the others move by one pixel.
    const int steps = 224;
    auto t2 = std::chrono::steady_clock::now();
    for (int s = 1; s <= steps; s++) {
        common_hal_displayio_tilegrid_set_x(sprite, static_cast<int16_t>(s));
        refresh(&core, root, false, &moving);
    }
    auto t3 = std::chrono::steady_clock::now();
    double full_us = std::chrono::duration<double, std::micro>(t1 - t0).count() / frames;
    double move_us = std::chrono::duration<double, std::micro>(t3 - t2).count() / steps;
    std::printf("display full frame 240x240x16: %lu bus bytes, %lu bands, %.0f us fill per frame\n",
                full.bytes / frames, full.bands / frames, full_us);
    std::printf("display 16x16 sprite step: %lu bus bytes, %lu bands, %.1f us fill per frame\n", moving.bytes / steps,
                moving.bands / steps, move_us);
    layer_cases(&core, root, sprite_pal);
    i2c_page_case();
    nlr_pop();
    return 0;
}
