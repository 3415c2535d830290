// I2C buses over the operating system's I2C driver.
#include "shared-bindings/busio/I2C.h"

#include "os/errno.h"
#include "os/i2c.h"
#include "py/runtime.h"

namespace {

// The driver's failures as the binding reports them: busy stays busy, "not supported"
// becomes EOPNOTSUPP, anything else an I/O error.
int map_result(int rc) {
    // Both values pass through unchanged, so a caller can tell a busy bus from a failed one; a
    // missing acknowledge reported as -ENXIO, for example, ends up as -EIO.
    if (rc == 0 || rc == -EBUSY) {
        return rc;
    }
    if (rc == -ENOTSUP) {
        return -95;
    }
    return -EIO;
}

}  // namespace

// Always raises and leaves the record untouched; a bus is set up through construct_from_device
// instead.
void common_hal_busio_i2c_construct(busio_i2c_obj_t *, const mcu_pin_obj_t *, const mcu_pin_obj_t *, uint32_t,
                                    uint32_t) {
    ox_raise_NotImplementedError_varg(OX_ERROR_TEXT("Use device tree to define %q devices"),
                                      static_cast<qstr>(OX_QSTR_I2C));
}

// Must run before any lock or transfer call, since it sets the device and initialises the mutex
// they use.
void common_hal_busio_i2c_construct_from_device(busio_i2c_obj_t *self, const struct device *dev) {
    self->i2c_device = dev;
    k_mutex_init(&self->mutex);
    self->has_lock = false;
}

void common_hal_busio_i2c_deinit(busio_i2c_obj_t *) {}

bool common_hal_busio_i2c_deinited(busio_i2c_obj_t *) {
    return false;
}

void common_hal_busio_i2c_mark_deinit(busio_i2c_obj_t *) {}

void common_hal_busio_i2c_never_reset(busio_i2c_obj_t *) {}

bool common_hal_busio_i2c_try_lock(busio_i2c_obj_t *self) {
    self->has_lock = k_mutex_lock(&self->mutex, K_NO_WAIT) == 0;
    return self->has_lock;
}

bool common_hal_busio_i2c_has_lock(busio_i2c_obj_t *self) {
    return self->has_lock;
}

// The flag is cleared while the mutex is still held; cleared afterwards, it could overwrite the
// true of a thread that had just taken the lock.
void common_hal_busio_i2c_unlock(busio_i2c_obj_t *self) {
    self->has_lock = false;
    k_mutex_unlock(&self->mutex);
}

// A write of no data sends just the address, so success means that a device acknowledged it. Any
// driver error counts as no device.
bool common_hal_busio_i2c_probe(busio_i2c_obj_t *self, uint8_t addr) {
    uint8_t none = 0;
    i2c_msg msg = {&none, 0, I2C_MSG_WRITE | I2C_MSG_STOP};
    return i2c_transfer(self->i2c_device, &msg, 1, addr) == 0;
}

int common_hal_busio_i2c_write(busio_i2c_obj_t *self, uint16_t addr, const uint8_t *data, size_t len) {
    // The message type has one non-const buffer pointer for both directions; a write only reads
    // from it.
    i2c_msg msg = {const_cast<uint8_t *>(data), static_cast<uint32_t>(len), I2C_MSG_WRITE | I2C_MSG_STOP};
    return map_result(i2c_transfer(self->i2c_device, &msg, 1, addr));
}

int common_hal_busio_i2c_read(busio_i2c_obj_t *self, uint16_t addr, uint8_t *data, size_t len) {
    // An empty read succeeds without touching the bus.
    if (len == 0) {
        return 0;
    }
    i2c_msg msg = {data, static_cast<uint32_t>(len), I2C_MSG_READ | I2C_MSG_STOP};
    return map_result(i2c_transfer(self->i2c_device, &msg, 1, addr));
}

int common_hal_busio_i2c_write_read(busio_i2c_obj_t *self, uint16_t addr, uint8_t *out_data, size_t out_len,
                                    uint8_t *in_data, size_t in_len) {
    // The first message has no stop and the second begins with a repeated start, so the bus is not
    // released between writing, say, a register number and reading its contents.
    i2c_msg msgs[2] = {
        {out_data, static_cast<uint32_t>(out_len), I2C_MSG_WRITE},
        {in_data, static_cast<uint32_t>(in_len), I2C_MSG_READ | I2C_MSG_STOP | I2C_MSG_RESTART},
    };
    return map_result(i2c_transfer(self->i2c_device, msgs, 2, addr));
}
