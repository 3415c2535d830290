// FAT engine: exFAT entry sets, name hashes, the allocation bitmap.
#include "lib/oofatfs/ff_internal.h"

// Reads, checks, builds and writes the groups of directory entries that describe an exFAT object,
// and keeps the bitmap of used clusters. An entry set lives in fs->dirbuf: xset_load fills it from
// disk or xset_create from a name, it is edited there, and xset_store adds the checksum and copies
// it back through the sector window. Loading another set overwrites the one held. In the bitmap,
// cluster n is bit n - 2 counted from fs->bitbase, which exfat_find_bitmap must set first.
static WORD rot16(WORD s) { return (WORD)((s & 1) ? 0x8000 | (s >> 1) : s >> 1); }

// The running sum is rotated right by one bit before a byte is added, so 0x0003 turns into 0x8001.
// The two bytes that store the checksum are skipped, since the sum cannot cover itself.
WORD xset_checksum(const BYTE* dir) {
    UINT sz = (dir[XDIR_NumSec] + 1) * ENTRY_SIZE;
    WORD sum = 0;
    for (UINT i = 0; i < sz; i++) {
        if (i == XDIR_SetSum || i == XDIR_SetSum + 1) continue;
        sum = (WORD)(rot16(sum) + dir[i]);
    }
    return sum;
}

// Upcasing gives names that differ in case alone the same hash. The low byte must go in before the
// high byte.
WORD xname_hash(const WCHAR* name) {
    WORD sum = 0;
    for (; *name; name++) {
        WCHAR c = ff_wtoupper(*name);
        sum = (WORD)(rot16(sum) + (c & 0xFF));
        sum = (WORD)(rot16(sum) + (c >> 8));
    }
    return sum;
}

// A name entry holds 15 characters and two more entries precede the names: 15 characters give 3
// entries, 16 give 4.
static UINT set_bytes_for_name(UINT nlen) { return ((nlen + 14) / 15 + 2) * ENTRY_SIZE; }

FRESULT xset_load(FF_DIR* dp) {
    FATFS* fs = dp->obj.fs;
    BYTE* dirb = fs->dirbuf;
    FRESULT res = window_load(fs, dp->sect);
    if (res != FR_OK) return res;
    if (dp->dir[XDIR_Type] != ET_FILEDIR) return FR_INT_ERR;
    bytes_copy(dirb, dp->dir, ENTRY_SIZE);
    UINT sz_ent = (dirb[XDIR_NumSec] + 1) * ENTRY_SIZE;
    if (sz_ent < 3 * ENTRY_SIZE || sz_ent > FF_DIRBUF_SIZE) return FR_INT_ERR;
    for (UINT i = ENTRY_SIZE; i < sz_ent; i += ENTRY_SIZE) {
        res = dir_step(dp, false);
        if (res == FR_NO_FILE) return FR_INT_ERR;
        if (res != FR_OK) return res;
        res = window_load(fs, dp->sect);
        if (res != FR_OK) return res;
        BYTE t = dp->dir[XDIR_Type];
        // The order is stream, then name entries, then further entries that need just the in-use
        // bit 0x80. NumName sits in the stream entry, so it is not read until that entry has been
        // copied.
        bool ok = i == ENTRY_SIZE ? t == ET_STREAM
                : i < set_bytes_for_name(dirb[XDIR_NumName]) ? t == ET_FILENAME
                : (t & 0x80) != 0;
        if (!ok) return FR_INT_ERR;
        bytes_copy(dirb + i, dp->dir, ENTRY_SIZE);
        if (i == ENTRY_SIZE && set_bytes_for_name(dirb[XDIR_NumName]) > sz_ent) return FR_INT_ERR;
    }
    if (xset_checksum(dirb) != load16(dirb + XDIR_SetSum)) return FR_INT_ERR;
    return FR_OK;
}

FRESULT xset_store(FF_DIR* dp) {
    FATFS* fs = dp->obj.fs;
    BYTE* dirb = fs->dirbuf;
    store16(dirb + XDIR_SetSum, xset_checksum(dirb));
    UINT nent = dirb[XDIR_NumSec] + 1;
    FRESULT res = dir_seek(dp, dp->blk_ofs);
    while (res == FR_OK) {
        res = window_load(fs, dp->sect);
        if (res != FR_OK) break;
        bytes_copy(dp->dir, dirb, ENTRY_SIZE);
        fs->wflag = 1;
        // Leaving before dir_step lets a set end on the directory's last entry without an error.
        if (--nent == 0) break;
        dirb += ENTRY_SIZE;
        res = dir_step(dp, false);
    }
    return (res == FR_OK || res == FR_DISK_ERR) ? res : FR_INT_ERR;
}

FRESULT xset_load_of(FF_DIR* dp, const FFOBJID* obj) {
    dp->obj.fs = obj->fs;
    dp->obj.sclust = obj->c_scl;
    // c_size packs two values: the low byte is the directory's stat, the rest its size, so 0x8002
    // means size 0x8000 and stat 2.
    dp->obj.stat = (BYTE)(obj->c_size & 0xFF);
    dp->obj.objsize = obj->c_size & 0xFFFFFF00;
    dp->obj.n_frag = 0;
    dp->blk_ofs = obj->c_ofs;
    FRESULT res = dir_seek(dp, dp->blk_ofs);
    if (res == FR_OK) res = xset_load(dp);
    return res;
}

void xset_object_info(FATFS* fs, FFOBJID* obj) {
    obj->sclust = load32(fs->dirbuf + XDIR_FstClus);
    obj->objsize = load64(fs->dirbuf + XDIR_FileSize);
    obj->stat = fs->dirbuf[XDIR_GenFlags] & 2;
    obj->n_frag = 0;
}

// The checksum stays zero until xset_store fills it in. A 20-character name gives nname 2, NumSec
// 3 and four entries, the last with characters 15 to 19.
void xset_create(BYTE* dirb, const WCHAR* lfn) {
    UINT len = ff_lfn_len(lfn);
    UINT nname = (len + 14) / 15;
    bytes_fill(dirb, 0, (nname + 2) * ENTRY_SIZE);
    dirb[XDIR_Type] = ET_FILEDIR;
    dirb[XDIR_NumSec] = (BYTE)(1 + nname);
    dirb[ENTRY_SIZE + XDIR_Type] = ET_STREAM;
    dirb[XDIR_GenFlags] = 1; // allocation possible
    dirb[XDIR_NumName] = (BYTE)len;
    store16(dirb + XDIR_NameHash, xname_hash(lfn));
    for (UINT i = 0; i < nname; i++) {
        BYTE* e = dirb + (2 + i) * ENTRY_SIZE;
        e[XDIR_Type] = ET_FILENAME;
        for (UINT k = 0; k < 15 && i * 15 + k < len; k++) store16(e + 2 + k * 2, lfn[i * 15 + k]);
    }
}

FRESULT exfat_find_bitmap(FATFS* fs) {
    FF_DIR dj;
    bytes_fill(&dj, 0, sizeof dj);
    dj.obj.fs = fs;
    FRESULT res = dir_seek(&dj, 0);
    while (res == FR_OK) {
        res = window_load(fs, dj.sect);
        if (res != FR_OK) return res;
        BYTE t = dj.dir[XDIR_Type];
        if (t == 0) break;
        if (t == ET_BITMAP && !(dj.dir[1] & 1)) { // the first bitmap; a second one serves a second FAT
            DWORD bcl = load32(dj.dir + 20);
            QWORD bsz = load64(dj.dir + 24);
            if (bcl < 2 || bcl >= fs->n_fatent) return FR_NO_FILESYSTEM;
            // One bit per cluster, rounded up: n_fatent 1002 means 1000 clusters and at least 125
            // bytes.
            if (bsz < (fs->n_fatent - 2 + 7) / 8) return FR_NO_FILESYSTEM;
            fs->bitbase = cluster_sector(fs, bcl);
            return FR_OK;
        }
        res = dir_step(&dj, false);
    }
    return res == FR_DISK_ERR ? res : FR_NO_FILESYSTEM;
}

// Tests from clst upwards and wraps round to 2. Returns 0 when no cluster is free and 0xFFFFFFFF
// when a read fails.
DWORD bitmap_find_free(FATFS* fs, DWORD clst, DWORD ncl) {
    (void)ncl;
    if (clst < 2 || clst >= fs->n_fatent) clst = 2;
    for (DWORD guard = fs->n_fatent - 2; guard; guard--) {
        DWORD v = clst - 2;
        if (window_load(fs, fs->bitbase + v / (8 * FF_SS)) != FR_OK) return 0xFFFFFFFF;
        if (!(fs->win[v / 8 % FF_SS] & (1u << (v % 8)))) return clst;
        if (++clst >= fs->n_fatent) clst = 2;
    }
    return 0;
}

FRESULT bitmap_mark(FATFS* fs, DWORD clst, DWORD ncl, bool set) {
    for (; ncl; ncl--, clst++) {
        DWORD v = clst - 2;
        // For clst 0 or 1 the unsigned v wraps to a huge number, so one test covers both ends of
        // the range.
        if (v >= fs->n_fatent - 2) return FR_INT_ERR;
        FRESULT res = window_load(fs, fs->bitbase + v / (8 * FF_SS));
        if (res != FR_OK) return res;
        BYTE* p = fs->win + v / 8 % FF_SS;
        BYTE m = (BYTE)(1u << (v % 8));
        if (((*p & m) != 0) == set) return FR_INT_ERR; // allocating a used or freeing a free cluster
        *p ^= m;
        fs->wflag = 1;
    }
    return FR_OK;
}

FRESULT bitmap_count_free(FATFS* fs, DWORD* nfree) {
    DWORD n = 0;
    DWORD total = fs->n_fatent - 2;
    for (DWORD v = 0; v < total; v += 8) {
        if (v % (8 * FF_SS) == 0) {
            FRESULT res = window_load(fs, fs->bitbase + v / (8 * FF_SS));
            if (res != FR_OK) return res;
        }
        BYTE b = fs->win[v / 8 % FF_SS];
        // The second bound skips the padding bits of the last byte: with 10 clusters, byte 1
        // counts just bits 0 and 1.
        for (UINT k = 0; k < 8 && v + k < total; k++) {
            if (!(b & (1u << k))) n++;
        }
    }
    *nfree = n;
    return FR_OK;
}

// Copies a directory's new size into its entry set in the parent, so dp->obj.objsize must be
// updated before the call. What dirbuf held is replaced.
FRESULT xset_grow_dir(FF_DIR* dp) {
    FATFS* fs = dp->obj.fs;
    if (dp->obj.sclust == 0 || dp->obj.sclust == fs->dirbase) return FR_OK; // the root has no entry
    FF_DIR dj;
    bytes_fill(&dj, 0, sizeof dj);
    FRESULT res = xset_load_of(&dj, &dp->obj);
    if (res != FR_OK) return res;
    store64(fs->dirbuf + XDIR_FileSize, dp->obj.objsize);
    store64(fs->dirbuf + XDIR_ValidFileSize, dp->obj.objsize);
    fs->dirbuf[XDIR_GenFlags] = (BYTE)(1 | (dp->obj.stat == 2 ? 2 : 0));
    return xset_store(&dj);
}

// Searches depth first for the directory starting at cluster target, with chain as the stack; it
// needs room for EXFAT_MAX_DEPTH levels. A level keeps where its scan resumes, and 0xFFFFFFFF
// means it is used up. If the root holds A and A holds the target B, chain[1] is A, chain[2] is B
// and depth is 2.
FRESULT exfat_locate_dir(FATFS* fs, DWORD target, ExfatPathLevel* chain, UINT* depth) {
    bytes_fill(&chain[0], 0, sizeof chain[0]);
    *depth = 0;
    if (target == 0 || target == fs->dirbase) return FR_OK;
    UINT d = 0;
    FF_DIR dj;
    for (;;) {
        if (chain[d].scan == 0xFFFFFFFF) {
            if (d == 0) return FR_NO_PATH;
            d--;
            continue;
        }
        bytes_fill(&dj, 0, sizeof dj);
        dj.obj.fs = fs;
        dj.obj.sclust = chain[d].sclust;
        dj.obj.objsize = chain[d].size_stat & 0xFFFFFF00;
        dj.obj.stat = (BYTE)(chain[d].size_stat & 0xFF);
        FRESULT res = dir_seek(&dj, chain[d].scan);
        if (res == FR_OK) res = dir_read_entry(&dj, false);
        if (res == FR_NO_FILE) {
            chain[d].scan = 0xFFFFFFFF;
            continue;
        }
        if (res != FR_OK) return res;
        DWORD ofs = dj.blk_ofs;
        bool is_dir = (dj.obj.attr & AM_DIR) != 0;
        DWORD cl = load32(fs->dirbuf + XDIR_FstClus);
        DWORD size_stat = ((DWORD)load64(fs->dirbuf + XDIR_FileSize) & 0xFFFFFF00) | (fs->dirbuf[XDIR_GenFlags] & 2);
        // Stepping past this set now lets the scan resume behind it when the search returns to
        // this level.
        res = dir_step(&dj, false);
        if (res != FR_OK && res != FR_NO_FILE) return res;
        chain[d].scan = res == FR_NO_FILE ? 0xFFFFFFFF : dj.dptr;
        if (!is_dir || cl == 0 || d + 1 >= EXFAT_MAX_DEPTH) continue;
        d++;
        chain[d].sclust = cl;
        chain[d].size_stat = size_stat;
        chain[d].ofs = ofs;
        chain[d].scan = 0;
        if (cl == target) {
            *depth = d;
            return FR_OK;
        }
    }
}
