// FAT engine: the volume label (root-directory label entry, and the FAT boot sector's copy).
#include "lib/oofatfs/ff_internal.h"

FRESULT f_getlabel(FATFS* fs, TCHAR* label, DWORD* vsn) {
    FRESULT res = volume_mount(fs, false);
    if (res != FR_OK) return res;
    if (label) {
        FF_DIR dj;
        bytes_fill(&dj, 0, sizeof dj);
        dj.obj.fs = fs;
        res = dir_seek(&dj, 0);
        if (res == FR_OK) res = dir_read_entry(&dj, true);
        label[0] = 0;
        if (res == FR_OK) {
            WCHAR w[12];
            UINT n = 0;
            if (fs->fs_type == FS_EXFAT) {
                UINT nc = dj.dir[XDIR_NumLabel];
                if (nc > 11) nc = 11;
                for (; n < nc; n++) w[n] = load16(dj.dir + XDIR_Label + n * 2);
            } else {
                for (; n < 11; n++) {
                    BYTE c = dj.dir[n];
                    if (n == 0 && c == ENTRY_E5_ESCAPE) c = ENTRY_DELETED;
                    w[n] = ff_oem2uni(c);
                }
                while (n > 0 && w[n - 1] == ' ') n--;
            }
            w[n] = 0;
            const WCHAR* s = w;
            UINT di = 0;
            while (*s) {
                UINT k = ff_utf16_to_utf8(&s, label + di, FF_LABEL_BUF - 1 - di);
                if (k == 0) break;
                di += k;
            }
            label[di] = 0;
        } else if (res == FR_NO_FILE) {
            res = FR_OK;
        }
        if (res != FR_OK) return res;
    }
    if (vsn) {
        res = window_load(fs, fs->volbase);
        if (res != FR_OK) return res;
        UINT ofs = fs->fs_type == FS_EXFAT ? BPB_VolIDEx : fs->fs_type == FS_FAT32 ? BS_VolID32 : BS_VolID;
        *vsn = load32(fs->win + ofs);
    }
    return FR_OK;
}

static bool bad_label_char(DWORD c, bool exfat) {
    if (c < 0x20 || c == 0x7F) return true;
    const char* bad = exfat ? "\"*/:<>?\\|" : "\"*+,./:;<=>?[\\]|";
    for (; *bad; bad++) {
        if ((DWORD)*bad == c) return true;
    }
    return false;
}

FRESULT f_setlabel(FATFS* fs, const TCHAR* label) {
    FRESULT res = volume_mount(fs, true);
    if (res != FR_OK) return res;
    if (!label) return FR_INVALID_NAME;
    bool exfat = fs->fs_type == FS_EXFAT;
    // The new label: exFAT keeps up to 11 UTF-16 units; FAT 11 upper-case code-page bytes.
    WCHAR xl[11];
    BYTE fl[11];
    bytes_fill(fl, ' ', 11);
    UINT n = 0;
    const TCHAR* p = label;
    while (*p) {
        DWORD c = ff_utf8_next(&p);
        if (c == 0xFFFFFFFF || bad_label_char(c, exfat)) return FR_INVALID_NAME;
        if (exfat) {
            if (c >= 0x10000) {
                if (n + 2 > 11) return FR_INVALID_NAME;
                c -= 0x10000;
                xl[n++] = (WCHAR)(0xD800 + (c >> 10));
                xl[n++] = (WCHAR)(0xDC00 + (c & 0x3FF));
            } else {
                if (n + 1 > 11) return FR_INVALID_NAME;
                xl[n++] = (WCHAR)c;
            }
        } else {
            BYTE o = c < 0x10000 ? ff_uni2oem(ff_wtoupper((WCHAR)c)) : 0;
            if (o == 0 || n >= 11) return FR_INVALID_NAME;
            if (o >= 'a' && o <= 'z') o -= 0x20;
            fl[n++] = o;
        }
    }
    if (exfat) {
        while (n > 0 && xl[n - 1] == ' ') n--;
    } else {
        while (n > 0 && fl[n - 1] == ' ') n--;
        if (fl[0] == ENTRY_DELETED) fl[0] = ENTRY_E5_ESCAPE;
    }
    if (!exfat && n > 0 && fl[0] == ' ') return FR_INVALID_NAME; // a label cannot start with a space

    FF_DIR dj;
    bytes_fill(&dj, 0, sizeof dj);
    dj.obj.fs = fs;
    res = dir_seek(&dj, 0);
    if (res == FR_OK) res = dir_read_entry(&dj, true);
    if (res == FR_NO_FILE) {
        if (n == 0) {
            res = FR_OK;
        } else {
            res = dir_reserve(&dj, 1);
            if (res == FR_OK) res = window_load(fs, dj.sect);
            if (res == FR_OK) bytes_fill(dj.dir, 0, ENTRY_SIZE);
        }
    } else if (res == FR_OK && n == 0) {
        if (exfat) dj.dir[XDIR_Type] &= 0x7F;
        else dj.dir[DIR_Name] = ENTRY_DELETED;
        fs->wflag = 1;
        n = 0xFF; // done
    }
    if (res != FR_OK) return res;
    if (n != 0 && n != 0xFF) {
        if (exfat) {
            bytes_fill(dj.dir, 0, ENTRY_SIZE);
            dj.dir[XDIR_Type] = ET_VLABEL;
            dj.dir[XDIR_NumLabel] = (BYTE)n;
            for (UINT i = 0; i < n; i++) store16(dj.dir + XDIR_Label + i * 2, xl[i]);
        } else {
            bytes_fill(dj.dir, 0, ENTRY_SIZE);
            bytes_copy(dj.dir, fl, 11);
            dj.dir[DIR_Attr] = AM_VOL;
            store32(dj.dir + DIR_ModTime, get_fattime());
        }
        fs->wflag = 1;
    }
    if (!exfat) {
        // The boot sector carries a copy that other systems show; keep it in step.
        if (n == 0xFF || n == 0) bytes_copy(fl, "NO NAME    ", 11);
        res = window_load(fs, fs->volbase);
        if (res != FR_OK) return res;
        bool fat32 = fs->fs_type == FS_FAT32;
        if (fs->win[fat32 ? BS_BootSig32 : BS_BootSig] == 0x29) {
            bytes_copy(fs->win + (fat32 ? BS_VolLab32 : BS_VolLab), fl, 11);
            fs->wflag = 1;
            if (fat32) {
                // The backup boot sector follows.
                WORD bk = load16(fs->win + BPB_BkBootSec32);
                if (bk != 0 && bk != 0xFFFF) {
                    res = window_flush(fs);
                    if (res == FR_OK && disk_write(fs->drv, fs->win, fs->volbase + bk, 1) != RES_OK) res = FR_DISK_ERR;
                    if (res != FR_OK) return res;
                }
            }
        }
    }
    return volume_sync(fs);
}
