// Build-time configuration of the FAT volume engine: the one place its choices live.
//
// The engine always handles FAT12, FAT16, FAT32 and exFAT, long names and code page 437 short
// names; what can be tuned is listed here.
#pragma once

// Sector size in bytes (512). Every buffer in the engine is one sector of this size; a
// device answering another size is refused at mount.
#define FF_SS 512

// Longest long file name in UTF-16 units (255, the format's limit); the static working
// buffer holds one more.
#define FF_MAX_LFN 255

// Bytes of the static exFAT entry-set buffer (608): the largest set of file, stream and 17
// name entries.
#define FF_DIRBUF_SIZE 608

// First mount generation handed out (1); generations wrap but never give 0.
#define FF_FIRST_ID 1

// Files open for writing at the same time, on all volumes together (10). Each takes a slot
// that refuses a second writer, a removal or a rename of the same file while it is open.
#define FF_MAX_WRITERS 10

// Files open only for reading at the same time, on all volumes together (16). Each takes a
// slot (empty files excepted) through which a removal or truncation of the file tells it that
// its data is gone.
#define FF_MAX_READERS 16
