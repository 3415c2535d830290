// Where the status line goes.
#include "shared-module/supervisor/StatusBar.h"
#include "supervisor/shared/display.h"

// Two independent flags choose where the status line is shown. Each setter returns early on an
// unchanged value, wipes a line already drawn there, stores the flag and then requests an update.
bool shared_module_supervisor_status_bar_get_console(supervisor_status_bar_obj_t *self) {
    return self->console;
}

void shared_module_supervisor_status_bar_set_console(supervisor_status_bar_obj_t *self, bool enabled) {
    if (self->console == enabled) {
        return;
    }
    // The clearing comes before the flag changes, so it runs while the old setting still holds;
    // with updated false it is skipped.
    if (self->updated) {
        supervisor_status_bar_clear();
    }
    self->console = enabled;
    supervisor_status_bar_request_update(true);
}

bool shared_module_supervisor_status_bar_get_display(supervisor_status_bar_obj_t *self) {
    return self->display;
}

void shared_module_supervisor_status_bar_set_display(supervisor_status_bar_obj_t *self, bool enabled) {
    if (self->display == enabled) {
        return;
    }
    if (self->updated) {
        terminalio_terminal_clear_status_bar(&supervisor_terminal);
    }
    self->display = enabled;
    supervisor_status_bar_request_update(true);
}

bool shared_module_supervisor_status_bar_get_updated(supervisor_status_bar_obj_t *self) {
    return self->updated;
}
