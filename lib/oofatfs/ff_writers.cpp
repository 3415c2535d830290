// The files open for writing, so that a second writer, a removal or a rename cannot act on an
// entry whose open file would later write its size and first cluster back over it: that
// leaves clusters in no chain, or a renamed file empty.
//
// A slot names a directory entry by its volume, the volume's mount generation, the start
// cluster of the directory holding it and the entry's offset there. A volume's slots are
// given up when it is unmounted or mounted anew (which invalidates its open files); a slot is
// never used to reach its volume, which may be gone.
#include "lib/oofatfs/ff_internal.h"

namespace {

struct writer_slot {
    FATFS* fs;
    WORD id;
    DWORD dir_clust;
    DWORD ofs;
};

writer_slot writers[FF_MAX_WRITERS];

DWORD entry_offset(const FF_DIR* dp) {
    return dp->obj.fs->fs_type == FS_EXFAT ? dp->blk_ofs : dp->dptr;
}

}  // namespace

bool writer_holds(const FF_DIR* dp) {
    FATFS* fs = dp->obj.fs;
    DWORD ofs = entry_offset(dp);
    for (const writer_slot& w : writers) {
        if (w.fs == fs && w.id == fs->id && w.dir_clust == dp->obj.sclust && w.ofs == ofs) return true;
    }
    return false;
}

FRESULT writer_add(const FF_DIR* dp, BYTE* slot) {
    for (UINT i = 0; i < FF_MAX_WRITERS; i++) {
        if (writers[i].fs == nullptr) {
            writers[i] = {dp->obj.fs, dp->obj.fs->id, dp->obj.sclust, entry_offset(dp)};
            *slot = (BYTE)(i + 1);
            return FR_OK;
        }
    }
    return FR_TOO_MANY_OPEN_FILES;
}

void writer_release(FIL* fp) {
    if (fp->writer_slot != 0) {
        writer_slot& w = writers[fp->writer_slot - 1];
        if (w.fs == fp->obj.fs && w.id == fp->obj.id) w.fs = nullptr;
        fp->writer_slot = 0;
    }
}

void writers_forget(const FATFS* fs) {
    for (writer_slot& w : writers) {
        if (w.fs == fs) w.fs = nullptr;
    }
}
