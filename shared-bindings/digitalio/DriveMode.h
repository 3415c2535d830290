// digitalio.DriveMode: PUSH_PULL and OPEN_DRAIN, bare singletons of the class.
#pragma once

#include "py/obj.h"

enum digitalio_drive_mode_t : uint8_t {
    DRIVE_MODE_PUSH_PULL = 0,
    DRIVE_MODE_OPEN_DRAIN = 1,
};

struct digitalio_drive_mode_obj_t {
    ox_obj_base_t base;
};

extern const ox_obj_type_t digitalio_drive_mode_type;
extern const digitalio_drive_mode_obj_t digitalio_drive_mode_push_pull_obj;
extern const digitalio_drive_mode_obj_t digitalio_drive_mode_open_drain_obj;
