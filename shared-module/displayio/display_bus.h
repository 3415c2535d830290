// The display-bus layer every display that talks to a controller uses, whatever the wire
// (four-wire SPI or I2C), and the byte formats it sends: initialisation sequences, window
// commands and nine-bit framing for panels without a data/command line.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/obj.h"
#include "shared-module/displayio/area.h"

struct displayio_display_core_t;

enum display_byte_type_t : uint8_t { DISPLAY_COMMAND = 0, DISPLAY_DATA = 1 };
enum display_chip_select_behavior_t : uint8_t { CHIP_SELECT_UNTOUCHED = 0, CHIP_SELECT_TOGGLE_EVERY_BYTE = 1 };

// A command number that does not exist: the command is not sent.
constexpr uint16_t DISPLAY_NO_COMMAND = 256;

// The bus object and its operations, chosen once by the bus's type, and how the controller
// wants its write window addressed. The bus operations never raise; send reports false when
// the bytes did not go out (the caller keeps the area marked for the next refresh).
struct displayio_display_bus_t {
    ox_obj_t bus;
    bool (*bus_reset)(ox_obj_t bus);
    bool (*bus_free)(ox_obj_t bus);
    bool (*begin_transaction)(ox_obj_t bus);
    bool (*send)(ox_obj_t bus, display_byte_type_t type, display_chip_select_behavior_t chip_select,
                 const uint8_t *data, size_t len);
    void (*end_transaction)(ox_obj_t bus);
    uint16_t ram_width;
    uint16_t ram_height;
    int16_t colstart;
    int16_t rowstart;
    uint16_t column_command;
    uint16_t row_command;
    uint16_t set_current_column_command;  // DISPLAY_NO_COMMAND: none
    uint16_t set_current_row_command;
    bool data_as_commands;
    bool always_toggle_chip_select;
    bool SH1107_addressing;
    bool address_little_endian;
};

// Takes bus (a FourWire or an I2CDisplayBus); ValueError "Unsupported display bus type" for
// anything else.
void displayio_display_bus_construct(displayio_display_bus_t *self, ox_obj_t bus, uint16_t ram_width,
                                     uint16_t ram_height, int16_t colstart, int16_t rowstart,
                                     uint16_t column_command, uint16_t row_command,
                                     uint16_t set_current_column_command, uint16_t set_current_row_command,
                                     bool data_as_commands, bool always_toggle_chip_select, bool SH1107_addressing,
                                     bool address_little_endian);
bool displayio_display_bus_is_free(displayio_display_bus_t *self);
bool displayio_display_bus_begin_transaction(displayio_display_bus_t *self);
bool displayio_display_bus_send(displayio_display_bus_t *self, display_byte_type_t type,
                                display_chip_select_behavior_t chip_select, const uint8_t *data, size_t len);
void displayio_display_bus_end_transaction(displayio_display_bus_t *self);
// Sets the controller's write window to area (display coordinates before the column and row
// offsets): column window, then row window, each in a transaction of its own, with the
// set-current commands after them when the controller has them. False when the bus could
// not begin a transaction; the rest of the window is then not sent.
bool displayio_display_bus_set_region_to_update(displayio_display_bus_t *self, displayio_display_core_t *core,
                                                const displayio_area_t *area);

// One record of an initialisation sequence: command, data bytes, then a delay.
struct displayio_init_record_t {
    uint8_t command;
    const uint8_t *data;
    uint8_t data_len;
    uint16_t delay_ms;  // 10 without a delay byte; a delay byte of 255 means 500
};

// Reads the record at *offset and moves past it. Returns false at the end of the sequence;
// sets *truncated (and returns false) when the record runs past the end.
bool displayio_init_sequence_next(const uint8_t *seq, size_t len, size_t *offset, displayio_init_record_t *record,
                                  bool *truncated);
// True when every record of the sequence is whole.
bool displayio_init_sequence_valid(const uint8_t *seq, size_t len);

// The address bytes of one window axis: start and inclusive end, one byte each when the RAM
// is narrower than 256, else two, most significant first unless little_endian. Returns the
// count written to out (at most 4).
size_t displayio_window_address_bytes(uint16_t start, uint16_t end_exclusive, uint16_t ram_size, bool little_endian,
                                      uint8_t *out);

// Nine-bit framing: each byte becomes its data/command bit (1 for data) and its eight bits,
// most significant first, in one continuous stream; a partial last byte is padded with zero
// bits. Returns the bytes written to out (room for len * 9 / 8 + 1).
size_t displayio_nine_bit_pack(bool is_data, const uint8_t *data, size_t len, uint8_t *out);
