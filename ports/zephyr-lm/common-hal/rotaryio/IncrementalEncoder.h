// A quadrature encoder on two pins whose edge interrupts feed the counting state machine.
//
// The interrupt handler writes state, sub_count and position; the interpreter thread reads
// and writes position and divisor without a lock (position is one aligned word, so a read is
// never torn; an assignment racing an edge may lose that edge's step).
#pragma once

#include <cstdint>

#include "os/gpio.h"
#include "ports/zephyr-lm/common-hal/microcontroller/Pin.h"
#include "py/obj.h"

struct rotaryio_incrementalencoder_obj_t;

// One pin's callback record with the way back to its encoder (the record comes first, so
// the handler finds the encoder from the record it is given).
struct rotaryio_callback_t {
    struct gpio_callback cb;
    rotaryio_incrementalencoder_obj_t *encoder;
};

struct rotaryio_incrementalencoder_obj_t {
    ox_obj_base_t base;
    const mcu_pin_obj_t *pin_a;  // null once deinitialised
    const mcu_pin_obj_t *pin_b;
    rotaryio_callback_t callback_a;
    rotaryio_callback_t callback_b;
    uint8_t state;       // (level of A << 1) | level of B at the last edge
    int8_t sub_count;    // transitions counted towards the next step
    int8_t divisor;      // transitions per step
    volatile ox_int_t position;
};
