// The facts behind supervisor.runtime.
#include "shared-module/supervisor/Runtime.h"

#include "supervisor/port.h"
#include "supervisor/shared/serial.h"
#include "supervisor/usb.h"
#include "shared-module/displayio/__init__.h"

bool common_hal_supervisor_runtime_get_usb_connected(void) {
    return usb_connected();
}

bool common_hal_supervisor_runtime_get_serial_connected(void) {
    return serial_connected();
}

uint32_t common_hal_supervisor_runtime_get_serial_bytes_available(void) {
    return serial_bytes_available();
}

supervisor_run_reason_t common_hal_supervisor_runtime_get_run_reason(void) {
    return supervisor_get_run_reason();
}

bool common_hal_supervisor_runtime_get_autoreload(void) {
    return autoreload_is_enabled();
}

void common_hal_supervisor_runtime_set_autoreload(bool enabled) {
    if (enabled) {
        autoreload_enable();
    } else {
        autoreload_disable();
    }
}

uint8_t common_hal_supervisor_runtime_get_rgb_status_brightness(void) {
    return get_status_brightness();
}

ox_obj_t common_hal_supervisor_runtime_get_display(void) {
    return common_hal_displayio_get_primary_display();
}

bool common_hal_supervisor_runtime_set_display(ox_obj_t display) {
    return common_hal_displayio_set_primary_display(display);
}
