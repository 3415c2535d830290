// fourwire.FourWire: an SPI bus with data/command, chip-select and reset lines, the bus of
// small display controllers. Without a data/command line it frames nine-bit words.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/obj.h"
#include "shared-bindings/busio/SPI.h"
#include "shared-module/displayio/display_bus.h"

// Lives in the display-bus slot's static storage; its pins are on the port heap, and an SPI
// bus on the program's heap is copied into inline_bus when the program ends.
struct fourwire_fourwire_obj_t {
    ox_obj_base_t base;
    ox_obj_t bus;  // busio.SPI
    ox_obj_t command;  // DigitalInOut (port heap) or None
    ox_obj_t chip_select;
    ox_obj_t reset;
    uint32_t frequency;
    uint8_t polarity;
    uint8_t phase;
    bool deinited;
    busio_spi_obj_t inline_bus;
};

extern const ox_obj_type_t fourwire_fourwire_type;

void common_hal_fourwire_fourwire_construct(fourwire_fourwire_obj_t *self, ox_obj_t spi, ox_obj_t command,
                                            ox_obj_t chip_select, ox_obj_t reset, uint32_t baudrate,
                                            uint8_t polarity, uint8_t phase);
void common_hal_fourwire_fourwire_deinit(fourwire_fourwire_obj_t *self);
// At program end: keeps the SPI bus working after the program's heap is gone.
void fourwire_fourwire_keep_bus(fourwire_fourwire_obj_t *self);
// Pulses reset low for a millisecond; false without a reset pin.
bool common_hal_fourwire_fourwire_reset(fourwire_fourwire_obj_t *self);
bool common_hal_fourwire_fourwire_bus_free(fourwire_fourwire_obj_t *self);
bool common_hal_fourwire_fourwire_begin_transaction(fourwire_fourwire_obj_t *self);
bool common_hal_fourwire_fourwire_send(fourwire_fourwire_obj_t *self, display_byte_type_t type,
                                       display_chip_select_behavior_t chip_select, const uint8_t *data, size_t len);
void common_hal_fourwire_fourwire_end_transaction(fourwire_fourwire_obj_t *self);
// At the end of a program, for a display that goes on working: the record is already in the
// slot's static storage and its pins on the port heap, so only an SPI bus on the program's
// heap needs keeping (fourwire_fourwire_keep_bus). Returns self.
fourwire_fourwire_obj_t *fourwire_fourwire_keep_past_program(fourwire_fourwire_obj_t *self);
