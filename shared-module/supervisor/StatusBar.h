// Where the status line goes (supervisor.status_bar): the serial channels, the display, or
// both. The record is shared_module_supervisor_status_bar_obj (supervisor/shared/status_bar.h).
// Main thread.
#pragma once

#include "supervisor/shared/status_bar.h"

bool shared_module_supervisor_status_bar_get_console(supervisor_status_bar_obj_t *self);
// A change clears the line already drawn on the serial channels, then redraws it where the
// flags now say.
void shared_module_supervisor_status_bar_set_console(supervisor_status_bar_obj_t *self, bool enabled);
bool shared_module_supervisor_status_bar_get_display(supervisor_status_bar_obj_t *self);
// A change clears the display terminal's line (there is no display terminal in this build),
// then redraws.
void shared_module_supervisor_status_bar_set_display(supervisor_status_bar_obj_t *self, bool enabled);
bool shared_module_supervisor_status_bar_get_updated(supervisor_status_bar_obj_t *self);
