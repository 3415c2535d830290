// The part every display shares: size and rotation, the output colour space, the root
// group's transform, clipping to the panel and cutting refresh areas into bands.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/obj.h"
#include "shared-module/displayio/area.h"
#include "shared-module/displayio/colorspace.h"

struct displayio_group_t;

struct displayio_display_core_t {
    displayio_group_t *current_group;
    uint64_t last_refresh;
    displayio_buffer_transform_t transform;
    displayio_area_t area;  // 0, 0, width, height in native (unrotated) coordinates
    uint16_t width;  // after rotation
    uint16_t height;
    uint16_t rotation;
    _displayio_colorspace_t colorspace;
    bool full_refresh;
    bool refresh_in_progress;
};

// The pixel buffer of one band: 128 words, as on the board's stack.
constexpr uint32_t DISPLAYIO_BAND_BUFFER_WORDS = 128;

void displayio_display_core_construct(displayio_display_core_t *self, uint16_t width, uint16_t height,
                                      uint16_t rotation, uint16_t color_depth, bool grayscale,
                                      bool pixels_in_byte_share_row, uint8_t bytes_per_cell,
                                      bool reverse_pixels_in_byte, bool reverse_bytes_in_word);
// Rotation modulo 360, in quarter turns; the transform and area follow.
void displayio_display_core_set_rotation(displayio_display_core_t *self, uint16_t rotation);
// Intersects with the panel and widens to whole bytes below 8 bits; false when empty.
bool displayio_display_core_clip_area(const displayio_display_core_t *self, const displayio_area_t *area,
                                      displayio_area_t *clipped);

// How an area is cut into bands: rows per band (never 0), the buffer words a band needs
// (never more than DISPLAYIO_BAND_BUFFER_WORDS unless one row alone needs more, when it is
// that row's size) and the mask words.
struct displayio_band_plan_t {
    uint16_t rows;
    uint32_t buffer_words;
    uint32_t mask_words;
};
void displayio_display_core_plan_bands(const displayio_display_core_t *self, const displayio_area_t *area,
                                       bool sh1107_addressing, displayio_band_plan_t *plan);
// The pixel bytes of a band of the given pixel count.
uint32_t displayio_display_core_band_bytes(const displayio_display_core_t *self, uint32_t pixels);

// The stack buffer of one band, or one of its own size from the port heap when a single row
// needs more than the usual buffer.
struct displayio_band_buffer_t {
    uint32_t small_buffer[DISPLAYIO_BAND_BUFFER_WORDS];
    uint32_t small_mask[DISPLAYIO_BAND_BUFFER_WORDS / 2 + 1];
    uint32_t *buffer;
    uint32_t *mask;
    const displayio_band_plan_t *plan;
};
// False when the heap had no room for a wide band.
bool displayio_band_buffer_init(displayio_band_buffer_t *self, const displayio_band_plan_t *plan);
// Zeroes the pixels and the mask for the next band.
void displayio_band_buffer_clear(displayio_band_buffer_t *self);
void displayio_band_buffer_free(displayio_band_buffer_t *self);

// Shows group (a Group or None) as the display's root, *root being the current one: the old
// root is detached and a full refresh requested. False for a group already shown elsewhere.
bool displayio_display_core_set_root_group(displayio_display_core_t *self, ox_obj_t *root, ox_obj_t group);
// Rotates the display and places its root group anew.
void displayio_display_core_rotate(displayio_display_core_t *self, ox_obj_t root, uint16_t rotation);
