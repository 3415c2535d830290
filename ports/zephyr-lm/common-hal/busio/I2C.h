// The I2C bus record: an operating-system I2C controller and the bus lock.
#pragma once

#include "os/device.h"
#include "os/kernel.h"
#include "py/obj.h"

struct busio_i2c_obj_t {
    ox_obj_base_t base;
    const struct device *i2c_device;
    struct k_mutex mutex;  // the bus lock; recursive for the interpreter thread
    bool has_lock;
};
