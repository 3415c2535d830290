// The USB serial channels' switches.
#include "shared-module/usb_cdc/usb_cdc.h"

// Two file-level switches are written by the setters and read by the getters; changing them
// touches no USB hardware here.
static bool usb_cdc_console_is_enabled = true;
static bool usb_cdc_data_is_enabled = false;

bool usb_cdc_console_enabled(void) {
    return usb_cdc_console_is_enabled;
}

bool usb_cdc_data_enabled(void) {
    return usb_cdc_data_is_enabled;
}

// Keep these values equal to the initialisers above.
void usb_cdc_set_defaults(void) {
    usb_cdc_console_is_enabled = true;
    usb_cdc_data_is_enabled = false;
}

bool common_hal_usb_cdc_enable(bool console, bool data) {
    usb_cdc_console_is_enabled = console;
    usb_cdc_data_is_enabled = data;
    return true;
}

bool common_hal_usb_cdc_disable(void) {
    return common_hal_usb_cdc_enable(false, false);
}
