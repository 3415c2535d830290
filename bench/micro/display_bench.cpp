// Display refresh cost on a 240x240 16-bit panel: a full frame (a 240x240 background grid
// over a 16x16 tile sheet) and a 16x16 sprite moving across it, refreshed through dirty
// areas. Prints, per frame, the bytes a four-wire bus would carry (window commands, the
// write-memory command and pixel data, band by band) and the host time of the pixel fill.
#include <chrono>
#include <cstdio>

#include "py/nlr.h"
#include "py/objlist.h"
#include "shared-module/displayio/Bitmap.h"
#include "shared-module/displayio/Group.h"
#include "shared-module/displayio/Palette.h"
#include "shared-module/displayio/TileGrid.h"
#include "shared-module/displayio/display_core.h"
#include "tests/support/interpreter.h"

namespace {

alignas(16) uint8_t heap[1024 * 1024];
alignas(8) uint8_t pystack[8192];

struct counts {
    unsigned long bytes = 0;
    unsigned long bands = 0;
};

// One band: column and row windows (command + 4 address bytes each), write-memory command,
// then the pixels.
void draw_area(displayio_display_core_t *core, displayio_group_t *root, const displayio_area_t *area, counts *c) {
    displayio_area_t clipped;
    if (!displayio_display_core_clip_area(core, area, &clipped)) {
        return;
    }
    displayio_band_plan_t plan;
    displayio_display_core_plan_bands(core, &clipped, false, &plan);
    static uint32_t buffer[4096], mask[512];
    for (int16_t y = clipped.y1; y < clipped.y2; y = static_cast<int16_t>(y + plan.rows)) {
        displayio_area_t band = {clipped.x1, y, clipped.x2,
                                 static_cast<int16_t>(y + plan.rows > clipped.y2 ? clipped.y2 : y + plan.rows), nullptr};
        uint32_t pixels = displayio_area_size(&band);
        for (uint32_t i = 0; i < plan.buffer_words; i++) {
            buffer[i] = 0;
        }
        for (uint32_t i = 0; i < plan.mask_words; i++) {
            mask[i] = 0;
        }
        displayio_group_fill_area(root, &core->colorspace, &band, mask, buffer);
        c->bytes += 5 + 5 + 1 + displayio_display_core_band_bytes(core, pixels);
        c->bands++;
    }
}

void refresh(displayio_display_core_t *core, displayio_group_t *root, bool full, counts *c) {
    if (full) {
        draw_area(core, root, &core->area, c);
    } else {
        for (displayio_area_t *a = displayio_group_get_refresh_areas(root, nullptr); a != nullptr; a = a->next) {
            draw_area(core, root, a, c);
        }
    }
    displayio_group_finish_refresh(root);
}

}  // namespace

int main() {
    start_test_interpreter(heap, sizeof heap, pystack, sizeof pystack);
    nlr_buf_t nlr;
    if (nlr_push(&nlr) != 0) {
        std::printf("display_bench: raised\n");
        return 1;
    }
    displayio_display_core_t core;
    displayio_display_core_construct(&core, 240, 240, 0, 16, false, true, 1, false, true);
    auto *sheet = ox_obj_malloc<displayio_bitmap_t>(&displayio_bitmap_type);
    common_hal_displayio_bitmap_construct(sheet, 64, 64, 4);
    for (int i = 0; i < 64 * 64; i++) {
        common_hal_displayio_bitmap_set_pixel(sheet, static_cast<int16_t>(i % 64), static_cast<int16_t>(i / 64),
                                              static_cast<uint32_t>((i * 7) % 16));
    }
    auto *pal = ox_obj_malloc<displayio_palette_t>(&displayio_palette_type);
    common_hal_displayio_palette_construct(pal, 16, false);
    for (uint32_t i = 0; i < 16; i++) {
        common_hal_displayio_palette_set_color(pal, i, i * 0x0F0F0F);
    }
    auto *sprite_pal = ox_obj_malloc<displayio_palette_t>(&displayio_palette_type);
    common_hal_displayio_palette_construct(sprite_pal, 16, false);
    for (uint32_t i = 0; i < 16; i++) {
        common_hal_displayio_palette_set_color(sprite_pal, i, 0xFF0000 + i * 0x10);
    }
    common_hal_displayio_palette_make_transparent(sprite_pal, 0);
    auto *background = ox_obj_malloc<displayio_tilegrid_t>(&displayio_tilegrid_type);
    common_hal_displayio_tilegrid_construct(background, OX_OBJ_FROM_PTR(sheet), 4, 16, OX_OBJ_FROM_PTR(pal), 15, 15, 16,
                                            16, 0, 0, 0);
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
    refresh(&core, root, false, &moving);
    moving = counts();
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
    nlr_pop();
    return 0;
}
