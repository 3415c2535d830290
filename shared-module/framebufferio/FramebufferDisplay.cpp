// Frame-buffer displays: the group tree composed band by band into the frame buffer, and the
// changed rows handed to the frame buffer to send.
#include "shared-module/framebufferio/FramebufferDisplay.h"

#include <cstring>

#include "py/gc.h"
#include "py/runtime.h"
#include "shared-module/displayio/Group.h"
#include "supervisor/port_heap.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/display.h"
#include "supervisor/shared/tick.h"

namespace {

// Null stands for a display without a group; callers then skip composing and leave the cleared
// background.
displayio_group_t *root_of(framebufferio_framebufferdisplay_obj_t *self) {
    return self->root_group == ox_const_none ? nullptr : displayio_group_of(self->root_group);
}

// Lets a frame buffer leave an optional operation null: the given default is used and nothing is
// called.
int int_or(int (*op)(ox_obj_t), ox_obj_t fb, int otherwise) {
    return op == nullptr ? otherwise : op(fb);
}

bool bool_or(bool (*op)(ox_obj_t), ox_obj_t fb, bool otherwise) {
    return op == nullptr ? otherwise : op(fb);
}

// Composes one area into the frame buffer and marks its rows in the mask; false when no band
// buffer could be had.
bool refresh_area(framebufferio_framebufferdisplay_obj_t *self, const displayio_area_t *area, uint32_t *rows_mask) {
    displayio_area_t clipped;
    // An area wholly outside the display counts as done, not as a failure.
    if (!displayio_display_core_clip_area(&self->core, area, &clipped)) {
        return true;
    }
    const _displayio_colorspace_t *cs = &self->core.colorspace;
    uint32_t depth = cs->depth;
    if (depth < 8 && cs->pixels_in_byte_share_row) {
        // Widening to whole cells may pass the row's last byte; the copy stops there.
        int32_t per_byte = 8 / depth;
        // Rounds the display's width up to whole bytes: 100 pixels at depth 1 give (100 + 7) / 8 *
        // 8 = 104. This has to come before the bands are planned, because the plan and the copy
        // below both take their width from clipped.
        int32_t row_end = (self->core.area.x2 + per_byte - 1) / per_byte * per_byte;
        if (clipped.x2 > row_end) {
            clipped.x2 = static_cast<int16_t>(row_end);
        }
    }
    displayio_band_plan_t plan;
    displayio_display_core_plan_bands(&self->core, &clipped, false, &plan);
    displayio_band_buffer_t band_buffer;
    if (!displayio_band_buffer_init(&band_buffer, &plan)) {
        return false;
    }
    uint32_t *buffer = band_buffer.buffer, *mask = band_buffer.mask;
    uint32_t width = displayio_area_width(&clipped);
    // Below 8 bits a byte holds several pixels, either side by side in a row or, when stacked, one
    // above another in a column. The two layouts need different copies further down.
    bool stacked = depth < 8 && !cs->pixels_in_byte_share_row;
    uint32_t per_byte = depth < 8 ? 8 / depth : 1;
    uint8_t *fb = static_cast<uint8_t *>(self->bufinfo.buf);
    displayio_group_t *root = root_of(self);
    // Walks the area from top to bottom, plan.rows at a time; the last band is cut at clipped.y2.
    // With rows 10 to 35 and 16 rows per band, the bands are 10-26, 26-35, ends excluded.
    for (int32_t y = clipped.y1; y < clipped.y2; y += plan.rows) {
        displayio_area_t band = {clipped.x1, static_cast<int16_t>(y), clipped.x2,
                                 static_cast<int16_t>(y + plan.rows > clipped.y2 ? clipped.y2 : y + plan.rows),
                                 nullptr};
        // The same buffer serves each band, so what the band before left must go before the group
        // draws.
        displayio_band_buffer_clear(&band_buffer);
        if (root != nullptr) {
            displayio_group_fill_area(root, cs, &band, mask, buffer);
        }
        const uint8_t *src = reinterpret_cast<const uint8_t *>(buffer);
        uint32_t band_rows = displayio_area_height(&band);
        if (stacked) {
            // A byte holds per_byte rows of one column: copy byte rows.
            for (uint32_t r = 0; r < band_rows / per_byte; r++) {
                // Turns a pixel row into a byte row: at depth 1 a band starting at row 16 starts
                // at byte row 2. The band has to start on a byte boundary, as the division drops
                // any remainder. A column takes one byte here, so band.x1 is added unscaled.
                uint32_t fy = band.y1 / per_byte + r;
                memcpy(fb + self->first_pixel_offset + fy * self->row_stride + band.x1, src + r * width, width);
            }
        } else {
            uint32_t row_bytes = width * depth / 8;
            for (uint32_t r = 0; r < band_rows; r++) {
                uint32_t fy = band.y1 + r;
                // The composed rows lie packed one after another, while rows of the frame buffer
                // are row_stride apart, so each is copied by itself. At depth 16 a band starting
                // at x 10 lands 20 bytes into its row.
                memcpy(fb + self->first_pixel_offset + fy * self->row_stride + band.x1 * depth / 8,
                       src + r * row_bytes, row_bytes);
            }
        }
        for (int32_t r = band.y1; r < band.y2; r++) {
            // Row 37 sets bit 5 of word 1. Bits are only added, so areas that overlap or share
            // rows merge into one mask.
            rows_mask[r / 32] |= 1u << (r % 32);
        }
        // Lets other background work run between bands of a long refresh. If such work asks for a
        // refresh of this display, refresh_in_progress turns it away.
        background_callback_run_all();
    }
    displayio_band_buffer_free(&band_buffer);
    return true;
}

}  // namespace

const framebuffer_p_t *framebufferio_protocol_of(ox_obj_t framebuffer) {
    return static_cast<const framebuffer_p_t *>(ox_proto_get(OX_QSTR_protocol_framebuffer, framebuffer));
}

// The framebuffer must offer the protocol, since its operations are called at once. The order
// matters: geometry first, then the buffer check, then rotation, and only then the terminal and
// auto-refresh, which depend on a finished core.
bool common_hal_framebufferio_framebufferdisplay_construct(framebufferio_framebufferdisplay_obj_t *self,
                                                           ox_obj_t framebuffer, uint16_t rotation,
                                                           bool auto_refresh) {
    const framebuffer_p_t *p = framebufferio_protocol_of(framebuffer);
    self->framebuffer = framebuffer;
    self->protocol = p;
    self->root_group = ox_const_none;
    int width = p->get_width(framebuffer);
    int height = p->get_height(framebuffer);
    int depth = int_or(p->get_color_depth, framebuffer, 16);
    displayio_display_core_construct(
        &self->core, static_cast<uint16_t>(width), static_cast<uint16_t>(height), 0, static_cast<uint16_t>(depth),
        bool_or(p->get_grayscale, framebuffer, depth < 8), bool_or(p->get_pixels_in_byte_share_row, framebuffer, false),
        static_cast<uint8_t>(int_or(p->get_bytes_per_cell, framebuffer, 2)),
        bool_or(p->get_reverse_pixels_in_byte, framebuffer, false),
        bool_or(p->get_reverse_pixels_in_word, framebuffer, false));
    self->first_pixel_offset = static_cast<uint16_t>(int_or(p->get_first_pixel_offset, framebuffer, 0));
    int stride = int_or(p->get_row_stride, framebuffer, 0);
    // Without a stride of its own the buffer is taken as tightly packed: 320 pixels at depth 16
    // make 640 bytes per row.
    self->row_stride = static_cast<uint16_t>(stride != 0 ? stride : width * depth / 8);
    p->get_bufinfo(framebuffer, &self->bufinfo);
    // Every row the refresh copies must lie inside the buffer.
    size_t need = static_cast<size_t>(self->row_stride) * static_cast<size_t>(height - 1) + self->first_pixel_offset +
                  static_cast<size_t>(width) * depth / 8;
    // Leaves before the terminal is shown or the tick is enabled, so a refused buffer has neither
    // to undo.
    if (self->bufinfo.buf == nullptr || self->bufinfo.len < need) {
        return false;
    }
    self->first_manual_refresh = !auto_refresh;
    int fps = int_or(p->get_native_frames_per_second, framebuffer, 60);
    // The lower limit of 1 keeps the division below from dividing by zero. At 60 frames per second
    // a frame lasts 1000 / 60 = 16 ms, rounded down.
    self->native_frames_per_second = static_cast<uint16_t>(fps < 1 ? 1 : fps);
    self->native_ms_per_frame = static_cast<uint16_t>(1000 / self->native_frames_per_second);
    self->last_refresh_call = 0;
    // Comes before the terminal is started, because the terminal is sized from the core's width
    // and height.
    if (rotation != 0) {
        displayio_display_core_set_rotation(&self->core, rotation);
    }
    // Starts as off whatever the caller asked for, so that the set_auto_refresh call below sees a
    // change and enables the tick.
    self->auto_refresh = false;
    self->released = false;
    // The console shows on a new display until the program gives it a group of its own.
    framebufferio_framebufferdisplay_show_terminal(self);
    common_hal_framebufferio_framebufferdisplay_set_auto_refresh(self, auto_refresh);
    return true;
}

void framebufferio_framebufferdisplay_show_terminal(framebufferio_framebufferdisplay_obj_t *self) {
    supervisor_start_terminal(self->core.width, self->core.height);
    common_hal_framebufferio_framebufferdisplay_set_root_group(self, OX_OBJ_FROM_PTR(&lumora_splash));
}

void common_hal_framebufferio_framebufferdisplay_refresh(framebufferio_framebufferdisplay_obj_t *self) {
    // Asks for the buffer again on each refresh, since the frame buffer may have moved it or may
    // have none at the moment.
    self->protocol->get_bufinfo(self->framebuffer, &self->bufinfo);
    if (self->bufinfo.buf == nullptr || self->core.refresh_in_progress) {
        return;
    }
    self->core.refresh_in_progress = true;
    displayio_group_t *root = root_of(self);
    displayio_area_t *areas = nullptr;
    if (self->core.full_refresh) {
        // The core's own area serves as a list of one, so its next link is cleared to end the walk
        // below.
        areas = &self->core.area;
        areas->next = nullptr;
    } else if (root != nullptr) {
        areas = displayio_group_get_refresh_areas(root, nullptr);
    }
    if (areas != nullptr) {
        // One bit per native row.
        uint32_t rows = static_cast<uint32_t>(self->core.area.y2);
        // A height of 240 needs 240 / 32 + 1 = 8 words. The stack mask holds up to 1023 rows;
        // taller displays take theirs from the port heap.
        uint32_t words = rows / 32 + 1;
        uint32_t small_mask[32];
        uint32_t *mask = words <= OX_ARRAY_SIZE(small_mask) ? small_mask
                                                             : static_cast<uint32_t *>(port_malloc(words * 4, false));
        if (mask == nullptr) {
            // The flag has to be dropped here, or each later refresh would return at once.
            // full_refresh and the group's changes are left as they were, so the next refresh
            // tries again.
            self->core.refresh_in_progress = false;
            return;
        }
        memset(mask, 0, words * 4);
        for (displayio_area_t *a = areas; a != nullptr; a = a->next) {
            refresh_area(self, a, mask);
        }
        // Runs once, after all areas are composed, so the frame buffer gets the changed rows of
        // the whole frame in one mask.
        self->protocol->swapbuffers(self->framebuffer, mask);
        if (mask != small_mask) {
            port_free(mask);
        }
    }
    if (root != nullptr) {
        // Settles the group's change records only after the areas have been used, as the area list
        // was obtained from the group.
        displayio_group_finish_refresh(root);
    }
    self->core.full_refresh = false;
    self->core.refresh_in_progress = false;
    // Set even when nothing had changed, so the background call waits a full frame before it looks
    // again.
    self->core.last_refresh = supervisor_ticks_ms64();
}

void common_hal_framebufferio_framebufferdisplay_set_auto_refresh(framebufferio_framebufferdisplay_obj_t *self,
                                                                  bool on) {
    // Acting only on a change keeps tick enables and disables paired; setting the same value twice
    // must not count twice.
    if (on == self->auto_refresh) {
        return;
    }
    self->auto_refresh = on;
    if (on) {
        supervisor_enable_tick();
    } else {
        supervisor_disable_tick();
    }
}

bool common_hal_framebufferio_framebufferdisplay_set_root_group(framebufferio_framebufferdisplay_obj_t *self,
                                                                ox_obj_t group) {
    return displayio_display_core_set_root_group(&self->core, &self->root_group, group);
}

void common_hal_framebufferio_framebufferdisplay_set_rotation(framebufferio_framebufferdisplay_obj_t *self,
                                                              int rotation) {
    displayio_display_core_rotate(&self->core, self->root_group, static_cast<uint16_t>(rotation));
}

// The caller's buffer must hold a whole row: 320 pixels of 16 bits take 160 words. Without a root
// group the row comes back as zeros. The frame buffer itself is neither read nor written.
void common_hal_framebufferio_framebufferdisplay_fill_row(framebufferio_framebufferdisplay_obj_t *self, uint16_t y,
                                                          uint32_t *buffer, size_t words) {
    memset(buffer, 0, words * 4);
    displayio_area_t row = {0, static_cast<int16_t>(y), self->core.area.x2, static_cast<int16_t>(y + 1), nullptr};
    // One bit per pixel of the row, so 320 pixels take 11 words.
    uint32_t mask_words = static_cast<uint32_t>(self->core.area.x2) / 32 + 1;
    uint32_t *mask = static_cast<uint32_t *>(m_malloc(mask_words * 4));
    memset(mask, 0, mask_words * 4);
    if (displayio_group_t *root = root_of(self)) {
        displayio_group_fill_area(root, &self->core.colorspace, &row, mask, buffer);
    }
    m_free(mask);
}

void framebufferio_framebufferdisplay_background(framebufferio_framebufferdisplay_obj_t *self) {
    if (self->released || !self->auto_refresh) {
        return;
    }
    uint64_t now = supervisor_ticks_ms64();
    // Time is counted from the end of the last refresh, manual ones included, so a manual refresh
    // puts off the next automatic one.
    if (now - self->core.last_refresh < self->native_ms_per_frame) {
        return;
    }
    common_hal_framebufferio_framebufferdisplay_refresh(self);
}

void release_framebufferdisplay(framebufferio_framebufferdisplay_obj_t *self) {
    if (self->released) {
        return;
    }
    // Gives back the tick that auto-refresh may hold; with the flag off, the background call also
    // stops refreshing.
    common_hal_framebufferio_framebufferdisplay_set_auto_refresh(self, false);
    if (displayio_group_t *root = root_of(self)) {
        // The group can outlive this display, so its transform is replaced by null before the
        // reference is dropped.
        displayio_group_update_transform(root, nullptr);
    }
    self->root_group = ox_const_none;
    self->released = true;
}
