// FAT engine: open files — open, read, write, seek (with the fast-seek table), truncate, sync.
//
// Position invariant: when fptr is not on a sector boundary, sect is the sector holding
// fptr; clust is always the cluster holding byte fptr - 1 (the start cluster at 0), so a
// read or write that reaches a cluster boundary follows the chain from it.
#include "lib/oofatfs/ff_internal.h"

// Carries out the operations on an open file. f_open finds or creates the entry and registers the
// file as writer or reader; f_read, f_write and f_lseek walk the chain through fat_entry,
// chain_extend or the fast-seek table. Changes of size and start cluster stay in the FIL under
// FA_MODIFIED until f_sync, which f_close also runs for a writer, puts them in the directory
// entry. The macro here stores an error in fp->err, and later reads, writes, seeks, truncations
// and syncs return that error.
#define FAIL_FILE(fp, r) do { (fp)->err = (BYTE)(r); return (r); } while (0)

// The table holds its size, then pairs of run length and first cluster, then 0. With runs (3, 10)
// and (2, 50), file cluster 4 passes the first run, leaving 4 - 3 = 1, and gives 50 + 1 = 51. An
// offset past the last run gives 0.
static DWORD linkmap_cluster(FIL* fp, FSIZE_t ofs) {
    const DWORD* tbl = fp->cltbl + 1;
    DWORD cl = (DWORD)(ofs / FF_SS / fp->obj.fs->csize);
    for (;;) {
        DWORD ncl = *tbl++;
        if (ncl == 0) return 0;
        if (cl < ncl) break;
        cl -= ncl;
        tbl++;
    }
    return cl + *tbl;
}

// Fills the new or truncated file's entry (FAT: in the window at dj; exFAT: in dirbuf).
static FRESULT reset_file_entry(FF_DIR* dj, bool created) {
    FATFS* fs = dj->obj.fs;
    DWORD tm = get_fattime();
    FRESULT res;
    if (fs->fs_type == FS_EXFAT) {
        BYTE* d = fs->dirbuf;
        // The old cluster, size and stat are saved before the fields are cleared, because
        // chain_free needs them to walk a contiguous object.
        FFOBJID old;
        bytes_fill(&old, 0, sizeof old);
        old.fs = fs;
        if (!created) xset_object_info(fs, &old);
        store32(d + XDIR_CrtTime, tm);
        store32(d + XDIR_ModTime, tm);
        store32(d + XDIR_AccTime, tm);
        d[XDIR_CrtTime10] = d[XDIR_ModTime10] = 0;
        d[XDIR_Attr] = AM_ARC;
        store32(d + XDIR_FstClus, 0);
        store64(d + XDIR_FileSize, 0);
        store64(d + XDIR_ValidFileSize, 0);
        d[XDIR_GenFlags] = 1;
        // The entry is stored before the chain is freed, so it no longer names clusters that are
        // being released.
        res = xset_store(dj);
        if (res == FR_OK && old.sclust != 0) {
            readers_lose(fs, old.sclust);
            res = chain_free(&old, old.sclust, 0);
            // chain_extend begins one past last_clst, so freeing a chain that starts at 20 sets 19
            // and 20 is tried first.
            fs->last_clst = old.sclust - 1;
        }
        return res;
    }
    res = window_load(fs, dj->sect);
    if (res != FR_OK) return res;
    BYTE* dir = dj->dir;
    DWORD cl = created ? 0 : entry_cluster(fs, dir);
    store32(dir + DIR_CrtTime, tm);
    store32(dir + DIR_ModTime, tm);
    dir[DIR_Attr] = AM_ARC;
    set_entry_cluster(fs, dir, 0);
    store32(dir + DIR_FileSize, 0);
    fs->wflag = 1;
    if (cl != 0) {
        LBA_t dw = fs->winsect;
        FFOBJID tmp;
        bytes_fill(&tmp, 0, sizeof tmp);
        tmp.fs = fs;
        readers_lose(fs, cl);
        res = chain_free(&tmp, cl, 0);
        if (res == FR_OK) res = window_load(fs, dw);
        fs->last_clst = cl - 1;
    }
    return res;
}

FRESULT f_open(FATFS* fs, FIL* fp, const TCHAR* path, BYTE mode) {
    if (!fp) return FR_INVALID_OBJECT;
    // A reader opened again without having been closed (left behind by a raise) gives its
    // slot back instead of keeping it for good.
    if (fs && fp->obj.fs == fs && fp->obj.id == fs->id) reader_release(fp);
    fp->obj.fs = 0;
    if (!path) return FR_INVALID_NAME;
    mode &= FA_READ | FA_WRITE | FA_CREATE_ALWAYS | FA_CREATE_NEW | FA_OPEN_APPEND;
    FRESULT res = volume_mount(fs, (mode & ~FA_READ) != 0);
    if (res != FR_OK) return res;
    FF_DIR dj;
    bytes_fill(&dj, 0, sizeof dj);
    dj.obj.fs = fs;
    res = path_walk(&dj, path);
    if (res == FR_OK && (dj.fn[11] & NAME_NONE)) res = FR_INVALID_NAME;
    // A second writer (or a truncation) under an open writer would lose clusters.
    if (res == FR_OK && (mode & ~FA_READ) && writer_holds(&dj)) return FR_LOCKED;
    // Nothing is created or truncated for a writer that could not be recorded.
    if ((mode & FA_WRITE) && !writer_slot_free()) return FR_TOO_MANY_OPEN_FILES;
    if (mode & (FA_CREATE_ALWAYS | FA_OPEN_ALWAYS | FA_CREATE_NEW)) {
        bool created = false;
        if (res != FR_OK) {
            if (res == FR_NO_FILE) {
                res = dir_add(&dj);
                created = true;
            }
            // A file created through another mode also takes the FA_CREATE_ALWAYS route, so
            // reset_file_entry sets up its entry. After an error the flag has no effect, as res
            // ends the open below.
            mode |= FA_CREATE_ALWAYS;
        } else if (dj.obj.attr & (AM_RDO | AM_DIR)) {
            res = FR_DENIED;
        } else if (mode & FA_CREATE_NEW) {
            res = FR_EXIST;
        }
        if (res == FR_OK && (mode & FA_CREATE_ALWAYS)) res = reset_file_entry(&dj, created);
    } else if (res == FR_OK) {
        if (dj.obj.attr & AM_DIR) res = FR_NO_FILE;
        else if ((mode & FA_WRITE) && (dj.obj.attr & AM_RDO)) res = FR_DENIED;
    }
    if (res != FR_OK) return res;

    if (mode & FA_CREATE_ALWAYS) mode |= FA_MODIFIED;
    // This also clears cltbl and err, so a fast-seek table has to be attached after the open.
    bytes_fill(fp, 0, sizeof *fp);
    if (fs->fs_type == FS_EXFAT) {
        fp->obj.c_scl = dj.obj.sclust;
        // dj.obj describes the parent directory here. Its size and stat are packed into one value,
        // which xset_load_of splits again when f_sync needs the entry set.
        fp->obj.c_size = ((DWORD)dj.obj.objsize & 0xFFFFFF00) | dj.obj.stat;
        fp->obj.c_ofs = dj.blk_ofs;
        if (mode & FA_CREATE_ALWAYS) {
            // reset_file_entry may have moved the window; the entry set in dirbuf is current.
        }
        xset_object_info(fs, &fp->obj);
    } else {
        res = window_load(fs, dj.sect);
        if (res != FR_OK) return res;
        fp->dir_sect = dj.sect;
        // Points into the shared window, so it is valid just while dir_sect is loaded; f_sync
        // loads that sector first.
        fp->dir_ptr = dj.dir;
        fp->obj.sclust = entry_cluster(fs, dj.dir);
        fp->obj.objsize = load32(dj.dir + DIR_FileSize);
    }
    fp->obj.fs = fs;
    fp->obj.id = fs->id;
    fp->obj.attr = dj.obj.attr;
    fp->flag = mode;
    res = (mode & FA_WRITE) ? writer_add(&dj, &fp->writer_slot) : reader_add(fp);
    if (res != FR_OK) {
        fp->obj.fs = 0;
        return res;
    }
    if (mode & 0x20) { // append
        res = f_lseek(fp, fp->obj.objsize);
        if (res != FR_OK) {
            writer_release(fp);
            fp->obj.fs = 0;
            return res;
        }
    }
    return FR_OK;
}

FRESULT f_read(FIL* fp, void* buff, UINT btr, UINT* br) {
    UINT dummy;
    if (!br) br = &dummy;
    *br = 0;
    FATFS* fs;
    FRESULT res = object_check(fp ? &fp->obj : 0, &fs);
    if (res != FR_OK) return res;
    if (fp->err) return (FRESULT)fp->err;
    if (!(fp->flag & FA_READ)) return FR_DENIED;
    if (reader_gone(fp)) FAIL_FILE(fp, FR_NO_FILE);
    BYTE* rbuff = (BYTE*)buff;
    FSIZE_t remain = fp->obj.objsize - fp->fptr;
    // For a position beyond the end the unsigned difference wraps to a huge number, so it is
    // replaced by 0 and nothing is read.
    if (fp->fptr > fp->obj.objsize) remain = 0;
    if (btr > remain) btr = (UINT)remain;
    while (btr) {
        UINT rcnt;
        if (fp->fptr % FF_SS == 0) {
            // The mask relies on csize being a power of two: with 8 sectors per cluster and
            // 512-byte sectors, fptr 9728 is sector 19 of the file and sector 3 of its cluster.
            UINT csect = (UINT)(fp->fptr / FF_SS & (fs->csize - 1));
            if (csect == 0) {
                DWORD clst;
                if (fp->fptr == 0) clst = fp->obj.sclust;
                else if (fp->cltbl) clst = linkmap_cluster(fp, fp->fptr);
                else clst = fat_entry(&fp->obj, fp->clust);
                if (clst == 0xFFFFFFFF) FAIL_FILE(fp, FR_DISK_ERR);
                if (clst < 2 || clst >= fs->n_fatent) FAIL_FILE(fp, FR_INT_ERR);
                fp->clust = clst;
            }
            LBA_t sect = cluster_sector(fs, fp->clust);
            if (sect == 0) FAIL_FILE(fp, FR_INT_ERR);
            sect += csect;
            UINT cc = btr / FF_SS;
            if (cc) {
                // One transfer stays inside a cluster, as the next one may lie elsewhere: with
                // csize 8, csect 6 and 5 sectors wanted, 2 are read and the loop comes round
                // again.
                if (csect + cc > fs->csize) cc = fs->csize - csect;
                if (disk_read(fs->drv, rbuff, sect, cc) != RES_OK) FAIL_FILE(fp, FR_DISK_ERR);
                // A dirty window is newer than the device.
                if (fs->wflag && fs->winsect - sect < cc) bytes_copy(rbuff + (fs->winsect - sect) * FF_SS, fs->win, FF_SS);
                rcnt = FF_SS * cc;
                rbuff += rcnt;
                fp->fptr += rcnt;
                *br += rcnt;
                btr -= rcnt;
                continue;
            }
            fp->sect = sect;
        }
        rcnt = FF_SS - (UINT)(fp->fptr % FF_SS);
        if (rcnt > btr) rcnt = btr;
        if (window_load(fs, fp->sect) != FR_OK) FAIL_FILE(fp, FR_DISK_ERR);
        bytes_copy(rbuff, fs->win + fp->fptr % FF_SS, rcnt);
        rbuff += rcnt;
        fp->fptr += rcnt;
        *br += rcnt;
        btr -= rcnt;
    }
    return FR_OK;
}

FRESULT f_write(FIL* fp, const void* buff, UINT btw, UINT* bw) {
    UINT dummy;
    if (!bw) bw = &dummy;
    *bw = 0;
    FATFS* fs;
    FRESULT res = object_check(fp ? &fp->obj : 0, &fs);
    if (res != FR_OK) return res;
    if (fp->err) return (FRESULT)fp->err;
    if (!(fp->flag & FA_WRITE)) return FR_DENIED;
    if (btw != 0 && device_write_protected(fs)) return FR_WRITE_PROTECTED;
    // FAT stores sizes in 32 bits, so the write is cut to fit: from 0xFFFFFFF0, a request for 0x20
    // bytes becomes 0x0F. The caller learns this from *bw, as the result can still be FR_OK.
    if (fs->fs_type != FS_EXFAT && fp->fptr + btw > 0xFFFFFFFFull) btw = (UINT)(0xFFFFFFFFull - fp->fptr);
    const BYTE* wbuff = (const BYTE*)buff;
    while (btw) {
        UINT wcnt;
        if (fp->fptr % FF_SS == 0) {
            UINT csect = (UINT)(fp->fptr / FF_SS & (fs->csize - 1));
            if (csect == 0) {
                DWORD clst;
                if (fp->fptr == 0) {
                    clst = fp->obj.sclust;
                    if (clst == 0) clst = chain_extend(&fp->obj, 0);
                } else if (fp->cltbl) {
                    // The table cannot gain clusters; past its last run the result is 0, and the
                    // write ends short as on a full volume.
                    clst = linkmap_cluster(fp, fp->fptr);
                } else {
                    // Overwriting gets the cluster that already follows; a new one is allocated at
                    // the end of the chain.
                    clst = chain_extend(&fp->obj, fp->clust);
                }
                if (clst == 0) break; // the volume is full
                if (clst == 1) FAIL_FILE(fp, FR_INT_ERR);
                if (clst == 0xFFFFFFFF) FAIL_FILE(fp, FR_DISK_ERR);
                fp->clust = clst;
                if (fp->obj.sclust == 0) fp->obj.sclust = clst;
            }
            LBA_t sect = cluster_sector(fs, fp->clust);
            if (sect == 0) FAIL_FILE(fp, FR_INT_ERR);
            sect += csect;
            UINT cc = btw / FF_SS;
            if (cc) {
                if (csect + cc > fs->csize) cc = fs->csize - csect;
                if (disk_write(fs->drv, wbuff, sect, cc) != RES_OK) FAIL_FILE(fp, FR_DISK_ERR);
                // Keep the window equal to what is now on the device.
                if (fs->winsect - sect < cc) {
                    bytes_copy(fs->win, wbuff + (fs->winsect - sect) * FF_SS, FF_SS);
                    // Changes the window held for this sector are superseded, and the window now
                    // matches the device, so there is nothing left to flush.
                    fs->wflag = 0;
                }
                wcnt = FF_SS * cc;
                goto advance;
            }
            fp->sect = sect;
        }
        wcnt = FF_SS - (UINT)(fp->fptr % FF_SS);
        if (wcnt > btw) wcnt = btw;
        if (window_load(fs, fp->sect) != FR_OK) FAIL_FILE(fp, FR_DISK_ERR);
        bytes_copy(fs->win + fp->fptr % FF_SS, wbuff, wcnt);
        fs->wflag = 1;
    advance:
        wbuff += wcnt;
        fp->fptr += wcnt;
        *bw += wcnt;
        btw -= wcnt;
        // The size grows piece by piece, so it is right when the next round calls chain_extend,
        // which counts a contiguous object's clusters from it.
        if (fp->fptr > fp->obj.objsize) fp->obj.objsize = fp->fptr;
        fp->flag |= FA_MODIFIED;
    }
    return FR_OK;
}

FRESULT f_sync(FIL* fp) {
    FATFS* fs;
    FRESULT res = object_check(fp ? &fp->obj : 0, &fs);
    if (res != FR_OK) return res;
    if (fp->err) return (FRESULT)fp->err;
    if (!(fp->flag & FA_WRITE)) return FR_OK;
    if (fp->flag & FA_MODIFIED) {
        if (device_write_protected(fs)) return FR_WRITE_PROTECTED;
        DWORD tm = get_fattime();
        if (fs->fs_type == FS_EXFAT) {
            FF_DIR dj;
            bytes_fill(&dj, 0, sizeof dj);
            // Reads the entry set again from the place noted by f_open, because dirbuf may hold
            // another object's set by now.
            res = xset_load_of(&dj, &fp->obj);
            if (res != FR_OK) return res;
            BYTE* d = fs->dirbuf;
            d[XDIR_Attr] |= AM_ARC;
            d[XDIR_GenFlags] = (BYTE)(1 | (fp->obj.stat == 2 ? 2 : 0));
            store32(d + XDIR_FstClus, fp->obj.sclust);
            store64(d + XDIR_FileSize, fp->obj.objsize);
            store64(d + XDIR_ValidFileSize, fp->obj.objsize);
            store32(d + XDIR_ModTime, tm);
            d[XDIR_ModTime10] = 0;
            store32(d + XDIR_AccTime, tm);
            res = xset_store(&dj);
        } else {
            res = window_load(fs, fp->dir_sect);
            if (res != FR_OK) return res;
            BYTE* dir = fp->dir_ptr;
            dir[DIR_Attr] |= AM_ARC;
            set_entry_cluster(fs, dir, fp->obj.sclust);
            store32(dir + DIR_FileSize, (DWORD)fp->obj.objsize);
            store32(dir + DIR_ModTime, tm);
            store16(dir + DIR_LstAccDate, (WORD)(tm >> 16));
            fs->wflag = 1;
        }
        if (res != FR_OK) return res;
        // Cleared after the entry was updated without error, so a failed update is tried again by
        // the next f_sync.
        fp->flag &= (BYTE)~FA_MODIFIED;
    }
    return volume_sync(fs);
}

FRESULT f_close(FIL* fp) {
    FATFS* fs;
    FRESULT res = object_check(fp ? &fp->obj : 0, &fs);
    if (res != FR_OK) return res;
    res = (fp->flag & FA_WRITE) ? f_sync(fp) : FR_OK;  // a reader's error ends with it
    // The object is closed even when the final write failed: nothing more can be done with it.
    writer_release(fp);
    reader_release(fp);
    fp->obj.fs = 0;
    return res;
}

FRESULT f_lseek(FIL* fp, FSIZE_t ofs) {
    FATFS* fs;
    FRESULT res = object_check(fp ? &fp->obj : 0, &fs);
    if (res != FR_OK) return res;
    if (fp->err) return (FRESULT)fp->err;
    if (reader_gone(fp)) FAIL_FILE(fp, FR_NO_FILE);  // its chain may be another file's now

    if (fp->cltbl) {
        if (ofs == CREATE_LINKMAP) {
            DWORD* tbl = fp->cltbl;
            DWORD tlen = *tbl++;
            // Two words cover the size and the closing 0, and a run adds two more. The chain 10,
            // 11, 12, 50, 51 has two runs, so ulen is 6 and the table reads 6, 3, 10, 2, 50, 0.
            DWORD ulen = 2;
            DWORD cl = fp->obj.sclust;
            if (cl != 0) {
                DWORD guard = fs->n_fatent;
                do {
                    DWORD tcl = cl, ncl = 0, pcl;
                    ulen += 2;
                    do {
                        pcl = cl;
                        ncl++;
                        cl = fat_entry(&fp->obj, cl);
                        if (cl <= 1) FAIL_FILE(fp, FR_INT_ERR);
                        if (cl == 0xFFFFFFFF) FAIL_FILE(fp, FR_DISK_ERR);
                        if (--guard == 0) FAIL_FILE(fp, FR_INT_ERR);
                    } while (cl == pcl + 1);
                    // Runs that do not fit are still counted, so the first word tells the caller
                    // the size needed when FR_NOT_ENOUGH_CORE comes back.
                    if (ulen <= tlen) {
                        *tbl++ = ncl;
                        *tbl++ = tcl;
                    }
                } while (cl < fs->n_fatent);
            }
            *fp->cltbl = ulen;
            if (ulen > tlen) return FR_NOT_ENOUGH_CORE;
            *tbl = 0;
            return FR_OK;
        }
        if (ofs > fp->obj.objsize) ofs = fp->obj.objsize; // the table cannot grow the file
        fp->fptr = ofs;
        if (ofs) {
            // Using ofs - 1 keeps clust on the last byte passed: an offset right at a cluster's
            // end stays with that cluster.
            fp->clust = linkmap_cluster(fp, ofs - 1);
            LBA_t dsc = cluster_sector(fs, fp->clust);
            if (dsc == 0) FAIL_FILE(fp, FR_INT_ERR);
            dsc += (LBA_t)((ofs - 1) / FF_SS & (fs->csize - 1));
            if (fp->fptr % FF_SS) fp->sect = dsc;
        }
        return FR_OK;
    }

    if (fs->fs_type != FS_EXFAT && ofs >= 0x100000000ull) ofs = 0xFFFFFFFF;
    if (ofs > fp->obj.objsize && !(fp->flag & FA_WRITE)) ofs = fp->obj.objsize;
    FSIZE_t ifptr = fp->fptr;
    fp->fptr = 0;
    fp->sect = 0;
    if (ofs > 0) {
        DWORD bcs = (DWORD)fs->csize * FF_SS;
        DWORD clst;
        // Going on from the current cluster saves a walk from the start, but works just when the
        // target lies in it or later. With 4096-byte clusters, a move from 5000 to 9000 sets fptr
        // 4096 and ofs 4904; one loop step then gives 8192 and 808.
        if (ifptr > 0 && (ofs - 1) / bcs >= (ifptr - 1) / bcs) {
            fp->fptr = (ifptr - 1) & ~(FSIZE_t)(bcs - 1);
            ofs -= fp->fptr;
            clst = fp->clust;
        } else {
            clst = fp->obj.sclust;
            if (clst == 0) {
                clst = chain_extend(&fp->obj, 0);
                if (clst == 1) FAIL_FILE(fp, FR_INT_ERR);
                if (clst == 0xFFFFFFFF) FAIL_FILE(fp, FR_DISK_ERR);
                fp->obj.sclust = clst;
            }
            fp->clust = clst;
        }
        // 0 means that no first cluster was free; the position then stays at 0 and the call
        // returns FR_OK.
        if (clst != 0) {
            // The test is > and not >=, so a target on a cluster boundary leaves clust on the
            // cluster before it, as f_read and f_write expect.
            while (ofs > bcs) {
                ofs -= bcs;
                fp->fptr += bcs;
                if (fp->flag & FA_WRITE) {
                    // The size has to include the cluster just passed before chain_extend runs,
                    // since a contiguous object's end is worked out from objsize.
                    if (fs->fs_type == FS_EXFAT && fp->fptr > fp->obj.objsize) {
                        fp->obj.objsize = fp->fptr;
                        fp->flag |= FA_MODIFIED;
                    }
                    clst = chain_extend(&fp->obj, clst);
                    if (clst == 0) { // the volume is full: stop at the end of what exists
                        ofs = 0;
                        break;
                    }
                } else {
                    clst = fat_entry(&fp->obj, clst);
                }
                if (clst == 0xFFFFFFFF) FAIL_FILE(fp, FR_DISK_ERR);
                if (clst <= 1 || clst >= fs->n_fatent) FAIL_FILE(fp, FR_INT_ERR);
                fp->clust = clst;
            }
            fp->fptr += ofs;
            if (ofs % FF_SS) {
                LBA_t nsect = cluster_sector(fs, clst);
                if (nsect == 0) FAIL_FILE(fp, FR_INT_ERR);
                fp->sect = nsect + (LBA_t)(ofs / FF_SS);
            }
        }
    }
    if (fp->fptr > fp->obj.objsize) {
        fp->obj.objsize = fp->fptr;
        fp->flag |= FA_MODIFIED;
    }
    return FR_OK;
}

FRESULT f_truncate(FIL* fp) {
    FATFS* fs;
    FRESULT res = object_check(fp ? &fp->obj : 0, &fs);
    if (res != FR_OK) return res;
    if (fp->err) return (FRESULT)fp->err;
    if (!(fp->flag & FA_WRITE)) return FR_DENIED;
    if (fp->fptr >= fp->obj.objsize) return FR_OK;
    if (device_write_protected(fs)) return FR_WRITE_PROTECTED;
    readers_lose(fs, fp->obj.sclust);  // they might read past the new end
    if (fp->fptr == 0) {
        if (fp->obj.sclust) res = chain_free(&fp->obj, fp->obj.sclust, 0);
        fp->obj.sclust = 0;
    } else {
        // The cluster holding byte fptr - 1 stays, and what follows it is freed: with 4096-byte
        // clusters, cutting at 4096 keeps one cluster and at 4097 two.
        DWORD ncl = fat_entry(&fp->obj, fp->clust);
        if (ncl == 0xFFFFFFFF) res = FR_DISK_ERR;
        else if (ncl == 1) res = FR_INT_ERR;
        else if (ncl < fs->n_fatent) res = chain_free(&fp->obj, ncl, fp->clust);
    }
    // Changed after the freeing, since chain_free walks a contiguous object by its old size.
    fp->obj.objsize = fp->fptr;
    fp->flag |= FA_MODIFIED;
    if (res != FR_OK) FAIL_FILE(fp, res);
    return FR_OK;
}
