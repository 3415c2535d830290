// busio.UART: the board's UART (board.UART()). It offers no Python methods on this board;
// its engine (the common_hal functions) also serves the USB serial channels (usb_cdc).
#pragma once

#include "ports/zephyr-lm/common-hal/busio/UART.h"

extern const ox_obj_type_t busio_uart_type;

// Initialises the record around the device with a receive queue over buffer (size bytes).
void common_hal_busio_uart_construct_from_device(busio_uart_obj_t *self, const struct device *dev, size_t size,
                                                 uint8_t *buffer);
bool common_hal_busio_uart_deinited(busio_uart_obj_t *self);
// Main thread. Takes up to len bytes, waiting up to the time-out for each and stopping at
// the first that does not come. The wait runs in short slices with background work between
// them and ends early when an exception is pending (Ctrl-C, a reload). The count.
size_t common_hal_busio_uart_read(busio_uart_obj_t *self, uint8_t *data, size_t len);
size_t common_hal_busio_uart_write(busio_uart_obj_t *self, const uint8_t *data, size_t len);
uint32_t common_hal_busio_uart_rx_characters_available(busio_uart_obj_t *self);
void common_hal_busio_uart_clear_rx_buffer(busio_uart_obj_t *self);
// Seconds; negative means no limit (and reads back negative).
ox_float_t common_hal_busio_uart_get_timeout(busio_uart_obj_t *self);
void common_hal_busio_uart_set_timeout(busio_uart_obj_t *self, ox_float_t seconds);
ox_float_t common_hal_busio_uart_get_write_timeout(busio_uart_obj_t *self);
void common_hal_busio_uart_set_write_timeout(busio_uart_obj_t *self, ox_float_t seconds);
