// I2CDevice over any bus object's Python methods.
#include "shared-module/tarrow_bus_device/I2CDevice.h"

#include "py/runtime.h"
#include "shared/runtime/interrupt_char.h"
#include "supervisor/shared/background_callback.h"

// Locking, unlocking and probing look up methods on the stored bus object by name at each call.
// Construction just records the bus and address, so an absent device goes unnoticed until the
// probe, which takes the lock, asks the bus and releases it before reporting.
void common_hal_tarrow_bus_device_i2cdevice_construct(tarrow_bus_device_i2cdevice_obj_t *self, ox_obj_t i2c,
                                                      uint8_t device_address) {
    self->i2c = i2c;
    self->device_address = device_address;
}

void common_hal_tarrow_bus_device_i2cdevice_lock(tarrow_bus_device_i2cdevice_obj_t *self) {
    // The lookup fills these two slots, and arguments would follow them; with none, the same array
    // serves each retry.
    ox_obj_t method[2];
    ox_load_method(self->i2c, OX_QSTR_try_lock, method);
    while (!ox_obj_is_true(ox_call_method_n_kw(0, 0, method))) {
        background_callback_run_all();
        if (ox_hal_is_interrupted()) {
            return;
        }
    }
}

void common_hal_tarrow_bus_device_i2cdevice_unlock(tarrow_bus_device_i2cdevice_obj_t *self) {
    ox_obj_t method[2];
    ox_load_method(self->i2c, OX_QSTR_unlock, method);
    ox_call_method_n_kw(0, 0, method);
}

void common_hal_tarrow_bus_device_i2cdevice_probe_for_device(tarrow_bus_device_i2cdevice_obj_t *self) {
    common_hal_tarrow_bus_device_i2cdevice_lock(self);
    ox_obj_t call[3];
    ox_load_method(self->i2c, OX_QSTR_probe, call);
    call[2] = OX_OBJ_NEW_SMALL_INT(self->device_address);
    bool found = ox_obj_is_true(ox_call_method_n_kw(1, 0, call));
    common_hal_tarrow_bus_device_i2cdevice_unlock(self);
    // The answer was saved before unlocking, so this error leaves with the bus already released.
    if (!found) {
        ox_raise_ValueError_varg(OX_ERROR_TEXT("No I2C device at address: 0x%x"), self->device_address);
    }
}
