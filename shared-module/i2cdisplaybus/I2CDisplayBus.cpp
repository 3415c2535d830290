// The I2C display bus: reset pulse, address probe, and transfers framed with control bytes.
#include "shared-module/i2cdisplaybus/I2CDisplayBus.h"

#include "py/gc.h"
#include "shared-bindings/busio/I2C.h"
#include "shared-bindings/digitalio/DigitalInOut.h"
#include "shared-bindings/microcontroller/__init__.h"

namespace {

// Frames display bytes for I2C and sends them while holding the bus lock. A caller takes the lock
// with begin_transaction, makes its send calls, and gives it back with end_transaction; send
// itself checks neither the lock nor the deinited flag. The bus object belongs to the caller:
// deinit releases the reset pin but leaves the bus alone.
constexpr uint8_t CONTROL_DATA = 0x40;  // every byte after it is pixel data
constexpr uint8_t CONTROL_ONE_COMMAND = 0x80;  // one command byte follows, then another control byte

busio_i2c_obj_t *i2c_of(i2cdisplaybus_i2cdisplaybus_obj_t *self) {
    return OX_OBJ_TO_PTR<busio_i2c_obj_t>(self->bus);
}

}  // namespace

// Commands double in length because each gets its own control byte: AE D5 becomes 80 AE 80 D5.
// Pixel data grows by one byte whatever its length. out must not overlap data, since bytes are
// written ahead of the ones still to be read.
size_t i2cdisplaybus_frame(display_byte_type_t type, const uint8_t *data, size_t len, uint8_t *out) {
    if (type == DISPLAY_DATA) {
        if (out != nullptr) {
            out[0] = CONTROL_DATA;
            for (size_t i = 0; i < len; i++) {
                out[1 + i] = data[i];
            }
        }
        return len + 1;
    }
    if (out != nullptr) {
        for (size_t i = 0; i < len; i++) {
            out[2 * i] = CONTROL_ONE_COMMAND;
            out[2 * i + 1] = data[i];
        }
    }
    return 2 * len;
}

bool common_hal_i2cdisplaybus_i2cdisplaybus_construct(i2cdisplaybus_i2cdisplaybus_obj_t *self, ox_obj_t i2c,
                                                      uint16_t address, ox_obj_t reset) {
    self->bus = i2c;
    self->address = address;
    self->reset = reset;
    self->deinited = false;
    if (reset != ox_const_none) {
        digitalinout_switch_to_output(OX_OBJ_TO_PTR<digitalio_digitalinout_obj_t>(reset), true, DRIVE_MODE_PUSH_PULL);
        common_hal_i2cdisplaybus_i2cdisplaybus_reset(self);
    }
    // The probe comes after the reset pulse, so the controller is asked for its address only once
    // its reset line is high again.
    if (!common_hal_busio_i2c_probe(i2c_of(self), static_cast<uint8_t>(address))) {
        common_hal_i2cdisplaybus_i2cdisplaybus_deinit(self);
        return false;
    }
    common_hal_busio_i2c_never_reset(i2c_of(self));
    return true;
}

void common_hal_i2cdisplaybus_i2cdisplaybus_deinit(i2cdisplaybus_i2cdisplaybus_obj_t *self) {
    if (self->deinited) {
        return;
    }
    // Set before the pin is released, so a second call returns early; begin_transaction and
    // bus_free then refuse as well.
    self->deinited = true;
    if (self->reset != ox_const_none) {
        digitalinout_deinit(OX_OBJ_TO_PTR<digitalio_digitalinout_obj_t>(self->reset));
        self->reset = ox_const_none;
    }
}

bool common_hal_i2cdisplaybus_i2cdisplaybus_reset(i2cdisplaybus_i2cdisplaybus_obj_t *self) {
    if (self->reset == ox_const_none) {
        return false;
    }
    auto *pin = OX_OBJ_TO_PTR<digitalio_digitalinout_obj_t>(self->reset);
    digitalinout_set_value(pin, false);
    common_hal_mcu_delay_us(4);
    digitalinout_set_value(pin, true);
    return true;
}

// Tests the lock by taking it and letting go at once, so true is no reservation: begin_transaction
// can still fail afterwards.
bool common_hal_i2cdisplaybus_i2cdisplaybus_bus_free(i2cdisplaybus_i2cdisplaybus_obj_t *self) {
    if (self->deinited || !common_hal_busio_i2c_try_lock(i2c_of(self))) {
        return false;
    }
    common_hal_busio_i2c_unlock(i2c_of(self));
    return true;
}

bool common_hal_i2cdisplaybus_i2cdisplaybus_begin_transaction(i2cdisplaybus_i2cdisplaybus_obj_t *self) {
    return !self->deinited && common_hal_busio_i2c_try_lock(i2c_of(self));
}

int common_hal_i2cdisplaybus_i2cdisplaybus_send(i2cdisplaybus_i2cdisplaybus_obj_t *self, display_byte_type_t type,
                                                const uint8_t *data, size_t len) {
    // Without this, empty pixel data would still go out as a lone control byte.
    if (len == 0) {
        return 0;
    }
    // Room for a framed refresh band (512 bytes) or a window's commands without the heap.
    uint8_t small[520];
    size_t need = i2cdisplaybus_frame(type, data, len, nullptr);
    uint8_t *out = small;
    // 512 pixel bytes need 513 and stay on the stack; 260 commands just fit with 520, while 261
    // need 522 and go to the heap.
    if (need > sizeof small) {
        out = static_cast<uint8_t *>(m_malloc_maybe(need));
        if (out == nullptr) {
            return -12;  // ENOMEM
        }
    }
    i2cdisplaybus_frame(type, data, len, out);
    int rc = common_hal_busio_i2c_write(i2c_of(self), self->address, out, need);
    if (out != small) {
        m_free(out);
    }
    return rc;
}

void common_hal_i2cdisplaybus_i2cdisplaybus_end_transaction(i2cdisplaybus_i2cdisplaybus_obj_t *self) {
    // Works even if deinit ran during the transaction, because deinit keeps the bus reference.
    // Call it only after begin_transaction returned true.
    common_hal_busio_i2c_unlock(i2c_of(self));
}
