// The board's panels, and their pictures as PNG files for `lumora display snapshot`.
#if __has_include(<png.h>)
#include <png.h>
#define PANELS_HAVE_PNG 1
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "sim/panels.h"
#include "sim/window.h"

namespace {

// Guards the list only; sim_panels() copies it out, so no picture is painted while this is held.
std::mutex panels_lock;
std::vector<sim_panel *> &panel_list() {
    static std::vector<sim_panel *> &list = *new std::vector<sim_panel *>;  // lives past exit
    return list;
}

}  // namespace

void sim_panel_add(sim_panel *panel) {
    std::lock_guard<std::mutex> guard(panels_lock);
    panel_list().push_back(panel);
}

// Returns a copy, so callers can walk it while another thread adds a panel. The pointers are not
// owned: a panel once added must outlive every use of them.
std::vector<sim_panel *> sim_panels(void) {
    std::lock_guard<std::mutex> guard(panels_lock);
    return panel_list();
}

// Paints the first match in the order panels were added; a null or empty bus takes the first
// panel. With two panels on one bus, the bus name reaches only the earlier one, and the other
// needs its name(), such as i2c0@0x3d.
bool sim_panel_picture(const char *bus, std::vector<uint8_t> *rgb, uint16_t *width, uint16_t *height) {
    for (sim_panel *p : sim_panels()) {
        if (bus == nullptr || *bus == '\0' || p->bus() == bus || p->name() == bus) {
            p->picture(rgb, width, height);
            return true;
        }
    }
    return false;
}

#ifdef PANELS_HAVE_PNG

namespace {

// libpng reports errors by longjmp, so this frame holds nothing with a destructor.
bool write_png(FILE *f, png_bytep *rows, uint16_t width, uint16_t height) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png == nullptr ? nullptr : png_create_info_struct(png);
    if (info == nullptr) {
        // Info is null if either create call failed, so this one branch covers both.
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // A libpng error in any call below lands here with a nonzero value. The file stays open for
    // the caller to close.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

std::string sim_png_write(const char *path, const uint8_t *rgb, uint16_t width, uint16_t height) {
    FILE *f = fopen(path, "wb");
    if (f == nullptr) {
        return std::string("cannot write ") + path + ": " + strerror(errno);
    }
    std::vector<png_bytep> rows(height);
    for (uint16_t y = 0; y < height; y++) {
        // Rows point into the caller's pixels, three bytes each: at width 128, row 2 starts at
        // byte 768.
        rows[y] = const_cast<uint8_t *>(rgb) + static_cast<size_t>(y) * width * 3;
    }
    if (!write_png(f, rows.data(), width, height)) {
        fclose(f);
        return "the PNG could not be written";
    }
    // Closing flushes buffered bytes, so a full disk may show up only here.
    if (fclose(f) != 0) {
        return std::string("cannot write ") + path + ": " + strerror(errno);
    }
    return "";
}

#else

// A build without libpng (the browser's) shows panels live but writes no pictures.
std::string sim_png_write(const char *, const uint8_t *, uint16_t, uint16_t) {
    return "this build writes no PNG pictures";
}

#endif

std::string sim_panel_snapshot(const char *bus, const char *path) {
    // Tested before the panel list, so "window" never selects a panel.
    if (bus != nullptr && strcmp(bus, "window") == 0) {
        return sim_window_snapshot(path);
    }
    std::vector<uint8_t> rgb;
    uint16_t width = 0, height = 0;
    if (!sim_panel_picture(bus, &rgb, &width, &height)) {
        return "no panel in the board model";
    }
    return sim_png_write(path, rgb.data(), width, height);
}
