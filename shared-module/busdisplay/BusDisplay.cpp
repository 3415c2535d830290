// Bus displays: init sequence, window commands, brightness and the banded refresh.
#include "shared-module/busdisplay/BusDisplay.h"

#include <cstring>

#include "py/gc.h"
#include "py/runtime.h"
#include "shared-bindings/digitalio/DigitalInOut.h"
#include "shared-module/displayio/Group.h"
#include "shared-module/displayio/__init__.h"
#include "supervisor/port_heap.h"
#include "supervisor/shared/display.h"
#include "shared-module/displayio/display_bus.h"
#include "shared/runtime/interrupt_char.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/tick.h"

namespace {

// Maps the stored root object to a group pointer. A display whose root is none yields null, which
// the callers check before they draw.
displayio_group_t *root_of(busdisplay_busdisplay_obj_t *self) {
    return self->root_group == ox_const_none ? nullptr : displayio_group_of(self->root_group);
}

// Draws one area band by band; false when the bus refused (the caller keeps it dirty).
bool refresh_area(busdisplay_busdisplay_obj_t *self, const displayio_area_t *area) {
    displayio_area_t clipped;
    if (!displayio_display_core_clip_area(&self->core, area, &clipped)) {
        return true;
    }
    displayio_band_plan_t plan;
    displayio_display_core_plan_bands(&self->core, &clipped, self->bus.SH1107_addressing, &plan);
    displayio_band_buffer_t band_buffer;
    if (!displayio_band_buffer_init(&band_buffer, &plan)) {
        return false;
    }
    uint32_t *buffer = band_buffer.buffer, *mask = band_buffer.mask;
    bool ok = true;
    displayio_group_t *root = root_of(self);
    // Walks the clipped area in steps of plan.rows and cuts the last band at the lower edge. With
    // rows 32 and an area from y 0 to 100, the bands are 0-32, 32-64, 64-96 and 96-100.
    for (int32_t y = clipped.y1; y < clipped.y2 && ok; y += plan.rows) {
        displayio_area_t band = {clipped.x1, static_cast<int16_t>(y), clipped.x2,
                                 static_cast<int16_t>(y + plan.rows > clipped.y2 ? clipped.y2 : y + plan.rows),
                                 nullptr};
        // The buffer and mask are reused for each band, so what the previous band left must go
        // first. Without a root group the cleared buffer is sent as it is, which blanks the area.
        displayio_band_buffer_clear(&band_buffer);
        if (root != nullptr) {
            displayio_group_fill_area(root, &self->core.colorspace, &band, mask, buffer);
        }
        displayio_display_bus_t *bus = &self->bus;
        // The region is set before the pixel transaction opens. If either step fails, no
        // transaction is open here, so the break must skip the end call below but still reach the
        // buffer free after the loop.
        if (!displayio_display_bus_set_region_to_update(bus, &self->core, &band) ||
            !displayio_display_bus_begin_transaction(bus)) {
            ok = false;
            break;
        }
        // On a data_as_commands bus this write command is not sent, and the pixel data follows the
        // region setup directly.
        if (!bus->data_as_commands) {
            ok = displayio_display_bus_send(bus, DISPLAY_COMMAND, CHIP_SELECT_TOGGLE_EVERY_BYTE,
                                            &self->write_ram_command, 1);
        }
        ok = ok && displayio_display_bus_send(bus, DISPLAY_DATA, CHIP_SELECT_UNTOUCHED,
                                              reinterpret_cast<const uint8_t *>(buffer),
                                              displayio_display_core_band_bytes(&self->core, displayio_area_size(&band)));
        // Reached after a failed send too, so a transaction that was begun is always ended. Ending
        // it before the background work leaves the bus available to the callbacks.
        displayio_display_bus_end_transaction(bus);
        background_callback_run_all();
    }
    displayio_band_buffer_free(&band_buffer);
    return ok;
}

}  // namespace

// Plays the records of seq in order, each in its own bus transaction and followed by its own
// delay. It blocks until the whole sequence is sent, and can raise while it waits for the bus.
void common_hal_busdisplay_busdisplay_send_init(busdisplay_busdisplay_obj_t *self, const uint8_t *seq, size_t len) {
    displayio_display_bus_t *bus = &self->bus;
    size_t offset = 0;
    displayio_init_record_t r;
    bool truncated;
    while (displayio_init_sequence_next(seq, len, &offset, &r, &truncated)) {
        // Another user may hold the bus, so this retries until it is granted. Running pending
        // callbacks between tries lets other work go on, and an interrupt ends the wait with a
        // RuntimeError instead of hanging forever.
        while (!displayio_display_bus_begin_transaction(bus)) {
            if (ox_hal_is_interrupted()) {
                ox_raise_RuntimeError_varg(OX_ERROR_TEXT("%q init failed"), static_cast<qstr>(OX_QSTR_display));
            }
            ox_handle_pending_internal(OX_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
        }
        // This kind of bus takes command and parameters as one run of command bytes, so they are
        // joined first. The array has room for the command and at most 127 data bytes, and
        // r.data_len must stay within that.
        if (bus->data_as_commands) {
            uint8_t whole[1 + 127];
            whole[0] = r.command;
            for (uint8_t i = 0; i < r.data_len; i++) {
                whole[1 + i] = r.data[i];
            }
            displayio_display_bus_send(bus, DISPLAY_COMMAND, CHIP_SELECT_TOGGLE_EVERY_BYTE, whole, 1u + r.data_len);
        } else {
            displayio_display_bus_send(bus, DISPLAY_COMMAND,
                                       r.data_len > 0 ? CHIP_SELECT_TOGGLE_EVERY_BYTE : CHIP_SELECT_UNTOUCHED,
                                       &r.command, 1);
            displayio_display_bus_send(bus, DISPLAY_DATA, CHIP_SELECT_UNTOUCHED, r.data, r.data_len);
        }
        displayio_display_bus_end_transaction(bus);
        // A millisecond wait of the supervisor's (the port's microsecond delay returns at once on
        // this board, which would leave a controller no time to wake up).
        ox_hal_delay_ms(r.delay_ms);
    }
}

// Takes a brightness from 0 to 1 and returns false, with current_brightness unchanged, when there
// is neither a pin nor a command or when the bus is busy. For a display whose backlight_on_high is
// false the value is mirrored first, so 0.25 becomes 0.75.
bool common_hal_busdisplay_busdisplay_set_brightness(busdisplay_busdisplay_obj_t *self, float brightness) {
    if (!self->backlight_on_high) {
        brightness = 1.0f - brightness;
    }
    // A backlight pin takes precedence over a brightness command. The pin is only switched high or
    // low, so values between the extremes give no dimming here.
    if (self->backlight != ox_const_none) {
        // The threshold as the runtime holds 0.99 (its floats keep fewer low bits), so that a
        // program's 0.99 is exactly the threshold and turns the backlight off.
        float threshold = ox_obj_float_get(ox_obj_new_float(0.99f));
        digitalinout_set_value(OX_OBJ_TO_PTR<digitalio_digitalinout_obj_t>(self->backlight), brightness > threshold);
    } else if (self->brightness_command == DISPLAY_NO_COMMAND) {
        return false;
    } else {
        displayio_display_bus_t *bus = &self->bus;
        if (!displayio_display_bus_begin_transaction(bus)) {
            return false;
        }
        // The level is scaled to one byte and truncated: 0.5 gives 127 and 1.0 gives 255.
        uint8_t bytes[2] = {static_cast<uint8_t>(self->brightness_command), static_cast<uint8_t>(brightness * 255)};
        if (bus->data_as_commands) {
            displayio_display_bus_send(bus, DISPLAY_COMMAND, CHIP_SELECT_TOGGLE_EVERY_BYTE, bytes, 2);
        } else {
            displayio_display_bus_send(bus, DISPLAY_COMMAND, CHIP_SELECT_TOGGLE_EVERY_BYTE, bytes, 1);
            displayio_display_bus_send(bus, DISPLAY_DATA, CHIP_SELECT_UNTOUCHED, bytes + 1, 1);
        }
        displayio_display_bus_end_transaction(bus);
    }
    self->current_brightness = brightness;
    return true;
}

void common_hal_busdisplay_busdisplay_set_rotation(busdisplay_busdisplay_obj_t *self, int rotation) {
    // Only the display in the system slot carries the terminal. Its terminal is stopped before the
    // rotation and started afterwards, because rotating can swap width and height and the terminal
    // must be laid out from the new values.
    bool system_display = displayio_display_in_slot() == OX_OBJ_FROM_PTR(self);
    if (system_display) {
        supervisor_stop_terminal();
    }
    displayio_display_core_rotate(&self->core, self->root_group, static_cast<uint16_t>(rotation));
    if (system_display) {
        supervisor_start_terminal(self->core.width, self->core.height);
    }
}

void common_hal_busdisplay_busdisplay_show_terminal(busdisplay_busdisplay_obj_t *self) {
    // Nothing when it already runs, so what the console printed stays on the screen.
    supervisor_start_terminal(self->core.width, self->core.height);
    common_hal_busdisplay_busdisplay_set_root_group(self, OX_OBJ_FROM_PTR(&lumora_splash));
}

bool common_hal_busdisplay_busdisplay_set_root_group(busdisplay_busdisplay_obj_t *self, ox_obj_t group) {
    return displayio_display_core_set_root_group(&self->core, &self->root_group, group);
}

// Draws whatever is marked as changed, at once and without pacing. It silently does nothing while
// a refresh is running or the bus is taken.
void common_hal_busdisplay_busdisplay_refresh_now(busdisplay_busdisplay_obj_t *self) {
    if (self->core.refresh_in_progress || !displayio_display_bus_is_free(&self->bus)) {
        return;
    }
    // Drawing runs background callbacks between bands, and those may call back into this function.
    // The flag makes such a nested call return at once.
    self->core.refresh_in_progress = true;
    self->core.last_refresh = supervisor_ticks_ms64();
    displayio_group_t *root = root_of(self);
    bool ok = true;
    // A full refresh draws the whole display area even without a root group. Otherwise only the
    // areas linked from the group are drawn, stopping at the first failure.
    if (self->core.full_refresh) {
        ok = refresh_area(self, &self->core.area);
    } else if (root != nullptr) {
        for (displayio_area_t *a = displayio_group_get_refresh_areas(root, nullptr); a != nullptr && ok; a = a->next) {
            ok = refresh_area(self, a);
        }
    }
    // A band the bus refused leaves everything marked, so the next refresh draws it again.
    if (ok) {
        // The group's change marks are cleared only after every area went out, since clearing them
        // earlier would lose changes that never reached the display.
        if (root != nullptr) {
            displayio_group_finish_refresh(root);
        }
        self->core.full_refresh = false;
    } else {
        self->core.full_refresh = true;
    }
    self->core.refresh_in_progress = false;
}

// Returns false only when a late frame is skipped, and true once refresh_now has been called.
// Pacing is bypassed with auto refresh on, on the first manual refresh, or without a target.
bool common_hal_busdisplay_busdisplay_refresh(busdisplay_busdisplay_obj_t *self, uint32_t target_ms_per_frame,
                                              uint32_t maximum_ms_per_real_frame) {
    uint64_t now = supervisor_ticks_ms64();
    // Every call counts as the previous one for the next, paced or not, so a paced call right
    // after an unpaced one is not taken for a late one.
    uint64_t since_last_call = now - self->last_refresh_call;
    self->last_refresh_call = now;
    if (!self->auto_refresh && !self->first_manual_refresh && target_ms_per_frame != BUSDISPLAY_NO_LIMIT) {
        // Measured from the last real refresh, not the last call, so skipped frames add up until
        // the limit is passed and the error is raised.
        uint64_t since_real_frame = now - self->core.last_refresh;
        if (maximum_ms_per_real_frame != BUSDISPLAY_NO_LIMIT && since_real_frame > maximum_ms_per_real_frame) {
            ox_raise_RuntimeError(OX_ERROR_TEXT("Below minimum frame rate"));
        }
        // More than a frame behind: skip this one so the caller catches up.
        if (since_last_call > target_ms_per_frame) {
            return false;
        }
        // Wait for the frame boundary, letting background work run.
        uint32_t remaining = static_cast<uint32_t>(target_ms_per_frame - since_real_frame % target_ms_per_frame);
        ox_hal_delay_ms(remaining);
    }
    self->first_manual_refresh = false;
    common_hal_busdisplay_busdisplay_refresh_now(self);
    return true;
}

// Meant to be called repeatedly; it refreshes once more than native_ms_per_frame has passed since
// the last refresh. Released displays and those without auto refresh are left alone.
void busdisplay_busdisplay_background(busdisplay_busdisplay_obj_t *self) {
    if (self->released || !self->auto_refresh) {
        return;
    }
    if (supervisor_ticks_ms64() - self->core.last_refresh > self->native_ms_per_frame) {
        common_hal_busdisplay_busdisplay_refresh_now(self);
    }
}

// Renders row y from the group, not from the display. Pixels take 16 bits and are copied in whole
// 32-bit words, so buffer needs room for an even pixel count: a width of 5 writes 3 words, or 12
// bytes.
void common_hal_busdisplay_busdisplay_fill_row(busdisplay_busdisplay_obj_t *self, uint16_t y, uint8_t *buffer) {
    displayio_area_t row = {0, static_cast<int16_t>(y), static_cast<int16_t>(self->core.width),
                            static_cast<int16_t>(y + 1), nullptr};
    uint32_t pixel_words = (self->core.width + 1u) / 2;
    // One mask bit per pixel, in words placed right after the pixels. A width of 320 needs 160
    // pixel words and 11 mask words.
    uint32_t mask_words = self->core.width / 32u + 1;
    // The fill stores whole 16-bit units, so it works in an aligned buffer of its own.
    uint32_t small[DISPLAYIO_BAND_BUFFER_WORDS + DISPLAYIO_BAND_BUFFER_WORDS / 16 + 1];
    uint32_t *words = small;
    // Rows too wide for the stack array use a heap block, which is freed at the end.
    if (pixel_words + mask_words > OX_ARRAY_SIZE(small)) {
        words = static_cast<uint32_t *>(m_malloc((pixel_words + mask_words) * 4));
    }
    // Both parts start at zero, so pixels that no layer draws, or the whole row without a root
    // group, come out as zero.
    for (uint32_t i = 0; i < pixel_words + mask_words; i++) {
        words[i] = 0;
    }
    if (displayio_group_t *root = root_of(self)) {
        displayio_group_fill_area(root, &self->core.colorspace, &row, words + pixel_words, words);
    }
    memcpy(buffer, words, pixel_words * 4);
    if (words != small) {
        m_free(words);
    }
}

void common_hal_busdisplay_busdisplay_set_auto_refresh(busdisplay_busdisplay_obj_t *self, bool on) {
    // Returning early when nothing changes keeps each tick enable paired with one disable, even if
    // the same value is set repeatedly.
    if (on == self->auto_refresh) {
        return;
    }
    self->auto_refresh = on;
    if (on) {
        supervisor_enable_tick();
    } else {
        supervisor_disable_tick();
    }
}

// Detaches the group while root_group still points to it, then drops the reference. Later calls
// see no root, and the background refresh stops through the released flag.
void common_hal_busdisplay_busdisplay_release(busdisplay_busdisplay_obj_t *self) {
    if (displayio_group_t *root = root_of(self)) {
        displayio_group_update_transform(root, nullptr);
    }
    self->root_group = ox_const_none;
    if (self->backlight != ox_const_none) {
        // The display owns this pin object, which lives on the port heap. It must be deinitialised
        // before its memory is freed, and clearing the field keeps a second release from freeing
        // it again.
        auto *pin = OX_OBJ_TO_PTR<digitalio_digitalinout_obj_t>(self->backlight);
        digitalinout_deinit(pin);
        port_free(pin);
        self->backlight = ox_const_none;
    }
    self->released = true;
}
