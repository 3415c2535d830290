// The board's bus functions, for its globals table.
#pragma once

#include "py/objfun.h"

extern const ox_obj_fun_builtin_fixed_t board_i2c_obj;
extern const ox_obj_fun_builtin_fixed_t board_spi_obj;
extern const ox_obj_fun_builtin_fixed_t board_pio0_spi0_obj;
extern const ox_obj_fun_builtin_fixed_t board_uart_obj;
