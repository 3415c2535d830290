// FAT engine: reading and writing FAT entries, allocating and freeing cluster chains.
#include "lib/oofatfs/ff_internal.h"

// Follows, writes, extends and frees cluster chains on FAT12, FAT16, FAT32 and exFAT. Table access
// goes through the shared sector window, and a write just marks it dirty. fat_entry returns the
// next cluster, 0 for a free one, 1 for a bad cluster and 0xFFFFFFFF for a disk error; end marks
// lie outside the valid range, which is how chain walkers know to stop. chain_extend and
// chain_free build on it and adjust the free count, and on exFAT they also update the bitmap.
DWORD fat_entry(FFOBJID* obj, DWORD clst) {
    FATFS* fs = obj->fs;
    if (clst < 2 || clst >= fs->n_fatent) return 1;
    switch (fs->fs_type) {
    case FS_FAT12: {
        // Entries are 12 bits wide: cluster 5 takes the high 12 bits of bytes 7 and 8, cluster 4
        // the low 12 bits of bytes 6 and 7. The two bytes may lie in different sectors, hence two
        // loads.
        UINT bc = clst + clst / 2;
        if (window_load(fs, fs->fatbase + bc / FF_SS) != FR_OK) return 0xFFFFFFFF;
        UINT wc = fs->win[bc % FF_SS];
        bc++;
        if (window_load(fs, fs->fatbase + bc / FF_SS) != FR_OK) return 0xFFFFFFFF;
        wc |= fs->win[bc % FF_SS] << 8;
        return (clst & 1) ? (wc >> 4) : (wc & 0xFFF);
    }
    case FS_FAT16:
        if (window_load(fs, fs->fatbase + clst / (FF_SS / 2)) != FR_OK) return 0xFFFFFFFF;
        return load16(fs->win + clst * 2 % FF_SS);
    case FS_FAT32:
        if (window_load(fs, fs->fatbase + clst / (FF_SS / 4)) != FR_OK) return 0xFFFFFFFF;
        return load32(fs->win + clst * 4 % FF_SS) & 0x0FFFFFFF;
    case FS_EXFAT: {
        // A contiguous object has no FAT chain: its clusters simply follow each other.
        if (obj->stat == 2) {
            QWORD csz = (QWORD)fs->csize * FF_SS;
            // With 32768-byte clusters, 70000 bytes from cluster 10 give clen 3: 10 leads to 11,
            // 11 to 12, 12 to the end mark, and 13 is refused with 1.
            DWORD clen = (DWORD)((obj->objsize + csz - 1) / csz);
            DWORD cofs = clst - obj->sclust;
            if (cofs + 1 < clen) return clst + 1;
            if (cofs + 1 == clen) return 0x7FFFFFFF;
            return 1;
        }
        if (window_load(fs, fs->fatbase + clst / (FF_SS / 4)) != FR_OK) return 0xFFFFFFFF;
        DWORD v = load32(fs->win + clst * 4 % FF_SS);
        // exFAT ends a chain with 0xFFFFFFFF: report an end mark that cannot be taken for a
        // disk error.
        return v == 0xFFFFFFFF ? 0x7FFFFFFF : (v & 0x7FFFFFFF);
    }
    default:
        return 1;
    }
}

FRESULT fat_set_entry(FATFS* fs, DWORD clst, DWORD val) {
    if (clst < 2 || clst >= fs->n_fatent) return FR_INT_ERR;
    FRESULT res;
    switch (fs->fs_type) {
    case FS_FAT12: {
        UINT bc = clst + clst / 2;
        res = window_load(fs, fs->fatbase + bc / FF_SS);
        if (res != FR_OK) return res;
        // Half of one byte belongs to the neighbouring entry and must survive. Writing 0xABC to
        // cluster 5 puts C in the high half of byte 7 and 0xAB in byte 8.
        BYTE* p = fs->win + bc % FF_SS;
        *p = (clst & 1) ? (BYTE)((*p & 0x0F) | ((val << 4) & 0xF0)) : (BYTE)val;
        // Set before the second load, which may replace this sector in the window.
        fs->wflag = 1;
        bc++;
        res = window_load(fs, fs->fatbase + bc / FF_SS);
        if (res != FR_OK) return res;
        p = fs->win + bc % FF_SS;
        *p = (clst & 1) ? (BYTE)(val >> 4) : (BYTE)((*p & 0xF0) | ((val >> 8) & 0x0F));
        fs->wflag = 1;
        return FR_OK;
    }
    case FS_FAT16:
        res = window_load(fs, fs->fatbase + clst / (FF_SS / 2));
        if (res != FR_OK) return res;
        store16(fs->win + clst * 2 % FF_SS, (WORD)val);
        fs->wflag = 1;
        return FR_OK;
    case FS_FAT32:
    case FS_EXFAT: {
        res = window_load(fs, fs->fatbase + clst / (FF_SS / 4));
        if (res != FR_OK) return res;
        BYTE* p = fs->win + clst * 4 % FF_SS;
        // On FAT32 the top four bits are not part of the link and keep their old value; exFAT
        // turns shorter end marks into its own.
        if (fs->fs_type == FS_FAT32) val = (val & 0x0FFFFFFF) | (load32(p) & 0xF0000000);
        else if (val == 0x7FFFFFFF || val == 0x0FFFFFFF) val = 0xFFFFFFFF;
        store32(p, val);
        fs->wflag = 1;
        return FR_OK;
    }
    default:
        return FR_INT_ERR;
    }
}

static DWORD end_mark(FATFS* fs) {
    switch (fs->fs_type) {
    case FS_FAT12: return 0xFFF;
    case FS_FAT16: return 0xFFFF;
    case FS_FAT32: return 0x0FFFFFFF;
    default: return 0xFFFFFFFF;
    }
}

// Writes out the links that a contiguous object merely implies. Their count comes from objsize,
// which must cover the clusters in use. stat drops to 0 last, so after a failure fat_entry still
// computes the links.
FRESULT chain_link_contiguous(FFOBJID* obj) {
    FATFS* fs = obj->fs;
    if (obj->stat != 2) return FR_OK;
    QWORD csz = (QWORD)fs->csize * FF_SS;
    DWORD n = (DWORD)((obj->objsize + csz - 1) / csz);
    for (DWORD i = 0; i + 1 < n; i++) {
        FRESULT res = fat_set_entry(fs, obj->sclust + i, obj->sclust + i + 1);
        if (res != FR_OK) return res;
    }
    if (n > 0) {
        FRESULT res = fat_set_entry(fs, obj->sclust + n - 1, 0xFFFFFFFF);
        if (res != FR_OK) return res;
    }
    obj->stat = 0;
    return FR_OK;
}

// Returns the cluster after clst, allocating one if clst ends the chain; clst 0 starts a new
// chain. 0 means full, 1 a broken chain, 0xFFFFFFFF a disk error.
DWORD chain_extend(FFOBJID* obj, DWORD clst) {
    FATFS* fs = obj->fs;
    DWORD scl;
    if (clst == 0) {
        scl = fs->last_clst;
        if (scl == 0 || scl >= fs->n_fatent) scl = 1;
    } else {
        DWORD cs = fat_entry(obj, clst);
        if (cs < 2) return 1;
        if (cs == 0xFFFFFFFF) return cs;
        if (cs < fs->n_fatent) return cs; // already followed by a cluster
        scl = clst;
    }
    // A count above n_fatent - 2 does not stand for a real number of clusters: it passes this test
    // and is left alone below.
    if (fs->free_clst == 0) return 0;

    DWORD ncl;
    if (fs->fs_type == FS_EXFAT) {
        ncl = bitmap_find_free(fs, scl + 1 < fs->n_fatent ? scl + 1 : 2, 1);
        if (ncl == 0 || ncl == 0xFFFFFFFF) return ncl;
        if (bitmap_mark(fs, ncl, 1, true) != FR_OK) return 0xFFFFFFFF;
        // The engine always keeps the chains it grows in the FAT: a contiguous object is
        // linked there first.
        if (clst != 0 && obj->stat != 0) {
            // Must come before clst is linked to ncl, because it writes an end mark into the entry
            // of the object's last cluster.
            if (chain_link_contiguous(obj) != FR_OK) return 0xFFFFFFFF;
        }
        if (fat_set_entry(fs, ncl, 0xFFFFFFFF) != FR_OK) return 0xFFFFFFFF;
        if (clst != 0 && fat_set_entry(fs, clst, ncl) != FR_OK) return 0xFFFFFFFF;
        if (clst == 0) obj->stat = 0;
    } else {
        ncl = scl;
        for (;;) {
            ncl++;
            if (ncl >= fs->n_fatent) {
                ncl = 2;
                if (ncl > scl) return 0;
            }
            DWORD cs = fat_entry(obj, ncl);
            if (cs == 0) break;
            if (cs == 1 || cs == 0xFFFFFFFF) return cs;
            if (ncl == scl) return 0; // wrapped round: no free cluster
        }
        if (fat_set_entry(fs, ncl, end_mark(fs)) != FR_OK) return 0xFFFFFFFF;
        if (clst != 0 && fat_set_entry(fs, clst, ncl) != FR_OK) return 0xFFFFFFFF;
    }
    fs->last_clst = ncl;
    if (fs->free_clst <= fs->n_fatent - 2) fs->free_clst--;
    fs->fsi_flag |= 1;
    return ncl;
}

// Frees the chain from clst on; pclst, if not 0, is the cluster before it and becomes the new end.
// For a contiguous object fat_entry needs the old objsize and sclust, so callers must change them
// afterwards.
FRESULT chain_free(FFOBJID* obj, DWORD clst, DWORD pclst) {
    FATFS* fs = obj->fs;
    if (clst < 2 || clst >= fs->n_fatent) return FR_INT_ERR;
    FRESULT res;
    if (pclst != 0 && (fs->fs_type != FS_EXFAT || obj->stat != 2)) {
        res = fat_set_entry(fs, pclst, end_mark(fs));
        if (res != FR_OK) return res;
    }
    // Bounded by the cluster count so that a looped chain cannot hang the engine.
    for (DWORD guard = fs->n_fatent; guard; guard--) {
        DWORD nxt = fat_entry(obj, clst);
        if (nxt == 0) break; // already free: the chain was broken, stop here
        if (nxt == 1) return FR_INT_ERR;
        if (nxt == 0xFFFFFFFF) return FR_DISK_ERR;
        if (fs->fs_type == FS_EXFAT) {
            res = bitmap_mark(fs, clst, 1, false);
            if (res != FR_OK) return res;
            if (obj->stat != 2) {
                res = fat_set_entry(fs, clst, 0);
                if (res != FR_OK) return res;
            }
        } else {
            res = fat_set_entry(fs, clst, 0);
            if (res != FR_OK) return res;
        }
        if (fs->free_clst < fs->n_fatent - 2) fs->free_clst++;
        fs->fsi_flag |= 1;
        clst = nxt;
        if (clst < 2 || clst >= fs->n_fatent) return FR_OK;
    }
    return FR_INT_ERR;
}

DWORD entry_cluster(FATFS* fs, const BYTE* dir) {
    DWORD cl = load16(dir + DIR_FstClusLO);
    // On FAT32 a high half of 0x0002 and a low half of 0x0010 make cluster 0x00020010.
    if (fs->fs_type == FS_FAT32) cl |= (DWORD)load16(dir + DIR_FstClusHI) << 16;
    return cl;
}

void set_entry_cluster(FATFS* fs, BYTE* dir, DWORD cl) {
    store16(dir + DIR_FstClusLO, (WORD)cl);
    if (fs->fs_type == FS_FAT32) store16(dir + DIR_FstClusHI, (WORD)(cl >> 16));
}

FRESULT cluster_zero(FATFS* fs, DWORD clst) {
    FRESULT res = window_flush(fs);
    if (res != FR_OK) return res;
    LBA_t sect = cluster_sector(fs, clst);
    if (sect == 0) return FR_INT_ERR;
    // The window doubles as the zero buffer. Its old content was flushed above, and winsect must
    // now name a sector that will hold these zeros.
    fs->winsect = sect;
    bytes_fill(fs->win, 0, FF_SS);
    for (UINT n = 0; n < fs->csize; n++) {
        if (disk_write(fs->drv, fs->win, sect + n, 1) != RES_OK) return FR_DISK_ERR;
    }
    return FR_OK;
}
