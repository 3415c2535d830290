// Safe mode: the reason the board is not running the user's files, and how a detected fault
// turns into a reset that asks for safe mode.
#pragma once

#include <cstdint>

#include "py/misc.h"

// Stored across resets and compared numerically: the values are fixed.
enum safe_mode_t : uint8_t {
    SAFE_MODE_NONE = 0,
    SAFE_MODE_BROWNOUT = 1,
    SAFE_MODE_FLASH_WRITE_FAIL = 2,
    SAFE_MODE_GC_ALLOC_OUTSIDE_VM = 3,
    SAFE_MODE_HARD_FAULT = 4,
    SAFE_MODE_INTERRUPT_ERROR = 5,
    SAFE_MODE_MANUAL = 6,
    SAFE_MODE_NLR_JUMP_FAIL = 7,
    SAFE_MODE_NO_LUMORADRV = 8,
    SAFE_MODE_NO_HEAP = 9,
    SAFE_MODE_PROGRAMMATIC = 10,
    SAFE_MODE_SAFEMODE_PY_ERROR = 11,
    SAFE_MODE_SDK_FATAL_ERROR = 12,
    SAFE_MODE_STACK_OVERFLOW = 13,
    SAFE_MODE_USB_BOOT_DEVICE_NOT_INTERFACE_ZERO = 14,
    SAFE_MODE_USB_TOO_MANY_ENDPOINTS = 15,
    SAFE_MODE_USB_TOO_MANY_INTERFACE_NAMES = 16,
    SAFE_MODE_USER = 17,
    SAFE_MODE_WATCHDOG = 18,
};

// The saved-word form of a request: byte 0 0xAF, byte 3 0xAD, byte 1 the reason, byte 2 zero.
constexpr uint32_t SAFE_MODE_DATA_GUARD = 0xAD0000AFu;
constexpr uint32_t SAFE_MODE_DATA_GUARD_MASK = 0xFF0000FFu;

safe_mode_t get_safe_mode();
void set_safe_mode(safe_mode_t reason);
void safe_mode_on_next_reset(safe_mode_t reason);
// Never returns: either resets with a request for safe mode, or (a fault while already in
// safe mode for a fault) logs and idles for ever, so the board does not reset in a loop.
OX_NORETURN void reset_into_safe_mode(safe_mode_t reason);

// The start-up window: a reason requested before the last reset (read from the port's saved
// word, which is then written back without it), else SAFE_MODE_USER when the boot button is
// pressed during the window (LUMORADRV_SAFE_MODE_DELAY seconds, default 1), else none.
safe_mode_t wait_for_safe_mode_reset(void);

// Why the board is in safe mode, as the supervisor shows it while waiting after a run.
void print_safe_mode_message(safe_mode_t reason);

// The window's length in milliseconds for a setting of `seconds` (1000 for a value out of
// range); clamped to the largest count instead of overflowing.
uint32_t safe_mode_delay_ms(float seconds);
