// FAT engine: operations on names — directories, stat, unlink, rename, mkdir, times,
// current directory.
#include "lib/oofatfs/ff_internal.h"

static void init_dir(FF_DIR* dp, FATFS* fs) {
    bytes_fill(dp, 0, sizeof *dp);
    dp->obj.fs = fs;
}

// The start cluster of the directory entry just found (FAT: in the window; exFAT: dirbuf),
// with the FAT32 root normalised to 0.
static DWORD found_clust(FF_DIR* dp) {
    FATFS* fs = dp->obj.fs;
    // On exFAT this is right only while dirbuf still holds the entry set of the last search, so
    // call it before another walk or scan.
    if (fs->fs_type == FS_EXFAT) return load32(fs->dirbuf + XDIR_FstClus);
    DWORD cl = entry_cluster(fs, dp->dir);
    // With 0 standing for the root on FAT12, FAT16 and FAT32 alike, callers can compare clusters
    // and end their climbs at 0.
    if (fs->fs_type == FS_FAT32 && cl == fs->dirbase) cl = 0;
    return cl;
}

// Walks to the directory, turns dp->obj from the entry's parent into the directory itself, and
// rewinds to its first entry. On failure dp->obj.fs is 0, which marks the object as not open.
FRESULT f_opendir(FATFS* fs, FF_DIR* dp, const TCHAR* path) {
    if (!dp) return FR_INVALID_OBJECT;
    FRESULT res = volume_mount(fs, false);
    if (res != FR_OK) {
        dp->obj.fs = 0;
        return res;
    }
    init_dir(dp, fs);
    res = path_walk(dp, path ? path : "");
    // With NAME_NONE the path named no entry of its own, and the walk has already left dp on the
    // directory wanted.
    if (res == FR_OK && !(dp->fn[11] & NAME_NONE)) {
        if (!(dp->obj.attr & AM_DIR)) {
            res = FR_NO_PATH;
        } else if (fs->fs_type == FS_EXFAT) {
            // The parent's place must be saved before xset_object_info overwrites obj. c_size
            // packs two values: the size without its low 8 bits, and stat in those bits, so
            // 0x20000 with stat 3 becomes 0x20003.
            dp->obj.c_scl = dp->obj.sclust;
            dp->obj.c_size = ((DWORD)dp->obj.objsize & 0xFFFFFF00) | dp->obj.stat;
            dp->obj.c_ofs = dp->blk_ofs;
            xset_object_info(fs, &dp->obj);
        } else {
            dp->obj.sclust = found_clust(dp);
        }
    }
    if (res == FR_OK) {
        dp->obj.id = fs->id;
        res = dir_seek(dp, 0);
    }
    if (res == FR_NO_FILE) res = FR_NO_PATH;
    if (res != FR_OK) dp->obj.fs = 0;
    return res;
}

FRESULT f_closedir(FF_DIR* dp) {
    FATFS* fs;
    FRESULT res = object_check(dp ? &dp->obj : 0, &fs);
    if (res == FR_OK) dp->obj.fs = 0;
    return res;
}

FRESULT f_readdir(FF_DIR* dp, FILINFO* fno) {
    FATFS* fs;
    FRESULT res = object_check(dp ? &dp->obj : 0, &fs);
    if (res != FR_OK) return res;
    // A null fno rewinds the directory instead of reading.
    if (!fno) return dir_seek(dp, 0);
    res = dir_read_entry(dp, false);
    // The end of the directory is not an error. fill_fileinfo still runs, so the caller has to see
    // the end from fno and not from the result.
    if (res == FR_NO_FILE) res = FR_OK;
    if (res == FR_OK) {
        fill_fileinfo(dp, fno);
        // Moves past the entry just reported, so the next call starts at the one after it.
        res = dir_step(dp, false);
        if (res == FR_NO_FILE) res = FR_OK;
    }
    return res;
}

FRESULT f_stat(FATFS* fs, const TCHAR* path, FILINFO* fno) {
    FRESULT res = volume_mount(fs, false);
    if (res != FR_OK) return res;
    FF_DIR dj;
    init_dir(&dj, fs);
    res = path_walk(&dj, path);
    if (res == FR_OK) {
        // The root has no entry to report on. With a null fno the call just tests whether the path
        // exists.
        if (dj.fn[11] & NAME_NONE) res = FR_INVALID_NAME;
        else if (fno && (res = dir_own_lfn(&dj)) == FR_OK) fill_fileinfo(&dj, fno);
    }
    return res;
}

// Refuses read-only entries, files held by a writer, the current directory and directories that
// are not empty, then removes the entry and frees its clusters.
FRESULT f_unlink(FATFS* fs, const TCHAR* path) {
    FRESULT res = volume_mount(fs, true);
    if (res != FR_OK) return res;
    FF_DIR dj;
    init_dir(&dj, fs);
    res = path_walk(&dj, path);
    if (res == FR_OK && (dj.fn[11] & (NAME_DOT | NAME_NONE))) res = FR_INVALID_NAME;
    if (res != FR_OK) return res;
    if (dj.obj.attr & AM_RDO) return FR_DENIED;
    if (writer_holds(&dj)) return FR_LOCKED;
    // A second object is needed because dj.obj describes the parent directory, which dir_delete
    // still uses. It is filled before the scan below, which moves on to other entries.
    FFOBJID obj;
    bytes_fill(&obj, 0, sizeof obj);
    obj.fs = fs;
    if (fs->fs_type == FS_EXFAT) xset_object_info(fs, &obj);
    else obj.sclust = found_clust(&dj);
    DWORD dclst = obj.sclust;
    if (dj.obj.attr & AM_DIR) {
        if (dclst == fs->cdir) return FR_DENIED; // the current directory stays
        FF_DIR sdj;
        init_dir(&sdj, fs);
        sdj.obj.sclust = dclst;
        sdj.obj.objsize = obj.objsize;
        sdj.obj.stat = obj.stat;
        res = dir_seek(&sdj, 0);
        if (res == FR_OK) {
            // Any entry found means the directory is in use; FR_NO_FILE is the result hoped for.
            res = dir_read_entry(&sdj, false);
            if (res == FR_OK) res = FR_DENIED; // not empty
            else if (res == FR_NO_FILE) res = FR_OK;
        }
        if (res != FR_OK) return res;
    }
    // The entry goes before its clusters: if the work stops in between, clusters are lost, but no
    // entry points at freed ones.
    res = dir_delete(&dj);
    readers_lose(fs, dclst);
    // An empty file has start cluster 0 and no chain to free.
    if (res == FR_OK && dclst != 0) res = chain_free(&obj, dclst, 0);
    if (res == FR_OK) res = volume_sync(fs);
    return res;
}

// Prepares the new directory's cluster first and adds its entry afterwards, so the entry does not
// point at unprepared data. dj keeps the parent and the new name from the failed search for
// dir_add.
FRESULT f_mkdir(FATFS* fs, const TCHAR* path) {
    FRESULT res = volume_mount(fs, true);
    if (res != FR_OK) return res;
    FF_DIR dj;
    init_dir(&dj, fs);
    res = path_walk(&dj, path);
    if (res == FR_OK) return (dj.fn[11] & NAME_NONE) ? FR_INVALID_NAME : FR_EXIST;
    if (res == FR_NO_FILE && (dj.fn[11] & NAME_DOT)) res = FR_INVALID_NAME;
    if (res != FR_NO_FILE) return res;

    FFOBJID sobj;
    bytes_fill(&sobj, 0, sizeof sobj);
    sobj.fs = fs;
    // A start of 0 asks for a new chain. The answers 0, 1 and 0xFFFFFFFF are not clusters but
    // stand for a full volume, an internal error and a disk error.
    DWORD dcl = chain_extend(&sobj, 0);
    res = FR_OK;
    if (dcl == 0) res = FR_DENIED;
    else if (dcl == 1) res = FR_INT_ERR;
    else if (dcl == 0xFFFFFFFF) res = FR_DISK_ERR;
    if (res != FR_OK) return res;
    DWORD tm = get_fattime();
    res = cluster_zero(fs, dcl); // leaves the window on the new directory's first sector, zeroed
    if (res == FR_OK && fs->fs_type != FS_EXFAT) {
        BYTE* w = fs->win;
        // Builds "." with its name padded by blanks, then copies it and adds a second dot to make
        // "..", which gets the parent's cluster. The exFAT path writes neither entry.
        bytes_fill(w, ' ', 11);
        w[DIR_Name] = '.';
        w[DIR_Attr] = AM_DIR;
        store32(w + DIR_CrtTime, tm);
        store32(w + DIR_ModTime, tm);
        set_entry_cluster(fs, w, dcl);
        bytes_copy(w + ENTRY_SIZE, w, ENTRY_SIZE);
        w[ENTRY_SIZE + 1] = '.';
        set_entry_cluster(fs, w + ENTRY_SIZE, dj.obj.sclust);
        fs->wflag = 1;
    }
    if (res == FR_OK) res = dir_add(&dj);
    if (res == FR_OK) {
        if (fs->fs_type == FS_EXFAT) {
            BYTE* d = fs->dirbuf;
            store32(d + XDIR_CrtTime, tm);
            store32(d + XDIR_ModTime, tm);
            store32(d + XDIR_AccTime, tm);
            d[XDIR_Attr] = AM_DIR;
            store32(d + XDIR_FstClus, dcl);
            // A new directory is one whole cluster long, and all of it counts as valid: 8 sectors
            // of 512 give 4096 in both fields.
            store64(d + XDIR_FileSize, (QWORD)fs->csize * FF_SS);
            store64(d + XDIR_ValidFileSize, (QWORD)fs->csize * FF_SS);
            d[XDIR_GenFlags] = 1;
            res = xset_store(&dj);
        } else {
            // dir_add may have left another sector in the window, and dj.dir points into the
            // window.
            res = window_load(fs, dj.sect);
            if (res == FR_OK) {
                BYTE* dir = dj.dir;
                store32(dir + DIR_CrtTime, tm);
                store32(dir + DIR_ModTime, tm);
                set_entry_cluster(fs, dir, dcl);
                dir[DIR_Attr] = AM_DIR;
                fs->wflag = 1;
            }
        }
    }
    // On any failure since the allocation, the branch below gives the cluster back.
    if (res == FR_OK) res = volume_sync(fs);
    else chain_free(&sobj, dcl, 0);
    return res;
}

// FAT: is directory cluster anc the directory dcl or one of its ancestors? Walks "..".
static FRESULT is_ancestor(FATFS* fs, DWORD anc, DWORD dcl, bool* yes) {
    *yes = false;
    FF_DIR dj;
    init_dir(&dj, fs);
    // Starts with dcl itself, then climbs to cluster 0, the root. If /A is cluster 5 and /A/B is
    // 9, asking for 5 from 9 reads ".." of 9, gets 5 and answers yes.
    for (UINT depth = 0; dcl != 0; depth++) {
        if (dcl == anc) {
            *yes = true;
            return FR_OK;
        }
        // Damaged ".." entries could form a ring; the limit ends the climb.
        if (depth > 1000) return FR_INT_ERR;
        dj.obj.sclust = dcl;
        FRESULT res = dir_seek(&dj, ENTRY_SIZE);
        if (res == FR_OK) res = window_load(fs, dj.sect);
        if (res != FR_OK) return res;
        if (dj.dir[0] != '.' || dj.dir[1] != '.') return FR_INT_ERR;
        dcl = found_clust(&dj);
    }
    return FR_OK;
}

// Adds an entry under the new name, copies the old entry's data into it, and deletes the old one
// last. A failure in between can leave two names for the same clusters, but not none.
FRESULT f_rename(FATFS* fs, const TCHAR* path_old, const TCHAR* path_new) {
    FRESULT res = volume_mount(fs, true);
    if (res != FR_OK) return res;
    FF_DIR djo, djn;
    init_dir(&djo, fs);
    res = path_walk(&djo, path_old);
    if (res == FR_OK && (djo.fn[11] & (NAME_DOT | NAME_NONE))) res = FR_INVALID_NAME;
    if (res != FR_OK) return res;
    if (writer_holds(&djo)) return FR_LOCKED;
    BYTE buf[ENTRY_SIZE * 2];
    DWORD moved_cl;
    bool is_dir = (djo.obj.attr & AM_DIR) != 0;
    if (fs->fs_type == FS_EXFAT) {
        // Saved now, because the second walk reuses dirbuf.
        bytes_copy(buf, fs->dirbuf, ENTRY_SIZE * 2);
        moved_cl = load32(buf + XDIR_FstClus);
    } else {
        res = window_load(fs, djo.sect);
        if (res != FR_OK) return res;
        bytes_copy(buf, djo.dir, ENTRY_SIZE);
        moved_cl = found_clust(&djo);
    }
    djn = djo;
    // exFAT has no ".." for is_ancestor to climb, so the moved directory's cluster is handed to
    // the walk through this global. It is cleared right after the walk, before any return, so that
    // later walks do not see it.
    if (is_dir && fs->fs_type == FS_EXFAT) ff_path_avoid = moved_cl;
    res = path_walk(&djn, path_new);
    ff_path_avoid = 0;
    if (res == FR_OK) {
        // The same entry found again is a change of case only.
        bool same = djn.obj.sclust == djo.obj.sclust && djn.dptr == djo.dptr;
        // FR_NO_FILE is the good result here: the new name is free, or belongs to the entry being
        // renamed.
        res = same ? FR_NO_FILE : FR_EXIST;
    }
    if (res == FR_NO_FILE && (djn.fn[11] & (NAME_DOT | NAME_NONE))) res = FR_INVALID_NAME;
    if (res != FR_NO_FILE) return res;
    if (is_dir && moved_cl != 0) {
        // A directory moved below itself would cut its subtree loose from the root.
        bool loop = false;
        if (fs->fs_type == FS_EXFAT) loop = djn.obj.sclust == moved_cl;
        else res = is_ancestor(fs, moved_cl, djn.obj.sclust, &loop);
        if (res != FR_NO_FILE && res != FR_OK) return res;
        if (loop) return FR_INVALID_NAME;
    }
    res = dir_add(&djn);
    if (res != FR_OK) return res;
    if (fs->fs_type == FS_EXFAT) {
        BYTE* d = fs->dirbuf;
        // The bytes skipped here and in the second entry hold the set's count and checksum and the
        // name's length and hash, which belong to the new name.
        bytes_copy(d + 4, buf + 4, ENTRY_SIZE - 4);       // attributes and times
        d[ENTRY_SIZE + 1] = buf[ENTRY_SIZE + 1];           // chain flags
        bytes_copy(d + ENTRY_SIZE + 8, buf + ENTRY_SIZE + 8, ENTRY_SIZE - 8); // sizes and first cluster
        if (!(d[XDIR_Attr] & AM_DIR)) d[XDIR_Attr] |= AM_ARC;
        res = xset_store(&djn);
    } else {
        res = window_load(fs, djn.sect);
        if (res != FR_OK) return res;
        BYTE* dir = djn.dir;
        // Starts behind the name, the attributes and the case flags, so the new name's own bytes
        // stay; the attributes follow separately.
        bytes_copy(dir + DIR_CrtTime10, buf + DIR_CrtTime10, ENTRY_SIZE - DIR_CrtTime10);
        dir[DIR_Attr] = buf[DIR_Attr];
        if (!(dir[DIR_Attr] & AM_DIR)) dir[DIR_Attr] |= AM_ARC;
        fs->wflag = 1;
        // Within the same parent ".." stays right and needs no write.
        if (is_dir && moved_cl != 0 && djo.obj.sclust != djn.obj.sclust) {
            // Point the moved directory's ".." at its new parent.
            LBA_t sect = cluster_sector(fs, moved_cl);
            if (sect == 0) return FR_INT_ERR;
            res = window_load(fs, sect);
            if (res != FR_OK) return res;
            BYTE* dot2 = fs->win + ENTRY_SIZE;
            if (dot2[0] == '.' && dot2[1] == '.') {
                set_entry_cluster(fs, dot2, djn.obj.sclust);
                fs->wflag = 1;
            }
        }
    }
    if (res == FR_OK) res = dir_delete(&djo);
    if (res == FR_OK) res = volume_sync(fs);
    return res;
}

// Finds path for a change to its entry; FAT: the window holds the entry at dj->dir.
static FRESULT find_entry(FATFS* fs, FF_DIR* dj, const TCHAR* path) {
    FRESULT res = volume_mount(fs, true);
    if (res != FR_OK) return res;
    init_dir(dj, fs);
    res = path_walk(dj, path);
    if (res == FR_OK && (dj->fn[11] & (NAME_DOT | NAME_NONE))) res = FR_INVALID_NAME;
    if (res == FR_OK && fs->fs_type != FS_EXFAT) res = window_load(fs, dj->sect);
    return res;
}

FRESULT f_utime(FATFS* fs, const TCHAR* path, const FILINFO* fno) {
    FF_DIR dj;
    FRESULT res = find_entry(fs, &dj, path);
    if (res != FR_OK) return res;
    if (fs->fs_type == FS_EXFAT) {
        // The date goes into the upper 16 bits and the time into the lower: 0x5A21 and 0x6000 give
        // 0x5A216000.
        store32(fs->dirbuf + XDIR_ModTime, (DWORD)fno->fdate << 16 | fno->ftime);
        fs->dirbuf[XDIR_ModTime10] = 0;
        res = xset_store(&dj);
    } else {
        store16(dj.dir + DIR_ModTime, fno->ftime);
        store16(dj.dir + DIR_ModDate, fno->fdate);
        fs->wflag = 1;
    }
    if (res == FR_OK) res = volume_sync(fs);
    return res;
}

FRESULT f_chmod(FATFS* fs, const TCHAR* path, BYTE attr, BYTE mask) {
    FF_DIR dj;
    FRESULT res = find_entry(fs, &dj, path);
    if (res != FR_OK) return res;
    // Keeps the caller from changing other bits, above all the one that marks a directory.
    mask &= AM_RDO | AM_HID | AM_SYS | AM_ARC;
    // Bits in mask come from attr, the others stay: attr 0x01 with mask 0x21 turns 0x20 into 0x01.
    BYTE* a = fs->fs_type == FS_EXFAT ? fs->dirbuf + XDIR_Attr : dj.dir + DIR_Attr;
    *a = (BYTE)((attr & mask) | (*a & (BYTE)~mask));
    if (fs->fs_type == FS_EXFAT) res = xset_store(&dj);
    else fs->wflag = 1;
    if (res == FR_OK) res = volume_sync(fs);
    return res;
}

// Stores the directory's cluster in fs->cdir and, on exFAT, where its entry lies in the parent,
// packed as in f_opendir. A failed call leaves the current directory unchanged.
FRESULT f_chdir(FATFS* fs, const TCHAR* path) {
    FRESULT res = volume_mount(fs, false);
    if (res != FR_OK) return res;
    FF_DIR dj;
    init_dir(&dj, fs);
    res = path_walk(&dj, path);
    if (res == FR_OK) {
        if (dj.fn[11] & NAME_NONE) {
            fs->cdir = dj.obj.sclust;
            if (fs->fs_type == FS_EXFAT) {
                fs->cdc_scl = dj.obj.c_scl;
                fs->cdc_size = dj.obj.c_size;
                fs->cdc_ofs = dj.obj.c_ofs;
            }
        } else if (dj.obj.attr & AM_DIR) {
            if (fs->fs_type == FS_EXFAT) {
                fs->cdir = load32(fs->dirbuf + XDIR_FstClus);
                // The walk leaves dj.obj describing the parent, so cdc_* locate the entry, while
                // cdir above comes from the entry itself.
                fs->cdc_scl = dj.obj.sclust;
                fs->cdc_size = ((DWORD)dj.obj.objsize & 0xFFFFFF00) | dj.obj.stat;
                fs->cdc_ofs = dj.blk_ofs;
            } else {
                fs->cdir = found_clust(&dj);
            }
        } else {
            res = FR_NO_PATH;
        }
    }
    if (res == FR_NO_FILE) res = FR_NO_PATH;
    return res;
}

// Prepends "/" and name to the path being built backwards in buff[*i..].
static FRESULT prepend(TCHAR* buff, UINT* i, const TCHAR* name) {
    UINT n = 0;
    while (name[n]) n++;
    // Needs room for the name and its slash. With *i = 5, "ABC" puts "/ABC" at 1 to 4 and leaves
    // *i = 1.
    if (*i < n + 1) return FR_NOT_ENOUGH_CORE;
    while (n) buff[--*i] = name[--n];
    buff[--*i] = '/';
    return FR_OK;
}

// Climbs from the current directory to the root, so names turn up deepest first; they are placed
// from the end of buff backwards and moved to its start at the end.
FRESULT f_getcwd(FATFS* fs, TCHAR* buff, UINT len) {
    if (!buff || len == 0) return FR_INVALID_PARAMETER;
    buff[0] = 0;
    FRESULT res = volume_mount(fs, false);
    if (res != FR_OK) return res;
    UINT i = len;
    buff[--i] = 0;
    FF_DIR dj;
    init_dir(&dj, fs);
    FILINFO fno;
    if (fs->fs_type == FS_EXFAT) {
        ExfatPathLevel chain[EXFAT_MAX_DEPTH];
        UINT depth;
        res = exfat_locate_dir(fs, fs->cdir, chain, &depth);
        if (res == FR_NO_PATH) res = FR_INT_ERR; // the current directory is not in the tree
        if (res != FR_OK) return res;
        // chain[k].ofs is the place of level k's entry within the directory of level k - 1, so
        // each pass opens the upper level and reads one name. Depth 0 is the root and skips the
        // loop.
        for (UINT k = depth; k >= 1; k--) {
            init_dir(&dj, fs);
            dj.obj.sclust = chain[k - 1].sclust;
            dj.obj.objsize = chain[k - 1].size_stat & 0xFFFFFF00;
            dj.obj.stat = (BYTE)(chain[k - 1].size_stat & 0xFF);
            res = dir_seek(&dj, chain[k].ofs);
            if (res == FR_OK) res = xset_load(&dj);
            if (res != FR_OK) return res;
            fill_fileinfo(&dj, &fno);
            res = prepend(buff, &i, fno.fname);
            if (res != FR_OK) return res;
        }
    } else {
        DWORD ccl = fs->cdir;
        for (UINT depth = 0; ccl != 0; depth++) {
            if (depth > 1000) return FR_INT_ERR;
            dj.obj.sclust = ccl;
            // Two searches per level: ".." gives the parent's cluster, then the parent is scanned
            // for the directory entry that starts at ccl, because a directory does not hold its
            // own name.
            res = dir_seek(&dj, ENTRY_SIZE);
            if (res == FR_OK) res = window_load(fs, dj.sect);
            if (res != FR_OK) return res;
            if (dj.dir[0] != '.' || dj.dir[1] != '.') return FR_INT_ERR;
            DWORD pcl = found_clust(&dj);
            dj.obj.sclust = pcl;
            res = dir_seek(&dj, 0);
            while (res == FR_OK) {
                res = dir_read_entry(&dj, false);
                if (res != FR_OK) break;
                if ((dj.obj.attr & AM_DIR) && entry_cluster(fs, dj.dir) == ccl) break;
                res = dir_step(&dj, false);
            }
            // The parent must list this directory; if it does not, the structure is damaged.
            if (res == FR_NO_FILE) res = FR_INT_ERR;
            if (res != FR_OK) return res;
            fill_fileinfo(&dj, &fno);
            res = prepend(buff, &i, fno.fname);
            if (res != FR_OK) return res;
            ccl = pcl;
        }
    }
    // Nothing was prepended, so this is the root, which needs a slash of its own and so at least
    // two characters of buffer.
    if (i == len - 1) {
        if (i == 0) return FR_NOT_ENOUGH_CORE;
        buff[--i] = '/';
    }
    // The copy runs forwards and k never passes i, so overlapping source and target do no harm.
    UINT k = 0;
    while (buff[i]) buff[k++] = buff[i++];
    buff[k] = 0;
    return FR_OK;
}
