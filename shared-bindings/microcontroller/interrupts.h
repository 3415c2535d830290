// The microcontroller's nestable interrupt-disable section, for short critical sections.
//
// Calls nest and must pair; inside, no interrupt handler runs. Re-enabling more often than
// disabled resets into safe mode (SAFE_MODE_INTERRUPT_ERROR). Any thread, and interrupt
// context. Do not block inside.
#pragma once

void common_hal_mcu_disable_interrupts(void);
void common_hal_mcu_enable_interrupts(void);
