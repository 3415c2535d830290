// The processor record: the chip's one CPU, with fixed readings on this board.
#pragma once

#include <cstdint>

#include "py/obj.h"
#include "shared-bindings/microcontroller/ResetReason.h"

struct mcu_processor_obj_t {
    ox_obj_base_t base;
};

constexpr size_t COMMON_HAL_MCU_PROCESSOR_UID_LENGTH = 32;

uint32_t common_hal_mcu_processor_get_frequency(void);
mcu_reset_reason_t common_hal_mcu_processor_get_reset_reason(void);
float common_hal_mcu_processor_get_temperature(void);
float common_hal_mcu_processor_get_voltage(void);
// Fills all COMMON_HAL_MCU_PROCESSOR_UID_LENGTH bytes: the device id, zeros after a short one.
void common_hal_mcu_processor_get_uid(uint8_t raw_id[]);
