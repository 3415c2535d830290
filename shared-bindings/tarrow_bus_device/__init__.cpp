// The tarrow_bus_device package and its two submodules, each also an entry of its own in the
// table of built-in modules.
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "shared-module/tarrow_bus_device/I2CDevice.h"
#include "shared-module/tarrow_bus_device/SPIDevice.h"

namespace {

// Builds three constant module objects: one for each device class and a package that holds both.
// The submodules come first because the package table takes their addresses.
const ox_map_elem_t i2c_device_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_i2c_device)},
    {OX_ROM_QSTR(OX_QSTR_I2CDevice), OX_ROM_PTR(&tarrow_bus_device_i2cdevice_type)},
};
OX_DEFINE_CONST_DICT(i2c_device_globals, i2c_device_globals_table);

const ox_map_elem_t spi_device_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_spi_device)},
    {OX_ROM_QSTR(OX_QSTR_SPIDevice), OX_ROM_PTR(&tarrow_bus_device_spidevice_type)},
};
OX_DEFINE_CONST_DICT(spi_device_globals, spi_device_globals_table);

}  // namespace

// Defined outside the unnamed namespace, since these records are also named from other places,
// while their tables stay private.
const ox_obj_module_t ox_module_tarrow_bus_device_i2c_device = {
    {&ox_type_module}, const_cast<ox_obj_dict_t *>(&i2c_device_globals)};
const ox_obj_module_t ox_module_tarrow_bus_device_spi_device = {
    {&ox_type_module}, const_cast<ox_obj_dict_t *>(&spi_device_globals)};

namespace {

// The package entries point at the same two module objects, so attribute access through the
// package reaches the same classes as the submodules do.
const ox_map_elem_t package_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_tarrow_bus_device)},
    {OX_ROM_QSTR(OX_QSTR_i2c_device), OX_ROM_PTR(&ox_module_tarrow_bus_device_i2c_device)},
    {OX_ROM_QSTR(OX_QSTR_spi_device), OX_ROM_PTR(&ox_module_tarrow_bus_device_spi_device)},
};
OX_DEFINE_CONST_DICT(package_globals, package_globals_table);

}  // namespace

const ox_obj_module_t ox_module_tarrow_bus_device = {{&ox_type_module}, const_cast<ox_obj_dict_t *>(&package_globals)};
