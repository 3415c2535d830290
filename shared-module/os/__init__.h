// The os module's work below its Python face: settings lookup and flushing mounted volumes.
// The file operations themselves are the virtual file system's (extmod/vfs.h).
//
// Main thread, with an interpreter running (results live on the collected heap).
#pragma once

#include "py/obj.h"

// The raw text of key in /settings.toml as a str, whatever its kind (a quoted 5 and a bare 5
// both give "5"); default_value when the file cannot be read, the key is absent or invalid,
// or its text is not valid UTF-8.
ox_obj_t common_hal_os_getenv(const char *key, ox_obj_t default_value);

// path made absolute against the current directory ("/" when never set), "." and ".."
// resolved without going above "/"; a new str (bytes for a bytes path).
ox_obj_t common_hal_os_path_abspath(ox_obj_t path);

// Asks the block device of every mounted FAT volume to write out what it holds.
void common_hal_os_sync(void);

// Fills buffer with unpredictable bytes; false when the board has no hardware source.
bool common_hal_os_urandom(uint8_t *buffer, size_t length);
