// The board's USB device: built once per boot after boot.py, enabled while a host supplies
// VBUS (this controller reports it).
#pragma once

// Builds and starts the composite device: console and data serial channels as the usb_cdc
// switches say, and the mass-storage disk. Failures are logged and leave USB without a device.
void usb_init(void);
bool usb_connected(void);
void usb_disconnect(void);
void usb_set_defaults(void);
void usb_setup_with_vm(void);
