// The system's display slots: one display bus and one display at a time, released by
// displayio.release_displays().
//
// A display or bus built in the slots' static storage outlives the program that made it: at
// program end it keeps working and shows the supervisor's terminal (reset_displays). One
// made on the program's heap and registered with the allocate functions is released then.
#pragma once

#include <cstddef>

#include "py/obj.h"

// Takes the slot for bus; RuntimeError when it is taken.
void displayio_allocate_display_bus_or_raise(ox_obj_t bus);
// Frees the display-bus slot again when it holds bus (a bus whose construction failed).
void displayio_free_display_bus_slot(ox_obj_t bus);
// Takes the display slot; RuntimeError "Too many displays" when it is taken.
void displayio_allocate_display_or_raise(ox_obj_t display);
// Take the slot and return its static storage, zeroed but for the type (RuntimeError when
// the slot is taken, MemoryError when size exceeds the storage).
void *displayio_allocate_display_bus_storage_or_raise(const ox_obj_type_t *type, size_t size);
void *displayio_allocate_display_storage_or_raise(const ox_obj_type_t *type, size_t size);
// The display in the slot, or null.
ox_obj_t displayio_display_in_slot(void);
// Frees the display slot alone (a display refused after it took the slot).
void displayio_release_display_slot(void);
// Stops the supervisor's terminal, releases the display, deinitialises the bus, frees both.
void common_hal_displayio_release_displays(void);
// At program end: displays in static storage go back to the terminal, others are released.
void reset_displays(void);
void displayio_gc_collect(void);
// Every supervisor tick: refreshes the display when auto-refresh is on and a frame's time
// has passed.
void displayio_background(void);
// supervisor.runtime.display: the display in the slot once made the primary one, else None.
ox_obj_t common_hal_displayio_get_primary_display(void);
// Accepts None or the display in the slot; false for anything else.
bool common_hal_displayio_set_primary_display(ox_obj_t display);
