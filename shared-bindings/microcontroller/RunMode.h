// microcontroller.RunMode: what the chip runs after its next reset. Each member is a bare
// singleton of the class.
#pragma once

#include "py/obj.h"

enum mcu_runmode_t {
    RUNMODE_UF2 = 0,
    RUNMODE_NORMAL = 1,
    RUNMODE_SAFE_MODE = 2,
    RUNMODE_BOOTLOADER = 3,
};

struct mcu_runmode_obj_t {
    ox_obj_base_t base;
};

extern const ox_obj_type_t mcu_runmode_type;
extern const mcu_runmode_obj_t mcu_runmode_uf2_obj;
extern const mcu_runmode_obj_t mcu_runmode_normal_obj;
extern const mcu_runmode_obj_t mcu_runmode_safe_mode_obj;
extern const mcu_runmode_obj_t mcu_runmode_bootloader_obj;

// The member's native value; any other object answers RUNMODE_NORMAL.
mcu_runmode_t mcu_runmode_obj_to_type(ox_obj_t obj);
