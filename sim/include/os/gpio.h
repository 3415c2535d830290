// The GPIO driver: ports of pins, each pin configured as input or output and read or driven
// by number within its port.
//
// Configuring sets the pin's whole configuration at once: direction, pull, drive and
// inversion. GPIO_ACTIVE_LOW inverts the logical level against the physical one; a
// configuration without it clears the inversion. An input without a pull and without an
// outside drive reads low. The latch that gpio_pin_set writes keeps its value while the pin is
// an input and drives the pin once it becomes an output. Any thread, and interrupt context.
#pragma once

#include <cstdint>

#include "os/device.h"

typedef uint8_t gpio_pin_t;
typedef uint32_t gpio_flags_t;

#define GPIO_ACTIVE_LOW (1u << 0)
#define GPIO_SINGLE_ENDED (1u << 1)
#define GPIO_LINE_OPEN_DRAIN (1u << 2)
#define GPIO_OPEN_DRAIN (GPIO_SINGLE_ENDED | GPIO_LINE_OPEN_DRAIN)  // 0x6
#define GPIO_PULL_UP (1u << 4)                                     // 0x10
#define GPIO_PULL_DOWN (1u << 5)                                   // 0x20
#define GPIO_INPUT (1u << 16)                                      // 0x10000
#define GPIO_OUTPUT (1u << 17)                                     // 0x20000

// The chip's GPIO port (30 pins, 0..29) and the Wi-Fi chip's GPIO lines (3 pins, 0..2).
extern const struct device gpio0_device;
extern const struct device wifi_gpio_device;

// 0, or -EINVAL for a pin the port does not have, -ENOTSUP for a configuration the port
// cannot take (pull-up and pull-down together, open drain without output); a refused
// configuration leaves the pin as it was.
int gpio_pin_configure(const struct device *port, gpio_pin_t pin, gpio_flags_t flags);
// Writes the logical level (non-zero is 1) to the pin's output latch; 0 or -EINVAL.
int gpio_pin_set(const struct device *port, gpio_pin_t pin, int value);
// The logical level the pin reads: 1 or 0; -EINVAL for a pin the port does not have.
int gpio_pin_get(const struct device *port, gpio_pin_t pin);

// Edge interrupts. A pin whose interrupt is enabled calls, in interrupt context, the handler
// of every callback added to its port whose pin mask holds the pin, once for every change of
// its logical level that the enabled edges select (pins: the mask of the pins that changed).
// Callbacks are records of the caller's; a callback removed is never called again once
// gpio_remove_callback returns. Any thread; add and remove also from interrupt context.
#define GPIO_INT_DISABLE (1u << 21)
#define GPIO_INT_EDGE_RISING (1u << 24)
#define GPIO_INT_EDGE_FALLING (1u << 25)
#define GPIO_INT_EDGE_BOTH (GPIO_INT_EDGE_RISING | GPIO_INT_EDGE_FALLING)

typedef uint32_t gpio_port_pins_t;
struct gpio_callback;
typedef void (*gpio_callback_handler_t)(const struct device *port, struct gpio_callback *cb, gpio_port_pins_t pins);
struct gpio_callback {
    struct gpio_callback *next;  // the port's list
    gpio_callback_handler_t handler;
    gpio_port_pins_t pin_mask;
};

void gpio_init_callback(struct gpio_callback *cb, gpio_callback_handler_t handler, gpio_port_pins_t pin_mask);
// 0, or -EINVAL for a port that is no GPIO port. Adding a callback already added is a no-op.
int gpio_add_callback(const struct device *port, struct gpio_callback *cb);
// 0, or -EINVAL when the callback was not on the port's list.
int gpio_remove_callback(const struct device *port, struct gpio_callback *cb);
// Enables the interrupt on the given edges, or disables it (GPIO_INT_DISABLE); 0 or -EINVAL.
int gpio_pin_interrupt_configure(const struct device *port, gpio_pin_t pin, gpio_flags_t flags);
