// Disk functions the FAT engine calls; implemented by whoever mounts a volume.
//
// The engine never knows what the device is: FATFS::drv is an opaque pointer set by the
// mounter (for a VfsFat, its fs_user_mount_t) and passed back unchanged to every call below.
// Sectors are 512 bytes, numbered from 0 at the start of the device (not of the volume).
// The engine calls these only from the main thread.
#pragma once

#include "lib/oofatfs/fftypes.h"

// Results of disk_read/disk_write/disk_ioctl.
typedef enum {
    RES_OK = 0,     // done
    RES_ERROR = 1,  // device failure
    RES_WRPRT = 2,  // device is write-protected
    RES_NOTRDY = 3, // no medium / not ready
    RES_PARERR = 4, // bad parameter (e.g. no device)
} DRESULT;

// Device status bits answered by IOCTL_INIT and IOCTL_STATUS (through a DSTATUS* buffer).
typedef BYTE DSTATUS;
#define STA_NOINIT 0x01  // device needs initialising
#define STA_NODISK 0x02  // no medium
#define STA_PROTECT 0x04 // write-protected

// disk_ioctl commands. The buffer's type depends on the command.
#define CTRL_SYNC 0        // buffer unused: flush the device's write cache
#define GET_SECTOR_COUNT 1 // LBA_t*: number of sectors on the device
#define GET_SECTOR_SIZE 2  // WORD*: sector size (must be 512)
#define GET_BLOCK_SIZE 3   // DWORD*: erase-block size in sectors (1 if unknown)
#define IOCTL_INIT 5       // DSTATUS*: initialise the device, answer its status
#define IOCTL_STATUS 6     // DSTATUS*: answer the device's status

DRESULT disk_read(void* drv, BYTE* buff, LBA_t sector, UINT count);
DRESULT disk_write(void* drv, const BYTE* buff, LBA_t sector, UINT count);
DRESULT disk_ioctl(void* drv, BYTE cmd, void* buff);

// Current time in FAT packing: (year-1980)<<25 | month<<21 | day<<16 | hour<<11 | min<<5 | sec/2.
DWORD get_fattime(void);
// A fresh volume serial number for f_mkfs.
DWORD make_volid(void);
