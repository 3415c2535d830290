// The facts behind supervisor.runtime: connections, the run reason, auto-reload and the
// primary display. Main thread.
#pragma once

#include <cstdint>

#include "py/obj.h"
#include "supervisor/shared/reload.h"

bool common_hal_supervisor_runtime_get_usb_connected(void);
bool common_hal_supervisor_runtime_get_serial_connected(void);
uint32_t common_hal_supervisor_runtime_get_serial_bytes_available(void);
supervisor_run_reason_t common_hal_supervisor_runtime_get_run_reason(void);
bool common_hal_supervisor_runtime_get_autoreload(void);
void common_hal_supervisor_runtime_set_autoreload(bool enabled);
uint8_t common_hal_supervisor_runtime_get_rgb_status_brightness(void);
// The primary display, or None. This build has no display slot, so there is never one, and
// only None is accepted as the new primary (false otherwise).
ox_obj_t common_hal_supervisor_runtime_get_display(void);
bool common_hal_supervisor_runtime_set_display(ox_obj_t display);
