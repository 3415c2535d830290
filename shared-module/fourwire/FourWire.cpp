// The four-wire display bus: transactions over the SPI bus, D/C and chip-select handling and
// nine-bit framing.
#include "shared-module/fourwire/FourWire.h"

#include <cstring>

#include "py/gc.h"
#include "shared-bindings/busio/SPI.h"
#include "shared-bindings/digitalio/DigitalInOut.h"
#include "shared-bindings/microcontroller/__init__.h"
#include "shared-module/displayio/display_bus.h"
#include "supervisor/port_heap.h"

namespace {

// Looks the bus up through self->bus on each call, because fourwire_fourwire_keep_bus can repoint
// that field at inline_bus; a pointer kept across that call would be stale.
busio_spi_obj_t *spi_of(fourwire_fourwire_obj_t *self) {
    return OX_OBJ_TO_PTR<busio_spi_obj_t>(self->bus);
}

void set_pin(ox_obj_t pin, bool value) {
    if (pin != ox_const_none) {
        digitalinout_set_value(OX_OBJ_TO_PTR<digitalio_digitalinout_obj_t>(pin), value);
    }
}

// Leaves the line low again, so the open transaction goes on with the display still selected.
void pulse_chip_select(fourwire_fourwire_obj_t *self) {
    if (self->chip_select != ox_const_none) {
        set_pin(self->chip_select, true);
        common_hal_mcu_delay_us(1);
        set_pin(self->chip_select, false);
    }
}

// Sets the slot to None once the pin is freed, so a second deinit finds nothing left to free.
void deinit_pin(ox_obj_t *pin) {
    if (*pin != ox_const_none) {
        auto *p = OX_OBJ_TO_PTR<digitalio_digitalinout_obj_t>(*pin);
        digitalinout_deinit(p);
        port_free(p);
        *pin = ox_const_none;
    }
}

}  // namespace

void common_hal_fourwire_fourwire_construct(fourwire_fourwire_obj_t *self, ox_obj_t spi, ox_obj_t command,
                                            ox_obj_t chip_select, ox_obj_t reset, uint32_t baudrate,
                                            uint8_t polarity, uint8_t phase) {
    self->bus = spi;
    self->frequency = baudrate;
    self->polarity = polarity;
    self->phase = phase;
    self->command = command;
    self->chip_select = chip_select;
    self->reset = reset;
    self->deinited = false;
    // Pins start high: chip select is active low, so the display stays deselected, and reset is
    // not asserted until the pulse below.
    for (ox_obj_t pin : {command, chip_select, reset}) {
        if (pin != ox_const_none) {
            digitalinout_switch_to_output(OX_OBJ_TO_PTR<digitalio_digitalinout_obj_t>(pin), true,
                                          DRIVE_MODE_PUSH_PULL);
        }
    }
    common_hal_fourwire_fourwire_reset(self);
}

void common_hal_fourwire_fourwire_deinit(fourwire_fourwire_obj_t *self) {
    // Pins are freed even when construction stopped half-way (a pin already in use).
    self->deinited = true;
    deinit_pin(&self->command);
    deinit_pin(&self->chip_select);
    deinit_pin(&self->reset);
}

void fourwire_fourwire_keep_bus(fourwire_fourwire_obj_t *self) {
    busio_spi_obj_t *spi = spi_of(self);
    if (self->deinited || !gc_ptr_on_heap(spi)) {
        return;  // the board's buses are static
    }
    // The copy is taken before the old object is marked deinitialized, so the copy stays usable
    // while the program's object gives up the bus. A second call returns early, since the bus is
    // then inline_bus, which is not on the program's heap.
    std::memcpy(&self->inline_bus, spi, sizeof(self->inline_bus));
    common_hal_busio_spi_mark_deinit(spi);
    self->bus = OX_OBJ_FROM_PTR(&self->inline_bus);
}

bool common_hal_fourwire_fourwire_reset(fourwire_fourwire_obj_t *self) {
    if (self->reset == ox_const_none) {
        return false;
    }
    set_pin(self->reset, false);
    common_hal_mcu_delay_us(1000);
    set_pin(self->reset, true);
    common_hal_mcu_delay_us(1000);
    return true;
}

// Takes the lock and gives it back at once, so the answer holds only for that moment;
// begin_transaction still has to win the lock itself.
bool common_hal_fourwire_fourwire_bus_free(fourwire_fourwire_obj_t *self) {
    busio_spi_obj_t *spi = spi_of(self);
    if (!common_hal_busio_spi_try_lock(spi)) {
        return false;
    }
    common_hal_busio_spi_unlock(spi);
    return true;
}

bool common_hal_fourwire_fourwire_begin_transaction(fourwire_fourwire_obj_t *self) {
    busio_spi_obj_t *spi = spi_of(self);
    // The lock taken here is held until end_transaction. After false it is not held and chip
    // select has not moved, so the caller must not end a transaction that never began.
    if (common_hal_busio_spi_deinited(spi) || !common_hal_busio_spi_try_lock(spi)) {
        return false;
    }
    // The bus can be shared, so the settings are applied for each transaction, and before chip
    // select falls.
    common_hal_busio_spi_configure(spi, self->frequency, self->polarity, self->phase, 8);
    set_pin(self->chip_select, false);
    return true;
}

bool common_hal_fourwire_fourwire_send(fourwire_fourwire_obj_t *self, display_byte_type_t type,
                                       display_chip_select_behavior_t chip_select, const uint8_t *data, size_t len) {
    if (len == 0) {
        return true;
    }
    busio_spi_obj_t *spi = spi_of(self);
    if (self->command != ox_const_none) {
        set_pin(self->command, type == DISPLAY_DATA);
        if (chip_select == CHIP_SELECT_TOGGLE_EVERY_BYTE) {
            for (size_t i = 0; i < len; i++) {
                // A failed write returns with the lock held and chip select low; the caller still
                // has to end the transaction.
                if (!common_hal_busio_spi_write(spi, data + i, 1)) {
                    return false;
                }
                pulse_chip_select(self);
            }
            return true;
        }
        return common_hal_busio_spi_write(spi, data, len);
    }
    // Nine-bit words: eight bytes make nine whole bytes of the stream, so it is framed eight
    // bytes at a time and only the last piece can end inside a byte (padded with zero bits).
    uint8_t out[9];
    for (size_t i = 0; i < len; i += 8) {
        size_t piece = len - i < 8 ? len - i : 8;
        // Ten bytes go out as two pieces: eight bytes make 72 bits, or 9 bytes, and the other two
        // make 18 bits, padded to 3 bytes.
        size_t n = displayio_nine_bit_pack(type == DISPLAY_DATA, data + i, piece, out);
        if (!common_hal_busio_spi_write(spi, out, n)) {
            return false;
        }
    }
    // Padding bits would shift the words of a following send, so the pulse ends the unfinished
    // word.
    if (len % 8 != 0) {
        pulse_chip_select(self);
    }
    return true;
}

void common_hal_fourwire_fourwire_end_transaction(fourwire_fourwire_obj_t *self) {
    // Deselects before unlocking, so the next user of the bus cannot clock bytes into this
    // display.
    set_pin(self->chip_select, true);
    common_hal_busio_spi_unlock(spi_of(self));
}

fourwire_fourwire_obj_t *fourwire_fourwire_keep_past_program(fourwire_fourwire_obj_t *self) {
    fourwire_fourwire_keep_bus(self);
    return self;
}
