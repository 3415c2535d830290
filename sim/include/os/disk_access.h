// Disk access: named block devices that storage classes (the USB mass-storage class) reach
// by name, each a record of operations its owner registers.
//
// Sectors are numbered from 0; buffers hold count × sector-size bytes. Operations return 0 or
// a negative error number (status returns a DISK_STATUS_ value). The registry is guarded by
// its own lock; the operations run in the caller's thread (the USB stack's thread) and each
// disk serialises itself.
#pragma once

#include <cstdint>

enum : int {
    DISK_STATUS_OK = 0x00,
    DISK_STATUS_UNINIT = 0x01,
    DISK_STATUS_NOMEDIA = 0x02,
    DISK_STATUS_WR_PROTECT = 0x04,
};

enum : uint8_t {
    DISK_IOCTL_GET_SECTOR_COUNT = 1,  // buffer: uint32_t
    DISK_IOCTL_GET_SECTOR_SIZE = 2,   // buffer: uint32_t
    DISK_IOCTL_GET_ERASE_BLOCK_SZ = 4,
    DISK_IOCTL_CTRL_SYNC = 5,         // buffer unused
    DISK_IOCTL_CTRL_INIT = 6,
    DISK_IOCTL_CTRL_DEINIT = 7,
};

struct disk_info;

struct disk_operations {
    int (*init)(struct disk_info *disk);
    int (*status)(struct disk_info *disk);
    int (*read)(struct disk_info *disk, uint8_t *buffer, uint32_t sector, uint32_t count);
    int (*write)(struct disk_info *disk, const uint8_t *buffer, uint32_t sector, uint32_t count);
    int (*ioctl)(struct disk_info *disk, uint8_t command, void *buffer);
};

struct disk_info {
    struct disk_info *next;  // the registry's
    const char *name;
    const struct disk_operations *ops;
};

// 0; -EINVAL for a record without name or operations; -EALREADY when the name is taken.
int disk_access_register(struct disk_info *disk);
int disk_access_unregister(struct disk_info *disk);  // 0, or -EINVAL when not registered

// By name: -ENODEV when no such disk is registered (status: DISK_STATUS_NOMEDIA).
int disk_access_init(const char *name);
int disk_access_status(const char *name);
int disk_access_read(const char *name, uint8_t *buffer, uint32_t sector, uint32_t count);
int disk_access_write(const char *name, const uint8_t *buffer, uint32_t sector, uint32_t count);
int disk_access_ioctl(const char *name, uint8_t command, void *buffer);
