// The USB serial channels over the UART engine; the console channel over the port's console.
#include "shared-bindings/usb_cdc/Serial.h"

#include "os/uart.h"
#include "shared/runtime/interrupt_char.h"
#include "supervisor/port.h"
#include "supervisor/shared/background_callback.h"

busio_uart_obj_t usb_cdc_console_obj;
busio_uart_obj_t usb_cdc_data_obj;

namespace {

constexpr int64_t TICKS_PER_SECOND = CONFIG_SYS_CLOCK_TICKS_PER_SEC;
// The longest the console read sleeps before it runs background work and looks for a
// pending exception again.
constexpr uint32_t WAIT_SLICE_RAW_TICKS = 10;  // of 1/1024 s

bool is_console(const busio_uart_obj_t *self) {
    return self == &usb_cdc_console_obj;
}

// One byte from the console line, waiting up to the record's time-out; false when none came
// in time or an exception became pending.
bool console_get_byte(busio_uart_obj_t *self, uint8_t *byte) {
    bool forever = K_TIMEOUT_EQ(self->timeout, K_FOREVER);
    int64_t deadline = forever ? 0 : k_uptime_ticks() + self->timeout.ticks;
    for (;;) {
        if (port_serial_bytes_available() > 0) {
            *byte = static_cast<uint8_t>(port_serial_read());
            return true;
        }
        int64_t left = forever ? TICKS_PER_SECOND : deadline - k_uptime_ticks();
        if (left <= 0) {
            return false;
        }
        background_callback_run_all();
        if (ox_hal_is_interrupted()) {
            return false;
        }
        if (port_serial_bytes_available() == 0) {
            // The receive interrupt wakes the main task, so a byte ends this at once.
            uint32_t raw = static_cast<uint32_t>(left * 1024 / TICKS_PER_SECOND);
            port_interrupt_after_ticks(raw < 1 ? 1 : raw > WAIT_SLICE_RAW_TICKS ? WAIT_SLICE_RAW_TICKS : raw);
            port_idle_until_interrupt();
        }
    }
}

}  // namespace

void common_hal_usb_cdc_serial_construct_from_device(busio_uart_obj_t *self, const struct device *dev, size_t size,
                                                     uint8_t *buffer) {
    if (is_console(self)) {
        self->uart_device = dev;
        self->timeout = K_FOREVER;
        self->write_timeout = K_FOREVER;
        self->rx_paused = false;
    } else {
        common_hal_busio_uart_construct_from_device(self, dev, size, buffer);
    }
    self->base.type = &usb_cdc_serial_type;
}

size_t common_hal_usb_cdc_serial_read(busio_uart_obj_t *self, uint8_t *data, size_t len) {
    if (!is_console(self)) {
        return common_hal_busio_uart_read(self, data, len);
    }
    size_t count = 0;
    while (count < len && console_get_byte(self, &data[count])) {
        count++;
    }
    return count;
}

size_t common_hal_usb_cdc_serial_write(busio_uart_obj_t *self, const uint8_t *data, size_t len) {
    if (is_console(self)) {
        port_serial_write_substring(reinterpret_cast<const char *>(data), len);
        return len;
    }
    return common_hal_busio_uart_write(self, data, len);
}

uint32_t common_hal_usb_cdc_serial_get_in_waiting(busio_uart_obj_t *self) {
    return is_console(self) ? port_serial_bytes_available() : common_hal_busio_uart_rx_characters_available(self);
}

uint32_t common_hal_usb_cdc_serial_get_out_waiting(busio_uart_obj_t *) {
    return 0;
}

void common_hal_usb_cdc_serial_reset_input_buffer(busio_uart_obj_t *self) {
    if (!is_console(self)) {
        common_hal_busio_uart_clear_rx_buffer(self);
        return;
    }
    while (port_serial_bytes_available() > 0) {
        port_serial_read();
    }
}

void common_hal_usb_cdc_serial_reset_output_buffer(busio_uart_obj_t *) {}

void common_hal_usb_cdc_serial_flush(busio_uart_obj_t *) {}

bool common_hal_usb_cdc_serial_get_connected(busio_uart_obj_t *self) {
    return is_console(self) ? port_serial_connected() : !common_hal_busio_uart_deinited(self);
}

ox_float_t common_hal_usb_cdc_serial_get_timeout(busio_uart_obj_t *self) {
    return common_hal_busio_uart_get_timeout(self);
}

void common_hal_usb_cdc_serial_set_timeout(busio_uart_obj_t *self, ox_float_t seconds) {
    common_hal_busio_uart_set_timeout(self, seconds);
}

ox_float_t common_hal_usb_cdc_serial_get_write_timeout(busio_uart_obj_t *self) {
    return common_hal_busio_uart_get_write_timeout(self);
}

void common_hal_usb_cdc_serial_set_write_timeout(busio_uart_obj_t *self, ox_float_t seconds) {
    common_hal_busio_uart_set_write_timeout(self, seconds);
}
