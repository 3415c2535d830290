// Public interface of the FAT volume engine: FAT12/16/32 and exFAT on 512-byte sectors.
//
// A volume is a FATFS record owned by its mounter, which sets `drv` (handed back to the disk
// functions of diskio.h) and `part` (0: find a volume on the device by itself, 1..4: use that
// MBR partition) and zeroes the rest. The first operation on it finds and mounts the volume;
// f_mount forces that. Paths are UTF-8, '/' separated, relative to the volume's current
// directory unless they start with '/'.
//
// Invariants:
// - Every call returns an FRESULT; nothing raises and nothing allocates: buffers come from
//   the FATFS/FIL/FF_DIR records, the caller, or the engine's two static buffers.
// - The engine is not reentrant (those static buffers); call it from one thread.
// - `win` holds sector `winsect` of the device; `wflag` says it differs from the device.
//   Every file read and write passes through it or goes straight to the device.
// - `free_clst` is 0xFFFFFFFF whenever the count is not known; it is then recounted.
// - Open FIL/FF_DIR objects remember the volume's `id`; after a remount they answer
//   FR_INVALID_OBJECT.
// - Whoever writes the device behind the engine's back must call f_sectors_written so the
//   window and the free count do not go stale.
#pragma once

#include "lib/oofatfs/ffconf.h"
#include "lib/oofatfs/fftypes.h"

// Results of every operation.
typedef enum {
    FR_OK = 0,
    FR_DISK_ERR = 1,            // the device failed
    FR_INT_ERR = 2,             // broken volume structure (or an engine fault)
    FR_NOT_READY = 3,           // device not initialised / no medium
    FR_NO_FILE = 4,             // no such file
    FR_NO_PATH = 5,             // a directory on the path does not exist
    FR_INVALID_NAME = 6,        // the path is not a valid name
    FR_DENIED = 7,              // refused: full directory or disk, read-only, not empty...
    FR_EXIST = 8,               // the name is taken
    FR_INVALID_OBJECT = 9,      // the file/directory object is not open or is stale
    FR_WRITE_PROTECTED = 10,    // the device is write-protected
    FR_INVALID_DRIVE = 11,      // no volume record
    FR_NOT_ENABLED = 12,        // the volume has no work area
    FR_NO_FILESYSTEM = 13,      // no FAT or exFAT volume found
    FR_MKFS_ABORTED = 14,       // f_mkfs could not lay out a volume
    FR_TIMEOUT = 15,            // unused here (no volume locking)
    FR_LOCKED = 16,             // the file is open for writing
    FR_NOT_ENOUGH_CORE = 17,    // a caller-supplied buffer is too small (fast-seek table)
    FR_TOO_MANY_OPEN_FILES = 18,// every slot for files open for writing (or for reading) is taken
    FR_INVALID_PARAMETER = 19,  // a parameter is out of range
} FRESULT;

// fs_type values.
#define FS_FAT12 1
#define FS_FAT16 2
#define FS_FAT32 3
#define FS_EXFAT 4

// Open modes of f_open.
#define FA_READ 0x01
#define FA_WRITE 0x02
#define FA_OPEN_EXISTING 0x00
#define FA_CREATE_NEW 0x04
#define FA_CREATE_ALWAYS 0x08
#define FA_OPEN_ALWAYS 0x10
#define FA_OPEN_APPEND 0x30

// Format options of f_mkfs.
#define FM_FAT 0x01
#define FM_FAT32 0x02
#define FM_EXFAT 0x04
#define FM_ANY 0x07
#define FM_SFD 0x08 // whole device, no partition table

// File attributes (FILINFO::fattrib).
#define AM_RDO 0x01
#define AM_HID 0x02
#define AM_SYS 0x04
#define AM_VOL 0x08 // volume label (internal)
#define AM_LFN 0x0F // long-name entry (internal)
#define AM_DIR 0x10
#define AM_ARC 0x20

// f_lseek to this position builds the file's fast-seek table in `cltbl` (see f_lseek).
#define CREATE_LINKMAP ((FSIZE_t)0 - 1)

// One volume.
typedef struct {
    void* drv;        // the mounter's device object, passed to the disk functions
    BYTE part;        // 0 = find a volume automatically, 1..4 = that MBR partition
    BYTE fs_type;     // 0 = not mounted, else FS_FAT12..FS_EXFAT
    BYTE n_fats;      // FAT copies
    BYTE wflag;       // window dirty
    BYTE fsi_flag;    // FAT32 free-space sector: bit 7 = ignore it, bit 0 = needs writing
    WORD id;          // mount generation
    WORD n_rootdir;   // root-directory entries (FAT12/16)
    WORD csize;       // sectors per cluster
    WCHAR* lfnbuf;    // long-name working buffer (static, FF_MAX_LFN + 1 units)
    BYTE* dirbuf;     // directory-entry set buffer (static, FF_DIRBUF_SIZE bytes)
    DWORD last_clst;  // last allocated cluster (allocation hint)
    DWORD free_clst;  // free clusters, 0xFFFFFFFF = not counted
    DWORD cdir;       // current directory's start cluster (0 = root)
    DWORD cdc_scl;    // exFAT: start cluster of the current directory's parent
    DWORD cdc_size;   // exFAT: its size (bits 31..8) and chain status (bits 7..0)
    DWORD cdc_ofs;    // exFAT: offset of the current directory's entry in its parent
    DWORD n_fatent;   // clusters + 2
    DWORD fsize;      // sectors per FAT
    LBA_t volbase;    // first sector of the volume
    LBA_t fatbase;    // first sector of the FAT
    LBA_t dirbase;    // root directory: first sector (FAT12/16) or cluster (FAT32/exFAT)
    LBA_t database;   // first sector of the data area (cluster 2)
    LBA_t bitbase;    // exFAT: first sector of the allocation bitmap
    LBA_t winsect;    // sector held in `win` (0xFFFFFFFF = none)
    BYTE win[FF_SS];  // the sector window
} FATFS;

// Identity of an open object (file or directory), shared by FIL and FF_DIR.
typedef struct {
    FATFS* fs;        // its volume
    WORD id;          // the volume's id when opened
    BYTE attr;        // attributes
    BYTE stat;        // exFAT chain status: 0 = linked in the FAT, 2 = contiguous (no FAT chain)
    DWORD sclust;     // start cluster (0 = none / FAT12/16 root)
    FSIZE_t objsize;  // size (valid for files and exFAT directories)
    DWORD n_cont;     // reserved (exFAT fragment bookkeeping)
    DWORD n_frag;     // reserved (exFAT fragment bookkeeping)
    DWORD c_scl;      // exFAT: parent directory's start cluster
    DWORD c_size;     // exFAT: parent directory's size and chain status
    DWORD c_ofs;      // exFAT: offset of this object's entry set in its parent
} FFOBJID;

// An open file. Its data goes through the volume's window; it has no buffer of its own.
typedef struct {
    FFOBJID obj;
    BYTE flag;        // open mode (FA_*) plus 0x40: the directory entry needs updating
    BYTE err;         // sticky error: once set, every operation returns it
    FSIZE_t fptr;     // read/write position
    DWORD clust;      // cluster of fptr (0 when fptr is 0)
    LBA_t sect;       // sector of fptr (0 = not known)
    LBA_t dir_sect;   // sector of its directory entry (FAT)
    BYTE* dir_ptr;    // its directory entry inside the window once dir_sect is loaded
    DWORD* cltbl;     // fast-seek table, or null: [0] = length in words, then (count, cluster)
                      // pairs of the file's fragments, ended by 0
    BYTE writer_slot; // 1 + its slot among the files open for writing; 0 = not writing
    BYTE reader_slot; // 1 + its slot among the files open only for reading; 0 = none
} FIL;

// An open directory.
typedef struct {
    FFOBJID obj;
    DWORD dptr;       // offset of the current entry in the directory
    DWORD clust;      // its cluster
    LBA_t sect;       // its sector (0 = end of directory)
    BYTE* dir;        // the entry in the window
    BYTE fn[12];      // short name being processed (11 bytes and a status byte)
    DWORD blk_ofs;    // offset of the entry set's first entry (0xFFFFFFFF = none)
} FF_DIR;

// One directory entry as returned by f_readdir/f_stat.
typedef struct {
    FSIZE_t fsize;         // size in bytes
    WORD fdate;            // (year-1980)<<9 | month<<5 | day
    WORD ftime;            // hour<<11 | minute<<5 | second/2
    BYTE fattrib;          // AM_*
    TCHAR altname[13];     // 8.3 name ("" on exFAT)
    TCHAR fname[FF_MAX_LFN + 1]; // long name in UTF-8 ("" at the end of a directory)
} FILINFO;

// Volume.
FRESULT f_mount(FATFS* fs);   // find and mount now (otherwise the first operation does)
FRESULT f_umount(FATFS* fs);  // write back the window and forget the volume
FRESULT f_syncfs(FATFS* fs);  // write back the window (before another writer takes the device)
// Formats the volume named by fs->drv/fs->part. opt: FM_*; au: cluster size in bytes (0 =
// automatic); work: a scratch buffer of at least 512 bytes.
FRESULT f_mkfs(FATFS* fs, BYTE opt, DWORD au, void* work, UINT len);
FRESULT f_getfree(FATFS* fs, DWORD* nclst);
// label: room for FF_LABEL_BUF bytes (11 characters as UTF-8), or null; vsn may be null.
#define FF_LABEL_BUF 34
FRESULT f_getlabel(FATFS* fs, TCHAR* label, DWORD* vsn);
FRESULT f_setlabel(FATFS* fs, const TCHAR* label);
// The device was written behind the engine's back (a USB host writing raw sectors): the
// window is dropped if it lies in [sector, sector + count), the free count and allocation
// hint are forgotten if allocation structures were written, and a rewritten boot sector
// makes the next call find the volume again (open objects then answer FR_INVALID_OBJECT).
// May be called for a volume that is not mounted.
void f_sectors_written(FATFS* fs, LBA_t sector, UINT count);

// Files.
FRESULT f_open(FATFS* fs, FIL* fp, const TCHAR* path, BYTE mode);
FRESULT f_close(FIL* fp);
FRESULT f_read(FIL* fp, void* buff, UINT btr, UINT* br);
FRESULT f_write(FIL* fp, const void* buff, UINT btw, UINT* bw);
// Moves the position; past the end of a writable file the file grows. With fp->cltbl set,
// seeks use the fast-seek table; ofs CREATE_LINKMAP fills that table instead (answering
// FR_NOT_ENOUGH_CORE, with the needed length in cltbl[0], when it is too short).
FRESULT f_lseek(FIL* fp, FSIZE_t ofs);
FRESULT f_truncate(FIL* fp);
FRESULT f_sync(FIL* fp);
#define f_tell(fp) ((fp)->fptr)
#define f_size(fp) ((fp)->obj.objsize)
#define f_eof(fp) ((int)((fp)->fptr == (fp)->obj.objsize))
#define f_error(fp) ((fp)->err)
#define f_rewind(fp) f_lseek((fp), 0)

// Directories.
FRESULT f_opendir(FATFS* fs, FF_DIR* dp, const TCHAR* path);
FRESULT f_closedir(FF_DIR* dp);
// Next entry ("." and ".." skipped); fno->fname[0] == 0 at the end. fno null rewinds.
FRESULT f_readdir(FF_DIR* dp, FILINFO* fno);
#define f_rewinddir(dp) f_readdir((dp), 0)

// Names.
FRESULT f_stat(FATFS* fs, const TCHAR* path, FILINFO* fno);
FRESULT f_unlink(FATFS* fs, const TCHAR* path); // a file, or an empty directory
FRESULT f_rename(FATFS* fs, const TCHAR* path_old, const TCHAR* path_new);
FRESULT f_mkdir(FATFS* fs, const TCHAR* path);
FRESULT f_utime(FATFS* fs, const TCHAR* path, const FILINFO* fno); // sets fdate/ftime
FRESULT f_chmod(FATFS* fs, const TCHAR* path, BYTE attr, BYTE mask);
FRESULT f_chdir(FATFS* fs, const TCHAR* path);
FRESULT f_getcwd(FATFS* fs, TCHAR* buff, UINT len);
