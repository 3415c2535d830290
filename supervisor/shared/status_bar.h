// The status line: Wi-Fi state, what is running and the firmware version, sent as the
// terminal-title escape sequence, so terminals show it in their title bar. Drawn on request,
// never periodically; a request while suspended is owed and drawn after resuming.
// Main thread only.
#pragma once

void supervisor_status_bar_init(void);
void supervisor_status_bar_suspend(void);
void supervisor_status_bar_resume(void);
void supervisor_status_bar_request_update(bool force);
void supervisor_status_bar_update(void);
void supervisor_status_bar_clear(void);

// The record behind supervisor.status_bar: where the line goes, and whether it was drawn.
struct supervisor_status_bar_obj_t {
    bool console;
    bool display;
    bool updated;
};
extern supervisor_status_bar_obj_t shared_module_supervisor_status_bar_obj;

// What is running, for the line: the file, "REPL", or "Done".
void supervisor_execution_status(void);
