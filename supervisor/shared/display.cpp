// The supervisor's terminal: its static group, grids, palettes and logo, and sizing it for a
// display.
#include "supervisor/shared/display.h"

#include <array>
#include <bit>

#include "py/objlist.h"
#include "supervisor/port_heap.h"
#include "supervisor/shared/settings.h"
#include "supervisor/shared/terminal_disk_font.h"
#include "supervisor/shared/terminal_font.h"
#include "shared-module/displayio/Bitmap.h"
#include "shared-module/displayio/Palette.h"
#include "shared-module/displayio/TileGrid.h"

namespace {

// Below this many columns at scale 1 the text is drawn at scale 1; wider displays double it.
constexpr uint32_t MAX_COLUMNS_AT_SCALE_1 = 120;

// ---------------------------------------------------------------------------------------------
// The logo: 12 x 12 pixels of palette values 0..6 (0 transparent).

constexpr int LOGO_SIZE = 12;
// Each character is an index into logo_colors, with '.' for 0. A row needs exactly LOGO_SIZE
// characters, since pack_logo reads that many.
constexpr const char *LOGO_ROWS[LOGO_SIZE] = {
    "....1111....", "..11222211..", ".1223333221.", ".1234444321.", "123455554321", "123456654321",
    "123456654321", "123455554321", ".1234444321.", ".1223333221.", "..11222211..", "....1111....",
};
// Rows are padded to whole words: 12 pixels of 4 bits are 48 bits, so 2 words.
constexpr int LOGO_STRIDE_WORDS = (LOGO_SIZE * 4 + 31) / 32;

// pack_logo puts byte 0 of a row in the low bits of a word, which is the first byte in memory on a
// little-endian machine only.
static_assert(std::endian::native == std::endian::little);

// Four bits a pixel, the leftmost in the high half of each byte.
constexpr std::array<uint32_t, LOGO_STRIDE_WORDS * LOGO_SIZE> pack_logo() {
    std::array<uint32_t, LOGO_STRIDE_WORDS * LOGO_SIZE> words{};
    for (int y = 0; y < LOGO_SIZE; y++) {
        for (int x = 0; x < LOGO_SIZE; x++) {
            char c = LOGO_ROWS[y][x];
            uint32_t v = c == '.' ? 0 : static_cast<uint32_t>(c - '0');
            int byte = x / 2;
            // Pixel 2 is in byte 1 and even, so it shifts by 4 + 8 = 12; pixel 3 shares that byte
            // and shifts by 8. Pixel 9 is in byte 4, which is the second word, at shift 0.
            int shift = (x % 2 == 0 ? 4 : 0) + 8 * (byte % 4);
            words[y * LOGO_STRIDE_WORDS + byte / 4] |= v << shift;
        }
    }
    return words;
}

// Packed at compile time, so the pixels are there before any start-up code runs.
constinit std::array<uint32_t, LOGO_STRIDE_WORDS *LOGO_SIZE> logo_words = pack_logo();

// Uses logo_words in place, so the stride and the 4 bits a pixel here have to match pack_logo.
displayio_bitmap_t logo_bitmap = {
    {&displayio_bitmap_type}, LOGO_SIZE, LOGO_SIZE, logo_words.data(), LOGO_STRIDE_WORDS, 4, 1, 1,
    {0, 0, 0, 0, nullptr},    0xF,       true,      false,
};

constexpr _displayio_color_t color(uint32_t rgb, bool transparent = false) {
    return {rgb, nullptr, 0, 0, false, transparent};
}

// One entry for each value in LOGO_ROWS; entry 0 is the transparent one, which lets the corners
// around the round logo show what lies behind.
_displayio_color_t logo_colors[7] = {
    color(0, true), color(0x402000), color(0x804000), color(0xC06000),
    color(0xFF9000), color(0xFFC040), color(0xFFFFA0),
};
displayio_palette_t logo_palette = {{&displayio_palette_type}, logo_colors, 7, false, false};

_displayio_color_t terminal_colors[2] = {color(0x000000), color(0xFFFFFF)};

// A grid that draws nothing until the terminal starts.
displayio_tilegrid_t idle_grid(ox_obj_t bitmap, ox_obj_t shader, uint16_t width, uint16_t height) {
    // Zeroing leaves tiles null, the state supervisor_stop_terminal also returns the text grids
    // to.
    displayio_tilegrid_t g{};
    g.base.type = &displayio_tilegrid_type;
    g.bitmap = bitmap;
    g.pixel_shader = shader;
    g.width_in_tiles = width;
    g.height_in_tiles = height;
    // width and height serve as both tile count and tile size. That agrees for the 1 x 1 text
    // grids; logo_grid has to correct the counts afterwards.
    g.tile_width = width;
    g.tile_height = height;
    g.pixel_width = width;
    g.pixel_height = height;
    g.bitmap_width_in_tiles = 1;
    g.tiles_in_bitmap = 1;
    g.previous_area = {-1, -1, -1, -1, nullptr};
    g.full_change = true;
    return g;
}

}  // namespace

displayio_palette_t supervisor_terminal_color = {{&displayio_palette_type}, terminal_colors, 2, false, false};

// Both text grids are placeholders in static storage: splash_items points at them for good, and
// supervisor_start_terminal reshapes them in place.
displayio_tilegrid_t supervisor_terminal_scroll_area_text_grid =
    idle_grid(OX_OBJ_FROM_PTR(supervisor_terminal_font.bitmap), OX_OBJ_FROM_PTR(&supervisor_terminal_color), 1, 1);
displayio_tilegrid_t supervisor_terminal_status_bar_text_grid =
    idle_grid(OX_OBJ_FROM_PTR(supervisor_terminal_font.bitmap), OX_OBJ_FROM_PTR(&supervisor_terminal_color), 1, 1);

namespace {

displayio_tilegrid_t logo_grid = [] {
    displayio_tilegrid_t g = idle_grid(OX_OBJ_FROM_PTR(&logo_bitmap), OX_OBJ_FROM_PTR(&logo_palette), LOGO_SIZE,
                                       LOGO_SIZE);
    // The logo is a single tile of 12 x 12 pixels; idle_grid had set 12 x 12 tiles.
    g.width_in_tiles = 1;
    g.height_in_tiles = 1;
    g.tiles = g.inline_store;
    g.inline_tiles = true;
    return g;
}();

ox_obj_t splash_items[3] = {
    OX_OBJ_FROM_PTR(&supervisor_terminal_scroll_area_text_grid),
    OX_OBJ_FROM_PTR(&logo_grid),
    OX_OBJ_FROM_PTR(&supervisor_terminal_status_bar_text_grid),
};
// The list object and its items are static, so the group has its members without using the
// collected heap.
ox_obj_list_t splash_members = {{&ox_type_list}, 3, 3, splash_items};

// One port-heap block for both text grids: the first row of cells belongs to the status bar, the
// rest to the scroll area. Non-null also means that the terminal is started.
uint8_t *tilegrid_tiles = nullptr;

// A program can reach the grids through displayio.LUMORA_TERMINAL and give them its own
// bitmap or shader, which die with its heap: each start puts the firmware's back.
void restore_grids() {
    for (ox_obj_t item : splash_items) {
        auto *g = OX_OBJ_TO_PTR<displayio_tilegrid_t>(item);
        // An earlier start on a narrow display may have hidden the status bar. The current start
        // hides it again after this call if it has to.
        common_hal_displayio_tilegrid_set_hidden(g, false);
    }
    // Only the logo needs its bitmap put back here; the text grids get theirs when they are
    // reshaped.
    logo_grid.bitmap = OX_OBJ_FROM_PTR(&logo_bitmap);
    logo_grid.pixel_shader = OX_OBJ_FROM_PTR(&logo_palette);
    supervisor_terminal_scroll_area_text_grid.pixel_shader = OX_OBJ_FROM_PTR(&supervisor_terminal_color);
    supervisor_terminal_status_bar_text_grid.pixel_shader = OX_OBJ_FROM_PTR(&supervisor_terminal_color);
}

void set_scale(uint16_t scale) {
    // The group is otherwise kept read-only; the flag is lifted just for this change.
    lumora_splash.readonly = false;
    common_hal_displayio_group_set_scale(&lumora_splash, scale);
    lumora_splash.readonly = true;
}

}  // namespace

// The scale given here is provisional, since supervisor_start_terminal sets the real one through
// set_scale.
displayio_group_t lumora_splash = {
    {&displayio_group_type},
    OX_OBJ_FROM_PTR(&splash_members),
    nullptr,
    {0, 0, 2, 2, 2, 0, 0, false, false, false},
    {0, 0, 0, 0, nullptr},
    0,
    0,
    2,
    false,
    false,
    false,
    false,
    true,
};

terminalio_terminal_obj_t supervisor_terminal = {
    {&terminalio_terminal_type},
    OX_OBJ_FROM_PTR(&supervisor_terminal_font),
    &fontio_builtinfont_font_p,
};

bool supervisor_terminal_started(void) {
    return tilegrid_tiles != nullptr;
}

// Picks font and scale, allocates the cells, places both grids and then constructs the terminal. A
// call while it is started does nothing, so a new display size takes effect only after
// supervisor_stop_terminal.
void supervisor_start_terminal(uint16_t width_px, uint16_t height_px) {
    if (tilegrid_tiles != nullptr) {
        return;
    }
    // A font file on the drive replaces the built-in font; its cell size shapes the layout.
    const fontio_builtinfont_t *builtin = &supervisor_terminal_font;
    uint16_t disk_w, disk_h;
    bool disk = supervisor_terminal_disk_font_cell(&disk_w, &disk_h);
    ox_obj_t font = OX_OBJ_FROM_PTR(builtin);
    displayio_bitmap_t *font_bitmap = builtin->bitmap;
    uint32_t cell_w, cell_h, scale, columns, rows, cells;
    // Runs at most twice. The number of cells depends on the font's cell size, and opening the
    // disk font depends on the number of cells, so a failed open needs the whole layout again with
    // the built-in size.
    for (;;) {
        cell_w = disk ? disk_w : builtin->width;
        cell_h = disk ? disk_h : builtin->height;
        // With 6-pixel cells, a width of 720 gives 120 columns and scale 1, while 800 gives 133
        // and scale 2. A setting from 1 to 255 overrides this; other values are ignored.
        scale = width_px / cell_w <= MAX_COLUMNS_AT_SCALE_1 ? 1 : 2;
        ox_int_t setting;
        if (settings_get_int("LUMORADRV_TERMINAL_SCALE", &setting) == SETTINGS_OK && setting >= 1 && setting <= 255) {
            scale = static_cast<uint32_t>(setting);
        }
        columns = width_px / (cell_w * scale);
        rows = height_px / (cell_h * scale);
        columns = columns < 1 ? 1 : columns;
        // One row for the status bar and at least one for the scroll area.
        rows = rows < 2 ? 2 : rows;
        // The cell count is kept to 16 bits by giving up rows.
        if (columns * rows > UINT16_MAX) {
            // For example, 400 columns by 200 rows would be 80,000 cells; the rows drop to 163,
            // which makes 65,200.
            rows = UINT16_MAX / columns;
        }
        cells = columns * rows;
        if (!disk) {
            break;
        }
        if (lvfontio_ondiskfont_t *f = supervisor_terminal_disk_font_open(cells)) {
            font = OX_OBJ_FROM_PTR(f);
            font_bitmap = f->bitmap;
            break;
        }
        // The file could not be opened with a cache for every cell: lay out for the built-in
        // font instead.
        disk = false;
    }
    set_scale(static_cast<uint16_t>(scale));
    restore_grids();
    // Grid positions are in the group's units, before scaling: 800 x 480 at scale 2 is laid out as
    // 400 x 240.
    int32_t width = width_px / scale, height = height_px / scale;

    ox_obj_t bitmap = OX_OBJ_FROM_PTR(font_bitmap);
    // The font bitmap is a single row of glyphs, so its width gives their number.
    uint32_t tiles_in_bitmap = font_bitmap->width / cell_w;
    // A cell holds a glyph index: one byte for up to 255 glyphs, two from 256 on.
    size_t entry = tiles_in_bitmap > 255 ? 2 : 1;
    tilegrid_tiles = static_cast<uint8_t *>(port_malloc(cells * entry, false));
    // The pointer stays null, so the terminal still counts as not started and a later call tries
    // again.
    if (tilegrid_tiles == nullptr) {
        return;
    }
    // The status bar fills the top row right of the logo; a display too narrow for one cell
    // there has none.
    displayio_tilegrid_t *status = &supervisor_terminal_status_bar_text_grid;
    // The logo and a one-pixel gap take 13 pixels. At width 400 with 6-pixel cells, 387 / 6 gives
    // 64 columns starting at x = 16. The signed cast matters: a width below 13 has to come out as
    // no columns, not as a huge unsigned number.
    int32_t status_columns = (width - (LOGO_SIZE + 1)) / static_cast<int32_t>(cell_w);
    if (status_columns >= 1) {
        // Aligned to the right edge, with its bottom level with the logo's: a 16-pixel cell starts
        // at y = -4. It has no more columns than the scroll area, so it fits in the first row of
        // the block.
        displayio_tilegrid_reshape(status, bitmap, static_cast<uint16_t>(tiles_in_bitmap), tiles_in_bitmap,
                                   static_cast<uint16_t>(status_columns), 1, static_cast<uint16_t>(cell_w),
                                   static_cast<uint16_t>(cell_h),
                                   static_cast<int16_t>(width - status_columns * static_cast<int32_t>(cell_w)),
                                   static_cast<int16_t>(LOGO_SIZE - static_cast<int32_t>(cell_h)), tilegrid_tiles);
    } else {
        // Shrunk to one cell without tiles, so that no old size or pointer remains, and hidden.
        // The null status then tells the terminal that there is no bar.
        displayio_tilegrid_reshape(status, bitmap, 1, 1, 1, 1, 1, 1, 0, 0, nullptr);
        common_hal_displayio_tilegrid_set_hidden(status, true);
        status = nullptr;
    }
    displayio_tilegrid_t *scroll = &supervisor_terminal_scroll_area_text_grid;
    uint16_t scroll_rows = static_cast<uint16_t>(rows - 1);
    // Aligned to the bottom right, so leftover pixels fall at the left and top. At 400 x 240 with
    // 6 x 12 cells, 66 columns and 19 rows start at x = 4, y = 12, directly below the logo. Its
    // tiles begin one full row into the block, even when there is no status bar.
    displayio_tilegrid_reshape(scroll, bitmap, static_cast<uint16_t>(tiles_in_bitmap), tiles_in_bitmap,
                               static_cast<uint16_t>(columns), scroll_rows, static_cast<uint16_t>(cell_w),
                               static_cast<uint16_t>(cell_h),
                               static_cast<int16_t>(width - static_cast<int32_t>(columns * cell_w)),
                               static_cast<int16_t>(height - static_cast<int32_t>(scroll_rows * cell_h)),
                               tilegrid_tiles + columns * entry);
    // Comes last because the terminal is handed grids that already have their size and tiles.
    common_hal_terminalio_terminal_construct(&supervisor_terminal, scroll, font, status);
}

void supervisor_stop_terminal(void) {
    if (tilegrid_tiles == nullptr) {
        return;
    }
    // Both grids point into this block, so their tiles are cleared along with it, and the terminal
    // lets go of the grids. Clearing tilegrid_tiles allows the next start.
    port_free(tilegrid_tiles);
    tilegrid_tiles = nullptr;
    supervisor_terminal_scroll_area_text_grid.tiles = nullptr;
    supervisor_terminal_status_bar_text_grid.tiles = nullptr;
    supervisor_terminal.scroll_area = nullptr;
    supervisor_terminal.status_bar = nullptr;
}
