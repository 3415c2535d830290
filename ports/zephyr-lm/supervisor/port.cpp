// Port services of the board: main-thread priority, sleep and wake-up, the tick timer, the
// time base, stack bounds, reset, and the hooks this board leaves empty.
#include "supervisor/port.h"

#include "os/kernel.h"
#include "os/reboot.h"
#include "ports/zephyr-lm/boards/board.h"
#include "ports/zephyr-lm/common-hal/ssl/SSLSocket.h"
#include "ports/zephyr-lm/common-hal/wifi/__init__.h"
#include "py/gc.h"
#include "py/oxconfig.h"
#include "shared-module/bitmapfilter/__init__.h"
#include "shared-module/displayio/__init__.h"
#include "supervisor/shared/tick.h"

// Below the operating system's USB and network threads, so they preempt the interpreter.
static constexpr int MAIN_THREAD_PRIORITY = 14;
static constexpr uint32_t MAIN_NEEDED = 1u << 0;
// 1 ms at 10,000 OS ticks a second.
static constexpr k_ticks_t TICK_PERIOD_OS_TICKS = 10;

static k_event main_needed;
static k_timer tick_timer;
// The earliest wake-up requested since the last idle (main thread only).
static k_timepoint_t next_timepoint = sys_timepoint_calc(K_FOREVER);
static k_timeout_t next_timeout = K_FOREVER;

static void tick_timer_expired(k_timer *timer) {
    (void)timer;
    supervisor_tick();
}

safe_mode_t port_init(void) {
    k_thread_priority_set(k_current_get(), MAIN_THREAD_PRIORITY);
    k_event_init(&main_needed);
    k_timer_init(&tick_timer, tick_timer_expired, nullptr);
    next_timeout = K_FOREVER;
    next_timepoint = sys_timepoint_calc(K_FOREVER);
    return SAFE_MODE_NONE;
}

uint64_t port_get_raw_ticks(uint8_t *subticks) {
    uint64_t all_subticks = static_cast<uint64_t>(k_uptime_ticks()) * 32768 / CONFIG_SYS_CLOCK_TICKS_PER_SEC;
    if (subticks != nullptr) {
        *subticks = static_cast<uint8_t>(all_subticks % 32);
    }
    return all_subticks / 32;
}

void port_enable_tick(void) {
    k_timer_start(&tick_timer, K_TICKS(TICK_PERIOD_OS_TICKS), K_TICKS(TICK_PERIOD_OS_TICKS));
}

void port_disable_tick(void) {
    k_timer_stop(&tick_timer);
}

void port_interrupt_after_ticks(uint32_t ticks) {
    // Formed in 32 bits like the board's arithmetic: a request beyond ~419 s wraps and wakes early.
    uint32_t os_ticks = static_cast<uint32_t>(ticks * 10000u) / 1024u;
    // K_TIMEOUT_ABS_TICKS clamps a target at or below 0 and one at the top of the range.
    k_timeout_t timeout = K_TIMEOUT_ABS_TICKS(k_uptime_ticks() + os_ticks);
    k_timepoint_t timepoint = sys_timepoint_calc(timeout);
    if (sys_timepoint_cmp(timepoint, next_timepoint) < 0) {
        next_timepoint = timepoint;
        next_timeout = timeout;
    }
}

void port_idle_until_interrupt(void) {
    k_event_wait_safe(&main_needed, UINT32_MAX, false, next_timeout);
    next_timeout = K_FOREVER;
    next_timepoint = sys_timepoint_calc(K_FOREVER);
}

void port_wake_main_task(void) {
    k_event_post(&main_needed, MAIN_NEEDED);
}

void port_task_sleep_ms(int32_t ms) {
    if (ms < 0) {
        ms = 0;
    }
    k_sleep(K_TICKS(static_cast<k_ticks_t>(ms) * 10));
}

void *port_stack_get_limit(void) {
    uintptr_t start;
    size_t size;
    k_current_stack_info(&start, &size);
    return reinterpret_cast<void *>(start);
}

void *port_stack_get_top(void) {
    uintptr_t start;
    size_t size;
    k_current_stack_info(&start, &size);
    return reinterpret_cast<void *>(start + size - BOARD_STACK_RESERVED_DELTA);
}

void reset_cpu(void) {
    sys_reboot(SYS_REBOOT_WARM);
}

void port_set_saved_word(uint32_t value) {
    (void)value;
}

uint32_t port_get_saved_word(void) {
    return 0;
}

bool port_boot_button_pressed(void) {
    return false;
}

uint8_t get_status_brightness(void) {
    return 0;
}

void port_boot_info(void) {}
void reset_port(void) {
    reset_displays();
    bitmapfilter_reset();
#if LUMORADRV_HAS_MBEDTLS
    ssl_reset();
#endif
}
void port_gc_collect() {
    common_hal_wifi_gc_collect();
    displayio_gc_collect();
}
void port_start_background_tick(void) {}
void port_background_tick(void) {}
void port_finish_background_tick(void) {}
void port_background_task(void) {}
void board_init(void) {}
void reset_board(void) {}
void reset_port_early(void) {}
void stack_init(void) {}
void assert_heap_ok(void) {}
void init_rxtx_leds(void) {}
