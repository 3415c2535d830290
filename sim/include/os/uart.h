// The UART driver: interrupt-driven receive and polled send.
//
// The receive interrupt calls the registered callback (in interrupt context) whenever bytes
// are waiting and receive interrupts are enabled; the callback takes bytes with
// uart_fifo_read. Bytes the callback leaves unread stay in the line (the sender waits), and
// the callback runs again when receive interrupts are enabled anew or more bytes come.
#pragma once

#include <cstddef>
#include <cstdint>

#include "os/device.h"

typedef void (*uart_irq_callback_user_data_t)(const struct device *dev, void *user_data);

// The chip's UART 0 and the USB device's two CDC ACM channels (console, data).
extern const struct device uart0_device;
extern const struct device cdc_acm_0_device;
extern const struct device cdc_acm_1_device;

// 0, or -ENOSYS for a driver without receive interrupts.
int uart_irq_callback_user_data_set(const struct device *dev, uart_irq_callback_user_data_t cb, void *user_data);
void uart_irq_rx_enable(const struct device *dev);
void uart_irq_rx_disable(const struct device *dev);
// In the callback: 1 when the interrupt state was updated (always on this driver).
int uart_irq_update(const struct device *dev);
// In the callback: 1 while a byte is waiting.
int uart_irq_rx_ready(const struct device *dev);
// In the callback: moves up to size waiting bytes into buf; the count.
int uart_fifo_read(const struct device *dev, uint8_t *buf, int size);
// Sends one byte; returns when the line has taken it (a line nobody listens to drops it).
void uart_poll_out(const struct device *dev, unsigned char c);
