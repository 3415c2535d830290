// The USB serial channels' switches: which CDC ACM channels exist when the USB device is
// built (once per boot, after boot.py). Defaults: console on, data off.
#pragma once

#include "py/obj.h"

bool usb_cdc_console_enabled(void);
bool usb_cdc_data_enabled(void);
void usb_cdc_set_defaults(void);
// Both store the switches and return true (this board always accepts a change).
bool common_hal_usb_cdc_enable(bool console, bool data);
bool common_hal_usb_cdc_disable(void);
// For the USB start: publishes the channel object (or None) as usb_cdc.console / usb_cdc.data.
void usb_cdc_set_console(ox_obj_t obj);
void usb_cdc_set_data(ox_obj_t obj);
