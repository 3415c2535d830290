// The Processor class: read-only properties of the chip.
#include "shared-bindings/microcontroller/Processor.h"

#include <cmath>

#include "py/objarray.h"
#include "py/objint.h"
#include "py/runtime.h"
#include "shared-bindings/enum.h"
#include "shared-bindings/util.h"

namespace {

// A reading that is not a number is no reading.
ox_obj_t float_or_none(float f) {
    return std::isnan(f) ? ox_const_none : ox_obj_new_float(f);
}

// The object argument is unnamed in these getters because it is not used: each reading comes from
// a native call, not from state held in the object.
ox_obj_t processor_get_frequency(ox_obj_t) {
    // The unsigned constructor keeps a value with its top bit set from turning into a negative
    // int.
    return ox_obj_new_int_from_uint(common_hal_mcu_processor_get_frequency());
}
OX_DEFINE_CONST_FUN_OBJ_1(processor_get_frequency_obj, processor_get_frequency);
// Each property is built in two steps: the getter is wrapped as a function object, and the
// property then refers to that object, so the order of these definitions matters.
OX_DEFINE_CONST_READ_ONLY_PROPERTY(processor_frequency_obj, &processor_get_frequency_obj);

ox_obj_t processor_get_reset_reason(ox_obj_t) {
    // The native enum value is mapped to the matching member object of the ResetReason class, so
    // scripts get a member and not a bare number.
    return lm_enum_find(&mcu_reset_reason_type, common_hal_mcu_processor_get_reset_reason());
}
OX_DEFINE_CONST_FUN_OBJ_1(processor_get_reset_reason_obj, processor_get_reset_reason);
OX_DEFINE_CONST_READ_ONLY_PROPERTY(processor_reset_reason_obj, &processor_get_reset_reason_obj);

ox_obj_t processor_get_temperature(ox_obj_t) {
    // The native call reports a missing reading as NaN, which reaches the script as None.
    return float_or_none(common_hal_mcu_processor_get_temperature());
}
OX_DEFINE_CONST_FUN_OBJ_1(processor_get_temperature_obj, processor_get_temperature);
OX_DEFINE_CONST_READ_ONLY_PROPERTY(processor_temperature_obj, &processor_get_temperature_obj);

ox_obj_t processor_get_uid(ox_obj_t) {
    uint8_t raw_id[COMMON_HAL_MCU_PROCESSOR_UID_LENGTH];
    common_hal_mcu_processor_get_uid(raw_id);
    // raw_id is an array, so sizeof gives the full UID length in bytes.
    return ox_obj_new_bytearray(sizeof raw_id, raw_id);
}
OX_DEFINE_CONST_FUN_OBJ_1(processor_get_uid_obj, processor_get_uid);
OX_DEFINE_CONST_READ_ONLY_PROPERTY(processor_uid_obj, &processor_get_uid_obj);

ox_obj_t processor_get_voltage(ox_obj_t) {
    return float_or_none(common_hal_mcu_processor_get_voltage());
}
OX_DEFINE_CONST_FUN_OBJ_1(processor_get_voltage_obj, processor_get_voltage);
OX_DEFINE_CONST_READ_ONLY_PROPERTY(processor_voltage_obj, &processor_get_voltage_obj);

const ox_map_elem_t processor_locals_table[] = {
    {OX_ROM_QSTR(OX_QSTR_frequency), OX_ROM_PTR(&processor_frequency_obj)},
    {OX_ROM_QSTR(OX_QSTR_reset_reason), OX_ROM_PTR(&processor_reset_reason_obj)},
    {OX_ROM_QSTR(OX_QSTR_temperature), OX_ROM_PTR(&processor_temperature_obj)},
    {OX_ROM_QSTR(OX_QSTR_uid), OX_ROM_PTR(&processor_uid_obj)},
    {OX_ROM_QSTR(OX_QSTR_voltage), OX_ROM_PTR(&processor_voltage_obj)},
};
OX_DEFINE_CONST_DICT(processor_locals_dict, processor_locals_table);

}  // namespace

// The accessors flag goes with the property objects in the locals table, which have to run their
// getter on access.
OX_DEFINE_CONST_OBJ_TYPE(mcu_processor_type, OX_QSTR_Processor, OX_TYPE_FLAG_ACCESSORS,
                         (locals_dict, const_cast<ox_obj_dict_t *>(&processor_locals_dict)));
