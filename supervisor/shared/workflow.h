// The supervisor's workflows as other subsystems see them.
#pragma once

// Queues the web workflow's background pass (the socket layer's poll timer and the end of a
// program that used Wi-Fi call it). Main thread or system work queue.
void supervisor_workflow_request_background(void);
