// The drive's block device over the port's page cache, and its flush timing: written data
// reaches flash about a second after the first write of a burst, without an explicit sync.
#include "supervisor/shared/flash.h"

#include <cstring>

#include "supervisor/shared/tick.h"

volatile uint32_t filesystem_flush_interval_ms = FILESYSTEM_FLUSH_INTERVAL_MS;
volatile bool filesystem_flush_requested;
volatile bool filesystem_dirty;

void filesystem_mark_dirty(void) {
    supervisor_flash_lock();
    if (!filesystem_dirty) {
        filesystem_dirty = true;
        supervisor_enable_tick();
    }
    supervisor_flash_unlock();
}

void supervisor_flash_flush(void) {
    // Under the flash lock, so a block written by another thread between the port flush and
    // the clearing cannot be left in RAM with the drive marked clean.
    supervisor_flash_lock();
    if (port_internal_flash_flush() && filesystem_dirty) {
        filesystem_dirty = false;
        supervisor_disable_tick();
    }
    supervisor_flash_unlock();
}

void filesystem_tick(void) {
    if (!filesystem_dirty) {
        return;
    }
    uint32_t countdown = filesystem_flush_interval_ms;
    if (countdown == 0) {
        return;
    }
    if (countdown == 1) {
        filesystem_flush_requested = true;
        filesystem_flush_interval_ms = FILESYSTEM_FLUSH_INTERVAL_MS;
    } else {
        filesystem_flush_interval_ms = countdown - 1;
    }
}

void filesystem_background(void) {
    if (filesystem_flush_requested) {
        filesystem_flush_interval_ms = FILESYSTEM_FLUSH_INTERVAL_MS;
        supervisor_flash_flush();
        filesystem_flush_requested = false;
    }
}

// The partition table of device block 0: one FAT16-type partition from block 1 covering the
// whole flash volume, so the engine and a USB host find the volume at block 1.
static void build_partition_block(uint8_t *block) {
    uint32_t count = supervisor_flash_get_block_count();
    memset(block, 0, FILESYSTEM_BLOCK_SIZE);
    uint8_t *entry = block + 446;
    uint8_t chs = count == 0 ? 0x00 : 0xFF;
    entry[0] = 0x00;
    entry[1] = entry[2] = entry[3] = chs;
    entry[4] = 0x06;
    entry[5] = entry[6] = entry[7] = chs;
    const uint32_t fields[2] = {1, count};
    for (int f = 0; f < 2; f++) {
        for (int i = 0; i < 4; i++) {
            entry[8 + 4 * f + i] = static_cast<uint8_t>(fields[f] >> (8 * i));
        }
    }
    block[510] = 0x55;
    block[511] = 0xAA;
}

int flash_read_blocks(ox_obj_t self, uint8_t *dest, uint32_t block, uint32_t count) {
    (void)self;
    if (count == 0) {
        return 0;
    }
    if (block == 0) {
        build_partition_block(dest);
        return count == 1 ? 0 : static_cast<int>(supervisor_flash_read_blocks(dest + FILESYSTEM_BLOCK_SIZE, 0, count - 1));
    }
    return static_cast<int>(supervisor_flash_read_blocks(dest, block - 1, count));
}

int flash_write_blocks(ox_obj_t self, uint8_t *src, uint32_t block, uint32_t count) {
    (void)self;
    if (count == 0) {
        return 0;
    }
    if (block == 0) {
        return count == 1 ? 0 : 1;
    }
    supervisor_flash_lock();
    filesystem_mark_dirty();
    int rc = static_cast<int>(supervisor_flash_write_blocks(src, block - 1, count));
    supervisor_flash_unlock();
    return rc;
}

bool flash_ioctl(ox_obj_t self, uint32_t op, uint32_t arg, ox_int_t *out) {
    (void)arg;
    *out = 0;
    switch (op) {
        case OX_BLOCKDEV_IOCTL_INIT:
            supervisor_flash_init();
            return true;
        case OX_BLOCKDEV_IOCTL_DEINIT:
        case OX_BLOCKDEV_IOCTL_SYNC:
            supervisor_flash_flush();
            return true;
        case OX_BLOCKDEV_IOCTL_BLOCK_COUNT:
            *out = static_cast<ox_int_t>(supervisor_flash_get_block_count() + 1);
            return true;
        case OX_BLOCKDEV_IOCTL_BLOCK_SIZE:
            *out = static_cast<ox_int_t>(OX_OBJ_TO_PTR<fs_user_mount_t>(self)->blockdev.block_size);
            return true;
        default:
            return false;
    }
}

void supervisor_flash_init_vfs(fs_user_mount_t *vfs) {
    vfs->base.type = &ox_fat_vfs_type;
    vfs->fatfs.drv = vfs;
    vfs->fatfs.part = 1;
    ox_vfs_blockdev_init_native(&vfs->blockdev, OX_OBJ_FROM_PTR(vfs), flash_read_blocks, flash_write_blocks,
                                flash_ioctl);
    vfs->blockdev.block_size = FILESYSTEM_BLOCK_SIZE;
}
