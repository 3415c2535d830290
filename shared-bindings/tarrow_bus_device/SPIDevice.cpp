// The tarrow_bus_device.spi_device.SPIDevice class.
#include "shared-module/tarrow_bus_device/SPIDevice.h"

#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/runtime.h"

namespace {

// Exposes a device on an SPI bus as a with-block object. The constructor parses the bus, an
// optional chip select pin and the clock settings, then passes them on to the common_hal layer,
// which also does the work of entering and leaving. There are no transfer methods here: a program
// uses the object that entering the block returns.
auto *self_of(ox_obj_t self_in) {
    return OX_OBJ_TO_PTR<tarrow_bus_device_spidevice_obj_t>(self_in);
}

ox_obj_t spidevice_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    // Only the bus is required. The settings from cs_active_value on must be given by keyword, and
    // the default chip select level is false, that is, active low.
    static const ox_arg_t allowed[] = {
        {OX_QSTR_spi, OX_ARG_REQUIRED | OX_ARG_OBJ, {}},
        {OX_QSTR_chip_select, OX_ARG_OBJ, {.u_obj = ox_const_none}},
        {OX_QSTR_cs_active_value, OX_ARG_KW_ONLY | OX_ARG_BOOL, {.u_bool = false}},
        {OX_QSTR_baudrate, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = 100000}},
        {OX_QSTR_polarity, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = 0}},
        {OX_QSTR_phase, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = 0}},
        {OX_QSTR_extra_clocks, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = 0}},
    };
    ox_arg_val_t vals[OX_ARRAY_SIZE(allowed)];
    ox_arg_parse_all_kw_array(n_args, n_kw, args, OX_ARRAY_SIZE(allowed), allowed, vals);
    // The pin's type is checked before the object is allocated and before the cast below, which
    // itself checks nothing. None becomes a null pin for construct.
    ox_obj_t cs = ox_arg_validate_type_or_none(vals[1].u_obj, &digitalio_digitalinout_type, OX_QSTR_chip_select);
    auto *self = ox_obj_malloc<tarrow_bus_device_spidevice_obj_t>(type);
    common_hal_tarrow_bus_device_spidevice_construct(
        self, vals[0].u_obj, cs == ox_const_none ? nullptr : OX_OBJ_TO_PTR<digitalio_digitalinout_obj_t>(cs),
        vals[2].u_bool, static_cast<uint32_t>(vals[3].u_int), static_cast<uint8_t>(vals[4].u_int),
        static_cast<uint8_t>(vals[5].u_int), static_cast<uint8_t>(vals[6].u_int));
    return OX_OBJ_FROM_PTR(self);
}

ox_obj_t spidevice_enter(ox_obj_t self_in) {
    // The result is passed on as it is, so "with device as x" binds whatever the common_hal
    // function returns, unlike the I2C class, which returns itself.
    return common_hal_tarrow_bus_device_spidevice_enter(self_of(self_in));
}
OX_DEFINE_CONST_FUN_OBJ_1(spidevice_enter_obj, spidevice_enter);

ox_obj_t spidevice_exit(size_t, const ox_obj_t *args) {
    common_hal_tarrow_bus_device_spidevice_exit(self_of(args[0]));
    return ox_const_none;
}
// Four arguments, as in the I2C class: the object and the three exception values, which are
// ignored. The None returned lets the exception carry on.
OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(spidevice_exit_obj, 4, 4, spidevice_exit);

const ox_map_elem_t spidevice_locals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___enter__), OX_ROM_PTR(&spidevice_enter_obj)},
    {OX_ROM_QSTR(OX_QSTR___exit__), OX_ROM_PTR(&spidevice_exit_obj)},
};
OX_DEFINE_CONST_DICT(spidevice_locals_dict, spidevice_locals_table);

}  // namespace

OX_DEFINE_CONST_OBJ_TYPE(tarrow_bus_device_spidevice_type, OX_QSTR_SPIDevice, OX_TYPE_FLAG_NONE,
                         (make_new, spidevice_make_new),
                         (locals_dict, const_cast<ox_obj_dict_t *>(&spidevice_locals_dict)));
