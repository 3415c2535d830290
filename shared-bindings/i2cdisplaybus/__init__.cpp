// The i2cdisplaybus module: I2CDisplayBus, a display controller at an address on busio.I2C.
#include "py/gc.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objmodule.h"
#include "py/runtime.h"
#include "shared-bindings/busio/I2C.h"
#include "shared-bindings/digitalio/DigitalInOut.h"
#include "shared-bindings/util.h"
#include "shared-module/displayio/__init__.h"
#include "shared-module/i2cdisplaybus/I2CDisplayBus.h"

namespace {

// Puts an I2C display controller behind a Python object that holds one of the display bus slots.
// Construction claims the slot, then the reset pin, then sets up the bus; if the address is not
// accepted, what was claimed is given back before the ValueError. reset and send go through
// checked_self and so raise on a deinited bus. The deinited flag has a second use during
// construction, where it tells the failure path how far the set-up got.
i2cdisplaybus_i2cdisplaybus_obj_t *checked_self(ox_obj_t self_in) {
    auto *self = OX_OBJ_TO_PTR<i2cdisplaybus_i2cdisplaybus_obj_t>(self_in);
    if (self->deinited) {
        raise_deinited_error();
    }
    return self;
}

ox_obj_t i2cdisplaybus_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    enum { ARG_i2c_bus, ARG_device_address, ARG_reset };
    static const ox_arg_t allowed[] = {
        {OX_QSTR_i2c_bus, OX_ARG_REQUIRED | OX_ARG_OBJ, {}},
        {OX_QSTR_device_address, OX_ARG_REQUIRED | OX_ARG_KW_ONLY | OX_ARG_INT, {}},
        {OX_QSTR_reset, OX_ARG_KW_ONLY | OX_ARG_OBJ, {.u_obj = ox_const_none}},
    };
    ox_arg_val_t vals[OX_ARRAY_SIZE(allowed)];
    ox_arg_parse_all_kw_array(n_args, n_kw, args, OX_ARRAY_SIZE(allowed), allowed, vals);
    ox_obj_t i2c = ox_arg_validate_type(vals[ARG_i2c_bus].u_obj, &busio_i2c_type, OX_QSTR_i2c_bus);
    ox_int_t address = vals[ARG_device_address].u_int;
    // The slot first, so that a refused bus claims no pin.
    auto *self = ox_obj_malloc<i2cdisplaybus_i2cdisplaybus_obj_t>(type);
    // Both fields get defined values before the first call that can raise. deinited starts as true
    // because nothing is set up yet, and the failure path below relies on that.
    self->deinited = true;
    self->reset = ox_const_none;
    displayio_allocate_display_bus_or_raise(OX_OBJ_FROM_PTR(self));
    bool owns;
    ox_obj_t reset = digitalinout_protocol_from_pin(vals[ARG_reset].u_obj, OX_QSTR_reset, true, false, &owns);
    // An address beyond seven bits has no device: it is not cut down to one that might.
    bool found = address >= 0 && address <= 0x7F &&
                 common_hal_i2cdisplaybus_i2cdisplaybus_construct(self, i2c, static_cast<uint16_t>(address), reset);
    // An address such as 0x80 fails the range test and skips construct altogether, so deinited is
    // then still true.
    if (!found) {
        // If the flag was cleared, the shared deinit undoes the set-up. If not, the bus did not
        // take over the reset pin, so it is released here directly. One of the two paths runs, not
        // both.
        if (!self->deinited) {
            common_hal_i2cdisplaybus_i2cdisplaybus_deinit(self);
        } else if (reset != ox_const_none) {
            digitalinout_deinit(OX_OBJ_TO_PTR<digitalio_digitalinout_obj_t>(reset));
        }
        // Has to come before the raise, or the failed object would go on holding its slot.
        displayio_free_display_bus_slot(OX_OBJ_FROM_PTR(self));
        ox_raise_ValueError_varg(OX_ERROR_TEXT("Unable to find I2C Display at %x"), static_cast<int>(address));
    }
    return OX_OBJ_FROM_PTR(self);
}

ox_obj_t i2cdisplaybus_reset(ox_obj_t self_in) {
    // A false result means there is no reset pin to pulse, which is the case when reset was left
    // as None.
    if (!common_hal_i2cdisplaybus_i2cdisplaybus_reset(checked_self(self_in))) {
        ox_raise_RuntimeError_varg(OX_ERROR_TEXT("No %q pin"), static_cast<qstr>(OX_QSTR_reset));
    }
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_1(i2cdisplaybus_reset_obj, i2cdisplaybus_reset);

ox_obj_t i2cdisplaybus_send(ox_obj_t self_in, ox_obj_t command_in, ox_obj_t data_in) {
    i2cdisplaybus_i2cdisplaybus_obj_t *self = checked_self(self_in);
    // Checked before the cast, so 256 raises instead of turning into command 0. This and the
    // buffer check below come before the bus is taken, so a bad argument leaves no transaction
    // open.
    uint8_t command =
        static_cast<uint8_t>(ox_arg_validate_int_range(ox_obj_get_int(command_in), 0, 255, OX_QSTR_command));
    ox_buffer_info_t info;
    ox_get_buffer_raise(data_in, &info, OX_BUFFER_READ);
    // The command and its data go out as commands, in one transfer.
    uint8_t small[64];
    // The command needs one byte besides the data: 63 data bytes fill the 64-byte stack buffer
    // exactly, while 64 need 65 and go to the heap.
    uint8_t *bytes = info.len < sizeof small ? small : static_cast<uint8_t *>(m_malloc(info.len + 1));
    bytes[0] = command;
    for (size_t i = 0; i < info.len; i++) {
        bytes[1 + i] = static_cast<const uint8_t *>(info.buf)[i];
    }
    // Wait for the bus, letting background work (and Ctrl-C) run meanwhile.
    while (!common_hal_i2cdisplaybus_i2cdisplaybus_begin_transaction(self)) {
        ox_handle_pending_internal(OX_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
    }
    // Empty data is allowed: the length is then 1 and the command goes out alone.
    common_hal_i2cdisplaybus_i2cdisplaybus_send(self, DISPLAY_COMMAND, bytes, info.len + 1);
    // Pairs with the begin that succeeded above; without it the bus would stay taken.
    common_hal_i2cdisplaybus_i2cdisplaybus_end_transaction(self);
    // Comparing the pointers tells which buffer was used, as the stack one must not reach m_free.
    if (bytes != small) {
        m_free(bytes);
    }
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_3(i2cdisplaybus_send_obj, i2cdisplaybus_send);

const ox_map_elem_t i2cdisplaybus_locals_table[] = {
    {OX_ROM_QSTR(OX_QSTR_reset), OX_ROM_PTR(&i2cdisplaybus_reset_obj)},
    {OX_ROM_QSTR(OX_QSTR_send), OX_ROM_PTR(&i2cdisplaybus_send_obj)},
};
OX_DEFINE_CONST_DICT(i2cdisplaybus_locals_dict, i2cdisplaybus_locals_table);

const ox_map_elem_t i2cdisplaybus_module_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_i2cdisplaybus)},
    {OX_ROM_QSTR(OX_QSTR_I2CDisplayBus), OX_ROM_PTR(&i2cdisplaybus_i2cdisplaybus_type)},
};
OX_DEFINE_CONST_DICT(i2cdisplaybus_module_globals, i2cdisplaybus_module_globals_table);

}  // namespace

OX_DEFINE_CONST_OBJ_TYPE(i2cdisplaybus_i2cdisplaybus_type, OX_QSTR_I2CDisplayBus, OX_TYPE_FLAG_NONE,
                         (make_new, i2cdisplaybus_make_new),
                         (locals_dict, const_cast<ox_obj_dict_t *>(&i2cdisplaybus_locals_dict)));

const ox_obj_module_t ox_module_i2cdisplaybus = {{&ox_type_module},
                                                 const_cast<ox_obj_dict_t *>(&i2cdisplaybus_module_globals)};
