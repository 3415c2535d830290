// The web workflow's status for the status line. This build starts no Wi-Fi station, so the
// workflow is off and says so.
#include "supervisor/shared/web_workflow/web_workflow.h"

#include "py/messages.h"
#include "supervisor/shared/workflow.h"

void supervisor_web_workflow_status(void) {
    serial_write_compressed(OX_ERROR_TEXT("Wi-Fi: "));
    serial_write_compressed(OX_ERROR_TEXT("off"));
}

bool supervisor_web_workflow_status_dirty(void) {
    return false;
}

void supervisor_workflow_request_background(void) {
    // No server runs in this build, so there is no pass to queue.
}
