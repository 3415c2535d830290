// The simulated board's pins as the outside world sees them: the pin-state model behind the
// GPIO driver, and the control socket "pins.sock" in the board's state directory through
// which a person or a test drives input levels and reads outputs.
//
// The model is electrical, per pin: what the board configured (input with its pull, output
// push-pull or open drain, or nothing), the output latch, and the outside drive (high, low,
// or none). The pad's level is the board's push-pull output when it drives one; an open-drain
// output driving low pulls the pad low; otherwise the outside drive decides, then the pull,
// and a floating pad reads low. Levels here are physical (no active-low inversion).
#pragma once

#include <cstddef>

#include "os/gpio.h"

constexpr const char *SIM_PINS_SOCKET = "pins.sock";

enum class sim_gpio_outside { none, low, high };

// A pin by its simulator name: GP0..GP29 on the chip's port, WL0..WL2 on the Wi-Fi chip,
// and the analogue aliases A0..A2 (GP26..GP28); case does not matter. False for others.
bool sim_gpio_find(const char *name, const struct device **port, gpio_pin_t *pin);
// The pin's simulator name ("GP5", "WL0") into buf.
void sim_gpio_name(const struct device *port, gpio_pin_t pin, char *buf, size_t len);
// Every pin in order: the chip's 30, then the Wi-Fi chip's 3. False past the last index.
bool sim_gpio_at(size_t index, const struct device **port, gpio_pin_t *pin);

// Sets what the outside world does to the pin; 0 or -EINVAL.
int sim_gpio_set_outside(const struct device *port, gpio_pin_t pin, sim_gpio_outside drive);
// The pad's physical level, 0 or 1; -EINVAL for an unknown pin.
int sim_gpio_level(const struct device *port, gpio_pin_t pin);
// How many times the pin's level has risen since boot.
uint32_t sim_gpio_rises(const struct device *port, gpio_pin_t pin);
// How the board has configured the pin: "unconfigured", "input", "input-pull-up",
// "input-pull-down", "output" or "output-open-drain".
const char *sim_gpio_mode(const struct device *port, gpio_pin_t pin);
// Blocks until the pad's physical level is `level`, at most timeout_ms; 0, -EAGAIN when the
// time ran out, -EINVAL for an unknown pin.
int sim_gpio_wait_level(const struct device *port, gpio_pin_t pin, int level, int timeout_ms);

// For tests: the next configures of this pin fail with `error` (a negative error number)
// until it is set back to 0.
void sim_gpio_fail_configure(const struct device *port, gpio_pin_t pin, int error);
// For tests: every pin back to its state at power-on (unconfigured, latch low, no outside
// drive, no injected failure).
void sim_gpio_reset(void);

// Starts the control socket's listener in the state directory; idempotent. 0, or a negative
// error number (the board runs on without it).
int sim_pins_port_start(void);
