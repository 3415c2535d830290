// The block-device protocol: how a FAT volume reaches its storage, either through Python
// methods (readblocks, writeblocks, ioctl or the older sync/count) or through native functions.
//
// A record is bound once to a device object (ox_vfs_blockdev_init, or _init_native for devices
// of the firmware itself) and then used by the FAT engine's disk functions. The record keeps
// the bound methods with room for their arguments, so a transfer needs no allocation beyond
// the bytearray view it passes. Transfers return 0 or a negative error number; ioctl returns a
// small integer, or None when the device gave no answer.
//
// The flag word also holds the write-protection bits of the internal drive; the predicates
// below are the one statement of who may write.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/obj.h"

constexpr uint16_t OX_BLOCKDEV_FLAG_NATIVE = 0x01;  // readblocks/writeblocks/ioctl are native functions
constexpr uint16_t OX_BLOCKDEV_FLAG_FREE_OBJ = 0x02;  // the mount object was made by VfsFat()
constexpr uint16_t OX_BLOCKDEV_FLAG_HAVE_IOCTL = 0x04;
constexpr uint16_t OX_BLOCKDEV_FLAG_NO_FILESYSTEM = 0x08;  // mounting found no file system
constexpr uint16_t OX_BLOCKDEV_FLAG_USB_WRITABLE = 0x10;
constexpr uint16_t OX_BLOCKDEV_FLAG_CONCURRENT_WRITE_PROTECTED = 0x20;
constexpr uint16_t OX_BLOCKDEV_FLAG_LOCKED = 0x40;  // one writer (USB host or a workflow) holds it
constexpr uint16_t OX_BLOCKDEV_FLAG_IGNORE_WRITE_PROTECTION = 0x80;

// Python may write unless the USB host has the volume under concurrent-write protection,
// and anything holding the lock with "ignore protection" may always write.
constexpr bool ox_blockdev_flags_writable_by_python(uint16_t flags) {
    constexpr uint16_t usb_owns = OX_BLOCKDEV_FLAG_USB_WRITABLE | OX_BLOCKDEV_FLAG_CONCURRENT_WRITE_PROTECTED;
    return (flags & usb_owns) != usb_owns || (flags & OX_BLOCKDEV_FLAG_IGNORE_WRITE_PROTECTION) != 0;
}
constexpr bool ox_blockdev_flags_writable_by_usb(uint16_t flags) {
    return (flags & (OX_BLOCKDEV_FLAG_CONCURRENT_WRITE_PROTECTED)) == 0 ||
           (flags & (OX_BLOCKDEV_FLAG_USB_WRITABLE | OX_BLOCKDEV_FLAG_IGNORE_WRITE_PROTECTION)) != 0;
}

// Device control operations (the ioctl numbers of the Python protocol).
constexpr uint32_t OX_BLOCKDEV_IOCTL_INIT = 1;
constexpr uint32_t OX_BLOCKDEV_IOCTL_DEINIT = 2;
constexpr uint32_t OX_BLOCKDEV_IOCTL_SYNC = 3;
constexpr uint32_t OX_BLOCKDEV_IOCTL_BLOCK_COUNT = 4;
constexpr uint32_t OX_BLOCKDEV_IOCTL_BLOCK_SIZE = 5;
constexpr uint32_t OX_BLOCKDEV_IOCTL_BLOCK_ERASE = 6;

// Native device functions. Transfers return 0 on success, a negative error number, or a
// positive value for a plain failure (reported as EIO). ioctl returns whether it handled op,
// with its answer in *out.
typedef int (*ox_blockdev_native_rw_fun_t)(ox_obj_t self, uint8_t *buf, uint32_t block, uint32_t count);
typedef bool (*ox_blockdev_native_ioctl_fun_t)(ox_obj_t self, uint32_t op, uint32_t arg, ox_int_t *out);

// A device type of the firmware (an SD card, say) may offer its native functions in its
// protocol slot; ox_vfs_blockdev_init then uses them instead of the Python methods.
struct ox_blockdev_native_p_t {
    uint16_t name;  // OX_QSTR_readblocks
    ox_blockdev_native_rw_fun_t readblocks;
    ox_blockdev_native_rw_fun_t writeblocks;
    ox_blockdev_native_ioctl_fun_t ioctl;
};

struct ox_vfs_blockdev_t {
    uint16_t flags;
    size_t block_size;
    // Python devices: [0] method, [1] self, [2..] the call's arguments. Native devices:
    // [1] the device, [2] the function. writeblocks[0] null: the device cannot be written.
    ox_obj_t readblocks[5];
    ox_obj_t writeblocks[5];
    union {
        ox_obj_t ioctl[4];  // with OX_BLOCKDEV_FLAG_HAVE_IOCTL (native: [1] device, [2] function)
        struct {
            ox_obj_t sync[2];  // [0] null when absent
            ox_obj_t count[2];
        } old;
    } u;
};

// Binds the record to a Python device object; raises AttributeError when it has no
// readblocks, or (without ioctl) no count. Keeps the flags outside the protocol bits.
void ox_vfs_blockdev_init(ox_vfs_blockdev_t *self, ox_obj_t bdev);
// Binds the record to native functions of the firmware; write may be null (read-only device).
void ox_vfs_blockdev_init_native(ox_vfs_blockdev_t *self, ox_obj_t device, ox_blockdev_native_rw_fun_t read,
                                 ox_blockdev_native_rw_fun_t write, ox_blockdev_native_ioctl_fun_t ioctl);
int ox_vfs_blockdev_read(ox_vfs_blockdev_t *self, size_t block_num, size_t num_blocks, uint8_t *buf);
int ox_vfs_blockdev_write(ox_vfs_blockdev_t *self, size_t block_num, size_t num_blocks, const uint8_t *buf);
// Answer of a device control operation: a small integer, or None.
ox_obj_t ox_vfs_blockdev_ioctl(ox_vfs_blockdev_t *self, uintptr_t cmd, uintptr_t arg);
