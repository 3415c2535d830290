// E-paper displays: command sequences, the banded black and colour passes, the busy pin or
// refresh time, and the minimum interval between refreshes.
#include "shared-module/epaperdisplay/EPaperDisplay.h"

#include <cstring>

#include "py/gc.h"
#include "py/runtime.h"
#include "shared-module/displayio/Group.h"
#include "shared-module/displayio/__init__.h"
#include "shared-module/displayio/display_bus.h"
#include "shared/runtime/interrupt_char.h"
#include "supervisor/port_heap.h"
#include "supervisor/shared/display.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/tick.h"

namespace {

// Drives an e-paper panel over FourWire, with one display object in static storage. A refresh
// resets the panel, sends the start sequence, writes the areas to redraw band by band into one or
// two controller memories, sends the refresh sequence and returns while the panel is still
// redrawing. The end is noticed later, by busy pin or elapsed time, when the background call, a
// busy query or the next refresh looks, and the stop sequence goes out then. refresh_in_progress
// covers the writing and refreshing covers the redraw, so a start_refresh that succeeds must be
// followed by finish_refresh.
epaperdisplay_epaperdisplay_obj_t storage;

// Takes the bus to be a FourWire without checking. Not to be used after release_epaperdisplay,
// which sets bus to None.
fourwire_fourwire_obj_t *bus_of(epaperdisplay_epaperdisplay_obj_t *self) {
    return OX_OBJ_TO_PTR<fourwire_fourwire_obj_t>(self->bus);
}

displayio_group_t *root_of(epaperdisplay_epaperdisplay_obj_t *self) {
    return self->root_group == ox_const_none ? nullptr : displayio_group_of(self->root_group);
}

display_chip_select_behavior_t chip_select_of(epaperdisplay_epaperdisplay_obj_t *self) {
    return self->always_toggle_chip_select ? CHIP_SELECT_TOGGLE_EVERY_BYTE : CHIP_SELECT_UNTOUCHED;
}

uint8_t *copy_to_port_heap(const uint8_t *data, size_t len) {
    // An empty sequence still gets one byte, so that a null result means failure and nothing else.
    uint8_t *copy = static_cast<uint8_t *>(port_malloc(len == 0 ? 1 : len, false));
    if (copy == nullptr) {
        // Expected not to return, since the copy is used right after; callers get a valid pointer
        // and do not test it.
        m_malloc_fail(len);
    }
    if (len > 0) {
        memcpy(copy, data, len);
    }
    return copy;
}

bool is_busy(epaperdisplay_epaperdisplay_obj_t *self) {
    // Without a busy pin the panel never counts as busy, so waits end at once and the refresh time
    // decides instead. busy_state is the pin level that means busy.
    return self->busy != nullptr && common_hal_digitalio_digitalinout_get_value(self->busy) == self->busy_state;
}

// Waits while the busy pin says busy; false when a keyboard interrupt ended the wait.
bool wait_for_busy(epaperdisplay_epaperdisplay_obj_t *self) {
    while (is_busy(self)) {
        if (ox_hal_is_interrupted()) {
            return false;
        }
        ox_hal_delay_ms(1);
    }
    return true;
}

// Waits until a transaction can begin; false on a keyboard interrupt.
bool begin_waiting(epaperdisplay_epaperdisplay_obj_t *self) {
    // Runs background callbacks between tries, so that other work goes on while the bus is taken.
    while (!common_hal_fourwire_fourwire_begin_transaction(bus_of(self))) {
        if (ox_hal_is_interrupted()) {
            return false;
        }
        background_callback_run_all();
    }
    return true;
}

// Each record gets a transaction of its own, then its delay, then, if asked for, a wait on the
// busy pin. A keyboard interrupt stops the sequence between records, and the caller is not told
// that the rest was left out.
void send_command_sequence(epaperdisplay_epaperdisplay_obj_t *self, bool should_wait_for_busy, const uint8_t *seq,
                           size_t len) {
    fourwire_fourwire_obj_t *bus = bus_of(self);
    size_t offset = 0;
    epaperdisplay_record_t r;
    bool truncated;
    // A cut record ends the loop just as the end of the sequence does; truncated is not looked at.
    while (epaperdisplay_sequence_next(seq, len, self->two_byte_sequence_length, &offset, &r, &truncated)) {
        if (!begin_waiting(self)) {
            return;
        }
        common_hal_fourwire_fourwire_send(bus, DISPLAY_COMMAND, chip_select_of(self), &r.command, 1);
        // Sent for a record without data as well, then with length 0.
        common_hal_fourwire_fourwire_send(bus, DISPLAY_DATA, chip_select_of(self), r.data, r.data_len);
        common_hal_fourwire_fourwire_end_transaction(bus);
        if (r.delay_ms > 0) {
            ox_hal_delay_ms(r.delay_ms);
        }
        if (should_wait_for_busy && !wait_for_busy(self)) {
            return;
        }
        if (ox_hal_is_interrupted()) {
            return;
        }
    }
}

bool start_refresh(epaperdisplay_epaperdisplay_obj_t *self) {
    // Refuses while another refresh is writing or the bus is taken, before anything has been
    // changed.
    if (self->core.refresh_in_progress || !common_hal_fourwire_fourwire_bus_free(bus_of(self))) {
        return false;
    }
    // Set before the sequence is sent, because waiting for the bus runs background callbacks, and
    // a refresh started from one of them has to be refused. finish_refresh clears it.
    self->core.refresh_in_progress = true;
    common_hal_fourwire_fourwire_reset(bus_of(self));
    if (self->start_up_time_ms > 0) {
        ox_hal_delay_ms(self->start_up_time_ms);
    }
    // The start sequence waits for the busy pin after each record, unlike the refresh and stop
    // sequences.
    send_command_sequence(self, true, self->start_sequence, self->start_sequence_len);
    return true;
}

void finish_refresh(epaperdisplay_epaperdisplay_obj_t *self) {
    // Not waited for: this starts the redraw, and end_refresh_if_done finds out later that it is
    // over.
    send_command_sequence(self, false, self->refresh_sequence, self->refresh_sequence_len);
    // Balanced by supervisor_disable_tick where refreshing is cleared, in end_refresh_if_done or
    // release_epaperdisplay. The two must stay paired.
    supervisor_enable_tick();
    self->refreshing = true;
    if (displayio_group_t *root = root_of(self)) {
        displayio_group_finish_refresh(root);
    }
    self->core.full_refresh = false;
    self->core.refresh_in_progress = false;
    // The time the redraw began. Both the refresh time without a busy pin and the minimum interval
    // between refreshes count from here.
    self->core.last_refresh = supervisor_ticks_ms64();
}

// Ends a refresh in progress once the panel is done; true when none is in progress any more.
bool end_refresh_if_done(epaperdisplay_epaperdisplay_obj_t *self) {
    if (!self->refreshing) {
        return true;
    }
    // The busy pin, when there is one, decides alone. Otherwise the redraw is over once more than
    // refresh_time milliseconds have passed: with 16000, a check at exactly 16000 still says no.
    if (self->busy != nullptr) {
        if (is_busy(self)) {
            return false;
        }
    } else if (supervisor_ticks_ms64() - self->core.last_refresh <= self->refresh_time) {
        return false;
    }
    // The state is cleared before the stop sequence goes out. Sending may run background
    // callbacks, and one that comes back here then finds nothing to end and does not send the
    // sequence twice.
    supervisor_disable_tick();
    self->refreshing = false;
    send_command_sequence(self, false, self->stop_sequence, self->stop_sequence_len);
    return true;
}

// One window axis: the command and its address bytes, then the set-current command with the
// start address.
bool send_window_axis(epaperdisplay_epaperdisplay_obj_t *self, uint16_t command, uint16_t current_command,
                      uint16_t start, uint16_t end, uint16_t ram_size) {
    fourwire_fourwire_obj_t *bus = bus_of(self);
    uint8_t data[4];
    size_t n = displayio_window_address_bytes(start, end, ram_size, self->address_little_endian, data);
    uint8_t c = static_cast<uint8_t>(command);
    // Gives up when the bus is taken instead of waiting as the sequences do; the caller then
    // abandons its area.
    if (!common_hal_fourwire_fourwire_begin_transaction(bus)) {
        return false;
    }
    common_hal_fourwire_fourwire_send(bus, DISPLAY_COMMAND, CHIP_SELECT_UNTOUCHED, &c, 1);
    common_hal_fourwire_fourwire_send(bus, DISPLAY_DATA, chip_select_of(self), data, n);
    common_hal_fourwire_fourwire_end_transaction(bus);
    if (current_command != EPAPER_NO_COMMAND) {
        uint8_t cc = static_cast<uint8_t>(current_command);
        if (!common_hal_fourwire_fourwire_begin_transaction(bus)) {
            return false;
        }
        common_hal_fourwire_fourwire_send(bus, DISPLAY_COMMAND, CHIP_SELECT_UNTOUCHED, &cc, 1);
        // Half of the address bytes is the start address: two of four for wide RAM, one of two for
        // narrow.
        common_hal_fourwire_fourwire_send(bus, DISPLAY_DATA, chip_select_of(self), data, n / 2);
        common_hal_fourwire_fourwire_end_transaction(bus);
    }
    return true;
}

bool set_region(epaperdisplay_epaperdisplay_obj_t *self, const displayio_area_t *area) {
    int32_t x1 = area->x1 + self->colstart, x2 = area->x2 + self->colstart;
    int32_t y1 = area->y1 + self->rowstart, y2 = area->y2 + self->rowstart;
    uint8_t depth = self->core.colorspace.depth;
    if (depth < 8) {
        // Construction gives depths of 1, 2 or 4 and pixels that share a row, so it is x that
        // turns into byte columns. At depth 1, pixels 8 to 24 become 1 to 3, sent as 1 and the
        // inclusive end 2. This relies on the area having been widened to whole bytes by the
        // clipping in refresh_area.
        int32_t c = (8 / depth) * self->core.colorspace.bytes_per_cell;
        if (self->core.colorspace.pixels_in_byte_share_row) {
            x1 /= c;
            x2 /= c;
        } else {
            y1 /= c;
            y2 /= c;
        }
    }
    return send_window_axis(self, self->column_command, self->set_current_column_command, static_cast<uint16_t>(x1),
                            static_cast<uint16_t>(x2), self->ram_width) &&
           send_window_axis(self, self->row_command, self->set_current_row_command, static_cast<uint16_t>(y1),
                            static_cast<uint16_t>(y2), self->ram_height);
}

// Seven- and six-colour panels are cleaned (every pixel written with the clean colour and
// refreshed) before they are drawn.
void clean_panel(epaperdisplay_epaperdisplay_obj_t *self) {
    // Runs a complete refresh of its own, from start to stop sequence, before the picture's
    // refresh begins.
    if (!start_refresh(self)) {
        return;
    }
    fourwire_fourwire_obj_t *bus = bus_of(self);
    // Two pixels per byte at the 4-bit depth of these panels. A quarter turn swaps width and
    // height but, for even sizes, not the total: 300 bytes times 448 rows is as much as 224 times
    // 600.
    size_t row_bytes = self->core.width / 2u;
    // From the port heap: the panel may be drawn between programs.
    uint8_t *row = static_cast<uint8_t *>(port_malloc(row_bytes == 0 ? 1 : row_bytes, false));
    if (row != nullptr) {
        memset(row, 0x77, row_bytes);
        if (common_hal_fourwire_fourwire_begin_transaction(bus)) {
            uint8_t c = static_cast<uint8_t>(self->write_black_ram_command);
            common_hal_fourwire_fourwire_send(bus, DISPLAY_COMMAND, chip_select_of(self), &c, 1);
            common_hal_fourwire_fourwire_end_transaction(bus);
            // The rows follow the single write command as one stream, with a transaction for each
            // so that the bus is free in between.
            for (uint16_t y = 0; y < self->core.height; y++) {
                if (!common_hal_fourwire_fourwire_begin_transaction(bus)) {
                    break;
                }
                common_hal_fourwire_fourwire_send(bus, DISPLAY_DATA, chip_select_of(self), row, row_bytes);
                common_hal_fourwire_fourwire_end_transaction(bus);
            }
        }
        port_free(row);
    }
    // Needed even when there was no memory for the row or the bus refused, as start_refresh has
    // set refresh_in_progress and nothing else clears it.
    finish_refresh(self);
    // Blocks until the cleaning is over, so that the next start finds the panel ready. After an
    // interrupt refreshing stays set, and a later check ends the redraw.
    while (!end_refresh_if_done(self) && !ox_hal_is_interrupted()) {
        ox_hal_delay_ms(1);
    }
}

// Writes one area into the panel's memories, pass by pass; false when the bus refused, which
// abandons the area.
bool refresh_area(epaperdisplay_epaperdisplay_obj_t *self, const displayio_area_t *area) {
    displayio_area_t clipped;
    // An area wholly outside the panel has nothing to write and counts as done.
    if (!displayio_display_core_clip_area(&self->core, area, &clipped)) {
        return true;
    }
    displayio_band_plan_t plan;
    displayio_display_core_plan_bands(&self->core, &clipped, false, &plan);
    displayio_band_buffer_t band_buffer;
    if (!displayio_band_buffer_init(&band_buffer, &plan)) {
        return false;
    }
    uint32_t *buffer = band_buffer.buffer, *mask = band_buffer.mask;
    fourwire_fourwire_obj_t *bus = bus_of(self);
    displayio_group_t *root = root_of(self);
    _displayio_colorspace_t *cs = &self->core.colorspace;
    // The passes below change the colour space in place to choose what the fill produces, so the
    // original is put back at the end. Failures inside the loops break out instead of returning,
    // which takes them through that restore and the freeing of the buffer.
    const _displayio_colorspace_t saved = *cs;
    // Panels with a colour memory take the same area twice, first for black and then for colour.
    int passes = self->write_color_ram_command == EPAPER_NO_COMMAND ? 1 : 2;
    bool ok = true;
    for (int pass = 0; pass < passes && ok; pass++) {
        // The window is set anew for each pass, since the pass before has written the area to its
        // end.
        if (self->row_command != EPAPER_NO_COMMAND && !set_region(self, &clipped)) {
            ok = false;
            break;
        }
        if (!common_hal_fourwire_fourwire_begin_transaction(bus)) {
            ok = false;
            break;
        }
        uint8_t command = static_cast<uint8_t>(pass == 0 ? self->write_black_ram_command
                                                         : self->write_color_ram_command);
        common_hal_fourwire_fourwire_send(bus, DISPLAY_COMMAND, chip_select_of(self), &command, 1);
        common_hal_fourwire_fourwire_end_transaction(bus);
        bool invert = pass == 0 ? self->black_bits_inverted : self->color_bits_inverted;
        // The bands continue the data stream of the one write command, so they must go from top to
        // bottom without gaps. A 250 by 122 panel at depth 1 is widened to 256 pixels, which gives
        // 16 rows a band; the last band covers rows 112 to 122.
        for (int32_t y = clipped.y1; y < clipped.y2; y += plan.rows) {
            displayio_area_t band = {clipped.x1, static_cast<int16_t>(y), clipped.x2,
                                     static_cast<int16_t>(y + plan.rows > clipped.y2 ? clipped.y2 : y + plan.rows),
                                     nullptr};
            displayio_band_buffer_clear(&band_buffer);
            // Set again for each band, since the second pass changes these fields below. 7 picks
            // the top bit of the gray level.
            if (!self->acep) {
                cs->grayscale = true;
                cs->grayscale_bit = 7;
            }
            bool fill = true;
            if (pass == 1) {
                if (self->grayscale) {
                    // A two-bit gray level: its high bit goes to black, its low bit to colour.
                    cs->grayscale_bit = 6;
                } else if (cs->tricolor) {
                    cs->grayscale = false;  // the highlight colour is picked by hue
                } else if (!self->acep) {
                    fill = false;  // no colour on this panel: the memory is written with zeros
                }
            }
            // Without a fill the cleared buffer is sent as it is, so the memory still receives the
            // full number of bytes.
            if (fill && root != nullptr) {
                displayio_group_fill_area(root, cs, &band, mask, buffer);
            }
            // Done after the fill and on the whole buffer, so pixels that no layer covered are
            // inverted too, and a pass without a fill sends ones.
            if (invert) {
                for (uint32_t i = 0; i < plan.buffer_words; i++) {
                    buffer[i] = ~buffer[i];
                }
            }
            if (!common_hal_fourwire_fourwire_begin_transaction(bus)) {
                ok = false;
                break;
            }
            // The length comes from this band's own size, so a short last band sends less than the
            // buffer holds: 256 by 10 pixels at depth 1 are 320 bytes.
            common_hal_fourwire_fourwire_send(bus, DISPLAY_DATA, chip_select_of(self),
                                              reinterpret_cast<const uint8_t *>(buffer),
                                              displayio_display_core_band_bytes(&self->core, displayio_area_size(&band)));
            common_hal_fourwire_fourwire_end_transaction(bus);
            // Called between transactions, when the bus is free for others. A refresh begun from a
            // callback is refused by start_refresh, as refresh_in_progress is set.
            background_callback_run_all();
        }
    }
    *cs = saved;
    displayio_band_buffer_free(&band_buffer);
    return ok;
}

}  // namespace

bool epaperdisplay_sequence_next(const uint8_t *seq, size_t len, bool two_byte_length, size_t *offset,
                                 epaperdisplay_record_t *record, bool *truncated) {
    *truncated = false;
    size_t i = *offset;
    if (i >= len) {
        return false;
    }
    size_t head = two_byte_length ? 3 : 2;
    if (len - i < head) {
        *truncated = true;
        return false;
    }
    // The top bit of the second byte announces a delay byte after the data. With one-byte lengths,
    // 12 81 07 0A is command 0x12 with the data byte 07 and a 10 ms delay.
    bool has_delay = (seq[i + 1] & 0x80) != 0;
    size_t n = two_byte_length ? seq[i + 2] : (seq[i + 1] & 0x7F);
    size_t need = head + n + (has_delay ? 1 : 0);
    // Compares with what is left, and on failure leaves *offset and the record as they were.
    if (len - i < need) {
        *truncated = true;
        return false;
    }
    record->command = seq[i];
    // Points into seq, so the record is usable only as long as the sequence is.
    record->data = seq + i + head;
    record->data_len = static_cast<uint16_t>(n);
    // No delay byte means no delay here, unlike displayio_init_sequence_next, which then gives 10
    // ms.
    record->delay_ms = 0;
    if (has_delay) {
        uint8_t d = seq[i + head + n];
        record->delay_ms = d == 255 ? 500 : d;
    }
    *offset = i + need;
    return true;
}

bool epaperdisplay_sequence_valid(const uint8_t *seq, size_t len, bool two_byte_length) {
    size_t offset = 0;
    epaperdisplay_record_t record;
    bool truncated = false;
    // Walking to the end is the check; truncated keeps the outcome of the last call. An empty
    // sequence is valid.
    while (epaperdisplay_sequence_next(seq, len, two_byte_length, &offset, &record, &truncated)) {
    }
    return !truncated;
}

epaperdisplay_epaperdisplay_obj_t *epaperdisplay_storage(void) {
    return &storage;
}

void common_hal_epaperdisplay_epaperdisplay_construct(epaperdisplay_epaperdisplay_obj_t *self,
                                                      const epaperdisplay_construct_args_t *a) {
    // A highlight colour of 0 means there is none. Two highlights make the panel four-colour, and
    // the tricolor flag is then taken back so that at most one of the two is set.
    bool tricolor = a->highlight_color != 0;
    bool fourcolor = a->highlight_color != 0 && a->highlight_color2 != 0;
    if (fourcolor) {
        tricolor = false;
    }
    bool acep = a->advanced_color_epaper || a->spectra6;
    // Depth 1 is the usual case, each memory holding one bit per pixel. The multicolour panels
    // take 4 bits in one value.
    uint16_t depth = 1;
    bool grayscale = true;
    self->grayscale = a->grayscale;
    if (acep) {
        depth = 4;
        grayscale = false;
        self->grayscale = false;
    } else if ((a->highlight_color != 0 || a->highlight_color2 != 0) &&
               a->write_color_ram_command == EPAPER_NO_COMMAND) {
        depth = 2;
        grayscale = false;
        self->grayscale = false;
    }
    // Clears the whole colour space, so the hues and colour flags have to be set after it.
    displayio_display_core_construct(&self->core, a->width, a->height, a->rotation, depth, grayscale, true, 1, true,
                                     true);
    _displayio_colorspace_t *cs = &self->core.colorspace;
    cs->tricolor = tricolor;
    cs->fourcolor = fourcolor;
    if (tricolor) {
        cs->tricolor_hue = displayio_colorconverter_compute_hue(a->highlight_color);
    }
    if (fourcolor) {
        cs->tricolor_hue = displayio_colorconverter_compute_hue(a->highlight_color);
        cs->fourcolor_hue = displayio_colorconverter_compute_hue(a->highlight_color2);
    }
    cs->sevencolor = a->advanced_color_epaper;
    cs->sixcolor = a->spectra6;
    self->acep = acep;
    self->bus = a->bus;
    // Must be None before the terminal is shown at the end, because
    // displayio_display_core_set_root_group detaches whatever root it finds here.
    self->root_group = ox_const_none;
    self->ram_width = a->ram_width;
    self->ram_height = a->ram_height;
    self->colstart = a->colstart;
    self->rowstart = a->rowstart;
    self->column_command = a->set_column_window_command;
    self->row_command = a->set_row_window_command;
    self->set_current_column_command = a->set_current_column_command;
    self->set_current_row_command = a->set_current_row_command;
    self->address_little_endian = a->address_little_endian;
    self->always_toggle_chip_select = a->always_toggle_chip_select;
    self->write_black_ram_command = a->write_black_ram_command;
    self->write_color_ram_command = a->write_color_ram_command;
    self->black_bits_inverted = a->black_bits_inverted;
    self->color_bits_inverted = a->color_bits_inverted;
    // Limited to what 16 bits hold instead of wrapping: 70000 ms is kept as 65535 and would
    // otherwise become 4464.
    self->refresh_time = static_cast<uint16_t>(a->refresh_time_ms > 0xFFFF ? 0xFFFF : a->refresh_time_ms);
    self->milliseconds_per_frame = a->milliseconds_per_frame;
    self->start_up_time_ms = static_cast<uint16_t>(a->start_up_time_ms > 0xFFFF ? 0xFFFF : a->start_up_time_ms);
    self->busy_state = a->busy_state;
    self->two_byte_sequence_length = a->two_byte_sequence_length;
    self->refreshing = false;
    // The sequences are copied: the program's buffers go away with its heap, and a refresh in
    // progress ends (stop sequence) after that.
    self->start_sequence = copy_to_port_heap(a->start_sequence, a->start_sequence_len);
    self->start_sequence_len = static_cast<uint16_t>(a->start_sequence_len);
    self->stop_sequence = copy_to_port_heap(a->stop_sequence, a->stop_sequence_len);
    self->stop_sequence_len = static_cast<uint16_t>(a->stop_sequence_len);
    self->refresh_sequence = copy_to_port_heap(a->refresh_sequence, a->refresh_sequence_len);
    self->refresh_sequence_len = static_cast<uint16_t>(a->refresh_sequence_len);
    // Null stands for no busy pin: is_busy then answers false, and end_refresh_if_done goes by
    // refresh_time.
    self->busy = nullptr;
    if (a->busy_pin != ox_const_none) {
        bool owns;
        ox_obj_t pin = digitalinout_protocol_from_pin(a->busy_pin, OX_QSTR_busy_pin, false, true, &owns);
        self->busy = OX_OBJ_TO_PTR<digitalio_digitalinout_obj_t>(pin);
        common_hal_digitalio_digitalinout_switch_to_input(self->busy, PULL_NONE);
    }
    self->released = false;
    epaperdisplay_epaperdisplay_show_terminal(self);
}

void epaperdisplay_epaperdisplay_show_terminal(epaperdisplay_epaperdisplay_obj_t *self) {
    // core.width and core.height are the sizes after rotation, so the terminal fits the display as
    // it is seen.
    supervisor_start_terminal(self->core.width, self->core.height);
    common_hal_epaperdisplay_epaperdisplay_set_root_group(self, OX_OBJ_FROM_PTR(&lumora_splash));
    // Setting the root does nothing when the splash is already shown, so the full refresh is asked
    // for here as well.
    self->core.full_refresh = true;
}

void common_hal_epaperdisplay_epaperdisplay_update_refresh_mode(epaperdisplay_epaperdisplay_obj_t *self,
                                                                const uint8_t *start_sequence, size_t len,
                                                                uint32_t milliseconds_per_frame) {
    // Copied before the old sequence is freed, so running out of memory leaves the display with
    // the one it had.
    uint8_t *copy = copy_to_port_heap(start_sequence, len);
    port_free(self->start_sequence);
    self->start_sequence = copy;
    self->start_sequence_len = static_cast<uint16_t>(len);
    self->milliseconds_per_frame = milliseconds_per_frame;
}

uint32_t common_hal_epaperdisplay_epaperdisplay_get_time_to_refresh(epaperdisplay_epaperdisplay_obj_t *self) {
    // 0 marks a display that has not been refreshed yet, which may start at once.
    if (self->core.last_refresh == 0) {
        return 0;
    }
    uint64_t elapsed = supervisor_ticks_ms64() - self->core.last_refresh;
    // With an interval of 180000 ms and 60000 ms gone by, 120000 is returned. The comparison keeps
    // the unsigned subtraction from going below zero.
    return elapsed <= self->milliseconds_per_frame ? static_cast<uint32_t>(self->milliseconds_per_frame - elapsed) : 0;
}

bool common_hal_epaperdisplay_epaperdisplay_get_busy(epaperdisplay_epaperdisplay_obj_t *self) {
    // Brings the state up to date first, so that a program polling this sees the redraw end. The
    // poll may therefore send the stop sequence.
    epaperdisplay_epaperdisplay_background(self);
    return self->refreshing;
}

bool common_hal_epaperdisplay_epaperdisplay_refresh(epaperdisplay_epaperdisplay_obj_t *self) {
    // A redraw still in progress (busy pin, or its refresh time not yet over) refuses another.
    if (!end_refresh_if_done(self)) {
        return false;
    }
    displayio_group_t *root = root_of(self);
    // Nothing to show counts as success, and the panel is left alone.
    if (root == nullptr) {
        return true;
    }
    // Refused, not waited for: the caller has to try again later, and the changed areas stay
    // marked.
    if (common_hal_epaperdisplay_epaperdisplay_get_time_to_refresh(self) > 0 ||
        !common_hal_fourwire_fourwire_bus_free(bus_of(self))) {
        return false;
    }
    displayio_area_t *areas;
    if (self->core.full_refresh) {
        areas = &self->core.area;
        // The panel's own area serves as a list of one, so its link must be empty for the loop
        // below to stop after it.
        areas->next = nullptr;
    } else {
        areas = displayio_group_get_refresh_areas(root, nullptr);
        // Nothing has changed since the last refresh, so the panel is spared a redraw and the
        // interval does not start anew.
        if (areas == nullptr) {
            return true;
        }
        if (self->row_command == EPAPER_NO_COMMAND) {
            // Without a row window the controller can only take the whole screen.
            areas = &self->core.area;
            areas->next = nullptr;
        }
    }
    // The areas are chosen before this because cleaning ends with finish_refresh, which clears
    // full_refresh and finishes the group's refresh.
    if (self->acep) {
        clean_panel(self);
    }
    // An interrupt during the cleaning stops here, before the picture's refresh is started.
    if (ox_hal_is_interrupted() || !start_refresh(self)) {
        return false;
    }
    for (displayio_area_t *a = areas; a != nullptr; a = a->next) {
        refresh_area(self, a);
    }
    finish_refresh(self);
    return true;
}

bool common_hal_epaperdisplay_epaperdisplay_set_root_group(epaperdisplay_epaperdisplay_obj_t *self, ox_obj_t group) {
    return displayio_display_core_set_root_group(&self->core, &self->root_group, group);
}

void common_hal_epaperdisplay_epaperdisplay_set_rotation(epaperdisplay_epaperdisplay_obj_t *self, int rotation) {
    displayio_display_core_rotate(&self->core, self->root_group, static_cast<uint16_t>(rotation));
}

void epaperdisplay_epaperdisplay_background(epaperdisplay_epaperdisplay_obj_t *self) {
    // A released display has neither a bus nor sequences left to end a refresh with.
    if (!self->released) {
        end_refresh_if_done(self);
    }
}

void release_epaperdisplay(epaperdisplay_epaperdisplay_obj_t *self) {
    // Makes a second release harmless; the buffers below are freed once.
    if (self->released) {
        return;
    }
    // A redraw still under way is ended first, while the bus and the stop sequence are still
    // there. This also gives back the tick that finish_refresh enabled.
    if (self->refreshing) {
        wait_for_busy(self);
        supervisor_disable_tick();
        self->refreshing = false;
        send_command_sequence(self, false, self->stop_sequence, self->stop_sequence_len);
    }
    if (displayio_group_t *root = root_of(self)) {
        // The group may live on after the display, so it is detached before the reference to it is
        // dropped.
        displayio_group_update_transform(root, nullptr);
    }
    self->root_group = ox_const_none;
    self->bus = ox_const_none;
    port_free(self->start_sequence);
    port_free(self->stop_sequence);
    port_free(self->refresh_sequence);
    self->start_sequence = self->stop_sequence = self->refresh_sequence = nullptr;
    if (self->busy != nullptr) {
        // The pin is given back before the memory of its object is freed.
        common_hal_digitalio_digitalinout_deinit(self->busy);
        port_free(self->busy);
        self->busy = nullptr;
    }
    self->released = true;
}

void epaperdisplay_epaperdisplay_reset(epaperdisplay_epaperdisplay_obj_t *self) {
    // A display that is still in use goes back to showing the console; a released one stays dark
    // to this call.
    if (!self->released) {
        epaperdisplay_epaperdisplay_show_terminal(self);
    }
}

void epaperdisplay_epaperdisplay_collect_ptrs(epaperdisplay_epaperdisplay_obj_t *self) {
    // Scans two consecutive words beginning at bus, so the field after bus is reported as well.
    // Moving either field changes what the collector keeps alive.
    gc_collect_root(reinterpret_cast<void **>(&self->bus), 2);
}

uint32_t maybe_refresh_epaperdisplay(void) {
    ox_obj_t display = displayio_display_in_slot();
    // The slot may be empty or hold another kind of display. A return of 0 means there is nothing
    // to wait for, and any other value is the number of milliseconds after which another call can
    // get further.
    if (display == OX_OBJ_NULL || !ox_obj_is_type(display, &epaperdisplay_epaperdisplay_type)) {
        return 0;
    }
    auto *self = OX_OBJ_TO_PTR<epaperdisplay_epaperdisplay_obj_t>(display);
    // Acts while the console is shown and leaves a program's own root group for the program to
    // refresh.
    if (self->released || self->root_group != OX_OBJ_FROM_PTR(&lumora_splash)) {
        return 0;
    }
    // The console shown after a program reaches the panel once the interval allows; a refresh
    // still in progress is waited for first.
    if (!end_refresh_if_done(self)) {
        return 1;
    }
    if (uint32_t ms = common_hal_epaperdisplay_epaperdisplay_get_time_to_refresh(self)) {
        return ms;
    }
    // A refused refresh, for instance with the bus taken, asks for another try after 1 ms.
    return common_hal_epaperdisplay_epaperdisplay_refresh(self) ? 0 : 1;
}
