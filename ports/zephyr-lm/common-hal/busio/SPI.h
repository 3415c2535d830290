// The SPI bus record: an operating-system SPI controller, the bus lock and two configuration
// slots. A transfer uses the active slot; a changed configuration goes into the other slot,
// which then becomes active, so the driver (which reapplies a configuration only when handed
// another record) takes it up.
#pragma once

#include "os/device.h"
#include "os/kernel.h"
#include "os/spi.h"
#include "py/obj.h"

struct busio_spi_obj_t {
    ox_obj_base_t base;
    const struct device *spi_device;
    struct k_mutex mutex;
    bool has_lock;
    struct spi_config config[2];
    uint8_t active_config;
    struct k_poll_signal signal;  // raised by the driver when a transfer ends
};
