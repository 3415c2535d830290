// busio.I2C: an I2C bus. Bus objects come from the board (board.I2C()); the constructor from
// pins validates its arguments and refuses. The common_hal functions report failures as
// results, never raise, except the constructor from pins.
#pragma once

#include "ports/zephyr-lm/common-hal/busio/I2C.h"
#include "shared-bindings/microcontroller/Pin.h"

extern const ox_obj_type_t busio_i2c_type;

OX_NORETURN void common_hal_busio_i2c_construct(busio_i2c_obj_t *self, const mcu_pin_obj_t *scl,
                                                const mcu_pin_obj_t *sda, uint32_t frequency, uint32_t timeout);
void common_hal_busio_i2c_construct_from_device(busio_i2c_obj_t *self, const struct device *dev);
void common_hal_busio_i2c_deinit(busio_i2c_obj_t *self);
bool common_hal_busio_i2c_deinited(busio_i2c_obj_t *self);
void common_hal_busio_i2c_mark_deinit(busio_i2c_obj_t *self);
void common_hal_busio_i2c_never_reset(busio_i2c_obj_t *self);
bool common_hal_busio_i2c_try_lock(busio_i2c_obj_t *self);
bool common_hal_busio_i2c_has_lock(busio_i2c_obj_t *self);
void common_hal_busio_i2c_unlock(busio_i2c_obj_t *self);
bool common_hal_busio_i2c_probe(busio_i2c_obj_t *self, uint8_t addr);
// 0, or a negated error number: -16 busy, -95 not supported, -5 any other failure.
int common_hal_busio_i2c_read(busio_i2c_obj_t *self, uint16_t addr, uint8_t *data, size_t len);
int common_hal_busio_i2c_write(busio_i2c_obj_t *self, uint16_t addr, const uint8_t *data, size_t len);
int common_hal_busio_i2c_write_read(busio_i2c_obj_t *self, uint16_t addr, uint8_t *out_data, size_t out_len,
                                    uint8_t *in_data, size_t in_len);
