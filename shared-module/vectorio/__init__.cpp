// The geometry's change event.
#include "shared-module/vectorio/__init__.h"

#include "py/runtime.h"

// One geometry has at most one listener; firing calls it directly, so its work is finished when
// vectorio_event_fire returns.
void vectorio_event_attach(vectorio_event_t *on_dirty, ox_obj_t listener, vectorio_event_fun_t event) {
    if (on_dirty->obj != OX_OBJ_NULL) {
        ox_raise_TypeError(OX_ERROR_TEXT("can only have one parent"));
    }
    on_dirty->obj = listener;
    on_dirty->event = event;
}

void vectorio_event_fire(const vectorio_event_t *on_dirty) {
    // Changes made before a listener is attached go unreported.
    if (on_dirty->obj != OX_OBJ_NULL) {
        on_dirty->event(on_dirty->obj);
    }
}
