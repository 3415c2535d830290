// The UART engine: interrupt-driven reception into a kernel message queue of single bytes,
// polled sending. It drives the board's UART and the USB serial channels.
#include "shared-bindings/busio/UART.h"

#include "os/printk.h"
#include "os/uart.h"
#include "py/runtime.h"
#include "shared/runtime/interrupt_char.h"
#include "supervisor/shared/background_callback.h"

namespace {

constexpr int64_t TICKS_PER_SECOND = CONFIG_SYS_CLOCK_TICKS_PER_SEC;
constexpr int64_t US_PER_TICK = 1000000 / TICKS_PER_SECOND;

// A read waits at most this long in the kernel before it runs background work and looks for
// a pending exception (Ctrl-C, a reload), so a read without a time-out stays interruptible.
constexpr int64_t WAIT_SLICE_TICKS = TICKS_PER_SECOND / 100;

// Interrupt context: moves the waiting bytes into the queue. The interrupt character empties
// the queue and makes KeyboardInterrupt pending instead of being queued. When the queue is
// full the rest stays in the device (receive interrupts off, rx_paused set) until a read
// makes room.
void rx_callback(const struct device *dev, void *user_data) {
    auto *self = static_cast<busio_uart_obj_t *>(user_data);
    if (uart_irq_update(dev) == 0) {
        return;
    }
    while (uart_irq_rx_ready(dev)) {
        if (k_msgq_num_free_get(&self->msgq) == 0) {
            self->rx_paused = true;
            uart_irq_rx_disable(dev);
            return;
        }
        uint8_t byte;
        if (uart_fifo_read(dev, &byte, 1) != 1) {
            return;
        }
        if (ox_interrupt_char != -1 && byte == static_cast<uint8_t>(ox_interrupt_char)) {
            k_msgq_purge(&self->msgq);
            ox_sched_keyboard_interrupt();
            continue;
        }
        k_msgq_put(&self->msgq, &byte, K_NO_WAIT);
    }
}

k_timeout_t timeout_of(ox_float_t seconds) {
    if (seconds < 0) {
        return K_FOREVER;
    }
    uint64_t us = static_cast<uint64_t>(static_cast<double>(seconds) * 1000000.0);
    return K_TICKS(static_cast<k_ticks_t>((us + US_PER_TICK - 1) / US_PER_TICK));
}

ox_float_t seconds_of(k_timeout_t timeout) {
    if (K_TIMEOUT_EQ(timeout, K_FOREVER)) {
        return -1;
    }
    return static_cast<ox_float_t>(static_cast<double>(timeout.ticks) / TICKS_PER_SECOND);
}

// One byte, waiting up to the time-out in slices; false when it did not come in time or an
// exception became pending.
bool get_byte(busio_uart_obj_t *self, uint8_t *byte) {
    bool forever = K_TIMEOUT_EQ(self->timeout, K_FOREVER);
    int64_t deadline = forever ? 0 : k_uptime_ticks() + self->timeout.ticks;
    for (;;) {
        int64_t slice = WAIT_SLICE_TICKS;
        if (!forever) {
            int64_t left = deadline - k_uptime_ticks();
            slice = left < slice ? (left < 0 ? 0 : left) : slice;
        }
        if (k_msgq_get(&self->msgq, byte, K_TICKS(slice)) == 0) {
            return true;
        }
        if (!forever && k_uptime_ticks() >= deadline) {
            return false;
        }
        background_callback_run_all();
        if (ox_hal_is_interrupted()) {
            return false;
        }
    }
}

}  // namespace

void common_hal_busio_uart_construct_from_device(busio_uart_obj_t *self, const struct device *dev, size_t size,
                                                 uint8_t *buffer) {
    self->uart_device = dev;
    k_msgq_init(&self->msgq, reinterpret_cast<char *>(buffer), 1, static_cast<uint32_t>(size));
    self->timeout = K_FOREVER;
    self->write_timeout = K_FOREVER;
    self->rx_paused = false;
    int err = uart_irq_callback_user_data_set(dev, rx_callback, self);
    if (err != 0) {
        printk("Failed to set UART IRQ callback: %d\n", err);
        return;
    }
    uart_irq_rx_enable(dev);
}

bool common_hal_busio_uart_deinited(busio_uart_obj_t *self) {
    return !device_is_ready(self->uart_device);
}

size_t common_hal_busio_uart_read(busio_uart_obj_t *self, uint8_t *data, size_t len) {
    size_t count = 0;
    while (count < len && get_byte(self, &data[count])) {
        count++;
        // Room again: the bytes the device holds back may come (a read longer than the
        // queue goes on receiving while it reads).
        if (self->rx_paused) {
            self->rx_paused = false;
            uart_irq_rx_enable(self->uart_device);
        }
    }
    return count;
}

size_t common_hal_busio_uart_write(busio_uart_obj_t *self, const uint8_t *data, size_t len) {
    for (size_t i = 0; i < len; i++) {
        uart_poll_out(self->uart_device, data[i]);
    }
    return len;
}

uint32_t common_hal_busio_uart_rx_characters_available(busio_uart_obj_t *self) {
    return k_msgq_num_used_get(&self->msgq);
}

void common_hal_busio_uart_clear_rx_buffer(busio_uart_obj_t *self) {
    k_msgq_purge(&self->msgq);
    if (self->rx_paused) {
        self->rx_paused = false;
        uart_irq_rx_enable(self->uart_device);
    }
}

ox_float_t common_hal_busio_uart_get_timeout(busio_uart_obj_t *self) {
    return seconds_of(self->timeout);
}

void common_hal_busio_uart_set_timeout(busio_uart_obj_t *self, ox_float_t seconds) {
    self->timeout = timeout_of(seconds);
}

ox_float_t common_hal_busio_uart_get_write_timeout(busio_uart_obj_t *self) {
    return seconds_of(self->write_timeout);
}

void common_hal_busio_uart_set_write_timeout(busio_uart_obj_t *self, ox_float_t seconds) {
    self->write_timeout = timeout_of(seconds);
}
