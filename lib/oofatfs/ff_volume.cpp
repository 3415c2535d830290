// FAT engine: the sector window, finding and mounting a volume, free space, host writes.
#include "lib/oofatfs/ff_internal.h"

WCHAR ff_lfnbuf[FF_MAX_LFN + 1];
BYTE ff_dirbuf[FF_DIRBUF_SIZE];

// Mount generations are global so that a FATFS record reused for another volume never
// gives an old object the id it had.
static WORD mount_generation;

void bytes_fill(void* dst, int val, UINT n) {
    BYTE* d = (BYTE*)dst;
    while (n--) *d++ = (BYTE)val;
}
void bytes_copy(void* dst, const void* src, UINT n) {
    BYTE* d = (BYTE*)dst;
    const BYTE* s = (const BYTE*)src;
    while (n--) *d++ = *s++;
}
int bytes_compare(const void* a, const void* b, UINT n) {
    const BYTE* x = (const BYTE*)a;
    const BYTE* y = (const BYTE*)b;
    for (; n; n--, x++, y++) {
        if (*x != *y) return *x - *y;
    }
    return 0;
}

FRESULT window_flush(FATFS* fs) {
    if (!fs->wflag) return FR_OK;
    if (disk_write(fs->drv, fs->win, fs->winsect, 1) != RES_OK) return FR_DISK_ERR;
    fs->wflag = 0;
    // Mirror FAT sectors into the other copies.
    if (fs->winsect - fs->fatbase < fs->fsize) {
        for (UINT copy = 1; copy < fs->n_fats; copy++) {
            if (disk_write(fs->drv, fs->win, fs->winsect + copy * fs->fsize, 1) != RES_OK) return FR_DISK_ERR;
        }
    }
    return FR_OK;
}

FRESULT window_load(FATFS* fs, LBA_t sect) {
    if (sect == fs->winsect) return FR_OK;
    FRESULT res = window_flush(fs);
    if (res != FR_OK) return res;
    if (disk_read(fs->drv, fs->win, sect, 1) != RES_OK) {
        fs->winsect = 0xFFFFFFFF;
        return FR_DISK_ERR;
    }
    fs->winsect = sect;
    return FR_OK;
}

FRESULT volume_sync(FATFS* fs) {
    FRESULT res = window_flush(fs);
    if (res != FR_OK) return res;
    if (fs->fs_type == FS_FAT32 && fs->fsi_flag == 1) {
        // The free-space sector is rebuilt whole rather than read back.
        bytes_fill(fs->win, 0, FF_SS);
        store32(fs->win + FSI_LeadSig, 0x41615252);
        store32(fs->win + FSI_StrucSig, 0x61417272);
        store32(fs->win + FSI_Free_Count, fs->free_clst);
        store32(fs->win + FSI_Nxt_Free, fs->last_clst);
        store16(fs->win + BS_55AA, 0xAA55);
        fs->winsect = fs->volbase + 1;
        if (disk_write(fs->drv, fs->win, fs->winsect, 1) != RES_OK) {
            fs->winsect = 0xFFFFFFFF;
            return FR_DISK_ERR;
        }
        fs->fsi_flag = 0;
    }
    if (disk_ioctl(fs->drv, CTRL_SYNC, 0) != RES_OK) return FR_DISK_ERR;
    return FR_OK;
}

DWORD cluster_sector(FATFS* fs, DWORD clst) {
    clst -= 2;
    if (clst >= fs->n_fatent - 2) return 0;
    return fs->database + (LBA_t)fs->csize * clst;
}

enum BootKind { BOOT_FAT, BOOT_EXFAT, BOOT_OTHER, BOOT_NONE, BOOT_DISK_ERR };

static bool pow2(DWORD v) { return v != 0 && (v & (v - 1)) == 0; }

// Classifies the sector at sect.
static BootKind classify_sector(FATFS* fs, LBA_t sect) {
    fs->wflag = 0;
    fs->winsect = 0xFFFFFFFF;
    if (window_load(fs, sect) != FR_OK) return BOOT_DISK_ERR;
    const BYTE* b = fs->win;
    if (load16(b + BS_55AA) != 0xAA55) return BOOT_NONE;
    if (b[BS_JmpBoot] == 0xEB && b[1] == 0x76 && b[2] == 0x90 && !bytes_compare(b + BS_OEMName, "EXFAT   ", 8)) {
        return BOOT_EXFAT;
    }
    // A FAT boot sector is recognised by a jump and a plausible parameter block, since the
    // type text is only informational.
    BYTE jmp = b[BS_JmpBoot];
    if (jmp == 0xEB || jmp == 0xE9 || jmp == 0xE8) {
        WORD ss = load16(b + BPB_BytsPerSec);
        BYTE spc = b[BPB_SecPerClus];
        if (ss == FF_SS && pow2(spc) && load16(b + BPB_RsvdSecCnt) != 0 && b[BPB_NumFATs] != 0 &&
            (load16(b + BPB_TotSec16) != 0 || load32(b + BPB_TotSec32) != 0) &&
            (load16(b + BPB_FATSz16) != 0 || load32(b + BPB_FATSz32) != 0)) {
            return BOOT_FAT;
        }
    }
    return BOOT_OTHER;
}

// Finds the boot sector of the volume; answers its kind and sector.
static BootKind locate_volume(FATFS* fs, LBA_t* base) {
    *base = 0;
    BootKind k = classify_sector(fs, 0);
    if ((k == BOOT_FAT || k == BOOT_EXFAT) && fs->part == 0) return k;
    if (k == BOOT_NONE || k == BOOT_DISK_ERR) return k;
    if (fs->part > 4) return BOOT_NONE;
    LBA_t starts[4];
    BYTE types[4];
    for (UINT i = 0; i < 4; i++) {
        const BYTE* pte = fs->win + MBR_Table + i * SZ_PTE;
        types[i] = pte[PTE_System];
        starts[i] = load32(pte + PTE_StLba);
    }
    if (fs->part != 0) {
        UINT i = fs->part - 1;
        if (types[i] == 0) return BOOT_NONE;
        *base = starts[i];
        k = classify_sector(fs, starts[i]);
        return (k == BOOT_FAT || k == BOOT_EXFAT || k == BOOT_DISK_ERR) ? k : BOOT_NONE;
    }
    k = BOOT_NONE;
    for (UINT i = 0; i < 4; i++) {
        if (types[i] == 0) continue;
        *base = starts[i];
        k = classify_sector(fs, starts[i]);
        if (k == BOOT_FAT || k == BOOT_EXFAT) return k;
    }
    return k == BOOT_DISK_ERR ? k : BOOT_NONE;
}

static FRESULT read_exfat_params(FATFS* fs, LBA_t bsect) {
    const BYTE* b = fs->win;
    for (UINT i = 11; i < 64; i++) {
        if (b[i] != 0) return FR_NO_FILESYSTEM; // the FAT parameter block must be zero
    }
    if (load16(b + BPB_FSVerEx) != 0x100) return FR_NO_FILESYSTEM;
    if (b[BPB_BytsPerSecEx] != 9) return FR_NO_FILESYSTEM;
    if (b[BPB_NumFATsEx] != 1) return FR_NO_FILESYSTEM;
    if (b[BPB_SecPerClusEx] > 25 - 9) return FR_NO_FILESYSTEM;
    QWORD maxlba = load64(b + BPB_TotSecEx) + bsect;
    if (maxlba >= 0x100000000ull) return FR_NO_FILESYSTEM; // sector numbers are 32-bit here
    fs->n_fats = 1;
    fs->csize = (WORD)(1u << b[BPB_SecPerClusEx]);
    fs->fsize = load32(b + BPB_FatSzEx);
    DWORD nclst = load32(b + BPB_NumClusEx);
    if (nclst > MAX_EXFAT || nclst == 0) return FR_NO_FILESYSTEM;
    fs->n_fatent = nclst + 2;
    fs->volbase = bsect;
    fs->fatbase = bsect + load32(b + BPB_FatOfsEx);
    fs->database = bsect + load32(b + BPB_DataOfsEx);
    if ((QWORD)fs->database + (QWORD)nclst * fs->csize > maxlba) return FR_NO_FILESYSTEM;
    if (fs->fsize < ((QWORD)fs->n_fatent * 4 + FF_SS - 1) / FF_SS) return FR_NO_FILESYSTEM;
    if (fs->fatbase + fs->fsize > fs->database || fs->fatbase <= bsect) return FR_NO_FILESYSTEM;
    fs->dirbase = load32(b + BPB_RootClusEx);
    if (fs->dirbase < 2 || fs->dirbase >= fs->n_fatent) return FR_NO_FILESYSTEM;
    fs->n_rootdir = 0;
    fs->fs_type = FS_EXFAT; // exfat_find_bitmap walks the root as an exFAT directory
    FRESULT res = exfat_find_bitmap(fs);
    if (res != FR_OK) {
        fs->fs_type = 0;
        return res;
    }
    fs->fsi_flag = 0x80;
    return FR_OK;
}

static FRESULT read_fat_params(FATFS* fs, LBA_t bsect) {
    const BYTE* b = fs->win;
    DWORD fasize = load16(b + BPB_FATSz16);
    if (fasize == 0) fasize = load32(b + BPB_FATSz32);
    fs->fsize = fasize;
    fs->n_fats = b[BPB_NumFATs];
    fs->csize = b[BPB_SecPerClus];
    fs->n_rootdir = load16(b + BPB_RootEntCnt);
    if (fs->n_rootdir % (FF_SS / ENTRY_SIZE)) return FR_NO_FILESYSTEM;
    DWORD tsect = load16(b + BPB_TotSec16);
    if (tsect == 0) tsect = load32(b + BPB_TotSec32);
    DWORD nrsv = load16(b + BPB_RsvdSecCnt);
    // The system area is summed wide: FAT sizes times copies must not wrap past the check.
    QWORD sysect_wide = (QWORD)nrsv + (QWORD)fasize * fs->n_fats + fs->n_rootdir / (FF_SS / ENTRY_SIZE);
    if (sysect_wide > tsect) return FR_NO_FILESYSTEM;
    fasize *= fs->n_fats;
    DWORD sysect = (DWORD)sysect_wide;
    DWORD nclst = (tsect - sysect) / fs->csize;
    if (nclst == 0) return FR_NO_FILESYSTEM;
    // A parameter block without a 16-bit FAT size has the FAT32 layout (no fixed root
    // directory, a root cluster), whatever its cluster count: host formatters make FAT32 on
    // small drives and host systems read it so. FAT12 and FAT16 differ only in the count.
    BYTE fmt = 0;
    if (load16(b + BPB_FATSz16) == 0) {
        if (nclst <= MAX_FAT32) fmt = FS_FAT32;
    } else if (nclst <= MAX_FAT16) {
        fmt = nclst <= MAX_FAT12 ? FS_FAT12 : FS_FAT16;
    }
    if (fmt == 0) return FR_NO_FILESYSTEM;
    fs->n_fatent = nclst + 2;
    fs->volbase = bsect;
    fs->fatbase = bsect + nrsv;
    fs->database = bsect + sysect;
    DWORD szbfat;
    if (fmt == FS_FAT32) {
        if (load16(b + BPB_FSVer32) != 0) return FR_NO_FILESYSTEM;
        if (fs->n_rootdir != 0) return FR_NO_FILESYSTEM;
        fs->dirbase = load32(b + BPB_RootClus32);
        if (fs->dirbase < 2 || fs->dirbase >= fs->n_fatent) return FR_NO_FILESYSTEM;
        szbfat = fs->n_fatent * 4;
    } else {
        if (fs->n_rootdir == 0) return FR_NO_FILESYSTEM;
        fs->dirbase = fs->fatbase + fasize;
        szbfat = fmt == FS_FAT16 ? fs->n_fatent * 2 : fs->n_fatent * 3 / 2 + (fs->n_fatent & 1);
    }
    if (fs->fsize < (szbfat + FF_SS - 1) / FF_SS) return FR_NO_FILESYSTEM;
    fs->last_clst = fs->free_clst = 0xFFFFFFFF;
    fs->fsi_flag = 0x80;
    if (fmt == FS_FAT32 && load16(b + BPB_FSInfo32) == 1) {
        if (window_load(fs, bsect + 1) == FR_OK && load16(fs->win + BS_55AA) == 0xAA55 &&
            load32(fs->win + FSI_LeadSig) == 0x41615252 && load32(fs->win + FSI_StrucSig) == 0x61417272) {
            fs->fsi_flag = 0;
            DWORD f = load32(fs->win + FSI_Free_Count);
            DWORD n = load32(fs->win + FSI_Nxt_Free);
            fs->free_clst = f <= nclst ? f : 0xFFFFFFFF;
            fs->last_clst = (n >= 2 && n < fs->n_fatent) ? n : 0xFFFFFFFF;
        }
    }
    fs->fs_type = fmt;
    return FR_OK;
}

FRESULT volume_mount(FATFS* fs, bool write) {
    if (!fs) return FR_INVALID_DRIVE;
    DSTATUS stat = 0;
    if (fs->fs_type != 0) {
        if (disk_ioctl(fs->drv, IOCTL_STATUS, &stat) == RES_OK && !(stat & STA_NOINIT)) {
            if (write && (stat & STA_PROTECT)) return FR_WRITE_PROTECTED;
            return FR_OK;
        }
    }
    fs->fs_type = 0;
    stat = STA_NOINIT;
    if (disk_ioctl(fs->drv, IOCTL_INIT, &stat) != RES_OK) stat = STA_NOINIT;
    if (stat & (STA_NOINIT | STA_NODISK)) return FR_NOT_READY;
    if (write && (stat & STA_PROTECT)) return FR_WRITE_PROTECTED;
    WORD ss = FF_SS;
    if (disk_ioctl(fs->drv, GET_SECTOR_SIZE, &ss) == RES_OK && ss != FF_SS) return FR_DISK_ERR;

    LBA_t bsect;
    BootKind k = locate_volume(fs, &bsect);
    if (k == BOOT_DISK_ERR) return FR_DISK_ERR;
    if (k != BOOT_FAT && k != BOOT_EXFAT) return FR_NO_FILESYSTEM;
    fs->last_clst = fs->free_clst = 0xFFFFFFFF;
    FRESULT res = k == BOOT_EXFAT ? read_exfat_params(fs, bsect) : read_fat_params(fs, bsect);
    if (res != FR_OK) {
        fs->fs_type = 0;
        return res;
    }
    // A volume that claims more sectors than the device has is not trusted.
    LBA_t dev_sectors;
    if (disk_ioctl(fs->drv, GET_SECTOR_COUNT, &dev_sectors) == RES_OK && dev_sectors != 0) {
        QWORD end = (QWORD)fs->database + (QWORD)(fs->n_fatent - 2) * fs->csize;
        if (end > dev_sectors) {
            fs->fs_type = 0;
            return FR_NO_FILESYSTEM;
        }
    }
    fs->lfnbuf = ff_lfnbuf;
    fs->dirbuf = ff_dirbuf;
    if (++mount_generation == 0) mount_generation = FF_FIRST_ID;
    fs->id = mount_generation;
    writers_forget(fs);
    fs->cdir = 0;
    fs->cdc_scl = fs->cdc_size = fs->cdc_ofs = 0;
    return FR_OK;
}

FRESULT object_check(FFOBJID* obj, FATFS** rfs) {
    *rfs = 0;
    if (!obj || !obj->fs || !obj->fs->fs_type || obj->id != obj->fs->id) return FR_INVALID_OBJECT;
    DSTATUS stat = 0;
    if (disk_ioctl(obj->fs->drv, IOCTL_STATUS, &stat) != RES_OK || (stat & STA_NOINIT)) return FR_INVALID_OBJECT;
    *rfs = obj->fs;
    return FR_OK;
}

FRESULT f_mount(FATFS* fs) {
    if (!fs) return FR_INVALID_DRIVE;
    fs->fs_type = 0;
    fs->wflag = 0;
    fs->winsect = 0xFFFFFFFF;
    return volume_mount(fs, false);
}

FRESULT f_syncfs(FATFS* fs) {
    if (!fs) return FR_INVALID_DRIVE;
    return fs->fs_type ? volume_sync(fs) : FR_OK;
}

bool device_write_protected(FATFS* fs) {
    DSTATUS stat = 0;
    return disk_ioctl(fs->drv, IOCTL_STATUS, &stat) == RES_OK && (stat & STA_PROTECT);
}

FRESULT f_umount(FATFS* fs) {
    if (!fs) return FR_INVALID_DRIVE;
    FRESULT res = FR_OK;
    if (fs->fs_type) res = volume_sync(fs);
    fs->fs_type = 0;
    writers_forget(fs);
    fs->wflag = 0;
    fs->winsect = 0xFFFFFFFF;
    return res;
}

void f_sectors_written(FATFS* fs, LBA_t sector, UINT count) {
    if (!fs || !fs->fs_type) return;
    // The host's data wins over anything the window still held for those sectors.
    if (fs->winsect - sector < count) {
        fs->winsect = 0xFFFFFFFF;
        fs->wflag = 0;
    }
    // Writes to the allocation structures change the free count and make the allocation
    // hint and the FAT32 free-space sector doubtful.
    LBA_t meta_end = fs->fs_type == FS_EXFAT ? fs->database : fs->fatbase + fs->fsize * fs->n_fats;
    LBA_t meta_start = fs->fatbase;
    if (fs->fs_type == FS_EXFAT) meta_start = fs->fatbase < fs->bitbase ? fs->fatbase : fs->bitbase;
    bool hits_meta = sector < meta_end && sector + count > meta_start;
    if (fs->fs_type == FS_EXFAT) {
        // The bitmap lives in the data area.
        DWORD bitsz = (fs->n_fatent - 2 + 8 * FF_SS - 1) / (8 * FF_SS);
        hits_meta = hits_meta || (sector < fs->bitbase + bitsz && sector + count > fs->bitbase);
    }
    if (hits_meta || sector - fs->volbase <= 1) {
        fs->free_clst = 0xFFFFFFFF;
        fs->last_clst = 0xFFFFFFFF;
        // A valid free-space sector is rewritten as "unknown" at the next sync.
        if (fs->fs_type == FS_FAT32 && fs->fsi_flag == 0) fs->fsi_flag = 1;
    }
    // A new boot sector may describe another volume: find it again before the next use.
    if (fs->volbase - sector < count) fs->fs_type = 0;
}

FRESULT f_getfree(FATFS* fs, DWORD* nclst) {
    FRESULT res = volume_mount(fs, false);
    if (res != FR_OK) return res;
    if (fs->free_clst <= fs->n_fatent - 2) {
        *nclst = fs->free_clst;
        return FR_OK;
    }
    DWORD nfree = 0;
    if (fs->fs_type == FS_EXFAT) {
        res = bitmap_count_free(fs, &nfree);
        if (res != FR_OK) return res;
    } else if (fs->fs_type == FS_FAT12) {
        FFOBJID obj;
        bytes_fill(&obj, 0, sizeof obj);
        obj.fs = fs;
        for (DWORD c = 2; c < fs->n_fatent; c++) {
            DWORD v = fat_entry(&obj, c);
            if (v == 0xFFFFFFFF) return FR_DISK_ERR;
            if (v == 1) return FR_INT_ERR;
            if (v == 0) nfree++;
        }
    } else {
        // FAT16/32: walk the FAT sector by sector.
        UINT esz = fs->fs_type == FS_FAT16 ? 2 : 4;
        LBA_t sect = fs->fatbase;
        UINT i = 0;
        for (DWORD c = 0; c < fs->n_fatent; c++) {
            if (i == 0) {
                res = window_load(fs, sect++);
                if (res != FR_OK) return res;
            }
            DWORD v = esz == 2 ? load16(fs->win + i) : (load32(fs->win + i) & 0x0FFFFFFF);
            if (c >= 2 && v == 0) nfree++;
            i = (i + esz) % FF_SS;
        }
    }
    fs->free_clst = nfree;
    if (fs->fs_type == FS_FAT32) fs->fsi_flag |= 1;
    *nclst = nfree;
    return FR_OK;
}
