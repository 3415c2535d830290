// framebufferio.FramebufferDisplay: a display over a frame buffer in RAM. The refresh composes
// the group tree into the buffer and then asks the frame buffer to send the rows it changed.
// A frame buffer is any object whose type offers the protocol below.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/obj.h"
#include "shared-module/displayio/display_core.h"

// The frame-buffer protocol. Operations left null have the defaults noted.
struct framebuffer_p_t {
    uint16_t name;  // OX_QSTR_protocol_framebuffer
    // The buffer: start and length (buf null when there is none yet).
    void (*get_bufinfo)(ox_obj_t self, ox_buffer_info_t *bufinfo);
    // Sends the rows whose bits are set in the mask (one bit per row, row 0 in bit 0 of word 0).
    void (*swapbuffers)(ox_obj_t self, const uint32_t *dirty_row_mask);
    void (*deinit)(ox_obj_t self);
    int (*get_width)(ox_obj_t self);
    int (*get_height)(ox_obj_t self);
    int (*get_bytes_per_cell)(ox_obj_t self);  // 2
    int (*get_color_depth)(ox_obj_t self);  // 16
    int (*get_first_pixel_offset)(ox_obj_t self);  // 0
    bool (*get_grayscale)(ox_obj_t self);  // depth below 8
    int (*get_native_frames_per_second)(ox_obj_t self);  // 60
    bool (*get_pixels_in_byte_share_row)(ox_obj_t self);  // false
    bool (*get_reverse_pixels_in_byte)(ox_obj_t self);  // false
    bool (*get_reverse_pixels_in_word)(ox_obj_t self);  // false
    int (*get_row_stride)(ox_obj_t self);  // 0 or absent: width * depth / 8
    float (*get_brightness)(ox_obj_t self);
    bool (*set_brightness)(ox_obj_t self, float brightness);
};

struct framebufferio_framebufferdisplay_obj_t {
    ox_obj_base_t base;
    displayio_display_core_t core;
    ox_obj_t framebuffer;
    ox_obj_t root_group;  // Group or None
    const framebuffer_p_t *protocol;
    ox_buffer_info_t bufinfo;
    uint16_t first_pixel_offset;
    uint16_t row_stride;
    uint16_t native_frames_per_second;
    uint16_t native_ms_per_frame;
    uint64_t last_refresh_call;
    bool auto_refresh;
    bool first_manual_refresh;
    bool released;
};

extern const ox_obj_type_t framebufferio_framebufferdisplay_type;

// The frame buffer's protocol, or null when the object offers none.
const framebuffer_p_t *framebufferio_protocol_of(ox_obj_t framebuffer);
// False when the buffer is too short for the geometry the frame buffer declares.
bool common_hal_framebufferio_framebufferdisplay_construct(framebufferio_framebufferdisplay_obj_t *self,
                                                           ox_obj_t framebuffer, uint16_t rotation,
                                                           bool auto_refresh);
void common_hal_framebufferio_framebufferdisplay_refresh(framebufferio_framebufferdisplay_obj_t *self);
void common_hal_framebufferio_framebufferdisplay_set_auto_refresh(framebufferio_framebufferdisplay_obj_t *self,
                                                                  bool on);
bool common_hal_framebufferio_framebufferdisplay_set_root_group(framebufferio_framebufferdisplay_obj_t *self,
                                                                ox_obj_t group);
void common_hal_framebufferio_framebufferdisplay_set_rotation(framebufferio_framebufferdisplay_obj_t *self,
                                                              int rotation);
// Composes display row y (16-bit pixels) into buffer.
void common_hal_framebufferio_framebufferdisplay_fill_row(framebufferio_framebufferdisplay_obj_t *self, uint16_t y,
                                                          uint32_t *buffer, size_t words);
// Shows the supervisor's terminal, sized for the display.
void framebufferio_framebufferdisplay_show_terminal(framebufferio_framebufferdisplay_obj_t *self);
// Every supervisor tick: refreshes when auto-refresh is on and a frame's time has passed.
void framebufferio_framebufferdisplay_background(framebufferio_framebufferdisplay_obj_t *self);
void release_framebufferdisplay(framebufferio_framebufferdisplay_obj_t *self);
