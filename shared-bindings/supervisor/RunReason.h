// supervisor.RunReason: why the current program run started, one constant member per reason.
#pragma once

#include "py/obj.h"
#include "supervisor/shared/reload.h"

// The members, in table order, with the run reason each stands for.
#define SUPERVISOR_RUN_REASON_LIST(X) \
    X(STARTUP, RUN_REASON_STARTUP) \
    X(AUTO_RELOAD, RUN_REASON_AUTO_RELOAD) \
    X(SUPERVISOR_RELOAD, RUN_REASON_SUPERVISOR_RELOAD) \
    X(REPL_RELOAD, RUN_REASON_REPL_RELOAD)

// A member: its class, its value and its name. Members are constants; none is made at run time.
struct supervisor_run_reason_obj_t {
    ox_obj_base_t base;
    int16_t value;
    uint16_t name;
};

extern const ox_obj_type_t supervisor_run_reason_type;

// The member for reason.
ox_obj_t supervisor_run_reason_to_obj(supervisor_run_reason_t reason);
