// The web workflow: an HTTP/1.1 server on the board's network, run as a background callback of
// the supervisor, serving the built-in pages, device information, the file service under /fs/
// and the console over a WebSocket at /lm/serial/. One connection at a time; all state is
// static. Main thread only.
#pragma once

#include <cstdint>

// Once per boot, after boot.py: USB, the serial console, then the web server.
void supervisor_workflow_start(void);
// At every interpreter start and teardown: the web server is started again (which drops the
// connection being served).
void supervisor_workflow_reset(void);
// Whether the web server runs (joins the network, listens). Reads the settings.
bool supervisor_start_web_workflow(void);
// One pass of the server (its argument is ignored).
void supervisor_web_workflow_background(void *data);

// Prints the workflow's status text (the station address, or "Wi-Fi: " and its state).
void supervisor_web_workflow_status(void);
// Whether that text changed since it was last printed.
bool supervisor_web_workflow_status_dirty(void);

// The port the server listens on (0 when it does not run).
int32_t supervisor_web_workflow_port(void);
