// The pin-state model behind the GPIO driver: each pin's configuration, output latch and
// outside drive, and the level of its pad that follows from them.
#include <pthread.h>
#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "os/errno.h"
#include "os/gpio.h"
#include "os/kernel.h"
#include "os/sim.h"
#include "sim/gpio.h"

namespace {

constexpr size_t GPIO0_PINS = 30;
constexpr size_t WIFI_GPIO_PINS = 3;

// The pad's level is not stored; physical_level derives it from flags, latch and outside.
// gpio_pin_configure, gpio_pin_set and sim_gpio_set_outside therefore follow one sequence: note
// the old levels, write their field, count a rise, broadcast changed, then raise an interrupt if
// the edge is wanted. New code that writes one of these three fields needs the same sequence.
struct pin_state {
    gpio_flags_t flags;  // the last configuration accepted
    // Active-low is already applied here, and the value is stored even while the pin is not an
    // output.
    bool latch;          // physical output level
    sim_gpio_outside outside;
    int fail_configure;  // injected error for configure, 0 for none
    gpio_flags_t interrupt;  // the enabled edges (GPIO_INT_EDGE_*), 0 when disabled
    // Counted on the physical level, so the active-low flag plays no part in what counts as a
    // rise.
    uint32_t rises;          // rising edges of the pad so far (a panel model's chip select)
};

pin_state gpio0_pins[GPIO0_PINS];
pin_state wifi_gpio_pins[WIFI_GPIO_PINS];

// Each port's interrupt callbacks, guarded by the interrupt lock (so a handler, which runs
// holding it, never sees a list being changed, and a removed callback is never called again).
gpio_callback *gpio0_callbacks;
gpio_callback *wifi_gpio_callbacks;

// Guards every pin_state; changed is signalled on every change of any pin.
pthread_mutex_t model_lock = PTHREAD_MUTEX_INITIALIZER;
// One condition serves all pins, so a waiter is also woken by changes of other pins and must test
// its own pin again.
pthread_cond_t changed = PTHREAD_COND_INITIALIZER;

// Holds model_lock for a scope, but can let go early: handlers read pins, which takes this
// non-recursive lock again, so it must be free before raise_interrupt. held keeps the destructor
// from unlocking a second time.
struct lock_guard {
    bool held = true;
    lock_guard() { pthread_mutex_lock(&model_lock); }
    ~lock_guard() { unlock(); }
    void unlock() {
        if (held) {
            held = false;
            pthread_mutex_unlock(&model_lock);
        }
    }
    lock_guard(const lock_guard &) = delete;
    lock_guard &operator=(const lock_guard &) = delete;
};

// Null means an unknown port or a pin out of range; callers turn that into their own error value.
// The pointer may be used only while the model lock is held.
pin_state *state_of(const struct device *port, gpio_pin_t pin) {
    if (port == &gpio0_device && pin < GPIO0_PINS) {
        return &gpio0_pins[pin];
    }
    if (port == &wifi_gpio_device && pin < WIFI_GPIO_PINS) {
        return &wifi_gpio_pins[pin];
    }
    return nullptr;
}

// Precedence of the drivers: a push-pull output wins over everything, then an open drain pulling
// low, then the outside drive, and last the pull. Example: an open-drain output with latch true
// and outside low reads low, because a released open drain leaves the pad to others.
bool physical_level(const pin_state &p) {
    bool output = (p.flags & GPIO_OUTPUT) != 0;
    // The full mask must be present, not just some of its bits.
    bool open_drain = (p.flags & GPIO_OPEN_DRAIN) == GPIO_OPEN_DRAIN;
    if (output && !open_drain) {
        return p.latch;
    }
    if (output && !p.latch) {
        return false;  // open drain pulling low
    }
    if (p.outside != sim_gpio_outside::none) {
        return p.outside == sim_gpio_outside::high;
    }
    // With nobody driving, a pull-up reads high; a pull-down and a floating pin both read low.
    return (p.flags & GPIO_PULL_UP) != 0;
}

bool inverted(const pin_state &p) {
    return (p.flags & GPIO_ACTIVE_LOW) != 0;
}

// The comparison works as an exclusive or: an active-low pin with its pad low gives false != true,
// so 1.
int logical_level(const pin_state &p) {
    return physical_level(p) != inverted(p) ? 1 : 0;
}

gpio_callback **callbacks_of(const struct device *port) {
    if (port == &gpio0_device) {
        return &gpio0_callbacks;
    }
    return port == &wifi_gpio_device ? &wifi_gpio_callbacks : nullptr;
}

// Whether going from level `before` to the pin's present level is an edge its interrupt
// asks for. Called with the model locked.
bool edge_wanted(const pin_state &p, int before) {
    // Edges are judged on logical levels: on an active-low pin a pad falling from high to low goes
    // from 0 to 1 and counts as rising.
    int now = logical_level(p);
    if (now == before) {
        return false;
    }
    return (p.interrupt & (now ? GPIO_INT_EDGE_RISING : GPIO_INT_EDGE_FALLING)) != 0;
}

struct edge_t {
    const struct device *port;
    gpio_port_pins_t pins;
};

// Runs the handlers for an edge, in interrupt context; called without the model's lock,
// since handlers read pins.
void raise_interrupt(const struct device *port, gpio_pin_t pin) {
    // The check on 32 avoids an undefined shift; the mask has a single bit, so pin 5 gives 0x20.
    edge_t edge = {port, pin < 32 ? 1u << pin : 0u};
    sim_isr_run(
        [](void *arg) {
            auto *e = static_cast<edge_t *>(arg);
            for (gpio_callback *cb = *callbacks_of(e->port); cb != nullptr;) {
                gpio_callback *next = cb->next;  // a handler may remove its own callback
                if ((cb->pin_mask & e->pins) != 0) {
                    cb->handler(e->port, cb, e->pins);
                }
                cb = next;
            }
        },
        &edge);
}

}  // namespace

// The driver's records; they carry no operations of their own, only readiness.
const struct device gpio0_device = {"gpio0", &gpio0_pins, nullptr};
const struct device wifi_gpio_device = {"wifi_gpio", &wifi_gpio_pins, nullptr};

// A refused configuration leaves the pin as it was. An accepted one replaces all flags but keeps
// the latch, so a pin turned into an output drives whatever level was last stored for it.
int gpio_pin_configure(const struct device *port, gpio_pin_t pin, gpio_flags_t flags) {
    lock_guard guard;
    pin_state *p = state_of(port, pin);
    if (p == nullptr) {
        return -EINVAL;
    }
    if (p->fail_configure != 0) {
        return p->fail_configure;
    }
    bool both_pulls = (flags & GPIO_PULL_UP) != 0 && (flags & GPIO_PULL_DOWN) != 0;
    // Single-ended drive describes how an output drives, so it is refused without GPIO_OUTPUT.
    bool single_ended_input = (flags & GPIO_SINGLE_ENDED) != 0 && (flags & GPIO_OUTPUT) == 0;
    if (both_pulls || single_ended_input) {
        return -ENOTSUP;
    }
    // Both levels are taken before the flags change. They can move apart: switching only the
    // active-low flag of an input flips the logical level, and may raise an edge, while the pad
    // stays still.
    int before = logical_level(*p);
    bool was_high = physical_level(*p);
    p->flags = flags;
    p->rises += !was_high && physical_level(*p) ? 1 : 0;
    pthread_cond_broadcast(&changed);
    if (edge_wanted(*p, before)) {
        guard.unlock();
        raise_interrupt(port, pin);
    }
    return 0;
}

// Takes a logical value. On an active-low pin, value 1 stores latch false and so drives the pad
// low. On a pin that is not an output the latch is stored without moving the pad.
int gpio_pin_set(const struct device *port, gpio_pin_t pin, int value) {
    lock_guard guard;
    pin_state *p = state_of(port, pin);
    if (p == nullptr) {
        return -EINVAL;
    }
    int before = logical_level(*p);
    bool was_high = physical_level(*p);
    p->latch = (value != 0) != inverted(*p);
    p->rises += !was_high && physical_level(*p) ? 1 : 0;
    pthread_cond_broadcast(&changed);
    if (edge_wanted(*p, before)) {
        guard.unlock();
        raise_interrupt(port, pin);
    }
    return 0;
}

int gpio_pin_get(const struct device *port, gpio_pin_t pin) {
    lock_guard guard;
    const pin_state *p = state_of(port, pin);
    if (p == nullptr) {
        return -EINVAL;
    }
    return physical_level(*p) != inverted(*p) ? 1 : 0;
}

// Numbers the pins of both ports in one run: 0 to 29 are gpio0, 30 to 32 are wifi_gpio 0 to 2. It
// returns false past the end, which lets a caller loop until it fails.
bool sim_gpio_at(size_t index, const struct device **port, gpio_pin_t *pin) {
    if (index < GPIO0_PINS) {
        *port = &gpio0_device;
        *pin = static_cast<gpio_pin_t>(index);
        return true;
    }
    if (index < GPIO0_PINS + WIFI_GPIO_PINS) {
        *port = &wifi_gpio_device;
        *pin = static_cast<gpio_pin_t>(index - GPIO0_PINS);
        return true;
    }
    return false;
}

// The outputs are written only on success. Prefixes match in either case: "gp7" is pin 7 of gpio0
// and "A2" is its pin 2 + 26 = 28.
bool sim_gpio_find(const char *name, const struct device **port, gpio_pin_t *pin) {
    const struct device *dev;
    size_t limit;
    unsigned offset = 0;
    if (strncasecmp(name, "GP", 2) == 0) {
        dev = &gpio0_device;
        limit = GPIO0_PINS;
        name += 2;
    } else if (strncasecmp(name, "WL", 2) == 0) {
        dev = &wifi_gpio_device;
        limit = WIFI_GPIO_PINS;
        name += 2;
    } else if (name[0] == 'A' || name[0] == 'a') {
        dev = &gpio0_device;
        limit = 3;
        offset = 26;
        name += 1;
    } else {
        return false;
    }
    // Requires a digit first, because strtoul would accept spaces and signs, and refuses leading
    // zeros, so "GP0" is found but "GP07" is not.
    if (name[0] < '0' || name[0] > '9' || (name[0] == '0' && name[1] != '\0')) {
        return false;
    }
    char *end;
    unsigned long n = strtoul(name, &end, 10);
    // The limit is tested before the offset is added: "A3" fails since 3 >= 3.
    if (*end != '\0' || n >= limit) {
        return false;
    }
    *port = dev;
    *pin = static_cast<gpio_pin_t>(n + offset);
    return true;
}

void sim_gpio_name(const struct device *port, gpio_pin_t pin, char *buf, size_t len) {
    snprintf(buf, len, "%s%u", port == &wifi_gpio_device ? "WL" : "GP", static_cast<unsigned>(pin));
}

// The drive is recorded even while a push-pull output hides it, and takes effect once the pin is
// configured to let it through.
int sim_gpio_set_outside(const struct device *port, gpio_pin_t pin, sim_gpio_outside drive) {
    lock_guard guard;
    pin_state *p = state_of(port, pin);
    if (p == nullptr) {
        return -EINVAL;
    }
    int before = logical_level(*p);
    bool was_high = physical_level(*p);
    p->outside = drive;
    p->rises += !was_high && physical_level(*p) ? 1 : 0;
    pthread_cond_broadcast(&changed);
    if (edge_wanted(*p, before)) {
        guard.unlock();
        raise_interrupt(port, pin);
    }
    return 0;
}

void gpio_init_callback(struct gpio_callback *cb, gpio_callback_handler_t handler, gpio_port_pins_t pin_mask) {
    cb->next = nullptr;
    cb->handler = handler;
    cb->pin_mask = pin_mask;
}

// The callback is linked in, not copied, so it must stay alive until it is removed or the model is
// reset. New ones go to the front and so run before older ones.
int gpio_add_callback(const struct device *port, struct gpio_callback *cb) {
    gpio_callback **list = callbacks_of(port);
    if (list == nullptr) {
        return -EINVAL;
    }
    unsigned key = irq_lock();
    bool present = false;
    for (gpio_callback *c = *list; c != nullptr; c = c->next) {
        // Adding a callback twice must change nothing: linking it again would make the list point
        // back into itself.
        present = present || c == cb;
    }
    if (!present) {
        cb->next = *list;
        *list = cb;
    }
    irq_unlock(key);
    return 0;
}

// Gives -EINVAL also when the callback is not on this port's list.
int gpio_remove_callback(const struct device *port, struct gpio_callback *cb) {
    gpio_callback **list = callbacks_of(port);
    if (list == nullptr) {
        return -EINVAL;
    }
    unsigned key = irq_lock();
    int result = -EINVAL;
    // Walks the links rather than the nodes, so removing the first entry needs no special case.
    for (gpio_callback **at = list; *at != nullptr; at = &(*at)->next) {
        if (*at == cb) {
            *at = cb->next;
            result = 0;
            break;
        }
    }
    irq_unlock(key);
    return result;
}

int gpio_pin_interrupt_configure(const struct device *port, gpio_pin_t pin, gpio_flags_t flags) {
    lock_guard guard;
    pin_state *p = state_of(port, pin);
    if (p == nullptr) {
        return -EINVAL;
    }
    // Disable wins over any edge bits given with it. Nothing is raised for the present level; only
    // later changes are compared.
    p->interrupt = (flags & GPIO_INT_DISABLE) != 0 ? 0 : flags & GPIO_INT_EDGE_BOTH;
    return 0;
}

int sim_gpio_level(const struct device *port, gpio_pin_t pin) {
    lock_guard guard;
    const pin_state *p = state_of(port, pin);
    return p == nullptr ? -EINVAL : physical_level(*p);
}

uint32_t sim_gpio_rises(const struct device *port, gpio_pin_t pin) {
    lock_guard guard;
    const pin_state *p = state_of(port, pin);
    return p == nullptr ? 0 : p->rises;
}

const char *sim_gpio_mode(const struct device *port, gpio_pin_t pin) {
    lock_guard guard;
    const pin_state *p = state_of(port, pin);
    if (p == nullptr) {
        return "unknown";
    }
    if ((p->flags & GPIO_OUTPUT) != 0) {
        return (p->flags & GPIO_OPEN_DRAIN) == GPIO_OPEN_DRAIN ? "output-open-drain" : "output";
    }
    if ((p->flags & GPIO_INPUT) != 0) {
        if ((p->flags & GPIO_PULL_UP) != 0) {
            return "input-pull-up";
        }
        return (p->flags & GPIO_PULL_DOWN) != 0 ? "input-pull-down" : "input";
    }
    return "unconfigured";
}

// Waits for the physical level, not the logical one. Returns 0 once it is reached, or -EAGAIN on
// timeout.
int sim_gpio_wait_level(const struct device *port, gpio_pin_t pin, int level, int timeout_ms) {
    timespec deadline;
    // The condition variable has default attributes, so its timed wait measures against
    // CLOCK_REALTIME.
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += timeout_ms / 1000;
    deadline.tv_nsec += (timeout_ms % 1000) * 1000000L;
    // Nanoseconds must stay below one second: 1500 ms added to a clock at 0.7 s gives 1 s and
    // 1200000000 ns, which becomes 2 s and 200000000 ns.
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec++;
        deadline.tv_nsec -= 1000000000L;
    }
    lock_guard guard;
    const pin_state *p = state_of(port, pin);
    if (p == nullptr) {
        return -EINVAL;
    }
    while (physical_level(*p) != (level != 0)) {
        if (pthread_cond_timedwait(&changed, &model_lock, &deadline) == ETIMEDOUT) {
            // The level may have changed while the lock was being taken back, so it is looked at
            // once more before giving up.
            return physical_level(*p) == (level != 0) ? 0 : -EAGAIN;
        }
    }
    return 0;
}

// The error is handed back unchanged by every later gpio_pin_configure of this pin, until 0 or a
// reset clears it.
void sim_gpio_fail_configure(const struct device *port, gpio_pin_t pin, int error) {
    lock_guard guard;
    if (pin_state *p = state_of(port, pin)) {
        p->fail_configure = error;
    }
}

// The callbacks go first, under the interrupt lock, which is released before the model lock is
// taken. The pins then change without raising interrupts.
void sim_gpio_reset(void) {
    unsigned key = irq_lock();
    gpio0_callbacks = nullptr;
    wifi_gpio_callbacks = nullptr;
    irq_unlock(key);
    lock_guard guard;
    for (pin_state &p : gpio0_pins) {
        p = {};
    }
    for (pin_state &p : wifi_gpio_pins) {
        p = {};
    }
    // Waiting threads must look again, since the reset may have brought the level they want.
    pthread_cond_broadcast(&changed);
}
