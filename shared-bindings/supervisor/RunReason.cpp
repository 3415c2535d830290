// supervisor.RunReason and its members.
#include "shared-bindings/supervisor/RunReason.h"

#include "py/objfun.h"
#include "py/oxprint.h"
#include "py/runtime.h"

namespace {

// Expands one member list three times, into constant objects, a pointer array for lookup and the
// class dictionary, so a reason added to the list appears in all three. Native code turns a reason
// into its member by scanning the array.
#define RUN_REASON_MEMBER_(name, reason) \
    const supervisor_run_reason_obj_t run_reason_##name##_obj = {{&supervisor_run_reason_type}, reason, OX_QSTR_##name};
SUPERVISOR_RUN_REASON_LIST(RUN_REASON_MEMBER_)
#undef RUN_REASON_MEMBER_

const supervisor_run_reason_obj_t *const run_reason_members[] = {
#define RUN_REASON_POINTER_(name, reason) &run_reason_##name##_obj,
    SUPERVISOR_RUN_REASON_LIST(RUN_REASON_POINTER_)
#undef RUN_REASON_POINTER_
};

// Prints the full dotted name, such as supervisor.RunReason.STARTUP, from the name stored in the
// member.
void run_reason_print(const ox_print_t *print, ox_obj_t self, ox_print_kind_t) {
    const auto *member = OX_OBJ_TO_PTR<supervisor_run_reason_obj_t>(self);
    ox_printf(print, "%q.%q.%q", static_cast<qstr>(OX_QSTR_supervisor), static_cast<qstr>(OX_QSTR_RunReason),
              static_cast<qstr>(member->name));
}

const ox_map_elem_t run_reason_locals_table[] = {
#define RUN_REASON_ENTRY_(name, reason) {OX_ROM_QSTR(OX_QSTR_##name), OX_ROM_PTR(&run_reason_##name##_obj)},
    SUPERVISOR_RUN_REASON_LIST(RUN_REASON_ENTRY_)
#undef RUN_REASON_ENTRY_
};
OX_DEFINE_CONST_DICT(run_reason_locals_dict, run_reason_locals_table);

}  // namespace

OX_DEFINE_CONST_OBJ_TYPE(supervisor_run_reason_type, OX_QSTR_RunReason, OX_TYPE_FLAG_NONE, (print, run_reason_print),
                         (locals_dict, const_cast<ox_obj_dict_t *>(&run_reason_locals_dict)));

ox_obj_t supervisor_run_reason_to_obj(supervisor_run_reason_t reason) {
    // Returns the one constant object for the reason, so Python code can compare members by
    // identity. A value outside the list gives None.
    for (const supervisor_run_reason_obj_t *member : run_reason_members) {
        if (member->value == reason) {
            return OX_OBJ_FROM_PTR(member);
        }
    }
    return ox_const_none;
}
