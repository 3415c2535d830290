// The I2CDevice record: one peripheral on an I2C bus, driven through the bus object's Python
// methods (try_lock, unlock, probe, readfrom_into, writeto, writeto_then_readfrom), so any
// object with those methods serves as the bus, one written in Python too.
#pragma once

#include "py/obj.h"

struct tarrow_bus_device_i2cdevice_obj_t {
    ox_obj_base_t base;
    ox_obj_t i2c;
    uint8_t device_address;
};

extern const ox_obj_type_t tarrow_bus_device_i2cdevice_type;

void common_hal_tarrow_bus_device_i2cdevice_construct(tarrow_bus_device_i2cdevice_obj_t *self, ox_obj_t i2c,
                                                      uint8_t device_address);
// Calls try_lock() until it gives a true value, running background work between attempts;
// a pending exception (Ctrl-C) ends the attempts without the lock, for the virtual machine to
// raise.
void common_hal_tarrow_bus_device_i2cdevice_lock(tarrow_bus_device_i2cdevice_obj_t *self);
void common_hal_tarrow_bus_device_i2cdevice_unlock(tarrow_bus_device_i2cdevice_obj_t *self);
// Raises ValueError when nothing answers at the device's address.
void common_hal_tarrow_bus_device_i2cdevice_probe_for_device(tarrow_bus_device_i2cdevice_obj_t *self);
