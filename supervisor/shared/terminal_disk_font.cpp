// The terminal's font from the drive.
#include "supervisor/shared/terminal_disk_font.h"

#include <cstring>

#include "supervisor/port_heap.h"
#include "supervisor/shared/filesystem.h"
#include "supervisor/shared/settings.h"

namespace {

constexpr const char *DEFAULT_PATH = "/fonts/terminal.lvfontbin";

// The font keeps this path (it does not copy it).
char font_path[128];
lvfontio_ondiskfont_t *font;

// A directory with the font's name does not count as a font file.
bool exists(fs_user_mount_t *vfs, const char *path) {
    FILINFO info;
    return f_stat(&vfs->fatfs, path, &info) == FR_OK && (info.fattrib & AM_DIR) == 0;
}

void release() {
    if (font != nullptr) {
        common_hal_lvfontio_ondiskfont_deinit(font);
        port_free(font);
        font = nullptr;
    }
}

lvfontio_ondiskfont_t *open_font(uint16_t max_glyphs) {
    auto *f = static_cast<lvfontio_ondiskfont_t *>(port_malloc(sizeof(lvfontio_ondiskfont_t), false));
    if (f == nullptr) {
        return nullptr;
    }
    // The record starts as zeros and gets its type by hand, since it comes from the port heap and
    // not from the interpreter's object allocator.
    std::memset(f, 0, sizeof *f);
    f->base.type = &lvfontio_ondiskfont_type;
    if (common_hal_lvfontio_ondiskfont_construct(f, font_path, max_glyphs, false) != LVFONTIO_LOADED) {
        port_free(f);
        return nullptr;
    }
    return f;
}

}  // namespace

bool supervisor_terminal_disk_font_cell(uint16_t *width, uint16_t *height) {
    fs_user_mount_t *vfs = filesystem_lumoradrv();
    if (vfs == nullptr) {
        return false;
    }
    // The setting is read straight into font_path. Whatever a failed lookup or a missing file left
    // there is overwritten by the default path, so the buffer names an existing file whenever the
    // probe goes on.
    if (settings_get_str("LUMORADRV_TERMINAL_FONT", font_path, sizeof font_path) != SETTINGS_OK ||
        !exists(vfs, font_path)) {
        std::strcpy(font_path, DEFAULT_PATH);
        if (!exists(vfs, font_path)) {
            return false;
        }
    }
    lvfontio_ondiskfont_t *probe = open_font(1);
    if (probe == nullptr) {
        return false;
    }
    common_hal_lvfontio_ondiskfont_get_dimensions(probe, width, height);
    common_hal_lvfontio_ondiskfont_deinit(probe);
    port_free(probe);
    return true;
}

lvfontio_ondiskfont_t *supervisor_terminal_disk_font_open(uint32_t cells) {
    // The old font goes first, so its memory is available to the new one. font_path must already
    // be filled by supervisor_terminal_disk_font_cell, as no path is looked up here.
    release();
    // Clamped before narrowing: 70000 cells become 65535 glyphs, where a bare cast would give
    // 4464.
    font = open_font(static_cast<uint16_t>(cells > 0xFFFF ? 0xFFFF : cells));
    return font;
}
