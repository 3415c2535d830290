// FAT engine: walking directories, finding, adding and removing entries, following paths.
#include "lib/oofatfs/ff_internal.h"

// Set in FF_DIR::fn[11] while probing numbered short names: compare short names only.
#define NS_NOLFN 0x40

DWORD ff_path_avoid;

static DWORD max_dir(FATFS* fs) { return fs->fs_type == FS_EXFAT ? MAX_DIR_EX : MAX_DIR; }

FRESULT dir_sdi(FF_DIR* dp, DWORD ofs) {
    FATFS* fs = dp->obj.fs;
    if (ofs >= max_dir(fs) || ofs % SZDIRE) return FR_INT_ERR;
    dp->dptr = ofs;
    DWORD clst = dp->obj.sclust;
    if (clst == 0 && fs->fs_type >= FS_FAT32) {
        clst = fs->dirbase;
        if (fs->fs_type == FS_EXFAT) dp->obj.stat = 0;
    }
    LBA_t sect;
    if (clst == 0) {
        if (ofs / SZDIRE >= fs->n_rootdir) return FR_INT_ERR;
        sect = fs->dirbase;
    } else {
        DWORD csz = (DWORD)fs->csize * FF_SS;
        while (ofs >= csz) {
            clst = get_fat(&dp->obj, clst);
            if (clst == 0xFFFFFFFF) return FR_DISK_ERR;
            if (clst < 2 || clst >= fs->n_fatent) return FR_INT_ERR;
            ofs -= csz;
        }
        sect = clst2sect(fs, clst);
    }
    dp->clust = clst;
    if (sect == 0) return FR_INT_ERR;
    dp->sect = sect + ofs / FF_SS;
    dp->dir = fs->win + ofs % FF_SS;
    return FR_OK;
}

FRESULT dir_next(FF_DIR* dp, bool stretch) {
    FATFS* fs = dp->obj.fs;
    DWORD ofs = dp->dptr + SZDIRE;
    if (ofs >= max_dir(fs)) dp->sect = 0;
    if (dp->sect == 0) return FR_NO_FILE;
    if (ofs % FF_SS == 0) {
        dp->sect++;
        if (dp->clust == 0) {
            if (ofs / SZDIRE >= fs->n_rootdir) {
                dp->sect = 0;
                return FR_NO_FILE;
            }
        } else if ((ofs / FF_SS & (fs->csize - 1)) == 0) {
            DWORD clst = get_fat(&dp->obj, dp->clust);
            if (clst <= 1) return FR_INT_ERR;
            if (clst == 0xFFFFFFFF) return FR_DISK_ERR;
            if (clst >= fs->n_fatent) {
                if (!stretch) {
                    dp->sect = 0;
                    return FR_NO_FILE;
                }
                clst = create_chain(&dp->obj, dp->clust);
                if (clst == 0) return FR_DENIED;
                if (clst == 1) return FR_INT_ERR;
                if (clst == 0xFFFFFFFF) return FR_DISK_ERR;
                FRESULT res = dir_clear(fs, clst);
                if (res != FR_OK) return res;
                if (fs->fs_type == FS_EXFAT) dp->obj.objsize += (DWORD)fs->csize * FF_SS;
            }
            dp->clust = clst;
            dp->sect = clst2sect(fs, clst);
        }
    }
    dp->dptr = ofs;
    dp->dir = fs->win + ofs % FF_SS;
    return FR_OK;
}

FRESULT dir_alloc(FF_DIR* dp, UINT n_ent) {
    FATFS* fs = dp->obj.fs;
    FRESULT res = dir_sdi(dp, 0);
    if (res != FR_OK) return res;
    UINT n = 0;
    do {
        res = move_window(fs, dp->sect);
        if (res != FR_OK) break;
        bool is_free = fs->fs_type == FS_EXFAT ? !(dp->dir[XDIR_Type] & 0x80)
                                                : (dp->dir[DIR_Name] == DDEM || dp->dir[DIR_Name] == 0);
        if (is_free) {
            if (++n == n_ent) break;
        } else {
            n = 0;
        }
        res = dir_next(dp, true);
    } while (res == FR_OK);
    return res == FR_NO_FILE ? FR_DENIED : res;
}

FRESULT dir_read(FF_DIR* dp, bool vol) {
    FATFS* fs = dp->obj.fs;
    FRESULT res = FR_NO_FILE;
    BYTE ord = 0xFF, sum = 0xFF;
    while (dp->sect) {
        res = move_window(fs, dp->sect);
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
                res = load_xdir(dp);
                if (res == FR_OK) {
                    dp->obj.attr = fs->dirbuf[XDIR_Attr] & 0x37;
                    break;
                }
                if (res != FR_INT_ERR) break; // a broken entry set is skipped, a disk error is not
            }
        } else {
            BYTE a = dp->dir[DIR_Attr] & 0x3F;
            dp->obj.attr = a;
            if (b == DDEM || b == '.') {
                ord = 0xFF;
            } else if (a == AM_LFN) {
                if (vol) {
                    ord = 0xFF;
                } else {
                    if (b & 0x40) {
                        sum = dp->dir[LDIR_Chksum];
                        b &= (BYTE)~0x40;
                        ord = b;
                        dp->blk_ofs = dp->dptr;
                    }
                    ord = (b == ord && sum == dp->dir[LDIR_Chksum] && b != 0 && pick_lfn(fs->lfnbuf, dp->dir))
                        ? (BYTE)(ord - 1) : (BYTE)0xFF;
                }
            } else if (((a & AM_VOL) != 0) != vol) {
                ord = 0xFF;
            } else {
                if (ord != 0 || sum != sum_sfn(dp->dir)) dp->blk_ofs = 0xFFFFFFFF;
                break;
            }
        }
        res = dir_next(dp, false);
        if (res != FR_OK) break;
    }
    if (res != FR_OK) dp->sect = 0;
    return res;
}

FRESULT dir_find(FF_DIR* dp) {
    FATFS* fs = dp->obj.fs;
    FRESULT res = dir_sdi(dp, 0);
    if (res != FR_OK) return res;
    if (fs->fs_type == FS_EXFAT) {
        UINT len = ff_lfn_len(fs->lfnbuf);
        WORD hash = xname_sum(fs->lfnbuf);
        while ((res = dir_read(dp, false)) == FR_OK) {
            const BYTE* d = fs->dirbuf;
            if (ld_word(d + XDIR_NameHash) != hash || d[XDIR_NumName] != len) continue;
            UINT i = 0;
            for (; i < len; i++) {
                WCHAR c = ld_word(d + 64 + (i / 15) * SZDIRE + 2 + (i % 15) * 2);
                if (ff_wtoupper(c) != ff_wtoupper(fs->lfnbuf[i])) break;
            }
            if (i == len) break;
        }
        return res;
    }
    BYTE ord = 0xFF, sum = 0xFF;
    dp->blk_ofs = 0xFFFFFFFF;
    do {
        res = move_window(fs, dp->sect);
        if (res != FR_OK) break;
        BYTE c = dp->dir[DIR_Name];
        if (c == 0) {
            res = FR_NO_FILE;
            break;
        }
        BYTE a = dp->dir[DIR_Attr] & 0x3F;
        dp->obj.attr = a;
        if (c == DDEM || ((a & AM_VOL) && a != AM_LFN)) {
            ord = 0xFF;
            dp->blk_ofs = 0xFFFFFFFF;
        } else if (a == AM_LFN) {
            if (!(dp->fn[11] & NS_NOLFN)) {
                if (c & 0x40) {
                    sum = dp->dir[LDIR_Chksum];
                    c &= (BYTE)~0x40;
                    ord = c;
                    dp->blk_ofs = dp->dptr;
                }
                ord = (c == ord && sum == dp->dir[LDIR_Chksum] && c != 0 && cmp_lfn(fs->lfnbuf, dp->dir))
                    ? (BYTE)(ord - 1) : (BYTE)0xFF;
            }
        } else {
            if (ord == 0 && sum == sum_sfn(dp->dir)) break;
            if (!(dp->fn[11] & NS_LOSS) && !mem_cmp(dp->dir, dp->fn, 11)) break;
            ord = 0xFF;
            dp->blk_ofs = 0xFFFFFFFF;
        }
        res = dir_next(dp, false);
    } while (res == FR_OK);
    return res;
}

FRESULT dir_register(FF_DIR* dp) {
    FATFS* fs = dp->obj.fs;
    BYTE* fn = dp->fn;
    if (fn[11] & (NS_DOT | NS_NONAME)) return FR_INVALID_NAME;
    UINT len = ff_lfn_len(fs->lfnbuf);
    FRESULT res;
    if (fs->fs_type == FS_EXFAT) {
        UINT nent = (len + 14) / 15 + 2;
        QWORD before = dp->obj.objsize;
        res = dir_alloc(dp, nent);
        if (res != FR_OK) return res;
        dp->blk_ofs = dp->dptr - SZDIRE * (nent - 1);
        if (dp->obj.objsize != before) {
            res = xdir_grow(dp);
            if (res != FR_OK) return res;
        }
        create_xdir(fs->dirbuf, fs->lfnbuf);
        return FR_OK; // the caller fills in and stores the entry set
    }
    BYTE sn[12];
    mem_cpy(sn, fn, 12);
    if (sn[11] & NS_LOSS) {
        UINT n;
        for (n = 1; n < 100; n++) {
            gen_numname(fn, sn, fs->lfnbuf, n);
            fn[11] = NS_NOLFN;
            res = dir_find(dp);
            if (res != FR_OK) break;
        }
        if (n == 100) return FR_DENIED;
        if (res != FR_NO_FILE) return res;
        fn[11] = sn[11];
    }
    UINT nent = (sn[11] & NS_LFN) ? (len + 12) / 13 + 1 : 1;
    res = dir_alloc(dp, nent);
    if (res == FR_OK && --nent) {
        res = dir_sdi(dp, dp->dptr - nent * SZDIRE);
        if (res == FR_OK) {
            BYTE sum = sum_sfn(fn);
            do {
                res = move_window(fs, dp->sect);
                if (res != FR_OK) break;
                put_lfn(fs->lfnbuf, dp->dir, (BYTE)nent, sum);
                fs->wflag = 1;
                res = dir_next(dp, false);
            } while (res == FR_OK && --nent);
        }
    }
    if (res == FR_OK) {
        res = move_window(fs, dp->sect);
        if (res == FR_OK) {
            mem_set(dp->dir, 0, SZDIRE);
            mem_cpy(dp->dir + DIR_Name, fn, 11);
            dp->dir[DIR_NTres] = fn[11] & (NS_BODY | NS_EXT);
            fs->wflag = 1;
        }
    }
    return res;
}

FRESULT dir_remove(FF_DIR* dp) {
    FATFS* fs = dp->obj.fs;
    DWORD last = dp->dptr;
    FRESULT res = dp->blk_ofs == 0xFFFFFFFF ? FR_OK : dir_sdi(dp, dp->blk_ofs);
    if (res != FR_OK) return res;
    do {
        res = move_window(fs, dp->sect);
        if (res != FR_OK) break;
        if (fs->fs_type == FS_EXFAT) dp->dir[XDIR_Type] &= 0x7F;
        else dp->dir[DIR_Name] = DDEM;
        fs->wflag = 1;
        if (dp->dptr >= last) break;
        res = dir_next(dp, false);
    } while (res == FR_OK);
    return res == FR_NO_FILE ? FR_INT_ERR : res;
}

FRESULT dir_reload_lfn(FF_DIR* dp) {
    FATFS* fs = dp->obj.fs;
    if (fs->fs_type == FS_EXFAT || dp->blk_ofs == 0xFFFFFFFF) return FR_OK;
    DWORD sfn_ofs = dp->dptr;
    FRESULT res = dir_sdi(dp, dp->blk_ofs);
    BYTE ord = 0xFF, sum = 0xFF;
    bool ok = true;
    while (res == FR_OK && dp->dptr < sfn_ofs) {
        res = move_window(fs, dp->sect);
        if (res != FR_OK) break;
        BYTE b = dp->dir[LDIR_Ord];
        if (b & 0x40) {
            sum = dp->dir[LDIR_Chksum];
            b &= (BYTE)~0x40;
            ord = b;
        }
        ok = ok && dp->dir[LDIR_Attr] == AM_LFN && b == ord && b != 0 && sum == dp->dir[LDIR_Chksum] &&
             pick_lfn(fs->lfnbuf, dp->dir);
        ord--;
        res = dir_next(dp, false);
    }
    if (res == FR_OK) res = move_window(fs, dp->sect);
    if (res == FR_OK && (!ok || ord != 0 || sum != sum_sfn(dp->dir))) dp->blk_ofs = 0xFFFFFFFF;
    return res == FR_NO_FILE ? FR_INT_ERR : res;
}

// Appends a UTF-16 string as UTF-8; false if it does not fit in room (NUL included).
static bool put_utf8(const WCHAR* s, UINT n, TCHAR* dst, UINT room) {
    UINT di = 0;
    const WCHAR* end = s + n;
    while (s < end && *s) {
        UINT k = ff_wtf8(&s, dst + di, room - 1 - di);
        if (k == 0) return false;
        di += k;
    }
    dst[di] = 0;
    return true;
}

void get_fileinfo(FF_DIR* dp, FILINFO* fno) {
    FATFS* fs = dp->obj.fs;
    fno->fname[0] = 0;
    fno->altname[0] = 0;
    if (dp->sect == 0) return;
    if (fs->fs_type == FS_EXFAT) {
        const BYTE* d = fs->dirbuf;
        UINT nc = d[XDIR_NumName];
        WCHAR name[FF_MAX_LFN + 1];
        for (UINT i = 0; i < nc; i++) name[i] = ld_word(d + 64 + (i / 15) * SZDIRE + 2 + (i % 15) * 2);
        name[nc] = 0;
        if (!put_utf8(name, nc, fno->fname, sizeof fno->fname)) fno->fname[0] = '?', fno->fname[1] = 0;
        fno->fattrib = d[XDIR_Attr] & 0x37;
        fno->fsize = (fno->fattrib & AM_DIR) ? 0 : ld_qword(d + XDIR_FileSize);
        DWORD t = ld_dword(d + XDIR_ModTime);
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
        if (c == RDDEM && i == 0) c = DDEM;
        if (i == 8) sfn[n++] = '.';
        WCHAR w = ff_oem2uni(c);
        if (nt & (i >= 8 ? NS_EXT : NS_BODY)) w = ff_wtolower(w);
        sfn[n++] = w;
    }
    sfn[n] = 0;
    // altname keeps the stored upper-case form.
    WCHAR alt[13];
    UINT m = 0;
    for (UINT i = 0; i < 11; i++) {
        BYTE c = dir[i];
        if (c == ' ') continue;
        if (c == RDDEM && i == 0) c = DDEM;
        if (i == 8) alt[m++] = '.';
        alt[m++] = ff_oem2uni(c);
    }
    alt[m] = 0;
    if (!put_utf8(alt, m, fno->altname, sizeof fno->altname)) fno->altname[0] = 0;
    if (fno->fname[0] == 0) put_utf8(sfn, n, fno->fname, sizeof fno->fname);
    fno->fattrib = dir[DIR_Attr] & 0x37;
    fno->fsize = ld_dword(dir + DIR_FileSize);
    fno->ftime = ld_word(dir + DIR_ModTime);
    fno->fdate = ld_word(dir + DIR_ModDate);
}

FRESULT follow_path(FF_DIR* dp, const TCHAR* path) {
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
            FFOBJID cur = dp->obj;
            FRESULT res = load_obj_xdir(dp, &cur);
            if (res != FR_OK) return res;
            dp->obj = cur;
            init_alloc_info(fs, &dp->obj);
        }
    }
    if ((BYTE)*path == 0) {
        dp->fn[11] = NS_NONAME;
        return dir_sdi(dp, 0);
    }
    FRESULT res;
    for (;;) {
        res = create_name(dp, &path);
        if (res != FR_OK) break;
        BYTE ns = dp->fn[11];
        if ((ns & NS_DOT) && fs->fs_type == FS_EXFAT) {
            // exFAT directories have no dot entries: "." is the directory itself, and ".."
            // the parent found by searching the tree (the root's parent is the root).
            if (fs->lfnbuf[1] == '.' && dp->obj.sclust != 0) {
                XdirLevel chain[XDIR_MAX_DEPTH];
                UINT depth;
                res = xdir_locate(fs, dp->obj.sclust, chain, &depth);
                if (res != FR_OK) break;
                const XdirLevel& parent = chain[depth - 1];
                dp->obj.sclust = depth == 1 ? 0 : parent.sclust;
                dp->obj.objsize = parent.size_stat & 0xFFFFFF00;
                dp->obj.stat = (BYTE)(parent.size_stat & 0xFF);
                dp->obj.c_scl = depth >= 2 ? chain[depth - 2].sclust : 0;
                dp->obj.c_size = depth >= 2 ? chain[depth - 2].size_stat : 0;
                dp->obj.c_ofs = parent.ofs;
            }
            if (ns & NS_LAST) {
                dp->fn[11] = NS_NONAME;
                res = dir_sdi(dp, 0);
                break;
            }
            continue;
        }
        res = dir_find(dp);
        if (res != FR_OK) {
            if (res == FR_NO_FILE) {
                if (ns & NS_DOT) { // "." or ".." of the root: the root itself
                    dp->obj.sclust = 0;
                    if (!(ns & NS_LAST)) continue;
                    dp->fn[11] = NS_NONAME;
                    res = dir_sdi(dp, 0);
                } else if (!(ns & NS_LAST)) {
                    res = FR_NO_PATH;
                }
            }
            break;
        }
        if (ns & NS_LAST) break;
        if (fs->fs_type == FS_EXFAT) {
            if (!(dp->obj.attr & AM_DIR)) {
                res = FR_NO_PATH;
                break;
            }
            dp->obj.c_scl = dp->obj.sclust;
            dp->obj.c_size = ((DWORD)dp->obj.objsize & 0xFFFFFF00) | dp->obj.stat;
            dp->obj.c_ofs = dp->blk_ofs;
            init_alloc_info(fs, &dp->obj);
            if (ff_path_avoid != 0 && dp->obj.sclust == ff_path_avoid) {
                res = FR_INVALID_NAME;
                break;
            }
        } else {
            res = move_window(fs, dp->sect);
            if (res != FR_OK) break;
            if (!(dp->dir[DIR_Attr] & AM_DIR)) {
                res = FR_NO_PATH;
                break;
            }
            dp->obj.sclust = ld_clust(fs, dp->dir);
            if (fs->fs_type == FS_FAT32 && dp->obj.sclust == fs->dirbase) dp->obj.sclust = 0;
        }
    }
    return res;
}
