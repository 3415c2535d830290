// i2cdisplaybus.I2CDisplayBus: a display controller at a fixed address on an I2C bus. Every
// transfer starts with a control byte: 0x40 before pixel data, 0x80 before each command byte.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/obj.h"
#include "shared-module/displayio/display_bus.h"

struct i2cdisplaybus_i2cdisplaybus_obj_t {
    ox_obj_base_t base;
    ox_obj_t bus;  // busio.I2C
    ox_obj_t reset;  // DigitalInOut or None
    uint16_t address;
    bool deinited;
};

extern const ox_obj_type_t i2cdisplaybus_i2cdisplaybus_type;

// Pulses reset (when there is a pin) and probes the address. False when nothing answers
// there; the reset pin is then released again.
bool common_hal_i2cdisplaybus_i2cdisplaybus_construct(i2cdisplaybus_i2cdisplaybus_obj_t *self, ox_obj_t i2c,
                                                      uint16_t address, ox_obj_t reset);
void common_hal_i2cdisplaybus_i2cdisplaybus_deinit(i2cdisplaybus_i2cdisplaybus_obj_t *self);
// Reset low for 4 microseconds; false without a reset pin.
bool common_hal_i2cdisplaybus_i2cdisplaybus_reset(i2cdisplaybus_i2cdisplaybus_obj_t *self);
bool common_hal_i2cdisplaybus_i2cdisplaybus_bus_free(i2cdisplaybus_i2cdisplaybus_obj_t *self);
bool common_hal_i2cdisplaybus_i2cdisplaybus_begin_transaction(i2cdisplaybus_i2cdisplaybus_obj_t *self);
// One I2C write of data framed as commands or pixel data; 0 or the bus's negated error.
int common_hal_i2cdisplaybus_i2cdisplaybus_send(i2cdisplaybus_i2cdisplaybus_obj_t *self, display_byte_type_t type,
                                                const uint8_t *data, size_t len);
void common_hal_i2cdisplaybus_i2cdisplaybus_end_transaction(i2cdisplaybus_i2cdisplaybus_obj_t *self);
// The framed transfer of len bytes: its length, and the bytes into out when out is not null.
size_t i2cdisplaybus_frame(display_byte_type_t type, const uint8_t *data, size_t len, uint8_t *out);
