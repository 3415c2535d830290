// Display core: rotation transform, clipping and band sizing.
#include "shared-module/displayio/display_core.h"

#include <cstring>

#include "supervisor/port_heap.h"
#include "shared-module/displayio/Group.h"

// Keeps the geometry and the colour layout a display needs and works out how a refresh is cut up.
// Construction fills the colour space and sets the rotation, which derives the transform and the
// native panel area. A refresh then clips each area against that native area, plans bands for it
// and takes a band buffer that is cleared before each band and freed at the end. Changing the
// rotation or the root group asks for a full refresh and hands the current transform to the group
// tree.
void displayio_display_core_construct(displayio_display_core_t *self, uint16_t width, uint16_t height,
                                      uint16_t rotation, uint16_t color_depth, bool grayscale,
                                      bool pixels_in_byte_share_row, uint8_t bytes_per_cell,
                                      bool reverse_pixels_in_byte, bool reverse_bytes_in_word) {
    self->current_group = nullptr;
    self->last_refresh = 0;
    // Clears every colour flag first; a display with highlight colours sets its own flags after
    // this call.
    self->colorspace = {};
    self->colorspace.depth = static_cast<uint8_t>(color_depth);
    self->colorspace.grayscale = grayscale;
    self->colorspace.grayscale_bit = static_cast<uint8_t>(color_depth >= 8 ? 0 : 8 - color_depth);
    self->colorspace.pixels_in_byte_share_row = pixels_in_byte_share_row;
    self->colorspace.bytes_per_cell = bytes_per_cell == 0 ? 1 : bytes_per_cell;
    self->colorspace.reverse_pixels_in_byte = reverse_pixels_in_byte;
    self->colorspace.reverse_bytes_in_word = reverse_bytes_in_word;
    self->width = width;
    self->height = height;
    self->full_refresh = true;
    self->refresh_in_progress = false;
    // displayio_display_core_set_rotation reads the old rotation to find the native size, so it
    // must see 0 while width and height still hold the unrotated values.
    self->rotation = 0;
    displayio_display_core_set_rotation(self, rotation);
}

void displayio_display_core_set_rotation(displayio_display_core_t *self, uint16_t rotation) {
    rotation %= 360;
    // The native size: width and height are kept after rotation.
    bool was_quarter = self->rotation == 90 || self->rotation == 270;
    // Undoes the swap of an earlier quarter turn. A 128 by 64 panel at 90 degrees holds width 64
    // and height 128; going on to 180 swaps them back to 128 by 64 before the new rotation is
    // applied.
    uint16_t native_w = was_quarter ? self->height : self->width;
    uint16_t native_h = was_quarter ? self->width : self->height;
    self->rotation = rotation;
    displayio_buffer_transform_t *t = &self->transform;
    *t = {0, 0, 1, 1, 1, native_w, native_h, false, false, false};
    // An angle that is not a quarter turn matches no branch: it is stored, but the picture stays
    // unrotated.
    if (rotation == 180) {
        t->mirror_x = t->mirror_y = true;
    } else if (rotation == 90) {
        t->transpose_xy = true;
        t->mirror_x = true;
    } else if (rotation == 270) {
        t->transpose_xy = true;
        t->mirror_y = true;
    }
    // The area stays in native coordinates whatever the rotation, because clipping and the
    // controller's window work on the unrotated panel.
    self->area = {0, 0, static_cast<int16_t>(native_w), static_cast<int16_t>(native_h), nullptr};
    bool quarter = rotation == 90 || rotation == 270;
    self->width = quarter ? native_h : native_w;
    self->height = quarter ? native_w : native_h;
    // A mirrored axis counts from the far edge of the panel.
    if (t->mirror_x) {
        t->x = static_cast<int16_t>(native_w);
        t->dx = -1;
    }
    if (t->mirror_y) {
        t->y = static_cast<int16_t>(native_h);
        t->dy = -1;
    }
    self->full_refresh = true;
}

bool displayio_display_core_clip_area(const displayio_display_core_t *self, const displayio_area_t *area,
                                      displayio_area_t *clipped) {
    if (!displayio_area_compute_overlap(&self->area, area, clipped)) {
        return false;
    }
    uint8_t depth = self->colorspace.depth;
    if (depth < 8 && depth > 0) {
        // Rounds the start down and the end up to whole cells. With 8 pixels per byte, 3 to 13
        // becomes 0 to 16. The end may pass the panel's edge when the panel is not a multiple of
        // p: 122 becomes 128.
        int16_t p = static_cast<int16_t>((8 / depth) * self->colorspace.bytes_per_cell);
        if (self->colorspace.pixels_in_byte_share_row) {
            clipped->x1 = static_cast<int16_t>((clipped->x1 / p) * p);
            clipped->x2 = static_cast<int16_t>(((clipped->x2 + p - 1) / p) * p);
        } else {
            clipped->y1 = static_cast<int16_t>((clipped->y1 / p) * p);
            clipped->y2 = static_cast<int16_t>(((clipped->y2 + p - 1) / p) * p);
        }
    }
    return true;
}

uint32_t displayio_display_core_band_bytes(const displayio_display_core_t *self, uint32_t pixels) {
    uint8_t depth = self->colorspace.depth;
    if (depth < 8) {
        uint32_t per_byte = 8u / (depth == 0 ? 1 : depth);
        // Rounds up, so a partly used last byte is counted: 12 pixels at depth 1 take 2 bytes.
        return (pixels + per_byte - 1) / per_byte;
    }
    return pixels * (depth / 8u);
}

void displayio_display_core_plan_bands(const displayio_display_core_t *self, const displayio_area_t *area,
                                       bool sh1107_addressing, displayio_band_plan_t *plan) {
    uint8_t depth = self->colorspace.depth == 0 ? 1 : self->colorspace.depth;
    uint32_t width = displayio_area_width(area);
    uint32_t height = displayio_area_height(area);
    uint32_t pixels_per_word = depth >= 32 ? 1 : 32u / depth;
    if (depth == 24) {
        pixels_per_word = 1;  // three bytes a pixel: count whole words per pixel
    }
    // The usual buffer holds 4096 pixels at depth 1, 256 at depth 16 and, by the rule above, 128
    // at depth 24.
    uint32_t buffer_pixels = DISPLAYIO_BAND_BUFFER_WORDS * pixels_per_word;
    uint32_t rows = height;
    // One page of eight rows per band, as this addressing selects rows by page.
    if (sh1107_addressing) {
        rows = height < 8 ? height : 8;
    } else if (width * height > buffer_pixels) {
        rows = width == 0 ? 1 : buffer_pixels / width;
        // When a byte holds pixels of several rows, a band must end on a byte boundary. At depth 1
        // and width 200, 4096 / 200 gives 20 rows, cut to 16.
        if (depth < 8 && !self->colorspace.pixels_in_byte_share_row) {
            uint32_t per_byte = 8u / depth;
            rows -= rows % per_byte;
            if (rows == 0) {
                rows = per_byte;  // one byte-high strip even when that exceeds the usual buffer
            }
        }
        // A single row wider than the buffer still makes a band: 320 pixels at depth 16 give 256 /
        // 320 = 0, raised to 1.
        if (rows == 0) {
            rows = 1;
        }
    }
    if (rows > height) {
        rows = height;
    }
    // An empty area gets one row too, as callers step by this count and would never advance with
    // 0.
    if (rows == 0) {
        rows = 1;
    }
    plan->rows = static_cast<uint16_t>(rows);
    // Sized for this band, so a wide row never overflows a fixed buffer.
    uint32_t band_pixels = rows * width;
    // Rounds up to whole words: the 320-pixel row at depth 16 needs 160. At depth 24 the pixels
    // are packed three bytes each, so 100 of them take 75 words.
    plan->buffer_words = depth == 24 ? (band_pixels * 3 + 3) / 4 : (band_pixels + pixels_per_word - 1) / pixels_per_word;
    if (plan->buffer_words == 0) {
        plan->buffer_words = 1;
    }
    // One mask bit per pixel, plus a word that covers the remainder.
    plan->mask_words = band_pixels / 32 + 1;
}

bool displayio_band_buffer_init(displayio_band_buffer_t *self, const displayio_band_plan_t *plan) {
    // The plan is kept by pointer and must outlive the buffer. The pointers below lead into self,
    // so the structure must not be copied or moved after this.
    self->plan = plan;
    self->buffer = self->small_buffer;
    self->mask = self->small_mask;
    // Either limit sends both parts to the heap. small_mask has 65 words, so a depth 1 band of
    // 2080 pixels or more goes there for its mask even though its pixels would fit.
    if (plan->buffer_words > DISPLAYIO_BAND_BUFFER_WORDS || plan->mask_words > OX_ARRAY_SIZE(self->small_mask)) {
        // From the port heap: a refresh also runs between programs.
        self->buffer = static_cast<uint32_t *>(port_malloc((plan->buffer_words + plan->mask_words) * 4, false));
        if (self->buffer == nullptr) {
            return false;
        }
        // The mask lies behind the pixels in one allocation, so freeing buffer releases both.
        self->mask = self->buffer + plan->buffer_words;
    }
    return true;
}

void displayio_band_buffer_clear(displayio_band_buffer_t *self) {
    memset(self->buffer, 0, self->plan->buffer_words * 4);
    memset(self->mask, 0, self->plan->mask_words * 4);
}

void displayio_band_buffer_free(displayio_band_buffer_t *self) {
    if (self->buffer != self->small_buffer) {
        port_free(self->buffer);
    }
    self->buffer = nullptr;
}

bool displayio_display_core_set_root_group(displayio_display_core_t *self, ox_obj_t *root, ox_obj_t group) {
    // Showing the same group again changes nothing and requests no refresh.
    if (group == *root) {
        return true;
    }
    displayio_group_t *g = group == ox_const_none ? nullptr : displayio_group_of(group);
    // Checked before the old root is let go, so a refusal leaves the display as it was.
    if (g != nullptr && g->in_group) {
        return false;
    }
    if (*root != ox_const_none) {
        displayio_group_update_transform(displayio_group_of(*root), nullptr);
    }
    *root = group;
    if (g != nullptr) {
        displayio_group_update_transform(g, &self->transform);
    }
    self->full_refresh = true;
    return true;
}

void displayio_display_core_rotate(displayio_display_core_t *self, ox_obj_t root, uint16_t rotation) {
    // Must come first, as the group tree is placed with the transform this call computes.
    displayio_display_core_set_rotation(self, rotation);
    if (root != ox_const_none) {
        displayio_group_update_transform(displayio_group_of(root), &self->transform);
    }
}
