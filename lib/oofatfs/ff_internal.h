// Helpers shared by the FAT engine's files: on-disk layouts, window, FAT chains, directories.
//
// Window discipline: any pointer into fs->win is valid only until the next window_load on
// that volume. Functions that return a cluster value use 0xFFFFFFFF for a disk error and 1
// for a broken structure; chain_extend answers 0 when the volume is full.
#pragma once

#include "lib/oofatfs/diskio.h"
#include "lib/oofatfs/ff.h"

// Little-endian loads and stores (on-disk values are unaligned).
inline WORD load16(const BYTE* p) { return (WORD)(p[0] | (p[1] << 8)); }
inline DWORD load32(const BYTE* p) {
    return (DWORD)p[0] | ((DWORD)p[1] << 8) | ((DWORD)p[2] << 16) | ((DWORD)p[3] << 24);
}
inline QWORD load64(const BYTE* p) { return (QWORD)load32(p) | ((QWORD)load32(p + 4) << 32); }
inline void store16(BYTE* p, WORD v) { p[0] = (BYTE)v; p[1] = (BYTE)(v >> 8); }
inline void store32(BYTE* p, DWORD v) {
    p[0] = (BYTE)v; p[1] = (BYTE)(v >> 8); p[2] = (BYTE)(v >> 16); p[3] = (BYTE)(v >> 24);
}
inline void store64(BYTE* p, QWORD v) { store32(p, (DWORD)v); store32(p + 4, (DWORD)(v >> 32)); }
void bytes_fill(void* dst, int val, UINT n);
void bytes_copy(void* dst, const void* src, UINT n);
int bytes_compare(const void* a, const void* b, UINT n);

// Boot sector (FAT) offsets.
constexpr UINT BS_JmpBoot = 0, BS_OEMName = 3, BPB_BytsPerSec = 11, BPB_SecPerClus = 13,
    BPB_RsvdSecCnt = 14, BPB_NumFATs = 16, BPB_RootEntCnt = 17, BPB_TotSec16 = 19, BPB_Media = 21,
    BPB_FATSz16 = 22, BPB_SecPerTrk = 24, BPB_NumHeads = 26, BPB_HiddSec = 28, BPB_TotSec32 = 32,
    BS_DrvNum = 36, BS_BootSig = 38, BS_VolID = 39, BS_VolLab = 43, BS_FilSysType = 54,
    BPB_FATSz32 = 36, BPB_ExtFlags32 = 40, BPB_FSVer32 = 42, BPB_RootClus32 = 44,
    BPB_FSInfo32 = 48, BPB_BkBootSec32 = 50, BS_DrvNum32 = 64, BS_BootSig32 = 66, BS_VolID32 = 67,
    BS_VolLab32 = 71, BS_FilSysType32 = 82, BS_55AA = 510;
// Boot sector (exFAT) offsets.
constexpr UINT BPB_VolOfsEx = 64, BPB_TotSecEx = 72, BPB_FatOfsEx = 80, BPB_FatSzEx = 84,
    BPB_DataOfsEx = 88, BPB_NumClusEx = 92, BPB_RootClusEx = 96, BPB_VolIDEx = 100,
    BPB_FSVerEx = 104, BPB_VolFlagEx = 106, BPB_BytsPerSecEx = 108, BPB_SecPerClusEx = 109,
    BPB_NumFATsEx = 110, BPB_DrvNumEx = 111, BPB_PercInUseEx = 112;
// FAT32 free-space information sector.
constexpr UINT FSI_LeadSig = 0, FSI_StrucSig = 484, FSI_Free_Count = 488, FSI_Nxt_Free = 492;
// MBR.
constexpr UINT MBR_Table = 446, SZ_PTE = 16, PTE_System = 4, PTE_StLba = 8, PTE_SizLba = 12;
// FAT directory entry.
constexpr UINT DIR_Name = 0, DIR_Attr = 11, DIR_NTres = 12, DIR_CrtTime10 = 13, DIR_CrtTime = 14,
    DIR_CrtDate = 16, DIR_LstAccDate = 18, DIR_FstClusHI = 20, DIR_ModTime = 22, DIR_ModDate = 24,
    DIR_FstClusLO = 26, DIR_FileSize = 28, LDIR_Ord = 0, LDIR_Attr = 11, LDIR_Type = 12,
    LDIR_Chksum = 13, LDIR_FstClusLO = 26, ENTRY_SIZE = 32;
// exFAT directory entries.
constexpr UINT XDIR_Type = 0, XDIR_NumLabel = 1, XDIR_Label = 2, XDIR_CaseSum = 4, XDIR_NumSec = 1,
    XDIR_SetSum = 2, XDIR_Attr = 4, XDIR_CrtTime = 8, XDIR_ModTime = 12, XDIR_AccTime = 16,
    XDIR_CrtTime10 = 20, XDIR_ModTime10 = 21, XDIR_CrtTZ = 22, XDIR_ModTZ = 23, XDIR_AccTZ = 24,
    XDIR_GenFlags = 33, XDIR_NumName = 35, XDIR_NameHash = 36, XDIR_ValidFileSize = 40,
    XDIR_FstClus = 52, XDIR_FileSize = 56;
// exFAT entry types.
constexpr BYTE ET_BITMAP = 0x81, ET_UPCASE = 0x82, ET_VLABEL = 0x83, ET_FILEDIR = 0x85,
    ET_STREAM = 0xC0, ET_FILENAME = 0xC1;
#define ENTRY_DELETED 0xE5   // deleted FAT entry
#define ENTRY_E5_ESCAPE 0x05 // a name's first byte 0xE5 is stored as this

// FF_DIR::fn[11] bits describing the name being looked up or created.
#define NAME_LOSSY 0x01      // the short name lost information: needs a numbered tail
#define NAME_NEEDS_LFN 0x02  // needs a long-name entry
#define NAME_LAST 0x04       // last segment of the path
#define NAME_BODY_LOWER 0x08 // body is lower case (short name only)
#define NAME_EXT_LOWER 0x10  // extension is lower case (short name only)
#define NAME_DOT 0x20        // "." or ".."
#define NAME_NONE 0x80       // no segment: the directory itself

// FIL::flag internal bit: the entry needs updating at the next sync.
#define FA_MODIFIED 0x40

#define MAX_DIR 0x200000u      // FAT directory limit in bytes (65536 entries)
#define MAX_DIR_EX 0x10000000u // exFAT directory limit
// Most clusters of a FAT12 and a FAT16 volume. Hosts take a volume of 4085 clusters for
// FAT16 (and of 65525 for FAT32); the engine must read the type as they do, or the two would
// decode the same FAT differently.
#define MAX_FAT12 0xFF4u
#define MAX_FAT16 0xFFF4u
#define MAX_FAT32 0x0FFFFFF5u
#define MAX_EXFAT 0x7FFFFFFDu

// Static buffers of the engine (the reason it is not reentrant).
extern WCHAR ff_lfnbuf[FF_MAX_LFN + 1];
extern BYTE ff_dirbuf[FF_DIRBUF_SIZE];

// Window and volume (ff_volume.cpp).
FRESULT window_flush(FATFS* fs);
FRESULT window_load(FATFS* fs, LBA_t sect);
FRESULT volume_sync(FATFS* fs);
// The device refuses writes now: a file opened while it was writable may not change it (its
// new owner, such as a USB host, writes there).
bool device_write_protected(FATFS* fs);
// Mounts when needed; write = the caller means to write (checks write protection).
FRESULT volume_mount(FATFS* fs, bool write);
// Checks an open object against its volume; sets *rfs.
FRESULT object_check(FFOBJID* obj, FATFS** rfs);
DWORD cluster_sector(FATFS* fs, DWORD clst);

// FAT and allocation (ff_fat.cpp).
DWORD fat_entry(FFOBJID* obj, DWORD clst);
FRESULT fat_set_entry(FATFS* fs, DWORD clst, DWORD val);
DWORD chain_extend(FFOBJID* obj, DWORD clst);
FRESULT chain_free(FFOBJID* obj, DWORD clst, DWORD pclst);
// exFAT: turns a contiguous chain into one linked in the FAT (before it grows elsewhere).
FRESULT chain_link_contiguous(FFOBJID* obj);
DWORD entry_cluster(FATFS* fs, const BYTE* dir);
void set_entry_cluster(FATFS* fs, BYTE* dir, DWORD cl);
FRESULT cluster_zero(FATFS* fs, DWORD clst);

// Names (ff_lfn.cpp).
// Parses one path segment starting at *path into ff_lfnbuf and dp->fn; advances *path.
FRESULT name_parse(FF_DIR* dp, const TCHAR** path);
WCHAR ff_wtoupper(WCHAR c);
WCHAR ff_wtolower(WCHAR c);
WCHAR ff_oem2uni(BYTE c);   // code page 437 → UTF-16 (0 if none)
BYTE ff_uni2oem(WCHAR c);   // UTF-16 → code page 437 (0 if none)
BYTE sfn_checksum(const BYTE* sfn);
bool lfn_matches(const WCHAR* lfnbuf, const BYTE* dir);
bool lfn_collect(WCHAR* lfnbuf, const BYTE* dir);
void lfn_store(const WCHAR* lfn, BYTE* dir, BYTE ord, BYTE sum);
void make_numbered_sfn(BYTE* dst, const BYTE* src, const WCHAR* lfn, UINT seq);
UINT ff_utf16_to_utf8(WCHAR const** src, TCHAR* dst, UINT room); // one code point → UTF-8, 0 if no room
DWORD ff_utf8_next(const TCHAR** p); // next code point (0xFFFFFFFF on bad UTF-8)
UINT ff_lfn_len(const WCHAR* s);

// Directories (ff_dir.cpp).
FRESULT dir_seek(FF_DIR* dp, DWORD ofs);
FRESULT dir_step(FF_DIR* dp, bool stretch);
FRESULT dir_reserve(FF_DIR* dp, UINT n_ent);
FRESULT dir_read_entry(FF_DIR* dp, bool vol);
FRESULT dir_lookup(FF_DIR* dp);
FRESULT dir_add(FF_DIR* dp);
FRESULT dir_delete(FF_DIR* dp);
FRESULT path_walk(FF_DIR* dp, const TCHAR* path);
// exFAT has no parent links: while non-zero, path_walk refuses to pass through the
// directory starting at this cluster (used to keep a directory from moving below itself).
extern DWORD ff_path_avoid;
void fill_fileinfo(FF_DIR* dp, FILINFO* fno);
// FAT: after dir_lookup, reads the entry's own long name into lfnbuf (which held the name
// searched for, perhaps in another case or as the short name).
FRESULT dir_own_lfn(FF_DIR* dp);

// exFAT (ff_exfat.cpp).
WORD xset_checksum(const BYTE* dir);
WORD xname_hash(const WCHAR* name);
FRESULT xset_load(FF_DIR* dp);          // entry set at dp into ff_dirbuf
FRESULT xset_store(FF_DIR* dp);         // ff_dirbuf back to the entry set at dp->blk_ofs
FRESULT xset_load_of(FF_DIR* dp, const FFOBJID* obj); // the entry set of an object
void xset_object_info(FATFS* fs, FFOBJID* obj); // object fields from ff_dirbuf
void xset_create(BYTE* dirb, const WCHAR* lfn);
FRESULT exfat_find_bitmap(FATFS* fs);         // locate the allocation bitmap at mount
DWORD bitmap_find_free(FATFS* fs, DWORD clst, DWORD ncl);
FRESULT bitmap_mark(FATFS* fs, DWORD clst, DWORD ncl, bool set);
FRESULT bitmap_count_free(FATFS* fs, DWORD* nfree);
// exFAT keeps no parent links, so the path to a directory is found by searching the tree.
// chain[i] is the i-th directory on the path (chain[0] the root), with its start cluster,
// its size and chain status (size_stat: size in bits 31..8) and the offset of its entry set
// in chain[i - 1]; depth is the index of the target.
#define EXFAT_MAX_DEPTH 24
struct ExfatPathLevel {
    DWORD sclust;
    DWORD size_stat;
    DWORD ofs;
    DWORD scan; // search position in this directory (0xFFFFFFFF = done)
};
FRESULT exfat_locate_dir(FATFS* fs, DWORD target, ExfatPathLevel* chain, UINT* depth);
// Grows the size of the directory dp in its parent's entry after dir_step stretched it.
FRESULT xset_grow_dir(FF_DIR* dp);

// Files open for writing (ff_writers.cpp): at most FF_MAX_WRITERS at once.
bool writer_holds(const FF_DIR* dp);          // a file open for writing has the entry at dp
FRESULT writer_add(const FF_DIR* dp, BYTE* slot); // FR_TOO_MANY_OPEN_FILES when all are taken
void writer_release(FIL* fp);
bool writer_slot_free();                      // a writer could be added now
void writers_forget(const FATFS* fs);         // (readers too) at unmount and at a new mount generation
// Files open only for reading (at most FF_MAX_READERS with clusters at once).
FRESULT reader_add(FIL* fp);                  // FR_TOO_MANY_OPEN_FILES when all are taken
void reader_release(FIL* fp);
bool reader_gone(const FIL* fp);              // its clusters were given up since it opened
void readers_lose(const FATFS* fs, DWORD sclust); // the chain starting at sclust is given up
