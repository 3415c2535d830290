// FAT engine: formatting (f_mkfs) — FAT12/16/32 layout ladder, exFAT boot region, MBR.
#include "lib/oofatfs/ff_internal.h"

namespace {

// Writes n sectors of the same content (buf holds one sector).
FRESULT fill_sectors(void* drv, const BYTE* buf, LBA_t sect, DWORD n) {
    // A count of 0 writes nothing and succeeds, so callers can pass the remainder of an area that
    // is already full.
    for (; n; n--, sect++) {
        if (disk_write(drv, buf, sect, 1) != RES_OK) return FR_DISK_ERR;
    }
    return FR_OK;
}

// Streams sectors built in the work buffer out to the device.
struct SectorWriter {
    void* drv;
    BYTE* buf;
    LBA_t sect;
    UINT pos;
    // Set by a failed write and not cleared by the writer, so a caller can stream a whole table
    // and test it once after its last flush.
    bool failed;

    void byte(BYTE b) {
        buf[pos++] = b;
        if (pos == FF_SS) flush();
    }
    void word(WORD w) {
        byte((BYTE)w);
        byte((BYTE)(w >> 8));
    }
    void flush() {
        // With nothing pending there is no write, so data that ends exactly on a sector boundary
        // gets no extra zero sector.
        if (pos == 0) return;
        while (pos < FF_SS) buf[pos++] = 0;
        if (disk_write(drv, buf, sect++, 1) != RES_OK) failed = true;
        pos = 0;
    }
};

// Rotates sum right by one bit, then adds b. For sum 3 and b 1 the low bit moves to the top:
// 0x80000000 + 1 + 1 = 0x80000002.
DWORD rot32_add(DWORD sum, BYTE b) { return ((sum & 1) ? 0x80000000u : 0) + (sum >> 1) + b; }

// The compressed up-case table: runs of unchanged characters as (0xFFFF, run length).
// With w null only counts bytes and sums; answers the byte count.
DWORD upcase_table(SectorWriter* w, DWORD* sum) {
    DWORD bytes = 0;
    *sum = 0;
    // The sum takes the low byte first, the order in which SectorWriter::word stores it, so the
    // counting pass and the writing pass agree with the bytes on disk.
    auto put = [&](WORD v) {
        *sum = rot32_add(*sum, (BYTE)v);
        *sum = rot32_add(*sum, (BYTE)(v >> 8));
        bytes += 2;
        if (w) w->word(v);
    };
    DWORD c = 0;
    while (c < 0x10000) {
        DWORD run = 0;
        while (c + run < 0x10000 && ff_wtoupper((WCHAR)(c + run)) == c + run) run++;
        // A run costs two words, so 97 unchanged characters shrink to 0xFFFF, 0x0061. Runs of one
        // to three are written out as they are.
        if (run >= 4) {
            put(0xFFFF);
            put((WORD)(run == 0x10000 ? 0xFFFF : run));
            c += run;
        } else if (run > 0) {
            for (DWORD k = 0; k < run; k++) put((WORD)(c + k));
            c += run;
        } else {
            put(ff_wtoupper((WCHAR)c));
            c++;
        }
    }
    return bytes;
}

// Places two 12-sector boot regions at b_vol, the FAT 32 sectors in, then the data area, whose
// first clusters hold bitmap, up-case table and root directory. sz_vol, au and sz_blk count
// sectors; sz_blk and a non-zero au must be powers of two. The size checks come before the first
// write, and the boot regions are written last, once what they point at exists. buf is reused for
// each sector.
FRESULT format_exfat(void* drv, BYTE* buf, LBA_t b_vol, DWORD sz_vol, DWORD au, DWORD sz_blk) {
    if (sz_vol < 0x1000) return FR_MKFS_ABORTED;
    if (au == 0) {
        au = 8;
        if (sz_vol >= 0x80000) au = 64;
        if (sz_vol >= 0x4000000) au = 256;
    }
    LBA_t b_fat = b_vol + 32;
    // Four bytes per cluster plus two reserved entries. The count is taken from the whole volume,
    // system areas included, so the FAT cannot come out too small for the final n_clst.
    DWORD sz_fat = (DWORD)(((QWORD)(sz_vol / au + 2) * 4 + FF_SS - 1) / FF_SS);
    // Rounds the absolute sector up to a multiple of sz_blk: 1000 with a block of 64 becomes 1024.
    // The mask works for powers of two only.
    LBA_t b_data = (b_fat + sz_fat + sz_blk - 1) & ~(sz_blk - 1);
    if (b_data - b_vol >= sz_vol / 2) return FR_MKFS_ABORTED;
    DWORD n_clst = (sz_vol - (b_data - b_vol)) / au;
    if (n_clst < 16 || n_clst > MAX_EXFAT) return FR_MKFS_ABORTED;
    DWORD szb_bit = (n_clst + 7) / 8;
    DWORD csz = au * FF_SS;
    DWORD up_sum;
    // A dry pass without a writer: the table's size is needed for the layout before anything is
    // written.
    DWORD szb_up = upcase_table(0, &up_sum);
    DWORD clu[3] = {(szb_bit + csz - 1) / csz, (szb_up + csz - 1) / csz, 1};

    // Allocation bitmap: the three system objects occupy the first clusters.
    LBA_t sect = b_data;
    DWORD used = clu[0] + clu[1] + clu[2];
    DWORD nbit = used;
    for (DWORD s = 0; s < clu[0] * au; s++) {
        bytes_fill(buf, 0, FF_SS);
        // Bits fill from the lowest up, bit 0 standing for cluster 2. With three clusters used,
        // the first byte is 0x07 and the rest stay zero.
        for (UINT i = 0; i < FF_SS * 8 && nbit; i++, nbit--) buf[i / 8] |= (BYTE)(1u << (i % 8));
        if (disk_write(drv, buf, sect++, 1) != RES_OK) return FR_DISK_ERR;
    }
    // FAT: reserved entries, then one chain per system object.
    {
        SectorWriter w = {drv, buf, b_fat, 0, false};
        auto ent = [&](DWORD v) { w.word((WORD)v); w.word((WORD)(v >> 16)); };
        ent(0xFFFFFFF8);
        ent(0xFFFFFFFF);
        DWORD cl = 2;
        for (DWORD k = 0; k < 3; k++) {
            // Each cluster points to the next and the last gets the end mark. With clu = {1, 2,
            // 1}, entries 2 to 5 hold end, 4, end, end.
            for (DWORD i = 0; i < clu[k]; i++, cl++) ent(i + 1 == clu[k] ? 0xFFFFFFFF : cl + 1);
        }
        w.flush();
        if (w.failed) return FR_DISK_ERR;
        bytes_fill(buf, 0, FF_SS);
        LBA_t written = w.sect - b_fat;
        FRESULT res = fill_sectors(drv, buf, w.sect, sz_fat - written);
        if (res != FR_OK) return res;
    }
    // Up-case table.
    {
        // The bitmap loop has left sect at the first sector after the bitmap's clusters, which is
        // where the table's own clusters begin.
        SectorWriter w = {drv, buf, sect, 0, false};
        upcase_table(&w, &up_sum);
        w.flush();
        if (w.failed) return FR_DISK_ERR;
        bytes_fill(buf, 0, FF_SS);
        FRESULT res = fill_sectors(drv, buf, w.sect, b_data + (clu[0] + clu[1]) * au - w.sect);
        if (res != FR_OK) return res;
        sect = b_data + (clu[0] + clu[1]) * au;
    }
    // Root directory: an empty label, the bitmap and the up-case table.
    bytes_fill(buf, 0, FF_SS);
    buf[0] = ET_VLABEL;
    buf[ENTRY_SIZE] = ET_BITMAP;
    store32(buf + ENTRY_SIZE + 20, 2);
    store64(buf + ENTRY_SIZE + 24, szb_bit);
    buf[ENTRY_SIZE * 2] = ET_UPCASE;
    store32(buf + ENTRY_SIZE * 2 + 4, up_sum);
    store32(buf + ENTRY_SIZE * 2 + 20, 2 + clu[0]);
    store64(buf + ENTRY_SIZE * 2 + 24, szb_up);
    if (disk_write(drv, buf, sect, 1) != RES_OK) return FR_DISK_ERR;
    bytes_fill(buf, 0, FF_SS);
    FRESULT res = fill_sectors(drv, buf, sect + 1, au - 1);
    if (res != FR_OK) return res;

    // Boot region, then its backup.
    DWORD volid = make_volid();
    for (UINT copy = 0; copy < 2; copy++) {
        LBA_t base = b_vol + copy * 12;
        DWORD sum = 0;
        for (UINT s = 0; s < 11; s++) {
            bytes_fill(buf, 0, FF_SS);
            if (s == 0) {
                // The jump goes 0x76 bytes past its own two, to offset 0x78 = 120, where the fill
                // with 0xF4 (x86 hlt) below begins.
                buf[0] = 0xEB; buf[1] = 0x76; buf[2] = 0x90;
                bytes_copy(buf + BS_OEMName, "EXFAT   ", 8);
                store64(buf + BPB_VolOfsEx, b_vol);
                store64(buf + BPB_TotSecEx, sz_vol);
                store32(buf + BPB_FatOfsEx, b_fat - b_vol);
                store32(buf + BPB_FatSzEx, sz_fat);
                store32(buf + BPB_DataOfsEx, b_data - b_vol);
                store32(buf + BPB_NumClusEx, n_clst);
                store32(buf + BPB_RootClusEx, 2 + clu[0] + clu[1]);
                store32(buf + BPB_VolIDEx, volid);
                store16(buf + BPB_FSVerEx, 0x100);
                buf[BPB_BytsPerSecEx] = 9;
                // The cluster size is stored as a power of two: au = 8 gives shift 3.
                BYTE shift = 0;
                while ((1u << shift) < au) shift++;
                buf[BPB_SecPerClusEx] = shift;
                buf[BPB_NumFATsEx] = 1;
                buf[BPB_DrvNumEx] = 0x80;
                for (UINT i = 120; i < 510; i++) buf[i] = 0xF4; // no boot code: halt
                store16(buf + BS_55AA, 0xAA55);
            } else if (s <= 8) {
                store16(buf + BS_55AA, 0xAA55); // extended boot sectors
            }
            for (UINT i = 0; i < FF_SS; i++) {
                // The volume flags and the percentage in use can change while the volume is in
                // service, so they stay out of the checksum.
                if (s == 0 && (i == BPB_VolFlagEx || i == BPB_VolFlagEx + 1 || i == BPB_PercInUseEx)) continue;
                sum = rot32_add(sum, buf[i]);
            }
            if (disk_write(drv, buf, base + s, 1) != RES_OK) return FR_DISK_ERR;
        }
        // The twelfth sector repeats the checksum of the eleven before it over its whole length.
        for (UINT i = 0; i < FF_SS; i += 4) store32(buf + i, sum);
        if (disk_write(drv, buf, base + 11, 1) != RES_OK) return FR_DISK_ERR;
    }
    return FR_OK;
}

} // namespace

// Settles the drive state, the volume's bounds and the FAT type, writes the volume, then the
// partition table, and syncs last. One sector of work is enough; more is not used. On return
// fs_type is still 0, so the volume has to be mounted again before use.
FRESULT f_mkfs(FATFS* fs, BYTE opt, DWORD au, void* work, UINT len) {
    if (!fs) return FR_INVALID_DRIVE;
    if (!work || len < FF_SS) return FR_NOT_ENOUGH_CORE;
    BYTE* buf = (BYTE*)work;
    void* drv = fs->drv;
    fs->fs_type = 0; // whatever was mounted is gone
    // Drops a changed window of the old volume, which could otherwise be written over the new
    // format later.
    fs->wflag = 0;
    fs->winsect = 0xFFFFFFFF;

    DSTATUS stat = STA_NOINIT;
    if (disk_ioctl(drv, IOCTL_INIT, &stat) != RES_OK) stat = STA_NOINIT;
    if (stat & (STA_NOINIT | STA_NODISK)) return FR_NOT_READY;
    if (stat & STA_PROTECT) return FR_WRITE_PROTECTED;
    DWORD sz_blk = 1;
    // The alignment masks need a power of two, so an unusable answer falls back to 1, which means
    // no alignment.
    if (disk_ioctl(drv, GET_BLOCK_SIZE, &sz_blk) != RES_OK || sz_blk == 0 || sz_blk > 32768 || (sz_blk & (sz_blk - 1))) {
        sz_blk = 1;
    }
    if ((opt & FM_ANY) == 0) opt |= FM_ANY;
    if (au != 0) {
        // From here on au counts sectors: 4096 bytes become 8 with 512-byte sectors. Zero keeps
        // its meaning of automatic choice.
        if (au % FF_SS || (au & (au - 1))) return FR_INVALID_PARAMETER;
        au /= FF_SS;
        if (au > 0x10000) return FR_INVALID_PARAMETER;
    }

    LBA_t b_vol, sz_vol;
    if (fs->part != 0) {
        if (fs->part > 4) return FR_INVALID_PARAMETER;
        if (disk_read(drv, buf, 0, 1) != RES_OK) return FR_DISK_ERR;
        if (load16(buf + BS_55AA) != 0xAA55) return FR_MKFS_ABORTED;
        const BYTE* pte = buf + MBR_Table + (fs->part - 1) * SZ_PTE;
        if (pte[PTE_System] == 0) return FR_MKFS_ABORTED;
        b_vol = load32(pte + PTE_StLba);
        sz_vol = load32(pte + PTE_SizLba);
    } else {
        if (disk_ioctl(drv, GET_SECTOR_COUNT, &sz_vol) != RES_OK) return FR_DISK_ERR;
        b_vol = (opt & FM_SFD) ? 0 : 63;
        // With a known erase block the partition starts on the second block instead of at sector
        // 63, leaving sector 0 free for the partition table.
        if (!(opt & FM_SFD) && sz_blk > 1) b_vol = sz_blk;
        // Tested before the subtraction, which would wrap around on an unsigned size.
        if (sz_vol <= b_vol) return FR_MKFS_ABORTED;
        sz_vol -= b_vol;
    }
    if (sz_vol <= 21) return FR_MKFS_ABORTED;

    BYTE fsty;
    // exFAT is taken when it is the only type allowed, for volumes from 0x4000000 sectors, or for
    // clusters above 128 sectors, which the FAT boot sector's one-byte field cannot hold as a
    // power of two.
    if ((opt & FM_EXFAT) && ((opt & FM_ANY) == FM_EXFAT || sz_vol >= 0x4000000 || au > 128)) {
        fsty = FS_EXFAT;
    } else {
        if (au > 128) return FR_INVALID_PARAMETER;
        fsty = (opt & FM_FAT) ? FS_FAT16 : FS_FAT32;
        if (!(opt & (FM_FAT | FM_FAT32))) return FR_INVALID_PARAMETER;
    }

    FRESULT res;
    if (fsty == FS_EXFAT) {
        res = format_exfat(drv, buf, b_vol, sz_vol, au, sz_blk);
        if (res != FR_OK) return res;
    } else {
        const bool fixed = au != 0;
        DWORD pau = au;
        DWORD n_clst, sz_fat, sz_rsv, sz_dir, n_root;
        LBA_t b_fat, b_data;
        // Each pass computes a layout from fsty and pau, then checks the real cluster count
        // against the type's limits. If it does not fit, pau or fsty changes and the layout is
        // redone. FAT32 is never left again and only halves pau, while the FAT12/16 side only
        // doubles it, so the loop ends.
        for (;;) {
            if (fsty == FS_FAT32) {
                if (pau == 0) {
                    static const WORD steps32[] = {1, 2, 4, 8, 16, 32};
                    // Each step not above n doubles the cluster. A volume of 0x200000 sectors
                    // gives n = 16, five steps pass, and pau becomes 32.
                    DWORD n = sz_vol / 0x20000;
                    pau = 1;
                    for (WORD st : steps32) {
                        if (st <= n) pau <<= 1;
                    }
                }
                n_clst = sz_vol / pau;
                sz_fat = (n_clst * 4 + 8 + FF_SS - 1) / FF_SS;
                sz_rsv = 32;
                sz_dir = 0;
                n_root = 0;
                if (n_clst > MAX_FAT32) return FR_MKFS_ABORTED;
            } else {
                if (pau == 0) {
                    static const WORD steps16[] = {1, 4, 16, 64, 256, 512};
                    // Same scheme in units of 0x1000 sectors: 0x20000 sectors give n = 32, three
                    // steps pass, and pau becomes 8.
                    DWORD n = sz_vol / 0x1000;
                    pau = 1;
                    for (WORD st : steps16) {
                        if (st <= n) pau <<= 1;
                    }
                }
                n_clst = sz_vol / pau;
                DWORD n;
                if (n_clst > MAX_FAT12) {
                    fsty = FS_FAT16;
                    n = n_clst * 2 + 4;
                } else {
                    fsty = FS_FAT12;
                    // Twelve bits per entry, plus 3 bytes for the two reserved ones: 1000 clusters
                    // need 1500 + 3 bytes, so three sectors of 512.
                    n = (n_clst * 3 + 1) / 2 + 3;
                }
                sz_fat = (n + FF_SS - 1) / FF_SS;
                sz_rsv = 1;
                n_root = sz_vol <= 256 ? 128 : 512;
                sz_dir = n_root * ENTRY_SIZE / FF_SS;
            }
            b_fat = b_vol + sz_rsv;
            b_data = b_fat + sz_fat + sz_dir; // one FAT
            // Align the data area to the erase block; the slack goes to the reserved area
            // (FAT32) or to the FAT.
            DWORD slack = ((b_data + sz_blk - 1) & ~(sz_blk - 1)) - b_data;
            if (fsty == FS_FAT32) {
                sz_rsv += slack;
                b_fat += slack;
            } else {
                sz_fat += slack;
            }
            b_data += slack;
            // At least 16 clusters must fit behind the system areas; this also keeps the
            // subtraction below from wrapping.
            if (sz_vol < b_data + pau * 16 - b_vol) return FR_MKFS_ABORTED;
            n_clst = (sz_vol - sz_rsv - sz_fat - sz_dir) / pau;
            if (fsty == FS_FAT32) {
                if (n_clst <= MAX_FAT16) {
                    if (!fixed && pau > 1) {
                        pau >>= 1;
                        continue;
                    }
                    return FR_MKFS_ABORTED;
                }
            }
            if (fsty == FS_FAT16) {
                if (n_clst > MAX_FAT16) {
                    // Too many clusters for FAT16: grow them up to 64 sectors first, then go over
                    // to FAT32 if allowed, and use 128 sectors only as the last resort. A size
                    // given by the caller is not changed.
                    if (!fixed && pau * 2 <= 64) {
                        pau <<= 1;
                        continue;
                    }
                    if (opt & FM_FAT32) {
                        fsty = FS_FAT32;
                        pau = fixed ? au : 0;
                        continue;
                    }
                    if (!fixed && pau * 2 <= 128) {
                        pau <<= 1;
                        continue;
                    }
                    return FR_MKFS_ABORTED;
                }
                if (n_clst <= MAX_FAT12) {
                    // The estimate said FAT16 but the real count falls into FAT12's range; a
                    // larger cluster pulls the next estimate down towards FAT12.
                    if (!fixed && pau * 2 <= 128) {
                        pau <<= 1;
                        continue;
                    }
                    return FR_MKFS_ABORTED;
                }
            }
            if (fsty == FS_FAT12 && n_clst > MAX_FAT12) return FR_MKFS_ABORTED;
            break;
        }
        if (n_clst < 16) return FR_MKFS_ABORTED;

        // Reserved area cleared first, then the boot sector (and FAT32's extras) written.
        bytes_fill(buf, 0, FF_SS);
        res = fill_sectors(drv, buf, b_vol, sz_rsv);
        if (res != FR_OK) return res;
        // These bytes are an x86 jump to itself, as there is no boot code. buf is still zero from
        // the fill, so fields not set below read as 0.
        buf[BS_JmpBoot] = 0xEB;
        buf[1] = 0xFE;
        buf[2] = 0x90;
        bytes_copy(buf + BS_OEMName, "MSDOS5.0", 8);
        store16(buf + BPB_BytsPerSec, FF_SS);
        buf[BPB_SecPerClus] = (BYTE)pau;
        store16(buf + BPB_RsvdSecCnt, (WORD)sz_rsv);
        buf[BPB_NumFATs] = 1;
        store16(buf + BPB_RootEntCnt, (WORD)n_root);
        // Just one of the two size fields is used: 0xFFFF sectors still go into the 16-bit one,
        // 0x10000 into the 32-bit one.
        if (sz_vol < 0x10000) store16(buf + BPB_TotSec16, (WORD)sz_vol);
        else store32(buf + BPB_TotSec32, sz_vol);
        buf[BPB_Media] = 0xF8;
        store16(buf + BPB_SecPerTrk, 63);
        store16(buf + BPB_NumHeads, 255);
        store32(buf + BPB_HiddSec, b_vol);
        DWORD volid = make_volid();
        if (fsty == FS_FAT32) {
            store32(buf + BPB_FATSz32, sz_fat);
            store32(buf + BPB_RootClus32, 2);
            store16(buf + BPB_FSInfo32, 1);
            store16(buf + BPB_BkBootSec32, 6);
            buf[BS_DrvNum32] = 0x80;
            buf[BS_BootSig32] = 0x29;
            store32(buf + BS_VolID32, volid);
            // Fills two neighbouring fields at once: 11 bytes of label and 8 of type name.
            bytes_copy(buf + BS_VolLab32, "NO NAME    FAT32   ", 19);
        } else {
            store16(buf + BPB_FATSz16, (WORD)sz_fat);
            buf[BS_DrvNum] = 0x80;
            buf[BS_BootSig] = 0x29;
            store32(buf + BS_VolID, volid);
            bytes_copy(buf + BS_VolLab, "NO NAME    FAT     ", 19);
        }
        store16(buf + BS_55AA, 0xAA55);
        if (disk_write(drv, buf, b_vol, 1) != RES_OK) return FR_DISK_ERR;
        if (fsty == FS_FAT32) {
            if (disk_write(drv, buf, b_vol + 6, 1) != RES_OK) return FR_DISK_ERR;
            bytes_fill(buf, 0, FF_SS);
            store32(buf + FSI_LeadSig, 0x41615252);
            store32(buf + FSI_StrucSig, 0x61417272);
            // The root directory already occupies cluster 2, hence one less free.
            store32(buf + FSI_Free_Count, n_clst - 1);
            store32(buf + FSI_Nxt_Free, 2);
            store16(buf + BS_55AA, 0xAA55);
            if (disk_write(drv, buf, b_vol + 7, 1) != RES_OK) return FR_DISK_ERR;
            if (disk_write(drv, buf, b_vol + 1, 1) != RES_OK) return FR_DISK_ERR;
        }
        // The FAT: media byte and end marks in the first entries (FAT32: the root's too).
        bytes_fill(buf, 0, FF_SS);
        if (fsty == FS_FAT32) {
            store32(buf + 0, 0x0FFFFFF8);
            store32(buf + 4, 0x0FFFFFFF);
            store32(buf + 8, 0x0FFFFFFF);
        } else {
            // Two FAT12 entries take three bytes, so the fourth must be 0: it belongs to cluster
            // 2, which is free. Two FAT16 entries fill all four.
            store32(buf + 0, fsty == FS_FAT12 ? 0x00FFFFF8 : 0xFFFFFFF8);
        }
        if (disk_write(drv, buf, b_fat, 1) != RES_OK) return FR_DISK_ERR;
        bytes_fill(buf, 0, FF_SS);
        res = fill_sectors(drv, buf, b_fat + 1, sz_fat - 1);
        // Clears the root directory: its first cluster on FAT32, the fixed area behind the FAT
        // otherwise.
        if (res == FR_OK) res = fill_sectors(drv, buf, b_fat + sz_fat, fsty == FS_FAT32 ? pau : sz_dir);
        if (res != FR_OK) return res;
    }

    // Partition table.
    BYTE sys = fsty == FS_EXFAT ? 0x07 : fsty == FS_FAT32 ? 0x0C : fsty == FS_FAT12 ? 0x01
             : sz_vol < 0x10000 ? 0x04 : 0x06;
    if (fs->part != 0) {
        // buf has been reused since the first read, so the sector is read again; changing just the
        // type byte keeps the other partitions.
        if (disk_read(drv, buf, 0, 1) != RES_OK) return FR_DISK_ERR;
        buf[MBR_Table + (fs->part - 1) * SZ_PTE + PTE_System] = sys;
        if (disk_write(drv, buf, 0, 1) != RES_OK) return FR_DISK_ERR;
    } else if (!(opt & FM_SFD)) {
        // Builds a new table with a single partition; whatever sector 0 held before is replaced.
        bytes_fill(buf, 0, FF_SS);
        BYTE* pte = buf + MBR_Table;
        pte[0] = 0x00;
        pte[1] = pte[2] = pte[3] = 0xFF; // CHS unused
        pte[PTE_System] = sys;
        pte[5] = pte[6] = pte[7] = 0xFF;
        store32(pte + PTE_StLba, b_vol);
        store32(pte + PTE_SizLba, sz_vol);
        store16(buf + BS_55AA, 0xAA55);
        if (disk_write(drv, buf, 0, 1) != RES_OK) return FR_DISK_ERR;
    }
    if (disk_ioctl(drv, CTRL_SYNC, 0) != RES_OK) return FR_DISK_ERR;
    return FR_OK;
}
