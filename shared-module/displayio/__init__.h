// The system's display-bus slot: one display bus at a time, released by
// displayio.release_displays() and when a program ends.
#pragma once

#include "py/obj.h"

// Takes the slot for bus; RuntimeError when it is taken.
void displayio_allocate_display_bus_or_raise(ox_obj_t bus);
// Frees the display-bus slot again when it holds bus (a bus whose construction failed).
void displayio_free_display_bus_slot(ox_obj_t bus);
// Takes the display slot; RuntimeError "Too many displays" when it is taken.
void displayio_allocate_display_or_raise(ox_obj_t display);
// The display in the slot, or null.
ox_obj_t displayio_display_in_slot(void);
// Deinitialises the bus in the slot (if any) and frees the slot.
void common_hal_displayio_release_displays(void);
// At program end: the program's heap goes away, so its bus does too.
void reset_displays(void);
void displayio_gc_collect(void);
// Every supervisor tick: refreshes the display when auto-refresh is on and a frame's time
// has passed.
void displayio_background(void);
