// The interrupt character: while it is set (3, Ctrl-C, while a program runs), console input
// drivers compare every received byte with it and turn a match into a pending
// KeyboardInterrupt instead of passing the byte on. -1 means none.
//
// Written by the main thread, read by the receive paths in interrupt context: one aligned word.
#pragma once

extern volatile int ox_interrupt_char;

void ox_hal_set_interrupt_char(int c);
// Whether an exception is pending for the interpreter (a Ctrl-C that arrived, say).
bool ox_hal_is_interrupted(void);
