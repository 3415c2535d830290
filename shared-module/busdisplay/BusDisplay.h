// busdisplay.BusDisplay: a display controller on a four-wire bus: initialisation sequence,
// window commands, brightness, rotation and the banded refresh of its root group.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/obj.h"
#include "shared-module/displayio/display_core.h"
#include "shared-module/fourwire/FourWire.h"

// Lives in the display slot's static storage; its backlight pin is on the port heap.
struct busdisplay_busdisplay_obj_t {
    ox_obj_base_t base;
    displayio_display_core_t core;
    ox_obj_t bus;  // FourWire
    ox_obj_t root_group;  // Group or None
    ox_obj_t backlight;  // DigitalInOut or None
    float current_brightness;
    uint16_t brightness_command;  // 256: none
    uint16_t ram_width;
    uint16_t ram_height;
    int16_t colstart;
    int16_t rowstart;
    uint8_t column_command;
    uint8_t row_command;
    uint8_t write_ram_command;
    uint16_t native_ms_per_frame;
    bool data_as_commands;
    bool auto_refresh;
    bool backlight_on_high;
    bool released;
};

extern const ox_obj_type_t busdisplay_busdisplay_type;

// Sends the sequence (already checked to be whole) record by record, with its delays.
void common_hal_busdisplay_busdisplay_send_init(busdisplay_busdisplay_obj_t *self, const uint8_t *seq, size_t len);
bool common_hal_busdisplay_busdisplay_set_brightness(busdisplay_busdisplay_obj_t *self, float brightness);
void common_hal_busdisplay_busdisplay_set_rotation(busdisplay_busdisplay_obj_t *self, int rotation);
// False for a group that is already shown elsewhere.
bool common_hal_busdisplay_busdisplay_set_root_group(busdisplay_busdisplay_obj_t *self, ox_obj_t group);
// Redraws what changed (everything after a rotation or a new root group).
void common_hal_busdisplay_busdisplay_refresh(busdisplay_busdisplay_obj_t *self);
// Turning auto-refresh on keeps the supervisor's tick running (it drives the refresh).
void common_hal_busdisplay_busdisplay_set_auto_refresh(busdisplay_busdisplay_obj_t *self, bool on);
void common_hal_busdisplay_busdisplay_release(busdisplay_busdisplay_obj_t *self);
// Shows the supervisor's terminal, sized for the display (when the display is built and when
// a program ends).
void common_hal_busdisplay_busdisplay_show_terminal(busdisplay_busdisplay_obj_t *self);
