// The SPIDevice record: one peripheral on an SPI bus with its chip select and clock settings,
// driven through the bus object's Python methods (try_lock, configure, write, unlock).
#pragma once

#include "py/obj.h"
#include "shared-bindings/digitalio/DigitalInOut.h"

struct tarrow_bus_device_spidevice_obj_t {
    ox_obj_base_t base;
    ox_obj_t spi;
    uint32_t baudrate;
    uint8_t polarity;
    uint8_t phase;
    uint8_t extra_clocks;  // kept modulo 256
    digitalio_digitalinout_obj_t *chip_select;  // or null
    bool cs_active_value;
};

extern const ox_obj_type_t tarrow_bus_device_spidevice_type;

// A given chip select becomes an output driven high (push-pull), whatever the active value.
void common_hal_tarrow_bus_device_spidevice_construct(tarrow_bus_device_spidevice_obj_t *self, ox_obj_t spi,
                                                      digitalio_digitalinout_obj_t *cs, bool cs_active_value,
                                                      uint32_t baudrate, uint8_t polarity, uint8_t phase,
                                                      uint8_t extra_clocks);
// Takes the bus lock (a pending Ctrl-C raises while it waits), configures the bus, selects the
// device; returns the bus object.
ox_obj_t common_hal_tarrow_bus_device_spidevice_enter(tarrow_bus_device_spidevice_obj_t *self);
// Deselects, sends the extra clocks (as 0xff bytes, rounded up to whole bytes), unlocks.
void common_hal_tarrow_bus_device_spidevice_exit(tarrow_bus_device_spidevice_obj_t *self);
