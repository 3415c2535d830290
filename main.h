// The firmware's entry: start-up, then the endless run cycle.
#pragma once

// Never returns on the board; the simulated board returns the exit status of the simulator.
int lumora_main();

// What the supervisor module and the status line read.
bool vm_is_running(void);
const char *supervisor_current_executing_filename(void);  // null when nothing runs
const char *supervisor_previous_traceback(void);          // null when none was kept
