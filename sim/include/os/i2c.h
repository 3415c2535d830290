// The I2C driver: transfers of message lists to one target address on a controller.
//
// i2c_transfer sends the messages in order as one transaction and sets I2C_MSG_STOP on the
// last one. A target that does not acknowledge its address or a byte gives -EIO; a target
// that acknowledges but cannot take the request now gives -EBUSY, one that does not support
// it -ENOTSUP. Threads only (the call blocks until the transaction ends).
#pragma once

#include <cstdint>

#include "os/device.h"

#define I2C_MSG_WRITE 0u
#define I2C_MSG_READ (1u << 0)
#define I2C_MSG_STOP (1u << 1)
#define I2C_MSG_RESTART (1u << 2)

struct i2c_msg {
    uint8_t *buf;
    uint32_t len;
    uint8_t flags;
};

// The chip's I2C controller 0.
extern const struct device i2c0_device;

int i2c_transfer(const struct device *dev, struct i2c_msg *msgs, uint8_t num_msgs, uint16_t addr);
