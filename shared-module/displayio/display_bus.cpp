// The display-bus layer over FourWire and I2CDisplayBus; initialisation sequences, window
// address bytes and nine-bit framing.
#include "shared-module/displayio/display_bus.h"

#include "py/runtime.h"
#include "shared-module/displayio/display_core.h"
#include "shared-module/fourwire/FourWire.h"
#include "shared-module/i2cdisplaybus/I2CDisplayBus.h"

namespace {

// Puts a FourWire and an I2CDisplayBus behind one set of function pointers and builds the bytes
// that go over them. Construction looks at the bus's type and stores the matching pointers; the
// thin display-bus calls then go through these with the stored bus object. Setting a write window
// scales the area to the controller's units, turns each axis into address bytes and sends them
// between the begin and the end of a transaction. The sequence reader and the nine-bit packer use
// no bus at all and work on byte buffers the caller supplies.
template <typename T>
T *bus_as(ox_obj_t bus) {
    return OX_OBJ_TO_PTR<T>(bus);
}

// The wrappers take a plain object so that both bus kinds share the signatures of the function
// pointers. They do not check the type themselves and rely on displayio_display_bus_construct
// having matched it.
bool fourwire_reset(ox_obj_t bus) {
    return common_hal_fourwire_fourwire_reset(bus_as<fourwire_fourwire_obj_t>(bus));
}
bool fourwire_free(ox_obj_t bus) {
    return common_hal_fourwire_fourwire_bus_free(bus_as<fourwire_fourwire_obj_t>(bus));
}
bool fourwire_begin(ox_obj_t bus) {
    return common_hal_fourwire_fourwire_begin_transaction(bus_as<fourwire_fourwire_obj_t>(bus));
}
bool fourwire_send(ox_obj_t bus, display_byte_type_t type, display_chip_select_behavior_t cs, const uint8_t *data,
                   size_t len) {
    return common_hal_fourwire_fourwire_send(bus_as<fourwire_fourwire_obj_t>(bus), type, cs, data, len);
}
void fourwire_end(ox_obj_t bus) {
    common_hal_fourwire_fourwire_end_transaction(bus_as<fourwire_fourwire_obj_t>(bus));
}

bool i2c_reset(ox_obj_t bus) {
    return common_hal_i2cdisplaybus_i2cdisplaybus_reset(bus_as<i2cdisplaybus_i2cdisplaybus_obj_t>(bus));
}
bool i2c_free(ox_obj_t bus) {
    return common_hal_i2cdisplaybus_i2cdisplaybus_bus_free(bus_as<i2cdisplaybus_i2cdisplaybus_obj_t>(bus));
}
bool i2c_begin(ox_obj_t bus) {
    return common_hal_i2cdisplaybus_i2cdisplaybus_begin_transaction(bus_as<i2cdisplaybus_i2cdisplaybus_obj_t>(bus));
}
// The chip-select argument is there to match the send pointer's signature and is dropped, as I2C
// has no chip-select line.
bool i2c_send(ox_obj_t bus, display_byte_type_t type, display_chip_select_behavior_t, const uint8_t *data,
              size_t len) {
    common_hal_i2cdisplaybus_i2cdisplaybus_send(bus_as<i2cdisplaybus_i2cdisplaybus_obj_t>(bus), type, data, len);
    return true;  // the controller gives no answer worth acting on: a failed write is ignored
}
void i2c_end(ox_obj_t bus) {
    common_hal_i2cdisplaybus_i2cdisplaybus_end_transaction(bus_as<i2cdisplaybus_i2cdisplaybus_obj_t>(bus));
}

// One window axis in one transaction: the command and its address bytes, then, when the
// controller has a set-current command for the axis, the start address again after it.
bool send_window_axis(displayio_display_bus_t *self, uint16_t command, uint16_t set_current_command, uint16_t start,
                      uint16_t end, uint16_t ram_size, bool column) {
    display_chip_select_behavior_t cs = self->always_toggle_chip_select || self->data_as_commands
                                            ? CHIP_SELECT_TOGGLE_EVERY_BYTE
                                            : CHIP_SELECT_UNTOUCHED;
    // Room for the command and at most four address bytes. The addresses start one byte in, so
    // that the data_as_commands case can put the command in front and send everything as one run.
    uint8_t data[5];
    uint8_t *addresses = data + 1;
    size_t n;
    if (self->SH1107_addressing) {
        // Page-addressed controllers: the column as two nibble commands, the row as a page.
        if (column) {
            // Column 0x53 becomes 0x15 and 0x03: high nibble first, marked with 0x10, then the low
            // nibble. The end of the window is not sent in this mode.
            addresses[0] = static_cast<uint8_t>(0x10 | ((start >> 4) & 0x0F));
            addresses[1] = static_cast<uint8_t>(start & 0x0F);
            n = 2;
        } else {
            // start is a page here, as the caller has already divided the row by the pixels in a
            // byte: row 16 at depth 1 arrives as 2 and gives 0xB2. It has to stay below 16 to
            // leave the 0xB0 marker intact.
            addresses[0] = static_cast<uint8_t>(0xB0 | start);
            n = 1;
        }
    } else {
        n = displayio_window_address_bytes(start, end, ram_size, self->address_little_endian, addresses);
    }
    if (!displayio_display_bus_begin_transaction(self)) {
        return false;
    }
    bool ok;
    if (self->SH1107_addressing) {
        ok = displayio_display_bus_send(self, DISPLAY_COMMAND, cs, addresses, n);
    } else if (self->data_as_commands) {
        data[0] = static_cast<uint8_t>(command);
        ok = displayio_display_bus_send(self, DISPLAY_COMMAND, cs, data, n + 1);
    } else {
        uint8_t c = static_cast<uint8_t>(command);
        // The command goes out without toggling chip select, whatever cs says; the address bytes
        // after it follow cs. A failed command skips the addresses.
        ok = displayio_display_bus_send(self, DISPLAY_COMMAND, CHIP_SELECT_UNTOUCHED, &c, 1) &&
             displayio_display_bus_send(self, DISPLAY_DATA, cs, addresses, n);
    }
    // Reached after a failed send as well, so the bus is given back before the result is looked
    // at.
    displayio_display_bus_end_transaction(self);
    if (!ok || set_current_command == DISPLAY_NO_COMMAND) {
        return ok;
    }
    if (!displayio_display_bus_begin_transaction(self)) {
        return false;
    }
    uint8_t c = static_cast<uint8_t>(set_current_command);
    // The first half of the address bytes is the start address: two of four for wide RAM, one of
    // two for narrow.
    ok = displayio_display_bus_send(self, DISPLAY_COMMAND, cs, &c, 1) &&
         displayio_display_bus_send(self, DISPLAY_DATA, cs, addresses, n / 2);
    displayio_display_bus_end_transaction(self);
    return ok;
}

}  // namespace

void displayio_display_bus_construct(displayio_display_bus_t *self, ox_obj_t bus, uint16_t ram_width,
                                     uint16_t ram_height, int16_t colstart, int16_t rowstart,
                                     uint16_t column_command, uint16_t row_command,
                                     uint16_t set_current_column_command, uint16_t set_current_row_command,
                                     bool data_as_commands, bool always_toggle_chip_select, bool SH1107_addressing,
                                     bool address_little_endian) {
    // The five pointers are set together from one bus kind. An unsupported type is refused before
    // the fields further down are filled in.
    if (ox_obj_is_type(bus, &fourwire_fourwire_type)) {
        self->bus_reset = fourwire_reset;
        self->bus_free = fourwire_free;
        self->begin_transaction = fourwire_begin;
        self->send = fourwire_send;
        self->end_transaction = fourwire_end;
    } else if (ox_obj_is_type(bus, &i2cdisplaybus_i2cdisplaybus_type)) {
        self->bus_reset = i2c_reset;
        self->bus_free = i2c_free;
        self->begin_transaction = i2c_begin;
        self->send = i2c_send;
        self->end_transaction = i2c_end;
    } else {
        ox_raise_ValueError(OX_ERROR_TEXT("Unsupported display bus type"));
    }
    self->bus = bus;
    self->ram_width = ram_width;
    self->ram_height = ram_height;
    self->colstart = colstart;
    self->rowstart = rowstart;
    self->column_command = column_command;
    self->row_command = row_command;
    self->set_current_column_command = set_current_column_command;
    self->set_current_row_command = set_current_row_command;
    self->data_as_commands = data_as_commands;
    self->always_toggle_chip_select = always_toggle_chip_select;
    self->SH1107_addressing = SH1107_addressing;
    self->address_little_endian = address_little_endian;
}

bool displayio_display_bus_is_free(displayio_display_bus_t *self) {
    return self->bus_free(self->bus);
}

bool displayio_display_bus_begin_transaction(displayio_display_bus_t *self) {
    return self->begin_transaction(self->bus);
}

bool displayio_display_bus_send(displayio_display_bus_t *self, display_byte_type_t type,
                                display_chip_select_behavior_t chip_select, const uint8_t *data, size_t len) {
    return self->send(self->bus, type, chip_select, data, len);
}

void displayio_display_bus_end_transaction(displayio_display_bus_t *self) {
    self->end_transaction(self->bus);
}

bool displayio_display_bus_set_region_to_update(displayio_display_bus_t *self, displayio_display_core_t *core,
                                                const displayio_area_t *area) {
    // The offsets are added before the division below, so colstart and rowstart count pixels, not
    // bytes or pages. The sum is made in 32 bits because both operands are signed 16-bit values.
    int32_t x1 = area->x1 + self->colstart, x2 = area->x2 + self->colstart;
    int32_t y1 = area->y1 + self->rowstart, y2 = area->y2 + self->rowstart;
    uint8_t depth = core->colorspace.depth;
    // Below 8 bits the controller addresses whole cells, not pixels. At depth 1 with one byte per
    // cell c is 8, so rows 8 to 24 become pages 1 to 3, the end still exclusive. The division
    // rounds down, so the area must already be widened to whole bytes, as
    // displayio_display_core_clip_area does; an end of 20 would become 2 and lose the last rows.
    // Depth 0 is kept out of the division.
    if (depth < 8 && depth > 0) {
        int32_t c = (8 / depth) * core->colorspace.bytes_per_cell;
        if (core->colorspace.pixels_in_byte_share_row) {
            x1 /= c;
            x2 /= c;
        } else {
            y1 /= c;
            y2 /= c;
        }
    }
    // The row window is not tried when the column window failed.
    return send_window_axis(self, self->column_command, self->set_current_column_command, static_cast<uint16_t>(x1),
                            static_cast<uint16_t>(x2), self->ram_width, true) &&
           send_window_axis(self, self->row_command, self->set_current_row_command, static_cast<uint16_t>(y1),
                            static_cast<uint16_t>(y2), self->ram_height, false);
}

bool displayio_init_sequence_next(const uint8_t *seq, size_t len, size_t *offset, displayio_init_record_t *record,
                                  bool *truncated) {
    *truncated = false;
    size_t i = *offset;
    if (i >= len) {
        return false;
    }
    // A record has at least a command and an info byte; a single leftover byte is therefore a cut
    // record, not the end.
    if (len - i < 2) {
        *truncated = true;
        return false;
    }
    uint8_t command = seq[i];
    uint8_t info = seq[i + 1];
    bool has_delay = (info & 0x80) != 0;
    size_t n = info & 0x7F;
    // The top bit of the info byte announces a delay byte after the data, the low seven bits give
    // the data length. The bytes 2A 82 01 02 05 are command 0x2A with two data bytes and a 5 ms
    // delay, so need is 5.
    size_t need = 2 + n + (has_delay ? 1 : 0);
    // Compares with what is left instead of adding to i. On failure neither *offset nor the record
    // is changed.
    if (len - i < need) {
        *truncated = true;
        return false;
    }
    record->command = command;
    // Points into the sequence without copying, so the record is usable only as long as seq is.
    record->data = seq + i + 2;
    record->data_len = static_cast<uint8_t>(n);
    if (has_delay) {
        uint8_t d = seq[i + 2 + n];
        record->delay_ms = d == 255 ? 500 : d;
    } else {
        record->delay_ms = 10;
    }
    *offset = i + need;
    return true;
}

bool displayio_init_sequence_valid(const uint8_t *seq, size_t len) {
    size_t offset = 0;
    displayio_init_record_t record;
    bool truncated = false;
    // The walk itself is the check, so the body is empty. The last call leaves truncated telling a
    // clean end from a cut record; an empty sequence counts as valid.
    while (displayio_init_sequence_next(seq, len, &offset, &record, &truncated)) {
    }
    return !truncated;
}

size_t displayio_window_address_bytes(uint16_t start, uint16_t end_exclusive, uint16_t ram_size, bool little_endian,
                                      uint8_t *out) {
    // Controllers take an inclusive end. end_exclusive must be at least 1, as 0 would wrap to
    // 65535.
    uint16_t end = static_cast<uint16_t>(end_exclusive - 1);
    if (ram_size < 256) {
        out[0] = static_cast<uint8_t>(start);
        out[1] = static_cast<uint8_t>(end);
        return 2;
    }
    // For a RAM of 320, the window 0 to 320 gives 00 00 01 3F, or 00 00 3F 01 when little-endian.
    uint16_t values[2] = {start, end};
    for (int k = 0; k < 2; k++) {
        uint8_t hi = static_cast<uint8_t>(values[k] >> 8), lo = static_cast<uint8_t>(values[k]);
        out[2 * k] = little_endian ? lo : hi;
        out[2 * k + 1] = little_endian ? hi : lo;
    }
    return 4;
}

size_t displayio_nine_bit_pack(bool is_data, const uint8_t *data, size_t len, uint8_t *out) {
    size_t bytes = 0;
    uint32_t acc = 0;
    unsigned bits = 0;
    for (size_t i = 0; i < len; i++) {
        // Up to seven bits are left over from the byte before, so acc holds at most 16 bits and
        // the loop below takes out one or two bytes. Data bytes FF 00 form the stream 1 11111111 1
        // 00000000 and come out as FF C0 00.
        acc = (acc << 9) | (is_data ? 0x100u : 0u) | data[i];
        bits += 9;
        while (bits >= 8) {
            out[bytes++] = static_cast<uint8_t>(acc >> (bits - 8));
            bits -= 8;
        }
        // Keeps just the 0 to 7 bits not yet written, which lead the next output byte.
        acc &= (1u << bits) - 1;
    }
    // One bit is left over for each input byte, so eight inputs fill nine outputs exactly and need
    // no padding.
    if (bits > 0) {
        out[bytes++] = static_cast<uint8_t>(acc << (8 - bits));
    }
    return bytes;
}
