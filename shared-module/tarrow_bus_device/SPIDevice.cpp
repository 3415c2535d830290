// SPIDevice over any bus object's Python methods.
#include "shared-module/tarrow_bus_device/SPIDevice.h"

#include "py/objarray.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/runtime.h"
#include "shared/runtime/interrupt_char.h"
#include "supervisor/shared/background_callback.h"

// Keeps one device's bus settings and brackets its transfers: enter locks, configures and selects,
// and exit undoes this in reverse, deselecting before it unlocks. Both look up the bus methods by
// name and skip the select pin when it is null.
void common_hal_tarrow_bus_device_spidevice_construct(tarrow_bus_device_spidevice_obj_t *self, ox_obj_t spi,
                                                      digitalio_digitalinout_obj_t *cs, bool cs_active_value,
                                                      uint32_t baudrate, uint8_t polarity, uint8_t phase,
                                                      uint8_t extra_clocks) {
    self->spi = spi;
    self->baudrate = baudrate;
    self->polarity = polarity;
    self->phase = phase;
    self->extra_clocks = extra_clocks;
    self->chip_select = cs;
    self->cs_active_value = cs_active_value;
    if (cs != nullptr) {
        digitalinout_switch_to_output(cs, true, DRIVE_MODE_PUSH_PULL);
    }
}

ox_obj_t common_hal_tarrow_bus_device_spidevice_enter(tarrow_bus_device_spidevice_obj_t *self) {
    ox_obj_t method[2];
    ox_load_method(self->spi, OX_QSTR_try_lock, method);
    while (!ox_obj_is_true(ox_call_method_n_kw(0, 0, method))) {
        background_callback_run_all();
        // An exception raised here leaves before the lock is taken, so there is nothing to
        // release.
        ox_handle_pending_internal(OX_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
    }
    // Two slots for the looked-up method, then four keyword name and value pairs, matching the 0
    // positional and 4 keyword arguments of the call.
    ox_obj_t call[2 + 8];
    ox_load_method(self->spi, OX_QSTR_configure, call);
    call[2] = OX_OBJ_NEW_QSTR(OX_QSTR_baudrate);
    // A 32-bit rate may not fit a small integer, unlike the 8-bit settings below.
    call[3] = ox_obj_new_int_from_uint(self->baudrate);
    call[4] = OX_OBJ_NEW_QSTR(OX_QSTR_polarity);
    call[5] = OX_OBJ_NEW_SMALL_INT(self->polarity);
    call[6] = OX_OBJ_NEW_QSTR(OX_QSTR_phase);
    call[7] = OX_OBJ_NEW_SMALL_INT(self->phase);
    call[8] = OX_OBJ_NEW_QSTR(OX_QSTR_bits);
    call[9] = OX_OBJ_NEW_SMALL_INT(8);
    ox_call_method_n_kw(0, 4, call);
    // Selecting comes after configure, so the device is not selected until the bus has its clock
    // settings.
    if (self->chip_select != nullptr) {
        digitalinout_set_value(self->chip_select, self->cs_active_value);
    }
    return self->spi;
}

void common_hal_tarrow_bus_device_spidevice_exit(tarrow_bus_device_spidevice_obj_t *self) {
    if (self->chip_select != nullptr) {
        digitalinout_set_value(self->chip_select, !self->cs_active_value);
    }
    // These bytes go out after the deselect but before the unlock, so no other user of the lock
    // can come between.
    if (self->extra_clocks != 0) {
        uint8_t ff = 0xFF;
        ox_obj_t byte = ox_obj_new_bytearray(1, &ff);
        ox_obj_t call[3];
        ox_load_method(self->spi, OX_QSTR_write, call);
        // Rounds up to whole bytes: 1 to 8 clocks send one byte, 9 send two, 255 send 32. The sum
        // is done in unsigned int, so it does not wrap at 256.
        for (unsigned i = 0; i < (self->extra_clocks + 7u) / 8u; i++) {
            call[2] = byte;
            ox_call_method_n_kw(1, 0, call);
            ox_load_method(self->spi, OX_QSTR_write, call);
        }
    }
    ox_obj_t method[2];
    ox_load_method(self->spi, OX_QSTR_unlock, method);
    ox_call_method_n_kw(0, 0, method);
}
