// The supervisor tick: a reference-counted 1 ms timer whose only job is to queue housekeeping.
#include "supervisor/shared/tick.h"

#include "shared-bindings/microcontroller/interrupts.h"
#include "shared/runtime/interrupt_char.h"
#include "supervisor/port.h"
#include "shared-module/displayio/__init__.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/flash.h"

// Number of holders. It is changed together with the timer's state while interrupts are disabled.
static volatile uint32_t tick_enable_count;
static background_callback_t tick_callback;
volatile uint64_t last_finished_tick;

uint64_t supervisor_ticks_ms64(void) {
    // Multiplying before the shift keeps the precision: 1536 ticks give 1500 ms, and a single tick
    // rounds down to 0.
    return (port_get_raw_ticks(nullptr) * 1000) >> 10;
}

uint32_t supervisor_ticks_ms32(void) {
    return static_cast<uint32_t>(supervisor_ticks_ms64());
}

namespace {

// The sub-tick time stamp: 1/32768 s since boot.
uint64_t subticks_now() {
    uint8_t subticks;
    uint64_t ticks = port_get_raw_ticks(&subticks);
    // One raw tick is 32 subticks, so the shift leaves the low five bits for the fraction.
    return ticks << 5 | subticks;
}

}  // namespace

void ox_hal_delay_ms(uint32_t ms) {
    uint64_t start = subticks_now();
    // Rounded down to whole subticks: 10 ms is 327 of them, that is 10 raw ticks and 7 subticks.
    uint64_t duration = static_cast<uint64_t>(ms) * 32768 / 1000;
    uint64_t end = start + duration;
    int64_t remaining = static_cast<int64_t>(duration);
    while (remaining > 0 && !ox_hal_is_interrupted()) {
        background_callback_run_all();
        // A callback may have made an exception pending, so this is checked again before going to
        // sleep.
        if (ox_hal_is_interrupted()) {
            return;
        }
        // The unsigned difference read as signed turns negative once the deadline has passed,
        // which ends the loop.
        remaining = static_cast<int64_t>(end - subticks_now());
        // Sleeps only for whole raw ticks; the last part below 32 subticks is spent looping over
        // the callbacks.
        if (remaining >= 32) {
            port_interrupt_after_ticks(static_cast<uint32_t>(remaining / 32));
            port_idle_until_interrupt();
        }
        remaining = static_cast<int64_t>(end - subticks_now());
    }
}

void supervisor_tick(void) {
    filesystem_tick();
    background_callback_add(&tick_callback, supervisor_background_tick, nullptr);
}

void supervisor_background_tick(void *unused) {
    (void)unused;
    port_start_background_tick();
    displayio_background();
    filesystem_background();
    port_background_tick();
    last_finished_tick = port_get_raw_ticks(nullptr);
    port_finish_background_tick();
}

void supervisor_enable_tick(void) {
    common_hal_mcu_disable_interrupts();
    if (tick_enable_count == 0) {
        port_enable_tick();
    }
    tick_enable_count = tick_enable_count + 1;
    common_hal_mcu_enable_interrupts();
}

void supervisor_disable_tick(void) {
    common_hal_mcu_disable_interrupts();
    // Guards the unsigned count: going below 0 would wrap it to a huge value and the timer would
    // not stop again.
    if (tick_enable_count > 0) {
        tick_enable_count = tick_enable_count - 1;
    }
    if (tick_enable_count == 0) {
        port_disable_tick();
    }
    common_hal_mcu_enable_interrupts();
}
