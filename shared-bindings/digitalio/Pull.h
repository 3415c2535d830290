// digitalio.Pull: UP and DOWN, bare singletons of the class; no pull is None.
#pragma once

#include "py/obj.h"

enum digitalio_pull_t : uint8_t {
    PULL_NONE = 0,
    PULL_UP = 1,
    PULL_DOWN = 2,
};

struct digitalio_pull_obj_t {
    ox_obj_base_t base;
};

extern const ox_obj_type_t digitalio_pull_type;
extern const digitalio_pull_obj_t digitalio_pull_up_obj;
extern const digitalio_pull_obj_t digitalio_pull_down_obj;

// Pull.UP, Pull.DOWN or None; a TypeError naming `pull` for anything else.
digitalio_pull_t validate_pull(ox_obj_t obj, qstr arg_name);
ox_obj_t digitalio_pull_to_obj(digitalio_pull_t pull);
