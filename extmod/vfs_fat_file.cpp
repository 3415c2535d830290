// Files of a VfsFat: FileIO (binary) and TextIOWrapper (text) streams over an engine FIL.
#include <cstring>

#include "extmod/vfs.h"
#include "extmod/vfs_fat.h"
#include "py/gc.h"
#include "py/objstr.h"
#include "py/oxprint.h"
#include "py/runtime.h"
#include "py/stream.h"

namespace {

struct fat_file_t {
    ox_obj_base_t base;
    ox_obj_t vfs;  // keeps the volume alive: fp only points into it
    bool append;  // every write goes to the end, wherever the position is
    // A position past the end of the file, which the engine is not given: it would grow the
    // file with whatever the new clusters held. The engine's position is then the end; the
    // gap is written as zeros by the next write.
    bool past_end;
    FSIZE_t past_end_pos;
    FIL fp;
};

fat_file_t *get_file(ox_obj_t self) {
    return OX_OBJ_TO_PTR<fat_file_t>(self);
}

bool is_open(const fat_file_t *f) {
    return f->fp.obj.fs != nullptr;
}

int errno_of(FRESULT res) {
    return ox_vfs_fat_errno(res);
}

void file_print(const ox_print_t *print, ox_obj_t self, ox_print_kind_t) {
    ox_printf(print, "<io.%q %p>", static_cast<qstr>(ox_obj_get_type(self)->name), OX_OBJ_TO_PTR(self));
}

// The position the caller sees.
FSIZE_t position(const fat_file_t *f) {
    return f->past_end ? f->past_end_pos : f_tell(&f->fp);
}

// Before a write: moves to the end (append mode), or fills the gap to a position past the
// end with zeros.
FRESULT prepare_write(fat_file_t *f) {
    if (f->append) {
        f->past_end = false;
        return f_tell(&f->fp) == f_size(&f->fp) ? FR_OK : f_lseek(&f->fp, f_size(&f->fp));
    }
    if (!f->past_end) {
        return FR_OK;
    }
    static const uint8_t zeros[512] = {};
    while (f_size(&f->fp) < f->past_end_pos) {
        FSIZE_t gap = f->past_end_pos - f_size(&f->fp);
        UINT chunk = gap < sizeof zeros ? static_cast<UINT>(gap) : sizeof zeros;
        UINT n;
        FRESULT res = f_write(&f->fp, zeros, chunk, &n);
        if (res != FR_OK) {
            return res;
        }
        if (n != chunk) {
            return FR_DENIED;  // the volume is full
        }
    }
    f->past_end = false;
    return FR_OK;
}

uintptr_t file_read(ox_obj_t self, void *buf, uintptr_t size, int *errcode) {
    fat_file_t *f = get_file(self);
    if (f->past_end && is_open(f) && (f->fp.flag & FA_READ)) {
        return 0;  // nothing lies beyond the end
    }
    UINT n;
    FRESULT res = f_read(&f->fp, buf, size, &n);
    if (res != FR_OK) {
        *errcode = errno_of(res);
        return OX_STREAM_ERROR;
    }
    return n;
}

uintptr_t file_write(ox_obj_t self, const void *buf, uintptr_t size, int *errcode) {
    fat_file_t *f = get_file(self);
    FRESULT res = is_open(f) && (f->fp.flag & FA_WRITE) ? prepare_write(f) : FR_OK;
    if (res == FR_DENIED) {
        *errcode = OX_VFS_ENOSPC;
        return OX_STREAM_ERROR;
    }
    UINT n;
    if (res == FR_OK) {
        res = f_write(&f->fp, buf, size, &n);
    }
    if (res != FR_OK) {
        *errcode = errno_of(res);
        return OX_STREAM_ERROR;
    }
    if (n != size) {
        *errcode = OX_VFS_ENOSPC;  // the engine stops short only when the volume is full
        return OX_STREAM_ERROR;
    }
    return n;
}

uintptr_t file_ioctl(ox_obj_t self, uintptr_t request, uintptr_t arg, int *errcode) {
    fat_file_t *f = get_file(self);
    FRESULT res;
    switch (request) {
        case OX_STREAM_SEEK: {
            auto *s = reinterpret_cast<ox_stream_seek_t *>(arg);
            int64_t base;
            switch (s->whence) {
                case 0:
                    base = 0;
                    break;
                case 1:
                    base = static_cast<int64_t>(position(f));
                    break;
                case 2:
                    base = static_cast<int64_t>(f_size(&f->fp));
                    break;
                default:
                    *errcode = OX_VFS_EINVAL;
                    return OX_STREAM_ERROR;
            }
            // A position before the start would wrap to a huge one and grow the file.
            int64_t pos = base + s->offset;
            if (pos < 0 || pos > INT32_MAX) {
                *errcode = OX_VFS_EINVAL;
                return OX_STREAM_ERROR;
            }
            bool beyond = static_cast<FSIZE_t>(pos) > f_size(&f->fp);
            res = f_lseek(&f->fp, beyond ? f_size(&f->fp) : static_cast<FSIZE_t>(pos));
            if (res != FR_OK) {
                break;
            }
            f->past_end = beyond;
            f->past_end_pos = static_cast<FSIZE_t>(pos);
            s->offset = static_cast<int32_t>(pos);
            return 0;
        }
        case OX_STREAM_FLUSH:
            res = f_sync(&f->fp);
            break;
        case OX_STREAM_CLOSE:
            if (!is_open(f)) {
                return 0;
            }
            res = f_close(&f->fp);
            f->fp.obj.fs = nullptr;  // closed even when the final write-back failed
            f->fp.cltbl = nullptr;
            break;
        default:
            *errcode = OX_VFS_EINVAL;
            return OX_STREAM_ERROR;
    }
    if (res != FR_OK) {
        *errcode = errno_of(res);
        return OX_STREAM_ERROR;
    }
    return 0;
}

const ox_stream_p_t fileio_stream_p = {
    .name = 0, .is_text = 0, .read = file_read, .write = file_write, .ioctl = file_ioctl,
};
const ox_stream_p_t textio_stream_p = {
    .name = 0, .is_text = 1, .read = file_read, .write = file_write, .ioctl = file_ioctl,
};



// The fast-seek table of a file opened for plain reading: its size is asked with a two-word
// probe; without memory for it the file simply seeks the slow way. The table never points
// at the probe.
void build_link_map(FIL *fp) {
    DWORD probe[2] = {2, 0};
    fp->cltbl = probe;
    FRESULT res = f_lseek(fp, CREATE_LINKMAP);
    fp->cltbl = nullptr;
    if (res != FR_NOT_ENOUGH_CORE) {
        return;  // fits in the probe (nothing worth mapping) or failed
    }
    size_t words = 2 * (probe[0] + 1);
    auto *map = static_cast<DWORD *>(m_malloc_maybe(words * sizeof(DWORD)));
    if (map == nullptr) {
        return;
    }
    map[0] = words;
    fp->cltbl = map;
    if (f_lseek(fp, CREATE_LINKMAP) != FR_OK) {
        fp->cltbl = nullptr;
        m_free(map);
    }
}

}  // namespace

OX_DEFINE_CONST_OBJ_TYPE(ox_type_vfs_fat_fileio, OX_QSTR_FileIO, OX_TYPE_FLAG_ITER_STREAM, (print, file_print),
                         (iternext, ox_stream_unbuffered_iter), (protocol, &fileio_stream_p),
                         (locals_dict, const_cast<ox_obj_dict_t *>(&ox_vfs_file_locals_dict)));
OX_DEFINE_CONST_OBJ_TYPE(ox_type_vfs_fat_textio, OX_QSTR_TextIOWrapper, OX_TYPE_FLAG_ITER_STREAM, (print, file_print),
                         (iternext, ox_stream_unbuffered_iter), (protocol, &textio_stream_p),
                         (locals_dict, const_cast<ox_obj_dict_t *>(&ox_vfs_file_locals_dict)));

ox_obj_t ox_vfs_fat_file_open(ox_obj_t self, ox_obj_t path, ox_obj_t mode_in) {
    auto *vfs = OX_OBJ_TO_PTR<fs_user_mount_t>(self);
    ox_vfs_open_mode_t mode = ox_vfs_parse_mode(ox_obj_str_get_str(mode_in));
    size_t len;
    const char *p = ox_obj_str_get_data(path, &len);
    if (std::memchr(p, 0, len) != nullptr) {
        ox_raise_ValueError(OX_ERROR_TEXT("embedded null byte"));
    }
    if (mode.write && !ox_vfs_fat_writable_by_python(vfs)) {
        ox_raise_OSError(OX_VFS_EROFS);
    }
    BYTE fa = (mode.read ? FA_READ : 0) | (mode.write ? FA_WRITE : 0);
    if (mode.truncate) {
        fa |= FA_CREATE_ALWAYS;
    } else if (mode.exclusive) {
        fa |= FA_CREATE_NEW;
    } else if (mode.append) {
        fa |= FA_OPEN_ALWAYS;
    }
    auto *f = ox_obj_malloc_with_finaliser<fat_file_t>(mode.binary ? &ox_type_vfs_fat_fileio : &ox_type_vfs_fat_textio);
    f->vfs = self;
    f->append = mode.append;
    f->past_end = false;
    FRESULT res = f_open(&vfs->fatfs, &f->fp, p, fa);
    if (res == FR_TOO_MANY_OPEN_FILES) {
        // Files dropped without being closed keep their slots until they are collected.
        gc_collect();
        res = f_open(&vfs->fatfs, &f->fp, p, fa);
    }
    if (res != FR_OK) {
        f->fp.obj.fs = nullptr;
        m_free(f);
        if (res == FR_DISK_ERR && ox_vfs_fat_take_device_memory_error()) {
            ox_raise_msg(&ox_type_MemoryError, nullptr);
        }
        ox_raise_OSError_errno_str(errno_of(res), path);
    }
    if (mode.read && !mode.write) {
        build_link_map(&f->fp);
    }
    if (mode.append) {
        res = f_lseek(&f->fp, f_size(&f->fp));
        if (res != FR_OK) {
            f_close(&f->fp);
            f->fp.obj.fs = nullptr;
            ox_vfs_fat_raise(res);
        }
    }
    return OX_OBJ_FROM_PTR(f);
}
