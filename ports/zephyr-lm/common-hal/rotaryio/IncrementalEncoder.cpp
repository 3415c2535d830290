// IncrementalEncoder over the operating system's GPIO driver: both pins are pulled-up inputs
// with an interrupt on both edges, whose handler reads the two levels and updates the state
// machine.
#include "shared-bindings/rotaryio/IncrementalEncoder.h"

#include "os/device.h"
#include "os/errno.h"
#include "shared-module/rotaryio/IncrementalEncoder.h"

namespace {

// Pin 5 gives 0x20. A number of 32 or more gives an empty mask, since shifting a 32-bit value that
// far is undefined.
gpio_port_pins_t mask_of(const mcu_pin_obj_t *pin) {
    return pin->number < 32 ? 1u << pin->number : 0u;
}

void edge_handler(const struct device *, struct gpio_callback *cb, gpio_port_pins_t) {
    auto *self = reinterpret_cast<rotaryio_callback_t *>(cb)->encoder;
    // release() clears these pointers, so an edge handled after that is dropped.
    if (self == nullptr || self->pin_a == nullptr) {
        return;
    }
    int a = gpio_pin_get(self->pin_a->port, self->pin_a->number);
    int b = gpio_pin_get(self->pin_b->port, self->pin_b->number);
    // A negative level is a driver error. Packing it would corrupt the state, so the edge is
    // skipped.
    if (a < 0 || b < 0) {
        return;
    }
    // A is bit 1 and B is bit 0: A high with B low gives 2.
    shared_module_softencoder_state_update(self, static_cast<uint8_t>(a << 1 | b));
}

// The encoder pointer is set before the record is added, because the handler may run from then on.
// release() also takes a non-null encoder as its sign to remove the callback.
int hook_up(rotaryio_callback_t *callback, rotaryio_incrementalencoder_obj_t *self, const mcu_pin_obj_t *pin) {
    gpio_init_callback(&callback->cb, edge_handler, mask_of(pin));
    callback->encoder = self;
    return gpio_add_callback(pin->port, &callback->cb);
}

// Undoes what construct did, whatever step it reached; safe to repeat.
void release(rotaryio_incrementalencoder_obj_t *self) {
    const mcu_pin_obj_t *pins[] = {self->pin_a, self->pin_b};
    rotaryio_callback_t *callbacks[] = {&self->callback_a, &self->callback_b};
    for (int i = 0; i < 2; i++) {
        if (pins[i] == nullptr) {
            continue;
        }
        // The interrupt goes off first, so that new edges stop before the callback record is taken
        // away.
        gpio_pin_interrupt_configure(pins[i]->port, pins[i]->number, GPIO_INT_DISABLE);
        if (callbacks[i]->encoder != nullptr) {
            gpio_remove_callback(pins[i]->port, &callbacks[i]->cb);
            callbacks[i]->encoder = nullptr;
        }
        reset_pin(pins[i]);
    }
    // A null pin_a is what deinited() tests, and null pins make a second release skip both
    // entries.
    self->pin_a = nullptr;
    self->pin_b = nullptr;
}

}  // namespace

int common_hal_rotaryio_incrementalencoder_construct(rotaryio_incrementalencoder_obj_t *self,
                                                     const mcu_pin_obj_t *pin_a, const mcu_pin_obj_t *pin_b) {
    self->pin_a = pin_a;
    self->pin_b = pin_b;
    // A full quadrature cycle has four transitions, so by default one cycle moves the position by
    // one.
    self->divisor = 4;
    // Cleared before any step can fail, because release() reads both to decide which callbacks to
    // remove.
    self->callback_a.encoder = nullptr;
    self->callback_b.encoder = nullptr;
    // Each step below runs only while rc is 0, so the first error skips the rest and reaches the
    // caller after release().
    int rc = 0;
    if (!device_is_ready(pin_a->port) || !device_is_ready(pin_b->port)) {
        rc = -ENODEV;
    }
    if (rc == 0) {
        rc = gpio_pin_configure(pin_a->port, pin_a->number, GPIO_INPUT | GPIO_PULL_UP);
    }
    if (rc == 0) {
        rc = gpio_pin_configure(pin_b->port, pin_b->number, GPIO_INPUT | GPIO_PULL_UP);
    }
    if (rc == 0) {
        rc = hook_up(&self->callback_a, self, pin_a);
    }
    if (rc == 0) {
        rc = hook_up(&self->callback_b, self, pin_b);
    }
    // Interrupts are enabled only once both pins are configured and both callbacks are in place.
    if (rc == 0) {
        rc = gpio_pin_interrupt_configure(pin_a->port, pin_a->number, GPIO_INT_EDGE_BOTH);
    }
    if (rc == 0) {
        rc = gpio_pin_interrupt_configure(pin_b->port, pin_b->number, GPIO_INT_EDGE_BOTH);
    }
    if (rc != 0) {
        release(self);
        return rc;
    }
    int a = gpio_pin_get(pin_a->port, pin_a->number);
    int b = gpio_pin_get(pin_b->port, pin_b->number);
    // Comparing with 0 turns a read error into a low level, so the starting state stays within
    // 0..3.
    shared_module_softencoder_state_init(self, static_cast<uint8_t>((a > 0) << 1 | (b > 0)));
    claim_pin(pin_a);
    claim_pin(pin_b);
    return 0;
}

bool common_hal_rotaryio_incrementalencoder_deinited(rotaryio_incrementalencoder_obj_t *self) {
    return self->pin_a == nullptr;
}

void common_hal_rotaryio_incrementalencoder_deinit(rotaryio_incrementalencoder_obj_t *self) {
    if (common_hal_rotaryio_incrementalencoder_deinited(self)) {
        return;
    }
    release(self);
}

ox_int_t common_hal_rotaryio_incrementalencoder_get_position(rotaryio_incrementalencoder_obj_t *self) {
    return self->position;
}

// Only the position changes. Transitions already in sub_count still count towards the next step.
void common_hal_rotaryio_incrementalencoder_set_position(rotaryio_incrementalencoder_obj_t *self, ox_int_t position) {
    self->position = position;
}

ox_int_t common_hal_rotaryio_incrementalencoder_get_divisor(rotaryio_incrementalencoder_obj_t *self) {
    return self->divisor;
}

void common_hal_rotaryio_incrementalencoder_set_divisor(rotaryio_incrementalencoder_obj_t *self, ox_int_t divisor) {
    // The field is one signed byte, so only values from -128 to 127 survive the cast.
    self->divisor = static_cast<int8_t>(divisor);
}
