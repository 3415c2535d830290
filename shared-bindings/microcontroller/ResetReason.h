// microcontroller.ResetReason: why the chip last reset.
#pragma once

#include "py/obj.h"

// Numbers the reset causes that native code reports and that the Python class turns into its
// member objects.
enum mcu_reset_reason_t {
    RESET_REASON_POWER_ON = 0,
    RESET_REASON_BROWNOUT = 1,
    RESET_REASON_SOFTWARE = 2,
    RESET_REASON_DEEP_SLEEP_ALARM = 3,
    RESET_REASON_RESET_PIN = 4,
    RESET_REASON_WATCHDOG = 5,
    RESET_REASON_UNKNOWN = 6,
    RESET_REASON_RESCUE_DEBUG = 7,
};

extern const ox_obj_type_t mcu_reset_reason_type;
