// The files open for writing, so that a second writer, a removal or a rename cannot act on an
// entry whose open file would later write its size and first cluster back over it: that
// leaves clusters in no chain, or a renamed file empty.
//
// The files open only for reading, by their first cluster: removing or truncating such a file
// gives its clusters to the next file written, so its readers are told that the file is gone
// instead of reading someone else's data. (Refusing the removal would refuse it for as long as
// an unclosed file waits for the collector; a rename moves no data and is harmless.)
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

struct reader_slot {
    FATFS* fs;
    WORD id;
    bool gone;    // the file's clusters were given up while it was open
    DWORD sclust;
};

reader_slot readers[FF_MAX_READERS];

DWORD entry_offset(const FF_DIR* dp) {
    return dp->obj.fs->fs_type == FS_EXFAT ? dp->blk_ofs : dp->dptr;
}

}  // namespace

bool writer_slot_free() {
    for (const writer_slot& w : writers) {
        if (w.fs == nullptr) return true;
    }
    return false;
}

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

FRESULT reader_add(FIL* fp) {
    fp->reader_slot = 0;
    if (fp->obj.sclust == 0) return FR_OK;  // no clusters that could go to another file
    for (UINT i = 0; i < FF_MAX_READERS; i++) {
        if (readers[i].fs == nullptr) {
            readers[i] = {fp->obj.fs, fp->obj.id, false, fp->obj.sclust};
            fp->reader_slot = (BYTE)(i + 1);
            return FR_OK;
        }
    }
    return FR_TOO_MANY_OPEN_FILES;
}

static reader_slot* reader_of(const FIL* fp) {
    if (fp->reader_slot == 0) return nullptr;
    reader_slot& r = readers[fp->reader_slot - 1];
    return r.fs == fp->obj.fs && r.id == fp->obj.id ? &r : nullptr;
}

bool reader_gone(const FIL* fp) {
    const reader_slot* r = reader_of(fp);
    return r != nullptr && r->gone;
}

void reader_release(FIL* fp) {
    if (reader_slot* r = reader_of(fp)) r->fs = nullptr;
    fp->reader_slot = 0;
}

void readers_lose(const FATFS* fs, DWORD sclust) {
    if (sclust == 0) return;
    for (reader_slot& r : readers) {
        if (r.fs == fs && r.id == fs->id && r.sclust == sclust) r.gone = true;
    }
}

void writers_forget(const FATFS* fs) {
    for (writer_slot& w : writers) {
        if (w.fs == fs) w.fs = nullptr;
    }
    for (reader_slot& r : readers) {
        if (r.fs == fs) r.fs = nullptr;
    }
}
