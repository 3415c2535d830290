// The microcontroller module's operations on the chip.
#pragma once

#include <cstdint>

#include "ports/zephyr-lm/common-hal/microcontroller/Processor.h"
#include "ports/zephyr-lm/common-hal/nvm/ByteArray.h"
#include "shared-bindings/microcontroller/RunMode.h"

extern const mcu_processor_obj_t common_hal_mcu_processor_obj;
extern const nvm_bytearray_obj_t common_hal_mcu_nvm_obj;

void common_hal_mcu_delay_us(uint32_t us);
// Records what the next boot runs; only the safe mode has an effect on this board.
void common_hal_mcu_on_next_reset(mcu_runmode_t runmode);
// Flushes the file system and reboots; never returns.
[[noreturn]] void common_hal_mcu_reset(void);
