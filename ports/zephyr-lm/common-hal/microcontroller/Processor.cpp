// The processor's readings: this board measures nothing, so most are fixed.
#include "ports/zephyr-lm/common-hal/microcontroller/Processor.h"

#include <cstring>

#include "os/hwinfo.h"
#include "os/printk.h"

// Answers the processor queries with constants, except for the unique id, which comes from the
// hardware information driver.
uint32_t common_hal_mcu_processor_get_frequency(void) {
    return 125000000;
}

mcu_reset_reason_t common_hal_mcu_processor_get_reset_reason(void) {
    return RESET_REASON_UNKNOWN;
}

float common_hal_mcu_processor_get_temperature(void) {
    return 0.0f;
}

float common_hal_mcu_processor_get_voltage(void) {
    return 3.3f;
}

void common_hal_mcu_processor_get_uid(uint8_t raw_id[]) {
    ptrdiff_t got = hwinfo_get_device_id(raw_id, COMMON_HAL_MCU_PROCESSOR_UID_LENGTH);
    if (got < 0) {
        printk("UID retrieval failed: %d\n", static_cast<int>(got));
        // Makes the memset below clear the whole buffer, and keeps the negative code out of its
        // offset and length.
        got = 0;
    } else if (static_cast<size_t>(got) < COMMON_HAL_MCU_PROCESSOR_UID_LENGTH) {
        printk("UID shorter %d than defined length %d\n", static_cast<int>(got),
               static_cast<int>(COMMON_HAL_MCU_PROCESSOR_UID_LENGTH));
    }
    // An 8-byte id leaves bytes 8 to 31 zero; a full 32-byte id makes the length 0.
    std::memset(raw_id + got, 0, COMMON_HAL_MCU_PROCESSOR_UID_LENGTH - static_cast<size_t>(got));
}
