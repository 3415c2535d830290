// The FAT engine's disk functions over a VfsFat's block device.
//
// The engine cannot take an exception half-way through an update, so a Python device that
// raises is reported to it as a failed transfer; a keyboard interrupt raised there is
// scheduled again to arrive once the engine has returned, and a device that ran out of memory
// makes the engine's failure a MemoryError instead of an I/O error.
#include "extmod/vfs.h"
#include "extmod/vfs_fat.h"
#include "lib/oofatfs/diskio.h"
#include "py/nlr.h"
#include "py/runtime.h"

namespace {

bool device_out_of_memory;  // a device call raised MemoryError since the last failure was raised

enum class op_t { read, write, ioctl };

struct call_t {
    op_t op;
    fs_user_mount_t *vfs;
    uint8_t *buf;
    uint32_t first;  // sector, or the ioctl operation
    uint32_t count;
    int result;
    ox_obj_t answer;
};

void run(call_t *c) {
    switch (c->op) {
        case op_t::read:
            c->result = ox_vfs_blockdev_read(&c->vfs->blockdev, c->first, c->count, c->buf);
            break;
        case op_t::write:
            c->result = ox_vfs_blockdev_write(&c->vfs->blockdev, c->first, c->count, c->buf);
            break;
        case op_t::ioctl:
            c->answer = ox_vfs_blockdev_ioctl(&c->vfs->blockdev, c->first, 0);
            break;
    }
}

// Runs the call; false when the device raised.
bool run_protected(call_t *c) {
    if (c->vfs->blockdev.flags & OX_BLOCKDEV_FLAG_NATIVE) {
        run(c);  // native devices do not raise
        return true;
    }
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        run(c);
        nlr_pop();
        return true;
    }
    ox_obj_t exc = reinterpret_cast<ox_obj_t>(nlr.ret_val);
    if (ox_obj_exception_match(exc, &ox_type_KeyboardInterrupt)) {
        ox_sched_keyboard_interrupt();
    }
    // Kept until the engine's failure is raised: the engine may make more calls on its way
    // out (undoing an update) that succeed.
    if (ox_obj_exception_match(exc, &ox_type_MemoryError)) {
        device_out_of_memory = true;
    }
    return false;
}

// The device's answer as an integer, if it gave one.
bool answer_int(ox_obj_t answer, ox_int_t *out) {
    return answer != ox_const_none && ox_obj_is_small_int(answer) && (*out = OX_OBJ_SMALL_INT_VALUE(answer), true);
}

}  // namespace

bool ox_vfs_fat_take_device_memory_error(void) {
    bool was = device_out_of_memory;
    device_out_of_memory = false;
    return was;
}

DRESULT disk_read(void *drv, BYTE *buff, LBA_t sector, UINT count) {
    if (drv == nullptr) {
        return RES_PARERR;
    }
    call_t c = {op_t::read, static_cast<fs_user_mount_t *>(drv), buff, sector, count, 0, OX_OBJ_NULL};
    if (!run_protected(&c)) {
        return RES_ERROR;
    }
    return c.result == 0 ? RES_OK : RES_ERROR;
}

DRESULT disk_write(void *drv, const BYTE *buff, LBA_t sector, UINT count) {
    if (drv == nullptr) {
        return RES_PARERR;
    }
    call_t c = {op_t::write, static_cast<fs_user_mount_t *>(drv), const_cast<BYTE *>(buff), sector, count, 0,
                OX_OBJ_NULL};
    if (!run_protected(&c)) {
        return RES_ERROR;
    }
    if (c.result == -OX_VFS_EROFS) {
        return RES_WRPRT;
    }
    return c.result == 0 ? RES_OK : RES_ERROR;
}

DRESULT disk_ioctl(void *drv, BYTE cmd, void *buff) {
    if (drv == nullptr) {
        return RES_PARERR;
    }
    auto *vfs = static_cast<fs_user_mount_t *>(drv);
    uint32_t op;
    switch (cmd) {
        case CTRL_SYNC:
            op = OX_BLOCKDEV_IOCTL_SYNC;
            break;
        case GET_SECTOR_COUNT:
            op = OX_BLOCKDEV_IOCTL_BLOCK_COUNT;
            break;
        case GET_SECTOR_SIZE:
            op = OX_BLOCKDEV_IOCTL_BLOCK_SIZE;
            break;
        case IOCTL_INIT:
            op = OX_BLOCKDEV_IOCTL_INIT;
            break;
        case GET_BLOCK_SIZE:
        case IOCTL_STATUS:
            op = 0;
            break;
        default:
            return RES_PARERR;
    }
    ox_obj_t answer = ox_const_none;
    if (op != 0) {
        call_t c = {op_t::ioctl, vfs, nullptr, op, 0, 0, ox_const_none};
        if (!run_protected(&c)) {
            return RES_ERROR;
        }
        answer = c.answer;
    }
    ox_int_t value;
    DSTATUS protect = ox_vfs_fat_writable_by_python(vfs) ? 0 : STA_PROTECT;
    switch (cmd) {
        case CTRL_SYNC:
            return RES_OK;
        case GET_SECTOR_COUNT:
            if (!answer_int(answer, &value) || value < 0) {
                return RES_ERROR;
            }
            *static_cast<LBA_t *>(buff) = static_cast<LBA_t>(value);
            return RES_OK;
        case GET_SECTOR_SIZE: {
            WORD size = FF_SS;
            if (answer != ox_const_none) {
                if (!answer_int(answer, &value) || value <= 0 || value > 0xFFFF) {
                    return RES_ERROR;
                }
                size = static_cast<WORD>(value);
            }
            *static_cast<WORD *>(buff) = size;
            vfs->blockdev.block_size = size;
            return RES_OK;
        }
        case GET_BLOCK_SIZE:
            *static_cast<DWORD *>(buff) = 1;
            return RES_OK;
        case IOCTL_INIT:
            *static_cast<DSTATUS *>(buff) =
                answer == ox_const_none || answer == OX_OBJ_NEW_SMALL_INT(0) ? protect : STA_NOINIT;
            return RES_OK;
        default:  // IOCTL_STATUS
            *static_cast<DSTATUS *>(buff) = protect;
            return RES_OK;
    }
}
