// The Wi-Fi module's implementation: one-time start, program-end teardown, errors.
#pragma once

#include "py/obj.h"

// Starts the radio once per boot (later calls only re-enable it for a program); user_initiated
// is true for a program's import, false for the web workflow. Raises OSError when the station
// interface cannot report its state or the host name cannot be set.
void common_hal_wifi_init(bool user_initiated);
// Marks the current scan (and the last Monitor) for the collector.
void common_hal_wifi_gc_collect(void);
// At every program end: stops and forgets any scan (its record is on the program's heap), and
// when the program started Wi-Fi, also wifi_reset.
void wifi_user_reset(void);
// Deinitialises the last Monitor, disables the radio and asks for the workflow's background work.
void wifi_reset(void);
// Raises OSError for a negative operating-system result (logging its name); 0 returns.
void raise_zephyr_error(int err);

// The Monitor last made in this program, for the collector and wifi_reset.
extern ox_obj_t wifi_monitor_slot;
