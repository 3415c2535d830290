// The web workflow's face towards the supervisor: its piece of the status line.
#pragma once

// Prints the workflow's status text (the station address, or "Wi-Fi: " and its state).
void supervisor_web_workflow_status(void);
// Whether that text changed since it was last printed.
bool supervisor_web_workflow_status_dirty(void);
