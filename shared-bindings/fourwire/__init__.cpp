// The fourwire module: FourWire, the SPI display bus with data/command, chip-select and
// reset lines.
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objmodule.h"
#include "py/runtime.h"
#include "shared-bindings/busio/SPI.h"
#include "shared-bindings/digitalio/DigitalInOut.h"
#include "shared-bindings/util.h"
#include "shared-module/displayio/__init__.h"
#include "shared-module/fourwire/FourWire.h"

namespace {

// Turns Python calls into SPI display traffic: construction claims a display bus slot and then the
// pins, while send wraps one command and its data in a single bus transaction. Both methods fetch
// their object through checked_self, which raises once the bus has been deinitialised. Errors
// leave by raising, so the order of steps matters: arguments are checked before the slot or the
// bus is taken, and the transaction is ended before a failure is reported.
fourwire_fourwire_obj_t *checked_self(ox_obj_t self_in) {
    auto *self = OX_OBJ_TO_PTR<fourwire_fourwire_obj_t>(self_in);
    if (self->deinited) {
        raise_deinited_error();
    }
    return self;
}

ox_obj_t fourwire_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    static const ox_arg_t allowed[] = {
        {OX_QSTR_spi_bus, OX_ARG_REQUIRED | OX_ARG_OBJ, {}},
        {OX_QSTR_command, OX_ARG_KW_ONLY | OX_ARG_OBJ, {.u_obj = ox_const_none}},
        {OX_QSTR_chip_select, OX_ARG_KW_ONLY | OX_ARG_OBJ, {.u_obj = ox_const_none}},
        {OX_QSTR_reset, OX_ARG_KW_ONLY | OX_ARG_OBJ, {.u_obj = ox_const_none}},
        {OX_QSTR_baudrate, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = 24000000}},
        {OX_QSTR_polarity, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = 0}},
        {OX_QSTR_phase, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = 0}},
    };
    ox_arg_val_t vals[OX_ARRAY_SIZE(allowed)];
    // The results land in vals in the order of the table above, and the code below reads them by
    // number: 0 is spi_bus, 1 to 3 are the pins, 4 is baudrate, 5 polarity and 6 phase. Inserting
    // an entry means renumbering them.
    ox_arg_parse_all_kw_array(n_args, n_kw, args, OX_ARRAY_SIZE(allowed), allowed, vals);
    ox_obj_t spi = ox_arg_validate_type(vals[0].u_obj, &busio_spi_type, OX_QSTR_spi_bus);
    // Range-checked before narrowing; a polarity of 256 would otherwise become 0 in a uint8_t and
    // pass unnoticed.
    uint8_t polarity = static_cast<uint8_t>(ox_arg_validate_int_range(vals[5].u_int, 0, 1, OX_QSTR_polarity));
    uint8_t phase = static_cast<uint8_t>(ox_arg_validate_int_range(vals[6].u_int, 0, 1, OX_QSTR_phase));
    ox_int_t baudrate = ox_arg_validate_int_min(vals[4].u_int, 1, OX_QSTR_baudrate);
    // The slot first, so that a refused bus claims no pins; each pin is kept as soon as it is
    // made, so that release_displays() gives back those made before one that fails.
    auto *self = static_cast<fourwire_fourwire_obj_t *>(
        displayio_allocate_display_bus_storage_or_raise(type, sizeof(fourwire_fourwire_obj_t)));
    // Set before the first step that can raise, so a half-built object counts as deinitialised and
    // checked_self refuses it.
    self->deinited = true;
    // The three fields need a valid value before the first pin is claimed. If the command pin
    // fails, chip_select and reset then read as None and not as whatever the slot held before.
    self->command = self->chip_select = self->reset = ox_const_none;
    bool owns;
    self->command = digitalinout_protocol_from_pin(vals[1].u_obj, OX_QSTR_command, true, true, &owns);
    self->chip_select = digitalinout_protocol_from_pin(vals[2].u_obj, OX_QSTR_chip_select, true, true, &owns);
    self->reset = digitalinout_protocol_from_pin(vals[3].u_obj, OX_QSTR_reset, true, true, &owns);
    // Local copies, so the arguments keep their values even if the construct call rewrites the
    // fields of self.
    ox_obj_t command = self->command, chip_select = self->chip_select, reset = self->reset;
    common_hal_fourwire_fourwire_construct(self, spi, command, chip_select, reset, static_cast<uint32_t>(baudrate),
                                           polarity, phase);
    return OX_OBJ_FROM_PTR(self);
}

ox_obj_t fourwire_reset(ox_obj_t self_in) {
    // A false result means there is no reset line to pulse, which is reported as a RuntimeError
    // instead of being ignored.
    if (!common_hal_fourwire_fourwire_reset(checked_self(self_in))) {
        ox_raise_RuntimeError_varg(OX_ERROR_TEXT("No %q pin"), static_cast<qstr>(OX_QSTR_reset));
    }
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_1(fourwire_reset_obj, fourwire_reset);

// Sends one command byte followed by the data buffer, both under the same transaction so that no
// other user of the bus can come in between.
ox_obj_t fourwire_send(size_t n_args, const ox_obj_t *args, ox_map_t *kw_args) {
    static const ox_arg_t allowed[] = {
        {OX_QSTR_command, OX_ARG_REQUIRED | OX_ARG_INT, {}},
        {OX_QSTR_data, OX_ARG_REQUIRED | OX_ARG_OBJ, {}},
        {OX_QSTR_toggle_every_byte, OX_ARG_KW_ONLY | OX_ARG_BOOL, {.u_bool = false}},
    };
    fourwire_fourwire_obj_t *self = checked_self(args[0]);
    ox_arg_val_t vals[OX_ARRAY_SIZE(allowed)];
    // args[0] is self and was handled above, so the parser gets the list shifted by one.
    ox_arg_parse_all(n_args - 1, args + 1, kw_args, OX_ARRAY_SIZE(allowed), allowed, vals);
    uint8_t command = static_cast<uint8_t>(ox_arg_validate_int_range(vals[0].u_int, 0, 255, OX_QSTR_command));
    ox_buffer_info_t info;
    // Taken before the transaction starts: an object without a readable buffer raises here, while
    // the bus is not yet held.
    ox_get_buffer_raise(vals[1].u_obj, &info, OX_BUFFER_READ);
    auto cs = vals[2].u_bool ? CHIP_SELECT_TOGGLE_EVERY_BYTE : CHIP_SELECT_UNTOUCHED;
    // Wait for the bus, letting background work (and Ctrl-C) run meanwhile.
    while (!common_hal_fourwire_fourwire_begin_transaction(self)) {
        // This may raise, for example on Ctrl-C. The transaction hasn't begun at this point, so
        // there is nothing to undo.
        ox_handle_pending_internal(OX_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
    }
    // The && skips the data when the command byte failed, and ok is then false. Neither outcome
    // leaves the function before the transaction is ended.
    bool ok = common_hal_fourwire_fourwire_send(self, DISPLAY_COMMAND, cs, &command, 1) &&
              common_hal_fourwire_fourwire_send(self, DISPLAY_DATA, cs, static_cast<const uint8_t *>(info.buf),
                                                info.len);
    common_hal_fourwire_fourwire_end_transaction(self);
    if (!ok) {
        // Pending exceptions go first, so an interrupt that arrived during the transfer surfaces
        // as itself and not as the OSError below.
        ox_handle_pending_internal(OX_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
        ox_raise_OSError(5);
    }
    return ox_const_none;
}
// The minimum of 1 covers self alone; that command and data are present is enforced by the
// argument table, which also lets them be passed by keyword.
OX_DEFINE_CONST_FUN_OBJ_KW(fourwire_send_obj, 1, fourwire_send);

const ox_map_elem_t fourwire_locals_table[] = {
    {OX_ROM_QSTR(OX_QSTR_reset), OX_ROM_PTR(&fourwire_reset_obj)},
    {OX_ROM_QSTR(OX_QSTR_send), OX_ROM_PTR(&fourwire_send_obj)},
};
OX_DEFINE_CONST_DICT(fourwire_locals_dict, fourwire_locals_table);

const ox_map_elem_t fourwire_module_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_fourwire)},
    {OX_ROM_QSTR(OX_QSTR_FourWire), OX_ROM_PTR(&fourwire_fourwire_type)},
};
OX_DEFINE_CONST_DICT(fourwire_module_globals, fourwire_module_globals_table);

}  // namespace

OX_DEFINE_CONST_OBJ_TYPE(fourwire_fourwire_type, OX_QSTR_FourWire, OX_TYPE_FLAG_NONE, (make_new, fourwire_make_new),
                         (locals_dict, const_cast<ox_obj_dict_t *>(&fourwire_locals_dict)));

const ox_obj_module_t ox_module_fourwire = {{&ox_type_module}, const_cast<ox_obj_dict_t *>(&fourwire_module_globals)};
