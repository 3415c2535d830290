// /settings.toml on the drive, read through the FAT engine directly (no interpreter needed).
#include <cstring>

#include "lib/oofatfs/ff.h"
#include "supervisor/shared/filesystem.h"
#include "supervisor/shared/settings.h"

namespace {

// One file at a time: lookups never nest.
FIL settings_fil;
// Latches the first read or seek error, so that more() answers false from then on and a scan ends
// instead of looping on zeros.
bool failed;

uint8_t read_byte(void *) {
    uint8_t b;
    UINT n = 0;
    if (f_read(&settings_fil, &b, 1, &n) != FR_OK) {
        failed = true;
        return 0;
    }
    // A zero byte can also be file content, so a caller tells the end from data by more(), not by
    // this value.
    return n == 1 ? b : 0;
}

bool more(void *) {
    return !failed && settings_fil.err == 0 && settings_fil.fptr < settings_fil.obj.objsize;
}

void seek_to_end(void *) {
    // With the position at the file size, more() turns false, which ends a scan early; a failed
    // seek ends it through the flag.
    if (f_lseek(&settings_fil, settings_fil.obj.objsize) != FR_OK) {
        failed = true;
    }
}

void close_file(void *) {
    f_close(&settings_fil);
}

bool open_drive_file(settings_file_t *file) {
    fs_user_mount_t *drive = filesystem_lumoradrv();
    if (drive == nullptr) {
        return false;
    }
    failed = false;
    if (f_open(&drive->fatfs, &settings_fil, "/settings.toml", FA_READ) != FR_OK) {
        return false;
    }
    *file = {nullptr, read_byte, more, seek_to_end, close_file};
    return true;
}

}  // namespace

bool (*settings_file_open)(settings_file_t *file) = open_drive_file;
