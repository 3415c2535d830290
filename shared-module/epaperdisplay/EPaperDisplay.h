// epaperdisplay.EPaperDisplay: an electrophoretic panel on a four-wire bus. A refresh writes
// the controller's black (and colour) memory band by band, then one refresh command makes the
// panel redraw, which takes seconds: the display waits for the busy pin (or a fixed time)
// before it sends the stop sequence, and refuses refreshes closer together than its minimum
// interval.
//
// The display record is static (there is one display slot) and everything it needs during a
// refresh (its command sequences, the busy pin) is its own, so that a refresh begun by a
// program completes after the program and its heap are gone.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/obj.h"
#include "shared-bindings/digitalio/DigitalInOut.h"
#include "shared-module/displayio/display_core.h"
#include "shared-module/fourwire/FourWire.h"

constexpr uint16_t EPAPER_NO_COMMAND = 256;

struct epaperdisplay_epaperdisplay_obj_t {
    ox_obj_base_t base;
    displayio_display_core_t core;
    // The two objects on the program's heap, next to each other for the collector.
    ox_obj_t bus;  // FourWire
    ox_obj_t root_group;  // Group or None
    digitalio_digitalinout_obj_t *busy;  // on the port heap; null without a busy pin
    // Copies on the port heap, owned by the display.
    uint8_t *start_sequence;
    uint8_t *stop_sequence;
    uint8_t *refresh_sequence;
    uint16_t start_sequence_len;
    uint16_t stop_sequence_len;
    uint16_t refresh_sequence_len;
    uint32_t milliseconds_per_frame;
    uint16_t start_up_time_ms;
    uint16_t refresh_time;
    uint16_t write_black_ram_command;
    uint16_t write_color_ram_command;  // EPAPER_NO_COMMAND: one pass only
    // The display bus: RAM geometry and window commands.
    uint16_t ram_width;
    uint16_t ram_height;
    int16_t colstart;
    int16_t rowstart;
    uint16_t column_command;
    uint16_t row_command;
    uint16_t set_current_column_command;
    uint16_t set_current_row_command;
    bool address_little_endian;
    bool always_toggle_chip_select;
    bool busy_state;
    bool black_bits_inverted;
    bool color_bits_inverted;
    bool refreshing;
    bool grayscale;
    bool acep;
    bool two_byte_sequence_length;
    bool released;
};

extern const ox_obj_type_t epaperdisplay_epaperdisplay_type;

// One record of a start, stop or refresh sequence.
struct epaperdisplay_record_t {
    uint8_t command;
    const uint8_t *data;
    uint16_t data_len;
    uint16_t delay_ms;  // 0 without a delay byte; a delay byte of 255 means 500
};
// Reads the record at *offset and moves past it: false at the end, and false with *truncated
// set when the record runs past the end of the sequence.
bool epaperdisplay_sequence_next(const uint8_t *seq, size_t len, bool two_byte_length, size_t *offset,
                                 epaperdisplay_record_t *record, bool *truncated);
bool epaperdisplay_sequence_valid(const uint8_t *seq, size_t len, bool two_byte_length);

// The one display record; construction fills it once the display slot is taken.
epaperdisplay_epaperdisplay_obj_t *epaperdisplay_storage(void);

struct epaperdisplay_construct_args_t {
    ox_obj_t bus;
    const uint8_t *start_sequence, *stop_sequence, *refresh_sequence;
    size_t start_sequence_len, stop_sequence_len, refresh_sequence_len;
    uint16_t width, height, ram_width, ram_height;
    int16_t colstart, rowstart;
    uint16_t rotation;
    uint16_t set_column_window_command, set_row_window_command;
    uint16_t set_current_column_command, set_current_row_command;
    uint16_t write_black_ram_command, write_color_ram_command;
    bool black_bits_inverted, color_bits_inverted;
    uint32_t highlight_color, highlight_color2;
    uint32_t refresh_time_ms, milliseconds_per_frame, start_up_time_ms;
    ox_obj_t busy_pin;  // a Pin or None
    bool busy_state, always_toggle_chip_select, grayscale, advanced_color_epaper, spectra6;
    bool two_byte_sequence_length, address_little_endian;
};
// Copies the sequences (MemoryError when the port heap is full) and claims the busy pin.
void common_hal_epaperdisplay_epaperdisplay_construct(epaperdisplay_epaperdisplay_obj_t *self,
                                                      const epaperdisplay_construct_args_t *args);
// Replaces the start sequence and the minimum interval.
void common_hal_epaperdisplay_epaperdisplay_update_refresh_mode(epaperdisplay_epaperdisplay_obj_t *self,
                                                                const uint8_t *start_sequence, size_t len,
                                                                uint32_t milliseconds_per_frame);
// False when the refresh could not happen now (too soon, still busy, bus taken).
bool common_hal_epaperdisplay_epaperdisplay_refresh(epaperdisplay_epaperdisplay_obj_t *self);
// Milliseconds until a refresh is allowed.
uint32_t common_hal_epaperdisplay_epaperdisplay_get_time_to_refresh(epaperdisplay_epaperdisplay_obj_t *self);
bool common_hal_epaperdisplay_epaperdisplay_get_busy(epaperdisplay_epaperdisplay_obj_t *self);
bool common_hal_epaperdisplay_epaperdisplay_set_root_group(epaperdisplay_epaperdisplay_obj_t *self, ox_obj_t group);
void common_hal_epaperdisplay_epaperdisplay_set_rotation(epaperdisplay_epaperdisplay_obj_t *self, int rotation);

// Every supervisor tick while a refresh is in progress: ends it once the panel is done.
void epaperdisplay_epaperdisplay_background(epaperdisplay_epaperdisplay_obj_t *self);
// displayio.release_displays(): waits for a refresh in progress, then gives everything back.
void release_epaperdisplay(epaperdisplay_epaperdisplay_obj_t *self);
// Shows the supervisor's terminal and asks for a full refresh.
void epaperdisplay_epaperdisplay_show_terminal(epaperdisplay_epaperdisplay_obj_t *self);
// At the end of a program: the terminal replaces the program's group (which goes with its
// heap); a refresh in progress completes in the background, and the wait after the program
// draws the terminal once the minimum interval allows.
void epaperdisplay_epaperdisplay_reset(epaperdisplay_epaperdisplay_obj_t *self);
void epaperdisplay_epaperdisplay_collect_ptrs(epaperdisplay_epaperdisplay_obj_t *self);
// For the supervisor's wait after a program: milliseconds until it wants to be called again
// (0: nothing left to do). Draws the terminal when it is shown and the interval allows.
uint32_t maybe_refresh_epaperdisplay(void);
