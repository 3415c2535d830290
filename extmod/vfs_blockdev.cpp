// The block-device protocol: transfers and control requests on Python or native devices.
#include "extmod/vfs_blockdev.h"

#include "extmod/vfs.h"
#include "py/objarray.h"
#include "py/objint.h"
#include "py/runtime.h"

// Binds a device to a record, then carries block transfers and control requests to it, either
// through bound Python methods or through native function pointers kept in the same argument
// arrays. Binding must come first, because the later calls pick their route from the flag bits it
// sets and from null slots. Both transfer routes reduce their results to 0 or a negative error
// number, so the caller need not know which one was taken. Control requests go to ioctl when the
// device has it, otherwise to the older sync and count methods, which share its storage in a
// union.
void ox_vfs_blockdev_init_native(ox_vfs_blockdev_t *self, ox_obj_t device, ox_blockdev_native_rw_fun_t read,
                                 ox_blockdev_native_rw_fun_t write, ox_blockdev_native_ioctl_fun_t ioctl) {
    // OR keeps the write-protection bits already in the word. HAVE_IOCTL is set even for a null
    // ioctl, so the ioctl call tests the pointer itself.
    self->flags |= OX_BLOCKDEV_FLAG_NATIVE | OX_BLOCKDEV_FLAG_HAVE_IOCTL;
    self->readblocks[0] = OX_OBJ_NULL;
    self->readblocks[1] = device;
    self->readblocks[2] = reinterpret_cast<ox_obj_t>(read);
    self->writeblocks[0] = OX_OBJ_NULL;
    self->writeblocks[1] = device;
    self->writeblocks[2] = reinterpret_cast<ox_obj_t>(write);
    self->u.ioctl[0] = OX_OBJ_NULL;
    self->u.ioctl[1] = device;
    self->u.ioctl[2] = reinterpret_cast<ox_obj_t>(ioctl);
}

void ox_vfs_blockdev_init(ox_vfs_blockdev_t *self, ox_obj_t bdev) {
    auto *native = static_cast<const ox_blockdev_native_p_t *>(ox_proto_get(OX_QSTR_readblocks, bdev));
    if (native != nullptr) {
        ox_vfs_blockdev_init_native(self, bdev, native->readblocks, native->writeblocks, native->ioctl);
        return;
    }
    ox_load_method(bdev, OX_QSTR_readblocks, self->readblocks);
    ox_load_method_maybe(bdev, OX_QSTR_writeblocks, self->writeblocks);
    ox_load_method_maybe(bdev, OX_QSTR_ioctl, self->u.ioctl);
    // A device with ioctl never loads sync and count, since they would overwrite it in the union.
    // Without ioctl, count is required, as nothing else could give the number of blocks.
    if (self->u.ioctl[0] != OX_OBJ_NULL) {
        self->flags |= OX_BLOCKDEV_FLAG_HAVE_IOCTL;
    } else {
        ox_load_method_maybe(bdev, OX_QSTR_sync, self->u.old.sync);
        ox_load_method(bdev, OX_QSTR_count, self->u.old.count);
    }
}

// None or True: done; False: EIO; a positive integer: EINVAL; other integers are errors
// already (0 or a negative errno).
static int python_result(ox_obj_t ret) {
    if (ret == ox_const_none || ret == ox_const_true) {
        return 0;
    }
    if (ret == ox_const_false) {
        return -OX_VFS_EIO;
    }
    ox_int_t i = ox_obj_get_int(ret);
    return i > 0 ? -OX_VFS_EINVAL : static_cast<int>(i);
}

// A positive value is a plain failure: 3 becomes -5 (EIO), while -30 passes through unchanged.
static int native_result(int ret) {
    return ret == 0 ? 0 : ret < 0 ? ret : -OX_VFS_EIO;
}

static int python_transfer(ox_obj_t *meth, size_t block_num, size_t len, void *buf) {
    meth[2] = ox_obj_new_int_from_uint(block_num);
    meth[3] = ox_obj_new_bytearray_by_ref(len, buf);
    ox_obj_t ret = ox_call_method_n_kw(2, 0, meth);
    // The view must not outlive the caller's buffer in the record's argument room.
    meth[2] = meth[3] = OX_OBJ_NULL;
    return python_result(ret);
}

int ox_vfs_blockdev_read(ox_vfs_blockdev_t *self, size_t block_num, size_t num_blocks, uint8_t *buf) {
    if (self->flags & OX_BLOCKDEV_FLAG_NATIVE) {
        auto fn = reinterpret_cast<ox_blockdev_native_rw_fun_t>(self->readblocks[2]);
        return native_result(fn(self->readblocks[1], buf, block_num, num_blocks));
    }
    // The Python method gets no block count, only a buffer whose length implies it: 2 blocks of
    // 512 bytes make a 1024-byte view.
    return python_transfer(self->readblocks, block_num, num_blocks * self->block_size, buf);
}

int ox_vfs_blockdev_write(ox_vfs_blockdev_t *self, size_t block_num, size_t num_blocks, const uint8_t *buf) {
    if (self->flags & OX_BLOCKDEV_FLAG_NATIVE) {
        auto fn = reinterpret_cast<ox_blockdev_native_rw_fun_t>(self->writeblocks[2]);
        // Slot 0 is null for every native device, so here a read-only device shows in the function
        // slot, not in slot 0 as on the Python route.
        if (fn == nullptr) {
            return -OX_VFS_EROFS;
        }
        return native_result(fn(self->writeblocks[1], const_cast<uint8_t *>(buf), block_num, num_blocks));
    }
    if (self->writeblocks[0] == OX_OBJ_NULL) {
        return -OX_VFS_EROFS;
    }
    return python_transfer(self->writeblocks, block_num, num_blocks * self->block_size, const_cast<uint8_t *>(buf));
}

ox_obj_t ox_vfs_blockdev_ioctl(ox_vfs_blockdev_t *self, uintptr_t cmd, uintptr_t arg) {
    if (self->flags & OX_BLOCKDEV_FLAG_HAVE_IOCTL) {
        if (self->flags & OX_BLOCKDEV_FLAG_NATIVE) {
            auto fn = reinterpret_cast<ox_blockdev_native_ioctl_fun_t>(self->u.ioctl[2]);
            ox_int_t out = 0;
            if (fn == nullptr || !fn(self->u.ioctl[1], cmd, arg, &out)) {
                return ox_const_none;
            }
            return OX_OBJ_NEW_SMALL_INT(out);
        }
        self->u.ioctl[2] = OX_OBJ_NEW_SMALL_INT(cmd);
        self->u.ioctl[3] = ox_obj_new_int_from_uint(arg);
        return ox_call_method_n_kw(2, 0, self->u.ioctl);
    }
    // The older protocol can answer only these two requests; others, such as the block size, get
    // None.
    switch (cmd) {
        case OX_BLOCKDEV_IOCTL_SYNC:
            if (self->u.old.sync[0] != OX_OBJ_NULL) {
                ox_call_method_n_kw(0, 0, self->u.old.sync);
            }
            return ox_const_none;
        case OX_BLOCKDEV_IOCTL_BLOCK_COUNT:
            return ox_call_method_n_kw(0, 0, self->u.old.count);
        default:
            return ox_const_none;
    }
}
