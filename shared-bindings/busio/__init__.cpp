// The busio module: the I2C, SPI and UART bus classes.
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "shared-bindings/busio/I2C.h"
#include "shared-bindings/busio/SPI.h"
#include "shared-bindings/busio/UART.h"

namespace {

// Makes the three bus types reachable as attributes of the busio module; the behaviour of each
// lives with its type.
const ox_map_elem_t busio_module_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_busio)},
    {OX_ROM_QSTR(OX_QSTR_I2C), OX_ROM_PTR(&busio_i2c_type)},
    {OX_ROM_QSTR(OX_QSTR_SPI), OX_ROM_PTR(&busio_spi_type)},
    {OX_ROM_QSTR(OX_QSTR_UART), OX_ROM_PTR(&busio_uart_type)},
};
OX_DEFINE_CONST_DICT(busio_module_globals, busio_module_globals_table);

}  // namespace

// The const_cast only satisfies the field's non-const pointer type; the globals table itself is
// constant.
const ox_obj_module_t ox_module_busio = {{&ox_type_module}, const_cast<ox_obj_dict_t *>(&busio_module_globals)};
