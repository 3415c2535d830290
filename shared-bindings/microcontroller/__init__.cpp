// The microcontroller module: the processor, the pins by chip name, interrupts, reset.
#include "shared-bindings/microcontroller/__init__.h"

#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/runtime.h"
#include "shared-bindings/microcontroller/Pin.h"
#include "shared-bindings/microcontroller/Processor.h"
#include "shared-bindings/microcontroller/ResetReason.h"
#include "shared-bindings/microcontroller/RunMode.h"
#include "shared-bindings/microcontroller/interrupts.h"

namespace {

// Exposes the chip's native operations as Python functions and gathers them in the module table
// with the processor object, the non-volatile memory and the classes. The wrappers convert or
// check their argument, call the native function and return None, except for reset, which does not
// come back. Disabling and enabling interrupts must be paired by the script, as nothing here does
// it.
ox_obj_t mcu_delay_us(ox_obj_t delay) {
    common_hal_mcu_delay_us(static_cast<uint32_t>(ox_obj_get_int(delay)));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_1(mcu_delay_us_obj, mcu_delay_us);

// Calls nest, so a script that disables twice must enable twice before handlers run again.
ox_obj_t mcu_disable_interrupts() {
    common_hal_mcu_disable_interrupts();
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_0(mcu_disable_interrupts_obj, mcu_disable_interrupts);

ox_obj_t mcu_enable_interrupts() {
    common_hal_mcu_enable_interrupts();
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_0(mcu_enable_interrupts_obj, mcu_enable_interrupts);

ox_obj_t mcu_on_next_reset(ox_obj_t run_mode) {
    // The type has to be checked here because mcu_runmode_obj_to_type answers RUNMODE_NORMAL for
    // any foreign object. Without the test, on_next_reset(5) would be accepted as a request for
    // the normal mode.
    if (!ox_obj_is_type(run_mode, &mcu_runmode_type)) {
        ox_arg_error_invalid(OX_QSTR_run_mode);
    }
    common_hal_mcu_on_next_reset(mcu_runmode_obj_to_type(run_mode));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_1(mcu_on_next_reset_obj, mcu_on_next_reset);

ox_obj_t mcu_reset() {
    // The native reset is declared noreturn, so no return value is needed after it.
    common_hal_mcu_reset();
}
OX_DEFINE_CONST_FUN_OBJ_0(mcu_reset_obj, mcu_reset);

// The pin submodule is a module object laid directly over the chip's pin table, the same table
// that common_hal_mcu_pin_name searches for printed names.
const ox_obj_module_t mcu_pin_module = {{&ox_type_module}, const_cast<ox_obj_dict_t *>(&mcu_pin_globals)};

// cpu is the ready-made processor object and Processor is its class. watchdog is present but None,
// so reading the attribute does not fail.
const ox_map_elem_t mcu_module_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_microcontroller)},
    {OX_ROM_QSTR(OX_QSTR_cpu), OX_ROM_PTR(&common_hal_mcu_processor_obj)},
    {OX_ROM_QSTR(OX_QSTR_delay_us), OX_ROM_PTR(&mcu_delay_us_obj)},
    {OX_ROM_QSTR(OX_QSTR_disable_interrupts), OX_ROM_PTR(&mcu_disable_interrupts_obj)},
    {OX_ROM_QSTR(OX_QSTR_enable_interrupts), OX_ROM_PTR(&mcu_enable_interrupts_obj)},
    {OX_ROM_QSTR(OX_QSTR_on_next_reset), OX_ROM_PTR(&mcu_on_next_reset_obj)},
    {OX_ROM_QSTR(OX_QSTR_reset), OX_ROM_PTR(&mcu_reset_obj)},
    {OX_ROM_QSTR(OX_QSTR_nvm), OX_ROM_PTR(&common_hal_mcu_nvm_obj)},
    {OX_ROM_QSTR(OX_QSTR_watchdog), ox_const_none},
    {OX_ROM_QSTR(OX_QSTR_ResetReason), OX_ROM_PTR(&mcu_reset_reason_type)},
    {OX_ROM_QSTR(OX_QSTR_RunMode), OX_ROM_PTR(&mcu_runmode_type)},
    {OX_ROM_QSTR(OX_QSTR_Pin), OX_ROM_PTR(&mcu_pin_type)},
    {OX_ROM_QSTR(OX_QSTR_Processor), OX_ROM_PTR(&mcu_processor_type)},
    {OX_ROM_QSTR(OX_QSTR_pin), OX_ROM_PTR(&mcu_pin_module)},
};
OX_DEFINE_CONST_DICT(mcu_module_globals, mcu_module_globals_table);

}  // namespace

const ox_obj_module_t ox_module_microcontroller = {{&ox_type_module},
                                                   const_cast<ox_obj_dict_t *>(&mcu_module_globals)};
