// usb_cdc.Serial: one USB serial channel, a UART record of the busio engine. No constructor:
// the USB start makes the channels the switches ask for (usb_cdc.console, usb_cdc.data).
//
// The console channel is the port's console line (the supervisor's serial input and output):
// its record reads, writes and counts through the port's serial functions, so a program and
// the prompt share one receive queue. The data channel is driven by the UART engine.
#pragma once

#include "shared-bindings/busio/UART.h"

extern const ox_obj_type_t usb_cdc_serial_type;

// The two static channel records (Part of the USB start).
extern busio_uart_obj_t usb_cdc_console_obj;
extern busio_uart_obj_t usb_cdc_data_obj;

void common_hal_usb_cdc_serial_construct_from_device(busio_uart_obj_t *self, const struct device *dev, size_t size,
                                                     uint8_t *buffer);
// As the UART engine's read: up to len bytes, waiting up to the time-out for each; the count.
size_t common_hal_usb_cdc_serial_read(busio_uart_obj_t *self, uint8_t *data, size_t len);
size_t common_hal_usb_cdc_serial_write(busio_uart_obj_t *self, const uint8_t *data, size_t len);
uint32_t common_hal_usb_cdc_serial_get_in_waiting(busio_uart_obj_t *self);
uint32_t common_hal_usb_cdc_serial_get_out_waiting(busio_uart_obj_t *self);
void common_hal_usb_cdc_serial_reset_input_buffer(busio_uart_obj_t *self);
void common_hal_usb_cdc_serial_reset_output_buffer(busio_uart_obj_t *self);
void common_hal_usb_cdc_serial_flush(busio_uart_obj_t *self);
bool common_hal_usb_cdc_serial_get_connected(busio_uart_obj_t *self);
ox_float_t common_hal_usb_cdc_serial_get_timeout(busio_uart_obj_t *self);
void common_hal_usb_cdc_serial_set_timeout(busio_uart_obj_t *self, ox_float_t seconds);
ox_float_t common_hal_usb_cdc_serial_get_write_timeout(busio_uart_obj_t *self);
void common_hal_usb_cdc_serial_set_write_timeout(busio_uart_obj_t *self, ox_float_t seconds);
