// FAT engine: walking directories, finding, adding and removing entries, following paths.
#include "lib/oofatfs/ff_internal.h"

// Set in FF_DIR::fn[11] while probing numbered short names: compare short names only.
#define NAME_SFN_ONLY 0x40

// Start cluster of a directory that path_walk refuses to pass through on an exFAT volume,
// answering FR_INVALID_NAME; 0 switches the check off, as no directory has a start cluster below
// 2.
DWORD ff_path_avoid;

// Exclusive limit on directory offsets in bytes. It also ends a walk over a cluster chain that
// loops, because dir_step's offset keeps growing until it gets here.
static DWORD max_dir(FATFS* fs) { return fs->fs_type == FS_EXFAT ? MAX_DIR_EX : MAX_DIR; }

// Sets the position only: dp->dir points into the window, but the bytes there belong to this entry
// only after window_load(fs, dp->sect). ofs must be a multiple of ENTRY_SIZE.
FRESULT dir_seek(FF_DIR* dp, DWORD ofs) {
    FATFS* fs = dp->obj.fs;
    if (ofs >= max_dir(fs) || ofs % ENTRY_SIZE) return FR_INT_ERR;
    dp->dptr = ofs;
    DWORD clst = dp->obj.sclust;
    // Start cluster 0 stands for the root. FAT32 and exFAT keep the root in an ordinary cluster
    // chain, so its real cluster is substituted here; on FAT12/16 it stays 0 and selects the fixed
    // root area below.
    if (clst == 0 && fs->fs_type >= FS_FAT32) {
        clst = fs->dirbase;
        if (fs->fs_type == FS_EXFAT) dp->obj.stat = 0;
    }
    LBA_t sect;
    if (clst == 0) {
        if (ofs / ENTRY_SIZE >= fs->n_rootdir) return FR_INT_ERR;
        sect = fs->dirbase;
    } else {
        DWORD csz = (DWORD)fs->csize * FF_SS;
        // With 4 sectors per cluster (2048 bytes), offset 5024 follows two links and leaves 928:
        // sector 1 of the third cluster, byte 416 within it.
        while (ofs >= csz) {
            clst = fat_entry(&dp->obj, clst);
            if (clst == 0xFFFFFFFF) return FR_DISK_ERR;
            if (clst < 2 || clst >= fs->n_fatent) return FR_INT_ERR;
            ofs -= csz;
        }
        sect = cluster_sector(fs, clst);
    }
    dp->clust = clst;
    if (sect == 0) return FR_INT_ERR;
    dp->sect = sect + ofs / FF_SS;
    dp->dir = fs->win + ofs % FF_SS;
    return FR_OK;
}

// Moves to the next entry without loading its sector. At the end dp->sect becomes 0, which makes
// each later step answer FR_NO_FILE until a dir_seek; dptr changes only on success. With stretch
// set, a directory held in a cluster chain gains a cluster instead of ending.
FRESULT dir_step(FF_DIR* dp, bool stretch) {
    FATFS* fs = dp->obj.fs;
    DWORD ofs = dp->dptr + ENTRY_SIZE;
    if (ofs >= max_dir(fs)) dp->sect = 0;
    if (dp->sect == 0) return FR_NO_FILE;
    if (ofs % FF_SS == 0) {
        dp->sect++;
        if (dp->clust == 0) {
            if (ofs / ENTRY_SIZE >= fs->n_rootdir) {
                dp->sect = 0;
                return FR_NO_FILE;
            }
        } else if ((ofs / FF_SS & (fs->csize - 1)) == 0) {
            // Reached when the new sector index is a multiple of csize, which the mask tests
            // correctly only for a power of two: with 8 sectors per cluster, offset 4096 is sector
            // 8, and 8 & 7 is 0.
            DWORD clst = fat_entry(&dp->obj, dp->clust);
            if (clst <= 1) return FR_INT_ERR;
            // Must come before the end-of-chain test: 0xFFFFFFFF is also >= n_fatent, so a disk
            // error would otherwise pass for the end of the directory.
            if (clst == 0xFFFFFFFF) return FR_DISK_ERR;
            if (clst >= fs->n_fatent) {
                if (!stretch) {
                    dp->sect = 0;
                    return FR_NO_FILE;
                }
                clst = chain_extend(&dp->obj, dp->clust);
                if (clst == 0) return FR_DENIED;
                if (clst == 1) return FR_INT_ERR;
                if (clst == 0xFFFFFFFF) return FR_DISK_ERR;
                // A zero first byte marks the end of a directory, so the new cluster has to be
                // cleared or its old contents would be read as entries.
                FRESULT res = cluster_zero(fs, clst);
                if (res != FR_OK) return res;
                // dir_add compares this size before and after reserving to learn that the
                // directory grew and that xset_grow_dir is needed.
                if (fs->fs_type == FS_EXFAT) dp->obj.objsize += (DWORD)fs->csize * FF_SS;
            }
            dp->clust = clst;
            dp->sect = cluster_sector(fs, clst);
        }
    }
    dp->dptr = ofs;
    dp->dir = fs->win + ofs % FF_SS;
    return FR_OK;
}

// Finds n_ent consecutive free entries and leaves dp on the last of them, so callers step back to
// reach the first. Nothing is marked as taken. For three entries in a directory laid out used,
// free, free, used, free, free, free, n runs 0, 1, 2, 0, 1, 2, 3 and dp stops at index 6.
FRESULT dir_reserve(FF_DIR* dp, UINT n_ent) {
    FATFS* fs = dp->obj.fs;
    FRESULT res = dir_seek(dp, 0);
    if (res != FR_OK) return res;
    UINT n = 0;
    do {
        res = window_load(fs, dp->sect);
        if (res != FR_OK) break;
        bool is_free = fs->fs_type == FS_EXFAT ? !(dp->dir[XDIR_Type] & 0x80)
                                                : (dp->dir[DIR_Name] == ENTRY_DELETED || dp->dir[DIR_Name] == 0);
        if (is_free) {
            if (++n == n_ent) break;
        } else {
            n = 0;
        }
        res = dir_step(dp, true);
    } while (res == FR_OK);
    // FR_NO_FILE here means that the directory cannot grow, as with a full FAT12/16 root, so it is
    // reported as a refusal and not as a missing file.
    return res == FR_NO_FILE ? FR_DENIED : res;
}

// Scans from the current position for the next file or directory, or for the volume label when vol
// is set. On FAT, dp stops on the short entry, with blk_ofs at the first entry of its long name,
// or 0xFFFFFFFF if it has none that is valid.
FRESULT dir_read_entry(FF_DIR* dp, bool vol) {
    FATFS* fs = dp->obj.fs;
    FRESULT res = FR_NO_FILE;
    BYTE ord = 0xFF, sum = 0xFF;
    while (dp->sect) {
        res = window_load(fs, dp->sect);
        if (res != FR_OK) break;
        BYTE b = dp->dir[DIR_Name];
        if (b == 0) {
            res = FR_NO_FILE;
            break;
        }
        if (fs->fs_type == FS_EXFAT) {
            if (vol) {
                if (b == ET_VLABEL) break;
            } else if (b == ET_FILEDIR) {
                dp->blk_ofs = dp->dptr;
                res = xset_load(dp);
                if (res == FR_OK) {
                    dp->obj.attr = fs->dirbuf[XDIR_Attr] & 0x37;
                    break;
                }
                if (res != FR_INT_ERR) break; // a broken entry set is skipped, a disk error is not
            }
        } else {
            BYTE a = dp->dir[DIR_Attr] & 0x3F;
            dp->obj.attr = a;
            if (b == ENTRY_DELETED || b == '.') {
                ord = 0xFF;
            } else if (a == AM_LFN) {
                if (vol) {
                    ord = 0xFF;
                } else {
                    // Long-name pieces are stored last piece first, the first one met carrying
                    // 0x40. A 20-character name has ordinals 0x42 and 0x01, so ord goes 2, 1, 0,
                    // and 0 at the short entry means complete. The reset value 0xFF matches no
                    // piece, since b never has bit 0x40 set at the comparison.
                    if (b & 0x40) {
                        sum = dp->dir[LDIR_Chksum];
                        b &= (BYTE)~0x40;
                        ord = b;
                        dp->blk_ofs = dp->dptr;
                    }
                    ord = (b == ord && sum == dp->dir[LDIR_Chksum] && b != 0 && lfn_collect(fs->lfnbuf, dp->dir))
                        ? (BYTE)(ord - 1) : (BYTE)0xFF;
                }
            } else if (((a & AM_VOL) != 0) != vol) {
                ord = 0xFF;
            } else {
                // The checksum ties the pieces to this short entry. Leftover pieces from another
                // file fail it, and the entry then counts as having a short name only.
                if (ord != 0 || sum != sfn_checksum(dp->dir)) dp->blk_ofs = 0xFFFFFFFF;
                break;
            }
        }
        res = dir_step(dp, false);
        if (res != FR_OK) break;
    }
    if (res != FR_OK) dp->sect = 0;
    return res;
}

// Searches the whole directory for the name that name_parse left in lfnbuf and, on FAT, in fn. On
// success dp is on the entry found; FR_NO_FILE means the name is absent.
FRESULT dir_lookup(FF_DIR* dp) {
    FATFS* fs = dp->obj.fs;
    FRESULT res = dir_seek(dp, 0);
    if (res != FR_OK) return res;
    if (fs->fs_type == FS_EXFAT) {
        UINT len = ff_lfn_len(fs->lfnbuf);
        WORD hash = xname_hash(fs->lfnbuf);
        while ((res = dir_read_entry(dp, false)) == FR_OK) {
            const BYTE* d = fs->dirbuf;
            // The hash and length discard most entries before the slower comparison, which ignores
            // case.
            if (load16(d + XDIR_NameHash) != hash || d[XDIR_NumName] != len) continue;
            UINT i = 0;
            for (; i < len; i++) {
                // Each name entry holds 15 units after a 2-byte head, and the names start at
                // offset 64 of the set. Unit 17 is therefore at 64 + 32 + 2 + 4 = 102.
                WCHAR c = load16(d + 64 + (i / 15) * ENTRY_SIZE + 2 + (i % 15) * 2);
                if (ff_wtoupper(c) != ff_wtoupper(fs->lfnbuf[i])) break;
            }
            if (i == len) break;
        }
        return res;
    }
    BYTE ord = 0xFF, sum = 0xFF;
    dp->blk_ofs = 0xFFFFFFFF;
    do {
        res = window_load(fs, dp->sect);
        if (res != FR_OK) break;
        BYTE c = dp->dir[DIR_Name];
        if (c == 0) {
            res = FR_NO_FILE;
            break;
        }
        BYTE a = dp->dir[DIR_Attr] & 0x3F;
        dp->obj.attr = a;
        if (c == ENTRY_DELETED || ((a & AM_VOL) && a != AM_LFN)) {
            ord = 0xFF;
            dp->blk_ofs = 0xFFFFFFFF;
        } else if (a == AM_LFN) {
            // While dir_add probes numbered names, lfnbuf still holds the wanted long name.
            // Skipping the pieces keeps ord at 0xFF, so only the 11 short-name bytes can match.
            if (!(dp->fn[11] & NAME_SFN_ONLY)) {
                if (c & 0x40) {
                    sum = dp->dir[LDIR_Chksum];
                    c &= (BYTE)~0x40;
                    ord = c;
                    dp->blk_ofs = dp->dptr;
                }
                ord = (c == ord && sum == dp->dir[LDIR_Chksum] && c != 0 && lfn_matches(fs->lfnbuf, dp->dir))
                    ? (BYTE)(ord - 1) : (BYTE)0xFF;
            }
        } else {
            if (ord == 0 && sum == sfn_checksum(dp->dir)) break;
            // A lossy short name could equal that of an unrelated file, so it is not compared.
            // After a match here blk_ofs may point at pieces that were never matched to this
            // entry; dir_own_lfn checks them.
            if (!(dp->fn[11] & NAME_LOSSY) && !bytes_compare(dp->dir, dp->fn, 11)) break;
            ord = 0xFF;
            dp->blk_ofs = 0xFFFFFFFF;
        }
        res = dir_step(dp, false);
    } while (res == FR_OK);
    return res;
}

// Does not check whether the long name already exists; the caller looks it up first. On FAT it
// writes the name entries into the window and leaves dp on a short entry whose other fields are
// zero, for the caller to fill in. On exFAT it only reserves space and builds the set in dirbuf.
FRESULT dir_add(FF_DIR* dp) {
    FATFS* fs = dp->obj.fs;
    BYTE* fn = dp->fn;
    if (fn[11] & (NAME_DOT | NAME_NONE)) return FR_INVALID_NAME;
    UINT len = ff_lfn_len(fs->lfnbuf);
    FRESULT res;
    if (fs->fs_type == FS_EXFAT) {
        // One entry per 15 units, rounded up, plus the file and stream entries: 20 units give 34 /
        // 15 + 2 = 4.
        UINT nent = (len + 14) / 15 + 2;
        QWORD before = dp->obj.objsize;
        res = dir_reserve(dp, nent);
        if (res != FR_OK) return res;
        dp->blk_ofs = dp->dptr - ENTRY_SIZE * (nent - 1);
        if (dp->obj.objsize != before) {
            res = xset_grow_dir(dp);
            if (res != FR_OK) return res;
        }
        xset_create(fs->dirbuf, fs->lfnbuf);
        return FR_OK; // the caller fills in and stores the entry set
    }
    BYTE sn[12];
    bytes_copy(sn, fn, 12);
    if (sn[11] & NAME_LOSSY) {
        UINT n;
        // Here FR_NO_FILE is the wanted answer, as it means the candidate is unused. If ~1 to ~99
        // style candidates are all taken, the add is refused.
        for (n = 1; n < 100; n++) {
            make_numbered_sfn(fn, sn, fs->lfnbuf, n);
            fn[11] = NAME_SFN_ONLY;
            res = dir_lookup(dp);
            if (res != FR_OK) break;
        }
        if (n == 100) return FR_DENIED;
        if (res != FR_NO_FILE) return res;
        // Brings back the flags that the probe replaced; the case bits are needed when the short
        // entry is written.
        fn[11] = sn[11];
    }
    // A long-name piece holds 13 units: 20 units need 32 / 13 = 2 pieces, plus the short entry, 3
    // in all.
    UINT nent = (sn[11] & NAME_NEEDS_LFN) ? (len + 12) / 13 + 1 : 1;
    res = dir_reserve(dp, nent);
    if (res == FR_OK && --nent) {
        res = dir_seek(dp, dp->dptr - nent * ENTRY_SIZE);
        if (res == FR_OK) {
            BYTE sum = sfn_checksum(fn);
            // nent counts down as the ordinal, so the highest piece goes first. The step after the
            // last piece leaves dp on the slot reserved for the short entry.
            do {
                res = window_load(fs, dp->sect);
                if (res != FR_OK) break;
                lfn_store(fs->lfnbuf, dp->dir, (BYTE)nent, sum);
                fs->wflag = 1;
                res = dir_step(dp, false);
            } while (res == FR_OK && --nent);
        }
    }
    if (res == FR_OK) {
        res = window_load(fs, dp->sect);
        if (res == FR_OK) {
            bytes_fill(dp->dir, 0, ENTRY_SIZE);
            bytes_copy(dp->dir + DIR_Name, fn, 11);
            dp->dir[DIR_NTres] = fn[11] & (NAME_BODY_LOWER | NAME_EXT_LOWER);
            fs->wflag = 1;
        }
    }
    return res;
}

// Marks entries as free from blk_ofs up to the current one, so dp must be on the last entry of the
// set. The clusters of the object are not released here.
FRESULT dir_delete(FF_DIR* dp) {
    FATFS* fs = dp->obj.fs;
    // Saved before dir_seek overwrites dptr.
    DWORD last = dp->dptr;
    FRESULT res = dp->blk_ofs == 0xFFFFFFFF ? FR_OK : dir_seek(dp, dp->blk_ofs);
    if (res != FR_OK) return res;
    do {
        res = window_load(fs, dp->sect);
        if (res != FR_OK) break;
        if (fs->fs_type == FS_EXFAT) dp->dir[XDIR_Type] &= 0x7F;
        else dp->dir[DIR_Name] = ENTRY_DELETED;
        fs->wflag = 1;
        if (dp->dptr >= last) break;
        res = dir_step(dp, false);
    } while (res == FR_OK);
    return res == FR_NO_FILE ? FR_INT_ERR : res;
}

// Rereads the pieces between blk_ofs and the short entry, and sets blk_ofs to 0xFFFFFFFF unless
// they form one complete name with the right checksum; dir_delete then leaves them alone. This
// replaces the name in lfnbuf. On success dp is back on the short entry.
FRESULT dir_own_lfn(FF_DIR* dp) {
    FATFS* fs = dp->obj.fs;
    if (fs->fs_type == FS_EXFAT || dp->blk_ofs == 0xFFFFFFFF) return FR_OK;
    DWORD sfn_ofs = dp->dptr;
    FRESULT res = dir_seek(dp, dp->blk_ofs);
    BYTE ord = 0xFF, sum = 0xFF;
    bool ok = true;
    while (res == FR_OK && dp->dptr < sfn_ofs) {
        res = window_load(fs, dp->sect);
        if (res != FR_OK) break;
        BYTE b = dp->dir[LDIR_Ord];
        if (b & 0x40) {
            sum = dp->dir[LDIR_Chksum];
            b &= (BYTE)~0x40;
            ord = b;
        }
        ok = ok && dp->dir[LDIR_Attr] == AM_LFN && b == ord && b != 0 && sum == dp->dir[LDIR_Chksum] &&
             lfn_collect(fs->lfnbuf, dp->dir);
        ord--;
        res = dir_step(dp, false);
    }
    if (res == FR_OK) res = window_load(fs, dp->sect);
    if (res == FR_OK && (!ok || ord != 0 || sum != sfn_checksum(dp->dir))) dp->blk_ofs = 0xFFFFFFFF;
    return res == FR_NO_FILE ? FR_INT_ERR : res;
}

// Appends a UTF-16 string as UTF-8; false if it does not fit in room (NUL included).
static bool put_utf8(const WCHAR* s, UINT n, TCHAR* dst, UINT room) {
    UINT di = 0;
    const WCHAR* end = s + n;
    while (s < end && *s) {
        // One byte is held back for the NUL. On failure dst is left unterminated, so callers
        // overwrite its start.
        UINT k = ff_utf16_to_utf8(&s, dst + di, room - 1 - di);
        if (k == 0) return false;
        di += k;
    }
    dst[di] = 0;
    return true;
}

// Works from what the last lookup or read left behind: dirbuf on exFAT, the window and lfnbuf on
// FAT. Call it before anything else reuses them. With dp->sect 0 the names come back empty and the
// other fields are untouched.
void fill_fileinfo(FF_DIR* dp, FILINFO* fno) {
    FATFS* fs = dp->obj.fs;
    fno->fname[0] = 0;
    fno->altname[0] = 0;
    if (dp->sect == 0) return;
    if (fs->fs_type == FS_EXFAT) {
        const BYTE* d = fs->dirbuf;
        UINT nc = d[XDIR_NumName];
        WCHAR* name = fs->lfnbuf; // free here: the name looked up is no longer needed
        for (UINT i = 0; i < nc; i++) name[i] = load16(d + 64 + (i / 15) * ENTRY_SIZE + 2 + (i % 15) * 2);
        name[nc] = 0;
        if (!put_utf8(name, nc, fno->fname, sizeof fno->fname)) fno->fname[0] = '?', fno->fname[1] = 0;
        fno->fattrib = d[XDIR_Attr] & 0x37;
        fno->fsize = (fno->fattrib & AM_DIR) ? 0 : load64(d + XDIR_FileSize);
        DWORD t = load32(d + XDIR_ModTime);
        fno->ftime = (WORD)t;
        fno->fdate = (WORD)(t >> 16);
        return;
    }
    if (dp->blk_ofs != 0xFFFFFFFF && fs->lfnbuf[0]) {
        if (!put_utf8(fs->lfnbuf, FF_MAX_LFN, fno->fname, sizeof fno->fname)) fno->fname[0] = 0;
    }
    // The 8.3 name, with the case the entry asks for when it stands alone.
    const BYTE* dir = dp->dir;
    WCHAR sfn[13];
    UINT n = 0;
    BYTE nt = dir[DIR_NTres];
    for (UINT i = 0; i < 11; i++) {
        BYTE c = dir[i];
        if (c == ' ') continue;
        // A first byte equal to ENTRY_DELETED would mark the entry as deleted, so a name that
        // really starts with it is stored with the escape value.
        if (c == ENTRY_E5_ESCAPE && i == 0) c = ENTRY_DELETED;
        // The dot is added only when the extension has a first character: "README  TXT" becomes
        // README.TXT, while a blank extension gives no dot.
        if (i == 8) sfn[n++] = '.';
        WCHAR w = ff_oem2uni(c);
        if (nt & (i >= 8 ? NAME_EXT_LOWER : NAME_BODY_LOWER)) w = ff_wtolower(w);
        sfn[n++] = w;
    }
    sfn[n] = 0;
    // altname keeps the stored upper-case form.
    WCHAR alt[13];
    UINT m = 0;
    for (UINT i = 0; i < 11; i++) {
        BYTE c = dir[i];
        if (c == ' ') continue;
        if (c == ENTRY_E5_ESCAPE && i == 0) c = ENTRY_DELETED;
        if (i == 8) alt[m++] = '.';
        alt[m++] = ff_oem2uni(c);
    }
    alt[m] = 0;
    if (!put_utf8(alt, m, fno->altname, sizeof fno->altname)) fno->altname[0] = 0;
    if (fno->fname[0] == 0) put_utf8(sfn, n, fno->fname, sizeof fno->fname);
    fno->fattrib = dir[DIR_Attr] & 0x37;
    fno->fsize = load32(dir + DIR_FileSize);
    fno->ftime = load16(dir + DIR_ModTime);
    fno->fdate = load16(dir + DIR_ModDate);
}

// On FR_OK dp is on the last component's entry, or fn[11] is NAME_NONE when the path names a
// directory without giving an entry, such as the root. FR_NO_FILE means only the last component is
// missing, with dp->obj still its parent, ready for dir_add; an earlier gap gives FR_NO_PATH.
FRESULT path_walk(FF_DIR* dp, const TCHAR* path) {
    FATFS* fs = dp->obj.fs;
    dp->obj.stat = 0;
    dp->obj.objsize = 0;
    dp->obj.c_scl = dp->obj.c_size = dp->obj.c_ofs = 0;
    if (*path == '/' || *path == '\\') {
        while (*path == '/' || *path == '\\') path++;
        dp->obj.sclust = 0;
    } else {
        dp->obj.sclust = fs->cdir;
        if (fs->fs_type == FS_EXFAT && fs->cdir) {
            dp->obj.c_scl = fs->cdc_scl;
            dp->obj.c_size = fs->cdc_size;
            dp->obj.c_ofs = fs->cdc_ofs;
            // dp itself serves to read the entry set from the parent, so the directory's identity
            // is kept in cur and put back afterwards.
            FFOBJID cur = dp->obj;
            FRESULT res = xset_load_of(dp, &cur);
            if (res != FR_OK) return res;
            dp->obj = cur;
            xset_object_info(fs, &dp->obj);
        }
    }
    if ((BYTE)*path == 0) {
        dp->fn[11] = NAME_NONE;
        return dir_seek(dp, 0);
    }
    FRESULT res;
    for (;;) {
        res = name_parse(dp, &path);
        if (res != FR_OK) break;
        BYTE ns = dp->fn[11];
        if ((ns & NAME_DOT) && fs->fs_type == FS_EXFAT) {
            // exFAT directories have no dot entries: "." is the directory itself, and ".."
            // the parent found by searching the tree (the root's parent is the root).
            if (fs->lfnbuf[1] == '.' && dp->obj.sclust != 0) {
                ExfatPathLevel chain[EXFAT_MAX_DEPTH];
                UINT depth;
                res = exfat_locate_dir(fs, dp->obj.sclust, chain, &depth);
                if (res != FR_OK) break;
                // The last level is the parent. For ".." in /A/B, depth is 2: chain[1] is A and
                // chain[0] the root that holds A's entry.
                const ExfatPathLevel& parent = chain[depth - 1];
                dp->obj.sclust = depth == 1 ? 0 : parent.sclust;
                // size_stat packs the size in bits 31..8 and the chain status in bits 7..0. No
                // size is lost, because directories occupy whole clusters of at least 512 bytes.
                dp->obj.objsize = parent.size_stat & 0xFFFFFF00;
                dp->obj.stat = (BYTE)(parent.size_stat & 0xFF);
                dp->obj.c_scl = depth >= 2 ? chain[depth - 2].sclust : 0;
                dp->obj.c_size = depth >= 2 ? chain[depth - 2].size_stat : 0;
                dp->obj.c_ofs = parent.ofs;
            }
            if (ns & NAME_LAST) {
                dp->fn[11] = NAME_NONE;
                res = dir_seek(dp, 0);
                break;
            }
            continue;
        }
        res = dir_lookup(dp);
        if (res != FR_OK) {
            if (res == FR_NO_FILE) {
                if (ns & NAME_DOT) { // "." or ".." of the root: the root itself
                    dp->obj.sclust = 0;
                    if (!(ns & NAME_LAST)) continue;
                    dp->fn[11] = NAME_NONE;
                    res = dir_seek(dp, 0);
                } else if (!(ns & NAME_LAST)) {
                    res = FR_NO_PATH;
                }
            }
            break;
        }
        if (ns & NAME_LAST) break;
        if (fs->fs_type == FS_EXFAT) {
            if (!(dp->obj.attr & AM_DIR)) {
                res = FR_NO_PATH;
                break;
            }
            // The directory just searched becomes the parent, and must be recorded before
            // xset_object_info replaces dp->obj with the child's values.
            dp->obj.c_scl = dp->obj.sclust;
            dp->obj.c_size = ((DWORD)dp->obj.objsize & 0xFFFFFF00) | dp->obj.stat;
            dp->obj.c_ofs = dp->blk_ofs;
            xset_object_info(fs, &dp->obj);
            if (ff_path_avoid != 0 && dp->obj.sclust == ff_path_avoid) {
                res = FR_INVALID_NAME;
                break;
            }
        } else {
            res = window_load(fs, dp->sect);
            if (res != FR_OK) break;
            if (!(dp->dir[DIR_Attr] & AM_DIR)) {
                res = FR_NO_PATH;
                break;
            }
            dp->obj.sclust = entry_cluster(fs, dp->dir);
            // A ".." entry may name the FAT32 root by its real cluster; it is turned into 0 so
            // that the root has a single representation.
            if (fs->fs_type == FS_FAT32 && dp->obj.sclust == fs->dirbase) dp->obj.sclust = 0;
        }
    }
    return res;
}
