// The disk-access bridge between the USB mass-storage class and the drive's block device.
#include "ports/zephyr-lm/supervisor/usb_disk.h"

#include "lib/oofatfs/ff.h"
#include "os/disk_access.h"
#include "os/errno.h"
#include "os/printk.h"
#include "supervisor/shared/filesystem.h"
#include "supervisor/shared/flash.h"
#include "supervisor/shared/reload.h"

// The host wrote file-system sectors since its last sync (written by the USB thread only).
static volatile bool content_write_since_sync;

namespace {

// Device sectors: the partition block plus every flash block.
uint32_t sector_count() {
    return supervisor_flash_get_block_count() + 1;
}

bool range_ok(uint32_t sector, uint32_t count) {
    uint32_t n = sector_count();
    return sector <= n && count <= n - sector;
}

int disk_init(disk_info *disk) {
    (void)disk;
    printk("Initializing disk\n");
    return 0;
}

int disk_status(disk_info *disk) {
    (void)disk;
    fs_user_mount_t *vfs = filesystem_lumoradrv();
    if (vfs == nullptr) {
        printk("Status: No media\n");
        return DISK_STATUS_NOMEDIA;
    }
    if (!filesystem_is_writable_by_usb(vfs)) {
        printk("Status: Read-only\n");
        return DISK_STATUS_WR_PROTECT;
    }
    if (!filesystem_usb_lock(vfs)) {
        printk("Status: Locked\n");
        return DISK_STATUS_WR_PROTECT;
    }
    return DISK_STATUS_OK;
}

int disk_read(disk_info *disk, uint8_t *buffer, uint32_t sector, uint32_t count) {
    (void)disk;
    fs_user_mount_t *vfs = filesystem_lumoradrv();
    if (vfs == nullptr || !range_ok(sector, count)) {
        return -EIO;
    }
    return flash_read_blocks(OX_OBJ_FROM_PTR(vfs), buffer, sector, count) == 0 ? 0 : -EIO;
}

int disk_write(disk_info *disk, const uint8_t *buffer, uint32_t sector, uint32_t count) {
    (void)disk;
    fs_user_mount_t *vfs = filesystem_lumoradrv();
    if (vfs == nullptr || !range_ok(sector, count)) {
        return -EIO;
    }
    // Only the writer the protection bits name, and only while it holds the lock: otherwise
    // the host would write under Python code (or a workflow) that believes it owns the drive.
    if (!filesystem_is_writable_by_usb(vfs) || !filesystem_usb_holds_lock(vfs)) {
        return -EPERM;
    }
    autoreload_suspend(AUTORELOAD_SUSPEND_USB);
    int rc = flash_write_blocks(OX_OBJ_FROM_PTR(vfs), const_cast<uint8_t *>(buffer), sector, count);
    // Judged before the engine hears of the write, which may make it forget the volume.
    if (vfs->fatfs.fs_type == 0 || sector + count > vfs->fatfs.fatbase) {
        content_write_since_sync = true;
    }
    // The engine's window and free count must not hide what the host wrote.
    f_sectors_written(&vfs->fatfs, sector, count);
    return rc == 0 ? 0 : -EIO;
}

int disk_ioctl(disk_info *disk, uint8_t command, void *buffer) {
    (void)disk;
    fs_user_mount_t *vfs = filesystem_lumoradrv();
    switch (command) {
        case DISK_IOCTL_GET_SECTOR_COUNT:
            *static_cast<uint32_t *>(buffer) = vfs != nullptr ? sector_count() : 0;
            return 0;
        case DISK_IOCTL_GET_SECTOR_SIZE:
            *static_cast<uint32_t *>(buffer) = FILESYSTEM_BLOCK_SIZE;
            return 0;
        case DISK_IOCTL_CTRL_SYNC: {
            if (vfs != nullptr) {
                ox_int_t unused;
                flash_ioctl(OX_OBJ_FROM_PTR(vfs), OX_BLOCKDEV_IOCTL_SYNC, 0, &unused);
            }
            autoreload_resume(AUTORELOAD_SUSPEND_USB);
            if (content_write_since_sync) {
                content_write_since_sync = false;
                autoreload_trigger();
            }
            return 0;
        }
        default:
            printk("Unsupported disk ioctl %02x\n", command);
            return -ENOTSUP;
    }
}

const disk_operations operations = {disk_init, disk_status, disk_read, disk_write, disk_ioctl};
disk_info lumoradrv_disk = {nullptr, FILESYSTEM_LABEL, &operations};

}  // namespace

void usb_disk_register(void) {
    // -EALREADY on later calls.
    disk_access_register(&lumoradrv_disk);
}
