// busio.SPI: an SPI bus. Bus objects come from the board (board.SPI(), board.PIO0_SPI0());
// the constructor from pins validates its arguments and refuses.
#pragma once

#include "ports/zephyr-lm/common-hal/busio/SPI.h"
#include "shared-bindings/microcontroller/Pin.h"

extern const ox_obj_type_t busio_spi_type;

OX_NORETURN void common_hal_busio_spi_construct(busio_spi_obj_t *self, const mcu_pin_obj_t *clock,
                                                const mcu_pin_obj_t *mosi, const mcu_pin_obj_t *miso,
                                                bool half_duplex);
void common_hal_busio_spi_construct_from_device(busio_spi_obj_t *self, const struct device *dev);
void common_hal_busio_spi_deinit(busio_spi_obj_t *self);
bool common_hal_busio_spi_deinited(busio_spi_obj_t *self);
void common_hal_busio_spi_mark_deinit(busio_spi_obj_t *self);
void common_hal_busio_spi_never_reset(busio_spi_obj_t *self);
bool common_hal_busio_spi_configure(busio_spi_obj_t *self, uint32_t baudrate, uint8_t polarity, uint8_t phase,
                                    uint8_t bits);
bool common_hal_busio_spi_try_lock(busio_spi_obj_t *self);
bool common_hal_busio_spi_has_lock(busio_spi_obj_t *self);
void common_hal_busio_spi_unlock(busio_spi_obj_t *self);
// Main thread. False when no lock came within timeout_ms (0: fails at once) or a keyboard
// interrupt is pending; runs background work while it waits.
bool common_hal_busio_spi_wait_for_lock(busio_spi_obj_t *self, uint32_t timeout_ms);
// Each true on success. They wait for the transfer while running background work; a pending
// keyboard interrupt or reload stops the transfer (the driver lets go of the buffers first)
// and gives false.
bool common_hal_busio_spi_write(busio_spi_obj_t *self, const uint8_t *data, size_t len);
bool common_hal_busio_spi_read(busio_spi_obj_t *self, uint8_t *data, size_t len, uint8_t write_value);
bool common_hal_busio_spi_transfer(busio_spi_obj_t *self, const uint8_t *out_data, uint8_t *in_data, size_t len);
uint32_t common_hal_busio_spi_get_frequency(busio_spi_obj_t *self);
