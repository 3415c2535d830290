// The drive lent to the USB mass-storage class: the disk "LUMORADRV" of the disk-access layer.
//
// The class calls the operations from the USB stack's thread. The host sees the drive's
// block device (the synthetic partition table in sector 0, the volume from sector 1). It may
// write only while the drive is writable by USB and it holds the writer lock, which its
// status query takes; a write suspends auto-reload until the host's sync, and a sync after a
// write to the file system's sectors triggers it.
#pragma once

// Registers the disk once; later calls do nothing.
void usb_disk_register(void);
