// The display slots and their static storage, program-end reset and the refresh hook.
#include "shared-module/displayio/__init__.h"

#include <cstring>

#include "py/gc.h"
#include "py/runtime.h"
#include "shared/runtime/interrupt_char.h"
#include "supervisor/shared/reload.h"
#include "supervisor/shared/display.h"
#include "supervisor/shared/tick.h"
#include "shared-module/busdisplay/BusDisplay.h"
#include "shared-module/epaperdisplay/EPaperDisplay.h"
#include "shared-module/framebufferio/FramebufferDisplay.h"
#include "shared-module/sharpdisplay/SharpMemoryFramebuffer.h"
#include "shared-module/fourwire/FourWire.h"
#include "shared-module/i2cdisplaybus/I2CDisplayBus.h"

namespace {

// Room for any display bus or display that can outlive its program.
union display_bus_storage_t {
    ox_obj_base_t base;
    fourwire_fourwire_obj_t fourwire;
    sharpdisplay_framebuffer_obj_t sharpdisplay;
};
// The union is as large as its biggest member, and that size is the capacity take_storage checks a
// request against.
union display_storage_t {
    ox_obj_base_t base;
    busdisplay_busdisplay_obj_t busdisplay;
    framebufferio_framebufferdisplay_obj_t framebufferdisplay;
};

// Each storage holds one record at a time, and the record counts as in use only while the matching
// slot points at it.
display_bus_storage_t bus_storage;
display_storage_t display_storage;
// Null means the slot is free. A filled slot points either at the static storage above or at an
// object kept elsewhere, and reset_displays treats the two differently. The bus slot may also hold
// a sharpdisplay frame buffer, which takes the place of a bus.
ox_obj_t display_bus_slot = OX_OBJ_NULL;
ox_obj_t display_slot = OX_OBJ_NULL;
bool display_is_primary = false;

// Compares addresses only: an object is static when it sits at the start of the given storage, so
// the record needs no flag of its own.
bool is_static(ox_obj_t obj, const void *storage) {
    return OX_OBJ_TO_PTR<const void>(obj) == storage;
}

void raise_bus_taken() {
    ox_raise_RuntimeError(OX_ERROR_TEXT("Too many display busses; forgot displayio.release_displays() ?"));
}

void raise_display_taken() {
    ox_raise_RuntimeError(OX_ERROR_TEXT("Too many displays"));
}

// The size check comes before anything is written and before the caller fills its slot, so a
// request that is too large leaves both the storage and the slot as they were.
void *take_storage(void *storage, size_t capacity, const ox_obj_type_t *type, size_t size) {
    if (size > capacity) {
        m_malloc_fail(size);
    }
    // Clears the whole union, not just size bytes: displayio_gc_collect scans all of it, and
    // leftovers of a larger earlier record would be taken for live pointers.
    std::memset(storage, 0, capacity);
    static_cast<ox_obj_base_t *>(storage)->type = type;
    return storage;
}

// Gives null for an empty slot, for a display of another type and for a record already marked
// released, so callers need no further test before using the result.
busdisplay_busdisplay_obj_t *busdisplay_in_slot() {
    if (display_slot == OX_OBJ_NULL || !ox_obj_is_type(display_slot, &busdisplay_busdisplay_type)) {
        return nullptr;
    }
    auto *display = OX_OBJ_TO_PTR<busdisplay_busdisplay_obj_t>(display_slot);
    return display->released ? nullptr : display;
}

// Picks the release routine by the type of the object in the slot. The slot and the primary flag
// are cleared whichever branch ran, so an empty slot or an already released BusDisplay simply ends
// up cleared.
void release_display() {
    if (busdisplay_busdisplay_obj_t *display = busdisplay_in_slot()) {
        common_hal_busdisplay_busdisplay_set_auto_refresh(display, false);
        common_hal_busdisplay_busdisplay_release(display);
    } else if (display_slot != OX_OBJ_NULL && ox_obj_is_type(display_slot, &epaperdisplay_epaperdisplay_type)) {
        release_epaperdisplay(OX_OBJ_TO_PTR<epaperdisplay_epaperdisplay_obj_t>(display_slot));
    } else if (display_slot != OX_OBJ_NULL && ox_obj_is_type(display_slot, &framebufferio_framebufferdisplay_type)) {
        release_framebufferdisplay(OX_OBJ_TO_PTR<framebufferio_framebufferdisplay_obj_t>(display_slot));
    }
    display_slot = OX_OBJ_NULL;
    display_is_primary = false;
}

void release_bus() {
    if (display_bus_slot != OX_OBJ_NULL && ox_obj_is_type(display_bus_slot, &fourwire_fourwire_type)) {
        common_hal_fourwire_fourwire_deinit(OX_OBJ_TO_PTR<fourwire_fourwire_obj_t>(display_bus_slot));
    } else if (display_bus_slot != OX_OBJ_NULL && ox_obj_is_type(display_bus_slot, &i2cdisplaybus_i2cdisplaybus_type)) {
        common_hal_i2cdisplaybus_i2cdisplaybus_deinit(
            OX_OBJ_TO_PTR<i2cdisplaybus_i2cdisplaybus_obj_t>(display_bus_slot));
    } else if (display_bus_slot != OX_OBJ_NULL && ox_obj_is_type(display_bus_slot, &sharpdisplay_framebuffer_type)) {
        common_hal_sharpdisplay_framebuffer_deinit(OX_OBJ_TO_PTR<sharpdisplay_framebuffer_obj_t>(display_bus_slot));
    }
    display_bus_slot = OX_OBJ_NULL;
}

}  // namespace

void displayio_allocate_display_bus_or_raise(ox_obj_t bus) {
    if (display_bus_slot != OX_OBJ_NULL) {
        raise_bus_taken();
    }
    display_bus_slot = bus;
}

// The comparison keeps a bus that failed to construct from emptying a slot that another bus holds.
void displayio_free_display_bus_slot(ox_obj_t bus) {
    if (display_bus_slot == bus) {
        display_bus_slot = OX_OBJ_NULL;
    }
}

void displayio_allocate_display_or_raise(ox_obj_t display) {
    if (display_slot != OX_OBJ_NULL) {
        raise_display_taken();
    }
    display_slot = display;
}

// The slot is tested first because taking the storage wipes it, which would destroy the record of
// a bus still in use. The slot is filled last, once the storage is ready.
void *displayio_allocate_display_bus_storage_or_raise(const ox_obj_type_t *type, size_t size) {
    if (display_bus_slot != OX_OBJ_NULL) {
        raise_bus_taken();
    }
    void *storage = take_storage(&bus_storage, sizeof(bus_storage), type, size);
    display_bus_slot = OX_OBJ_FROM_PTR(storage);
    return storage;
}

void *displayio_allocate_display_storage_or_raise(const ox_obj_type_t *type, size_t size) {
    if (display_slot != OX_OBJ_NULL) {
        raise_display_taken();
    }
    void *storage = take_storage(&display_storage, sizeof(display_storage), type, size);
    display_slot = OX_OBJ_FROM_PTR(storage);
    return storage;
}

ox_obj_t displayio_display_in_slot(void) {
    return display_slot;
}

void displayio_release_display_slot(void) {
    display_slot = OX_OBJ_NULL;
}

// The order runs from user to used: the terminal stops first, then the display goes, and the bus
// last, since a display may still refer to the object in the bus slot while it is being released.
void common_hal_displayio_release_displays(void) {
    supervisor_stop_terminal();
    release_display();
    release_bus();
}

// A display survives only if the object it draws through is still in the bus slot. The bus is
// therefore settled first, then e-paper, frame buffer and BusDisplay are tried in turn, and
// whatever does not qualify is released at the end.
void reset_displays(void) {
    if (display_bus_slot != OX_OBJ_NULL && !is_static(display_bus_slot, &bus_storage)) {
        // This also empties the bus slot, so each test below that needs a filled one fails and the
        // display is released as well, even one in static storage.
        release_bus();
    } else if (display_bus_slot != OX_OBJ_NULL && ox_obj_is_type(display_bus_slot, &fourwire_fourwire_type)) {
        fourwire_fourwire_keep_bus(OX_OBJ_TO_PTR<fourwire_fourwire_obj_t>(display_bus_slot));
    }
    // An e-paper panel keeps its picture and finishes a refresh in progress after the
    // program: it keeps its slot (its record is static storage of its own).
    if (display_slot != OX_OBJ_NULL && ox_obj_is_type(display_slot, &epaperdisplay_epaperdisplay_type) &&
        display_bus_slot != OX_OBJ_NULL) {
        auto *epaper = OX_OBJ_TO_PTR<epaperdisplay_epaperdisplay_obj_t>(display_slot);
        // The panel must still be live and be driven by the very bus in the slot. Otherwise
        // control falls through to the release below, because busdisplay_in_slot gives null for an
        // e-paper display.
        if (!epaper->released && epaper->bus == display_bus_slot) {
            epaperdisplay_epaperdisplay_reset(epaper);
            return;
        }
    }
    if (display_slot != OX_OBJ_NULL && ox_obj_is_type(display_slot, &framebufferio_framebufferdisplay_type) &&
        is_static(display_slot, &display_storage) && display_bus_slot != OX_OBJ_NULL) {
        auto *fb = OX_OBJ_TO_PTR<framebufferio_framebufferdisplay_obj_t>(display_slot);
        // Here the bus slot holds the frame buffer itself, so the match shows that the memory this
        // display draws from was kept.
        if (!fb->released && fb->framebuffer == display_bus_slot) {
            // The frame buffer stays too: back to the terminal, drawn on its own.
            framebufferio_framebufferdisplay_show_terminal(fb);
            common_hal_framebufferio_framebufferdisplay_set_auto_refresh(fb, true);
            return;
        }
    }
    busdisplay_busdisplay_obj_t *display = busdisplay_in_slot();
    // Also reached with an empty display slot. Only the display is released here: a bus in static
    // storage keeps its slot until the displays are released explicitly.
    if (display == nullptr || !is_static(display_slot, &display_storage) || display_bus_slot == OX_OBJ_NULL) {
        supervisor_stop_terminal();
        release_display();
        return;
    }
    // The display stays: back to the terminal, drawn on its own.
    common_hal_busdisplay_busdisplay_show_terminal(display);
    common_hal_busdisplay_busdisplay_set_auto_refresh(display, true);
}

// The slots are roots for objects on the heap. A record in static storage lies outside the heap,
// so what it points to has to be marked separately.
void displayio_gc_collect(void) {
    gc_collect_root(reinterpret_cast<void **>(&display_bus_slot), 1);
    gc_collect_root(reinterpret_cast<void **>(&display_slot), 1);
    // The records in static storage hold the program's objects (root group, bus, pins).
    if (display_bus_slot != OX_OBJ_NULL && is_static(display_bus_slot, &bus_storage)) {
        // Scans the union as an array of pointer-sized words, whatever record it holds, so
        // pointers are found without knowing the type.
        gc_collect_root(reinterpret_cast<void **>(&bus_storage), sizeof(bus_storage) / sizeof(void *));
    }
    if (display_slot != OX_OBJ_NULL && is_static(display_slot, &display_storage)) {
        gc_collect_root(reinterpret_cast<void **>(&display_storage), sizeof(display_storage) / sizeof(void *));
    }
    if (display_slot != OX_OBJ_NULL && ox_obj_is_type(display_slot, &epaperdisplay_epaperdisplay_type)) {
        epaperdisplay_epaperdisplay_collect_ptrs(OX_OBJ_TO_PTR<epaperdisplay_epaperdisplay_obj_t>(display_slot));
    }
}

void displayio_background(void) {
    // E-paper is served before the interrupt and reload test, so its background work goes on even
    // when a program is about to stop.
    if (display_slot != OX_OBJ_NULL && ox_obj_is_type(display_slot, &epaperdisplay_epaperdisplay_type)) {
        epaperdisplay_epaperdisplay_background(OX_OBJ_TO_PTR<epaperdisplay_epaperdisplay_obj_t>(display_slot));
        return;
    }
    // A program about to be interrupted or reloaded gets no more frames drawn.
    if (ox_hal_is_interrupted() || autoreload_ready()) {
        return;
    }
    if (display_slot != OX_OBJ_NULL && ox_obj_is_type(display_slot, &framebufferio_framebufferdisplay_type)) {
        framebufferio_framebufferdisplay_background(
            OX_OBJ_TO_PTR<framebufferio_framebufferdisplay_obj_t>(display_slot));
        return;
    }
    if (busdisplay_busdisplay_obj_t *display = busdisplay_in_slot()) {
        busdisplay_busdisplay_background(display);
    }
}

// Both conditions matter, because displayio_release_display_slot empties the slot without touching
// the flag.
ox_obj_t common_hal_displayio_get_primary_display(void) {
    return display_is_primary && display_slot != OX_OBJ_NULL ? display_slot : ox_const_none;
}

bool common_hal_displayio_set_primary_display(ox_obj_t display) {
    if (display == ox_const_none) {
        display_is_primary = false;
        return true;
    }
    // The null test comes first so that a null argument cannot match an empty slot.
    if (display_slot == OX_OBJ_NULL || display != display_slot) {
        return false;
    }
    display_is_primary = true;
    return true;
}
