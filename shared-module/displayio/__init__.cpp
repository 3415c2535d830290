// The display-bus slot.
#include "shared-module/displayio/__init__.h"

#include "py/gc.h"
#include "py/runtime.h"
#include "shared/runtime/interrupt_char.h"
#include "supervisor/shared/reload.h"
#include "supervisor/shared/tick.h"
#include "shared-module/busdisplay/BusDisplay.h"
#include "shared-module/epaperdisplay/EPaperDisplay.h"
#include "shared-module/fourwire/FourWire.h"
#include "shared-module/i2cdisplaybus/I2CDisplayBus.h"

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

void displayio_free_display_bus_slot(ox_obj_t bus) {
    if (display_bus_slot == bus) {
        display_bus_slot = OX_OBJ_NULL;
    }
}

void displayio_allocate_display_or_raise(ox_obj_t display) {
    if (display_slot != OX_OBJ_NULL) {
        ox_raise_RuntimeError(OX_ERROR_TEXT("Too many displays"));
    }
    display_slot = display;
}

ox_obj_t displayio_display_in_slot(void) {
    return display_slot;
}

void common_hal_displayio_release_displays(void) {
    if (display_slot != OX_OBJ_NULL && ox_obj_is_type(display_slot, &busdisplay_busdisplay_type)) {
        auto *display = OX_OBJ_TO_PTR<busdisplay_busdisplay_obj_t>(display_slot);
        common_hal_busdisplay_busdisplay_set_auto_refresh(display, false);
        common_hal_busdisplay_busdisplay_release(display);
    } else if (display_slot != OX_OBJ_NULL && ox_obj_is_type(display_slot, &epaperdisplay_epaperdisplay_type)) {
        release_epaperdisplay(OX_OBJ_TO_PTR<epaperdisplay_epaperdisplay_obj_t>(display_slot));
    }
    display_slot = OX_OBJ_NULL;
    if (display_bus_slot != OX_OBJ_NULL && ox_obj_is_type(display_bus_slot, &fourwire_fourwire_type)) {
        common_hal_fourwire_fourwire_deinit(OX_OBJ_TO_PTR<fourwire_fourwire_obj_t>(display_bus_slot));
    } else if (display_bus_slot != OX_OBJ_NULL && ox_obj_is_type(display_bus_slot, &i2cdisplaybus_i2cdisplaybus_type)) {
        common_hal_i2cdisplaybus_i2cdisplaybus_deinit(
            OX_OBJ_TO_PTR<i2cdisplaybus_i2cdisplaybus_obj_t>(display_bus_slot));
    }
    display_bus_slot = OX_OBJ_NULL;
}

void reset_displays(void) {
    // An e-paper panel keeps its picture and finishes a refresh in progress after the
    // program: it keeps its slot, and its bus is copied out of the program's heap.
    if (display_slot != OX_OBJ_NULL && ox_obj_is_type(display_slot, &epaperdisplay_epaperdisplay_type) &&
        display_bus_slot != OX_OBJ_NULL && ox_obj_is_type(display_bus_slot, &fourwire_fourwire_type)) {
        auto *display = OX_OBJ_TO_PTR<epaperdisplay_epaperdisplay_obj_t>(display_slot);
        if (!display->released && display->bus == display_bus_slot) {
            epaperdisplay_epaperdisplay_reset(display);
            display_bus_slot = OX_OBJ_FROM_PTR(
                fourwire_fourwire_keep_past_program(OX_OBJ_TO_PTR<fourwire_fourwire_obj_t>(display_bus_slot)));
            display->bus = display_bus_slot;
            return;
        }
    }
    common_hal_displayio_release_displays();
}

void displayio_gc_collect(void) {
    gc_collect_root(reinterpret_cast<void **>(&display_bus_slot), 1);
    gc_collect_root(reinterpret_cast<void **>(&display_slot), 1);
    if (display_slot != OX_OBJ_NULL && ox_obj_is_type(display_slot, &epaperdisplay_epaperdisplay_type)) {
        epaperdisplay_epaperdisplay_collect_ptrs(OX_OBJ_TO_PTR<epaperdisplay_epaperdisplay_obj_t>(display_slot));
    }
}

void displayio_background(void) {
    if (display_slot != OX_OBJ_NULL && ox_obj_is_type(display_slot, &epaperdisplay_epaperdisplay_type)) {
        epaperdisplay_epaperdisplay_background(OX_OBJ_TO_PTR<epaperdisplay_epaperdisplay_obj_t>(display_slot));
        return;
    }
    // A program about to be interrupted or reloaded gets no more frames drawn.
    if (ox_hal_is_interrupted() || autoreload_ready()) {
        return;
    }
    if (display_slot == OX_OBJ_NULL || !ox_obj_is_type(display_slot, &busdisplay_busdisplay_type)) {
        return;
    }
    busdisplay_busdisplay_background(OX_OBJ_TO_PTR<busdisplay_busdisplay_obj_t>(display_slot));
}
