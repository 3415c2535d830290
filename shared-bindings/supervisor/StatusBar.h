// supervisor.status_bar: the single StatusBar object, whose console and display properties
// choose where the status line is drawn. Its record is the supervisor's own
// (shared_module_supervisor_status_bar_obj), outside the collected heap.
#pragma once

#include "py/obj.h"

struct supervisor_status_bar_binding_t {
    ox_obj_base_t base;
};

extern const ox_obj_type_t supervisor_status_bar_type;
extern const supervisor_status_bar_binding_t supervisor_status_bar_obj;
