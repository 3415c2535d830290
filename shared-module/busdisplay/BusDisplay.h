// busdisplay.BusDisplay: a display controller on a display bus (FourWire or I2CDisplayBus):
// initialisation sequence, window commands, brightness, rotation and the banded refresh of
// its root group, drawn automatically at the native frame rate or paced by refresh().
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/obj.h"
#include "shared-module/displayio/display_bus.h"
#include "shared-module/displayio/display_core.h"

// Lives in the display slot's static storage; its backlight pin is on the port heap.
struct busdisplay_busdisplay_obj_t {
    ox_obj_base_t base;
    displayio_display_core_t core;
    displayio_display_bus_t bus;
    ox_obj_t root_group;  // Group or None
    ox_obj_t backlight;  // DigitalInOut or None
    uint64_t last_refresh_call;  // of refresh(), in milliseconds
    float current_brightness;
    uint16_t brightness_command;  // DISPLAY_NO_COMMAND: none
    uint16_t native_frames_per_second;
    uint16_t native_ms_per_frame;
    uint8_t write_ram_command;
    bool auto_refresh;
    bool first_manual_refresh;  // refresh() has not drawn yet with auto-refresh off
    bool backlight_on_high;
    bool released;
};

extern const ox_obj_type_t busdisplay_busdisplay_type;

// No pacing for refresh(): no target frame time, or no least frame rate.
constexpr uint32_t BUSDISPLAY_NO_LIMIT = 0xFFFFFFFF;

// Sends the sequence (already checked to be whole) record by record, with its delays;
// RuntimeError "display init failed" when Ctrl-C comes while the bus stays busy.
void common_hal_busdisplay_busdisplay_send_init(busdisplay_busdisplay_obj_t *self, const uint8_t *seq, size_t len);
bool common_hal_busdisplay_busdisplay_set_brightness(busdisplay_busdisplay_obj_t *self, float brightness);
void common_hal_busdisplay_busdisplay_set_rotation(busdisplay_busdisplay_obj_t *self, int rotation);
// False for a group that is already shown elsewhere.
bool common_hal_busdisplay_busdisplay_set_root_group(busdisplay_busdisplay_obj_t *self, ox_obj_t group);
// Redraws what changed (everything after a rotation or a new root group), when the bus is
// free and no refresh is running.
void common_hal_busdisplay_busdisplay_refresh_now(busdisplay_busdisplay_obj_t *self);
// refresh(): with auto-refresh off and a target frame time, keeps the frames on the target's
// boundaries (waiting for the next one, running background work meanwhile) and answers false
// without drawing when the caller fell more than a frame behind; RuntimeError "Below minimum
// frame rate" when more than maximum_ms_per_real_frame passed since the last drawn frame.
// True when it drew.
bool common_hal_busdisplay_busdisplay_refresh(busdisplay_busdisplay_obj_t *self, uint32_t target_ms_per_frame,
                                              uint32_t maximum_ms_per_real_frame);
// Every supervisor tick: draws when auto-refresh is on and a native frame's time has passed.
void busdisplay_busdisplay_background(busdisplay_busdisplay_obj_t *self);
// Turning auto-refresh on keeps the supervisor's tick running (it drives the refresh).
void common_hal_busdisplay_busdisplay_set_auto_refresh(busdisplay_busdisplay_obj_t *self, bool on);
// Composes display row y of the root group into buffer as 16-bit pixels (colour depth 16;
// the caller has checked buffer holds 4 * ceil(width / 2) bytes).
void common_hal_busdisplay_busdisplay_fill_row(busdisplay_busdisplay_obj_t *self, uint16_t y, uint8_t *buffer);
void common_hal_busdisplay_busdisplay_release(busdisplay_busdisplay_obj_t *self);
// Shows the supervisor's terminal, sized for the display (when the display is built and when
// a program ends).
void common_hal_busdisplay_busdisplay_show_terminal(busdisplay_busdisplay_obj_t *self);
