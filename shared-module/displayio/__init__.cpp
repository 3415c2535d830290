// The display-bus slot.
#include "shared-module/displayio/__init__.h"

#include "py/gc.h"
#include "py/runtime.h"
#include "supervisor/shared/tick.h"
#include "shared-module/busdisplay/BusDisplay.h"
#include "shared-module/fourwire/FourWire.h"

namespace {

ox_obj_t display_bus_slot = OX_OBJ_NULL;
ox_obj_t display_slot = OX_OBJ_NULL;

}  // namespace

void displayio_allocate_display_bus_or_raise(ox_obj_t bus) {
    if (display_bus_slot != OX_OBJ_NULL) {
        ox_raise_RuntimeError(OX_ERROR_TEXT("Too many display busses; forgot displayio.release_displays() ?"));
    }
    display_bus_slot = bus;
}

void displayio_allocate_display_or_raise(ox_obj_t display) {
    if (display_slot != OX_OBJ_NULL) {
        ox_raise_RuntimeError(OX_ERROR_TEXT("Too many displays"));
    }
    display_slot = display;
}

void common_hal_displayio_release_displays(void) {
    if (display_slot != OX_OBJ_NULL && ox_obj_is_type(display_slot, &busdisplay_busdisplay_type)) {
        auto *display = OX_OBJ_TO_PTR<busdisplay_busdisplay_obj_t>(display_slot);
        common_hal_busdisplay_busdisplay_set_auto_refresh(display, false);
        common_hal_busdisplay_busdisplay_release(display);
    }
    display_slot = OX_OBJ_NULL;
    if (display_bus_slot != OX_OBJ_NULL && ox_obj_is_type(display_bus_slot, &fourwire_fourwire_type)) {
        common_hal_fourwire_fourwire_deinit(OX_OBJ_TO_PTR<fourwire_fourwire_obj_t>(display_bus_slot));
    }
    display_bus_slot = OX_OBJ_NULL;
}

void reset_displays(void) {
    common_hal_displayio_release_displays();
}

void displayio_gc_collect(void) {
    gc_collect_root(reinterpret_cast<void **>(&display_bus_slot), 1);
    gc_collect_root(reinterpret_cast<void **>(&display_slot), 1);
}

void displayio_background(void) {
    if (display_slot == OX_OBJ_NULL || !ox_obj_is_type(display_slot, &busdisplay_busdisplay_type)) {
        return;
    }
    auto *display = OX_OBJ_TO_PTR<busdisplay_busdisplay_obj_t>(display_slot);
    if (display->released || !display->auto_refresh) {
        return;
    }
    uint64_t now = supervisor_ticks_ms64();
    if (now - display->core.last_refresh < display->native_ms_per_frame) {
        return;
    }
    display->core.last_refresh = now;
    common_hal_busdisplay_busdisplay_refresh(display);
}
