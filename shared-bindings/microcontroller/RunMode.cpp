// The RunMode class and its four singletons.
#include "shared-bindings/microcontroller/RunMode.h"

#include "py/objfun.h"
#include "py/oxprint.h"

// Defines the run modes as constant objects with no data of their own, so a mode is told apart
// only by its address. mcu_runmode_obj_to_type turns an address into the native enum value, and
// printing uses that same value to pick the name.
const mcu_runmode_obj_t mcu_runmode_uf2_obj = {{&mcu_runmode_type}};
const mcu_runmode_obj_t mcu_runmode_normal_obj = {{&mcu_runmode_type}};
const mcu_runmode_obj_t mcu_runmode_safe_mode_obj = {{&mcu_runmode_type}};
const mcu_runmode_obj_t mcu_runmode_bootloader_obj = {{&mcu_runmode_type}};

mcu_runmode_t mcu_runmode_obj_to_type(ox_obj_t obj) {
    if (obj == OX_OBJ_FROM_PTR(&mcu_runmode_uf2_obj)) {
        return RUNMODE_UF2;
    }
    if (obj == OX_OBJ_FROM_PTR(&mcu_runmode_safe_mode_obj)) {
        return RUNMODE_SAFE_MODE;
    }
    if (obj == OX_OBJ_FROM_PTR(&mcu_runmode_bootloader_obj)) {
        return RUNMODE_BOOTLOADER;
    }
    // NORMAL has no test of its own and shares this fallback with foreign objects, so callers that
    // must reject those check the type first.
    return RUNMODE_NORMAL;
}

namespace {

void runmode_print(const ox_print_t *print, ox_obj_t self, ox_print_kind_t) {
    // The order must follow the values of mcu_runmode_t, which index this array: SAFE_MODE is 2
    // and so picks names[2].
    static const uint16_t names[] = {OX_QSTR_UF2, OX_QSTR_NORMAL, OX_QSTR_SAFE_MODE, OX_QSTR_BOOTLOADER};
    ox_printf(print, "%q.%q.%q", static_cast<qstr>(OX_QSTR_microcontroller), static_cast<qstr>(OX_QSTR_RunMode),
              static_cast<qstr>(names[mcu_runmode_obj_to_type(self)]));
}

const ox_map_elem_t runmode_locals_table[] = {
    {OX_ROM_QSTR(OX_QSTR_UF2), OX_ROM_PTR(&mcu_runmode_uf2_obj)},
    {OX_ROM_QSTR(OX_QSTR_NORMAL), OX_ROM_PTR(&mcu_runmode_normal_obj)},
    {OX_ROM_QSTR(OX_QSTR_SAFE_MODE), OX_ROM_PTR(&mcu_runmode_safe_mode_obj)},
    {OX_ROM_QSTR(OX_QSTR_BOOTLOADER), OX_ROM_PTR(&mcu_runmode_bootloader_obj)},
};
OX_DEFINE_CONST_DICT(runmode_locals_dict, runmode_locals_table);

}  // namespace

OX_DEFINE_CONST_OBJ_TYPE(mcu_runmode_type, OX_QSTR_RunMode, OX_TYPE_FLAG_NONE, (print, runmode_print),
                         (locals_dict, const_cast<ox_obj_dict_t *>(&runmode_locals_dict)));
