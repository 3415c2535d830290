// The status line.
#include "supervisor/shared/status_bar.h"

#include "main.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/serial.h"
#include "supervisor/shared/web_workflow/web_workflow.h"

supervisor_status_bar_obj_t shared_module_supervisor_status_bar_obj;

namespace {

// While set, nothing is drawn and _forced_dirty keeps a forced request owed. Clearing it does not
// draw by itself, so resume also queues the callback.
bool _suspended;
bool _forced_dirty;
background_callback_t status_bar_background_cb;

void status_bar_background(void *) {
    // An unforced request draws only if the web workflow reports a changed status; a forced one
    // draws regardless. A callback that runs while suspended leaves the flag as it is, so the
    // queueing in resume finds it still set.
    if (!_suspended && (_forced_dirty || supervisor_web_workflow_status_dirty())) {
        supervisor_status_bar_update();
    }
}

}  // namespace

void supervisor_execution_status(void) {
    const char *name = supervisor_current_executing_filename();
    serial_write(name != nullptr ? name : "Done");
}

void supervisor_status_bar_init(void) {
    status_bar_background_cb.fun = status_bar_background;
    status_bar_background_cb.data = nullptr;
    shared_module_supervisor_status_bar_obj = {true, true, false};
}

void supervisor_status_bar_suspend(void) {
    _suspended = true;
}

void supervisor_status_bar_resume(void) {
    _suspended = false;
    background_callback_add_core(&status_bar_background_cb);
}

void supervisor_status_bar_request_update(bool force) {
    if (force) {
        _forced_dirty = true;
    }
    background_callback_add_core(&status_bar_background_cb);
}

void supervisor_status_bar_update(void) {
    if (_suspended) {
        supervisor_status_bar_request_update(true);
        return;
    }
    // Cleared before the first byte goes out, so a forced request made during the drawing stays
    // owed and is not wiped at the end.
    _forced_dirty = false;
    shared_module_supervisor_status_bar_obj.updated = true;
    bool console_was = false, display_was = false;
    bool hide_console = !shared_module_supervisor_status_bar_obj.console || !serial_connected();
    bool hide_display = !shared_module_supervisor_status_bar_obj.display;
    if (hide_console) {
        // The previous state is kept and put back after the line, because the console may already
        // have been disabled by someone else; simply enabling it afterwards would undo that. The
        // display below is handled the same way.
        console_was = serial_console_write_disable(true);
    }
    if (hide_display) {
        display_was = serial_display_write_disable(true);
    }
    // Everything from here to the closing escape is the title text, so the pieces between must not
    // contain an escape sequence of their own.
    serial_write("\x1b]0;");
    serial_write("\xf0\x9f\x90\x8d");
    supervisor_web_workflow_status();
    serial_write(" | ");
    supervisor_execution_status();
    serial_write(" | ");
    serial_write("10.3.0-alpha.4");
    serial_write("\x1b\\");
    if (hide_console) {
        serial_console_write_disable(console_was);
    }
    if (hide_display) {
        serial_display_write_disable(display_was);
    }
}

void supervisor_status_bar_clear(void) {
    if (!_suspended) {
        serial_write("\x1b]0;\x1b\\");
    }
}
