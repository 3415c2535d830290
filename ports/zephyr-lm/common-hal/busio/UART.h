// The UART record: an operating-system UART (also a USB serial channel) with a receive queue
// of single bytes over a caller-supplied buffer, filled by the receive interrupt.
//
// The interrupt callback is the queue's only writer and the interpreter thread its only
// reader; the kernel queue needs no further lock. rx_paused is set by the callback when the
// queue is full (it then leaves further bytes in the device, which holds them back) and
// cleared by the reader, which enables receive interrupts again so that the held bytes come.
#pragma once

#include "os/device.h"
#include "os/kernel.h"
#include "py/obj.h"

struct busio_uart_obj_t {
    ox_obj_base_t base;
    const struct device *uart_device;
    struct k_msgq msgq;
    k_timeout_t timeout;        // receive time-out per byte; K_FOREVER waits without limit
    k_timeout_t write_timeout;  // stored and read back only
    volatile bool rx_paused;
};
