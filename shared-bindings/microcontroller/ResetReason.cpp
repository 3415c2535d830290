// The ResetReason enum class and its members.
#include "shared-bindings/microcontroller/ResetReason.h"

#include "py/objfun.h"
#include "shared-bindings/enum.h"

// Builds the ResetReason members from a single list that is expanded twice, first to define one
// constant object for each reason and then to enter those objects in the class table. A new reason
// therefore needs an entry here and a matching RESET_REASON_ value in the enum.
#define MCU_RESET_REASON_LIST(X) \
    X(POWER_ON) X(BROWNOUT) X(SOFTWARE) X(DEEP_SLEEP_ALARM) X(RESET_PIN) X(WATCHDOG) X(UNKNOWN) X(RESCUE_DEBUG)

namespace {

// The name is pasted into each identifier: POWER_ON gives reset_reason_POWER_ON_obj, with the
// value RESET_REASON_POWER_ON.
#define RESET_REASON_MEMBER_(name) \
    LM_ENUM_MEMBER(reset_reason_##name##_obj, mcu_reset_reason_type, RESET_REASON_##name, OX_QSTR_##name);
MCU_RESET_REASON_LIST(RESET_REASON_MEMBER_)
#undef RESET_REASON_MEMBER_

const ox_map_elem_t reset_reason_locals_table[] = {
#define RESET_REASON_ENTRY_(name) {OX_ROM_QSTR(OX_QSTR_##name), OX_ROM_PTR(&reset_reason_##name##_obj)},
    MCU_RESET_REASON_LIST(RESET_REASON_ENTRY_)
#undef RESET_REASON_ENTRY_
};
OX_DEFINE_CONST_DICT(reset_reason_locals_dict, reset_reason_locals_table);

void reset_reason_print(const ox_print_t *print, ox_obj_t self, ox_print_kind_t kind) {
    lm_enum_obj_print_helper(OX_QSTR_microcontroller, print, self, kind);
}

}  // namespace

OX_DEFINE_CONST_OBJ_TYPE(mcu_reset_reason_type, OX_QSTR_ResetReason, OX_TYPE_FLAG_NONE, (print, reset_reason_print),
                         (locals_dict, const_cast<ox_obj_dict_t *>(&reset_reason_locals_dict)));
