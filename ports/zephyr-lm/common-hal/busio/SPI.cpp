// SPI buses over the operating system's asynchronous SPI driver.
#include "shared-bindings/busio/SPI.h"

#include <cstring>

#include "py/gc.h"
#include "py/runtime.h"
#include "shared/runtime/interrupt_char.h"
#include "supervisor/port_heap.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/tick.h"

namespace {

// Runs SPI transfers through the driver's signalling interface, so that background work goes on
// while the bytes move. Write, read and transfer wrap the caller's memory in buffer sets and pass
// them to transceive, which starts the driver with the active configuration slot and waits for the
// record's signal. construct_from_device has to come first, as it prepares the lock, the slots and
// the signal. The transfers do not check the lock themselves; holding it is up to the caller.
constexpr uint32_t DEFAULT_FREQUENCY = 100000;
constexpr uint16_t DEFAULT_OPERATION = SPI_WORD_SET(8);

// How long one round of the transfer wait sleeps at most before it runs background work and
// looks for a pending exception again.
constexpr k_timeout_t WAIT_SLICE = K_MSEC(1);

// Any nonzero polarity or phase counts as 1: polarity 1, phase 0 and 8 bits give SPI_WORD_SET(8)
// with SPI_MODE_CPOL added.
uint16_t operation_of(uint8_t polarity, uint8_t phase, uint8_t bits) {
    return static_cast<uint16_t>(SPI_WORD_SET(bits) | (polarity ? SPI_MODE_CPOL : 0) | (phase ? SPI_MODE_CPHA : 0));
}

// Starts the transfer and waits for its end. A pending exception (Ctrl-C, a reload) stops
// the wait: the transfer is cancelled, or, where the driver cannot cancel, waited for
// without interruption, so that the driver never writes into buffers the caller is about to
// give up.
bool transceive(busio_spi_obj_t *self, const spi_buf_set *tx, const spi_buf_set *rx) {
    // A raised signal stays raised until reset; without this the loop below would take the
    // previous transfer's end, and its result, for this one's.
    k_poll_signal_reset(&self->signal);
    if (spi_transceive_signal(self->spi_device, &self->config[self->active_config], tx, rx, &self->signal) != 0) {
        return false;
    }
    k_poll_event event;
    k_poll_event_init(&event, K_POLL_TYPE_SIGNAL, K_POLL_MODE_NOTIFY_ONLY, &self->signal);
    for (;;) {
        unsigned int signaled;
        int result;
        // The signal decides, not the return value of k_poll, which also returns when a slice runs
        // out. The result is the driver's own code, 0 for success.
        k_poll_signal_check(&self->signal, &signaled, &result);
        if (signaled) {
            return result == 0;
        }
        // Looked at only after the signal, so a transfer that has already ended reports its real
        // result even with an exception pending.
        if (ox_hal_is_interrupted()) {
            if (spi_transceive_cancel(self->spi_device) != 0) {
                k_poll(&event, 1, K_FOREVER);
            }
            return false;
        }
        background_callback_run_all();
        // Wakes as soon as the signal is raised, so a short transfer does not cost a whole slice.
        k_poll(&event, 1, WAIT_SLICE);
    }
}

}  // namespace

void common_hal_busio_spi_construct(busio_spi_obj_t *, const mcu_pin_obj_t *, const mcu_pin_obj_t *,
                                    const mcu_pin_obj_t *, bool) {
    ox_raise_NotImplementedError_varg(OX_ERROR_TEXT("Use device tree to define %q devices"),
                                      static_cast<qstr>(OX_QSTR_SPI));
}

void common_hal_busio_spi_construct_from_device(busio_spi_obj_t *self, const struct device *dev) {
    self->spi_device = dev;
    k_mutex_init(&self->mutex);
    self->has_lock = false;
    // Zeroes the fields that are not set below, so both slots start out equal and complete.
    memset(self->config, 0, sizeof self->config);
    for (spi_config &c : self->config) {
        c.frequency = DEFAULT_FREQUENCY;
        c.operation = DEFAULT_OPERATION;
    }
    self->active_config = 0;
    k_poll_signal_init(&self->signal);
}

void common_hal_busio_spi_deinit(busio_spi_obj_t *) {}

bool common_hal_busio_spi_deinited(busio_spi_obj_t *) {
    return false;
}

void common_hal_busio_spi_mark_deinit(busio_spi_obj_t *) {}

void common_hal_busio_spi_never_reset(busio_spi_obj_t *) {}

bool common_hal_busio_spi_configure(busio_spi_obj_t *self, uint32_t baudrate, uint8_t polarity, uint8_t phase,
                                    uint8_t bits) {
    uint16_t operation = operation_of(polarity, phase, bits);
    const spi_config &active = self->config[self->active_config];
    // Asking again for the settings in force changes nothing, so the active slot stays the same
    // from one transfer to the next.
    if (active.frequency == baudrate && active.operation == operation) {
        return true;
    }
    // Flips between 0 and 1 before writing, so the slot used until now keeps its values. From the
    // initial state, a request for 1000000 baud goes into slot 1, and slot 0 stays at 100000.
    self->active_config ^= 1;
    self->config[self->active_config].frequency = baudrate;
    self->config[self->active_config].operation = operation;
    return true;
}

bool common_hal_busio_spi_try_lock(busio_spi_obj_t *self) {
    self->has_lock = k_mutex_lock(&self->mutex, K_NO_WAIT) == 0;
    return self->has_lock;
}

bool common_hal_busio_spi_has_lock(busio_spi_obj_t *self) {
    return self->has_lock;
}

void common_hal_busio_spi_unlock(busio_spi_obj_t *self) {
    self->has_lock = false;
    k_mutex_unlock(&self->mutex);
}

// Polls instead of blocking on the mutex, so that background work continues and a pending
// exception ends the wait early with false.
bool common_hal_busio_spi_wait_for_lock(busio_spi_obj_t *self, uint32_t timeout_ms) {
    uint64_t deadline = supervisor_ticks_ms64() + timeout_ms;
    for (;;) {
        if (supervisor_ticks_ms64() >= deadline || ox_hal_is_interrupted()) {
            return false;
        }
        if (common_hal_busio_spi_try_lock(self)) {
            return true;
        }
        background_callback_run_all();
    }
}

bool common_hal_busio_spi_write(busio_spi_obj_t *self, const uint8_t *data, size_t len) {
    if (len == 0) {
        return true;
    }
    spi_buf buf = {const_cast<uint8_t *>(data), len};
    spi_buf_set tx = {&buf, 1};
    // With no receive set, the bytes that arrive during the write are dropped.
    return transceive(self, &tx, nullptr);
}

bool common_hal_busio_spi_read(busio_spi_obj_t *self, uint8_t *data, size_t len, uint8_t write_value) {
    if (len == 0) {
        return true;
    }
    spi_buf rx_buf = {data, len};
    spi_buf_set rx = {&rx_buf, 1};
    // Zero needs no fill buffer: with an empty transmit set the driver clocks the bus by itself.
    if (write_value == 0) {
        spi_buf_set tx = {nullptr, 0};
        return transceive(self, &tx, &rx);
    }
    // From a program, no memory for the fill bytes is a MemoryError (not a failed transfer).
    bool on_gc_heap = gc_alloc_possible();
    // The fill buffer is as long as the read, so reading 512 bytes with 0xFF needs another 512
    // bytes of memory for the duration of the transfer.
    uint8_t *fill = static_cast<uint8_t *>(on_gc_heap ? m_malloc(len) : port_malloc(len, true));
    if (fill == nullptr) {
        return false;
    }
    memset(fill, write_value, len);
    spi_buf tx_buf = {fill, len};
    spi_buf_set tx = {&tx_buf, 1};
    bool ok = transceive(self, &tx, &rx);
    // Uses the choice remembered from the allocation, since each heap must get back its own block;
    // a failed transfer passes through here too.
    if (on_gc_heap) {
        m_free(fill);
    } else {
        port_free(fill);
    }
    return ok;
}

bool common_hal_busio_spi_transfer(busio_spi_obj_t *self, const uint8_t *out_data, uint8_t *in_data, size_t len) {
    if (len == 0) {
        return true;
    }
    spi_buf tx_buf = {const_cast<uint8_t *>(out_data), len};
    spi_buf rx_buf = {in_data, len};
    spi_buf_set tx = {&tx_buf, 1};
    spi_buf_set rx = {&rx_buf, 1};
    return transceive(self, &tx, &rx);
}

// Gives the rate that was asked for; the rate the hardware reaches is not read back.
uint32_t common_hal_busio_spi_get_frequency(busio_spi_obj_t *self) {
    return self->config[self->active_config].frequency;
}
