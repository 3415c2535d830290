// The supervisor tick: a reference-counted 1 ms timer whose only job is to queue housekeeping.
#include "supervisor/shared/tick.h"

#include "shared-bindings/microcontroller/interrupts.h"
#include "supervisor/port.h"
#include "supervisor/shared/background_callback.h"

static volatile uint32_t tick_enable_count;
static background_callback_t tick_callback;
volatile uint64_t last_finished_tick;

uint64_t supervisor_ticks_ms64(void) {
    return (port_get_raw_ticks(nullptr) * 1000) >> 10;
}

uint32_t supervisor_ticks_ms32(void) {
    return static_cast<uint32_t>(supervisor_ticks_ms64());
}

void supervisor_tick(void) {
    // The flash drive's flush countdown (filesystem_tick) belongs here, before the queueing.
    background_callback_add(&tick_callback, supervisor_background_tick, nullptr);
}

void supervisor_background_tick(void *unused) {
    (void)unused;
    port_start_background_tick();
    // Display refresh and the flash drive's flush (displayio_background,
    // filesystem_background) belong here, in that order.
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
    if (tick_enable_count > 0) {
        tick_enable_count = tick_enable_count - 1;
    }
    if (tick_enable_count == 0) {
        port_disable_tick();
    }
    common_hal_mcu_enable_interrupts();
}
