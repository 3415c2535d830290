// The file operations the supervisor's workflows share: rename, make a directory (with its
// parents), delete a file or a whole tree. Paths are absolute, across the mount table; each
// operation holds the drive's writer lock while it changes the volume. Results are FAT codes:
// FR_NO_PATH when the path is on no native FAT volume (or the two paths of a rename are on
// different volumes), FR_WRITE_PROTECTED when another writer (the USB host) holds the drive.
// Main thread.
#pragma once

#include <cstdint>

#include "lib/oofatfs/ff.h"

FRESULT supervisor_workflow_move(const char *old_path, const char *new_path);
FRESULT supervisor_workflow_mkdir(uint32_t fattime, const char *path);
// The path buffer is cut at each '/' in turn and restored.
FRESULT supervisor_workflow_mkdir_parents(uint32_t fattime, char *path);
// Refuses a volume's root (FR_DENIED): it is never emptied or removed.
FRESULT supervisor_workflow_delete_recursive(const char *path);
