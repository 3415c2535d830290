// Build-time configuration of the FAT volume engine: the one place its choices live.
#pragma once

// Sector size in bytes. Fixed: every buffer in the engine is one sector of this size.
#define FF_SS 512

// Formats compiled in. exFAT needs 64-bit file sizes (FSIZE_t), which are always used.
#define FF_FS_EXFAT 1

// Longest long file name in UTF-16 units (VFAT limit); the working buffer holds one more.
#define FF_MAX_LFN 255

// Bytes of the static directory-entry set buffer: the largest exFAT entry set
// (file + stream + 17 name entries = 19 × 32 bytes).
#define FF_DIRBUF_SIZE 608

// Short-name code page (437 only: its upper-case table is built in).
#define FF_CODE_PAGE 437

// Longest path kept for the current directory by f_getcwd callers.
#define FF_MAX_PATH 256

// Mount generation counter starts here after each boot; wraps but never yields 0.
#define FF_FIRST_ID 1
