// The board's names for its pins and bus functions, in the order pins print by (a pin prints by its first name).
// Pins 23, 24, 25 and 29 have no board name; microcontroller.pin reaches them.
#include "ports/zephyr-lm/boards/board_buses.h"
#include "ports/zephyr-lm/common-hal/microcontroller/Pin.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "shared-bindings/board/__init__.h"

namespace {

// Maps the names a program sees in the board module to pin objects and bus functions. Several keys
// may share one value: GP26_A0, GP26 and A0 all point to pin_PGPIO0_26, so they give the very same
// object, not equal copies. The bus entries hold function objects in place of pins; I2C0,
// PICO_I2C, PICO_I2C0 and I2C share board_i2c_obj. Order matters among the names of one pin: were
// A0 moved above GP26_A0, pin 26 would print as A0. The rows hold only interned names and
// addresses of constants.
const ox_map_elem_t board_module_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_board)},
    {OX_ROM_QSTR(OX_QSTR_board_id), OX_ROM_QSTR(OX_QSTR_raspberrypi_rpi_pico_w_zephyr)},
    {OX_ROM_QSTR(OX_QSTR_GP0), OX_ROM_PTR(&pin_PGPIO0_00)},
    {OX_ROM_QSTR(OX_QSTR_GP1), OX_ROM_PTR(&pin_PGPIO0_01)},
    {OX_ROM_QSTR(OX_QSTR_GP2), OX_ROM_PTR(&pin_PGPIO0_02)},
    {OX_ROM_QSTR(OX_QSTR_GP3), OX_ROM_PTR(&pin_PGPIO0_03)},
    {OX_ROM_QSTR(OX_QSTR_GP4), OX_ROM_PTR(&pin_PGPIO0_04)},
    {OX_ROM_QSTR(OX_QSTR_GP5), OX_ROM_PTR(&pin_PGPIO0_05)},
    {OX_ROM_QSTR(OX_QSTR_GP6), OX_ROM_PTR(&pin_PGPIO0_06)},
    {OX_ROM_QSTR(OX_QSTR_GP7), OX_ROM_PTR(&pin_PGPIO0_07)},
    {OX_ROM_QSTR(OX_QSTR_GP8), OX_ROM_PTR(&pin_PGPIO0_08)},
    {OX_ROM_QSTR(OX_QSTR_GP9), OX_ROM_PTR(&pin_PGPIO0_09)},
    {OX_ROM_QSTR(OX_QSTR_GP10), OX_ROM_PTR(&pin_PGPIO0_10)},
    {OX_ROM_QSTR(OX_QSTR_GP11), OX_ROM_PTR(&pin_PGPIO0_11)},
    {OX_ROM_QSTR(OX_QSTR_GP12), OX_ROM_PTR(&pin_PGPIO0_12)},
    {OX_ROM_QSTR(OX_QSTR_GP13), OX_ROM_PTR(&pin_PGPIO0_13)},
    {OX_ROM_QSTR(OX_QSTR_GP14), OX_ROM_PTR(&pin_PGPIO0_14)},
    {OX_ROM_QSTR(OX_QSTR_GP15), OX_ROM_PTR(&pin_PGPIO0_15)},
    {OX_ROM_QSTR(OX_QSTR_GP16), OX_ROM_PTR(&pin_PGPIO0_16)},
    {OX_ROM_QSTR(OX_QSTR_GP17), OX_ROM_PTR(&pin_PGPIO0_17)},
    {OX_ROM_QSTR(OX_QSTR_GP18), OX_ROM_PTR(&pin_PGPIO0_18)},
    {OX_ROM_QSTR(OX_QSTR_GP19), OX_ROM_PTR(&pin_PGPIO0_19)},
    {OX_ROM_QSTR(OX_QSTR_GP20), OX_ROM_PTR(&pin_PGPIO0_20)},
    {OX_ROM_QSTR(OX_QSTR_GP21), OX_ROM_PTR(&pin_PGPIO0_21)},
    {OX_ROM_QSTR(OX_QSTR_GP22), OX_ROM_PTR(&pin_PGPIO0_22)},
    {OX_ROM_QSTR(OX_QSTR_GP26_A0), OX_ROM_PTR(&pin_PGPIO0_26)},
    {OX_ROM_QSTR(OX_QSTR_GP26), OX_ROM_PTR(&pin_PGPIO0_26)},
    {OX_ROM_QSTR(OX_QSTR_A0), OX_ROM_PTR(&pin_PGPIO0_26)},
    {OX_ROM_QSTR(OX_QSTR_GP27_A1), OX_ROM_PTR(&pin_PGPIO0_27)},
    {OX_ROM_QSTR(OX_QSTR_GP27), OX_ROM_PTR(&pin_PGPIO0_27)},
    {OX_ROM_QSTR(OX_QSTR_A1), OX_ROM_PTR(&pin_PGPIO0_27)},
    {OX_ROM_QSTR(OX_QSTR_GP28_A2), OX_ROM_PTR(&pin_PGPIO0_28)},
    {OX_ROM_QSTR(OX_QSTR_GP28), OX_ROM_PTR(&pin_PGPIO0_28)},
    {OX_ROM_QSTR(OX_QSTR_A2), OX_ROM_PTR(&pin_PGPIO0_28)},
    {OX_ROM_QSTR(OX_QSTR_UART0), OX_ROM_PTR(&board_uart_obj)},
    {OX_ROM_QSTR(OX_QSTR_PICO_SERIAL), OX_ROM_PTR(&board_uart_obj)},
    {OX_ROM_QSTR(OX_QSTR_PICO_SERIAL0), OX_ROM_PTR(&board_uart_obj)},
    {OX_ROM_QSTR(OX_QSTR_UART), OX_ROM_PTR(&board_uart_obj)},
    {OX_ROM_QSTR(OX_QSTR_I2C0), OX_ROM_PTR(&board_i2c_obj)},
    {OX_ROM_QSTR(OX_QSTR_PICO_I2C), OX_ROM_PTR(&board_i2c_obj)},
    {OX_ROM_QSTR(OX_QSTR_PICO_I2C0), OX_ROM_PTR(&board_i2c_obj)},
    {OX_ROM_QSTR(OX_QSTR_I2C), OX_ROM_PTR(&board_i2c_obj)},
    {OX_ROM_QSTR(OX_QSTR_PIO0_SPI0), OX_ROM_PTR(&board_pio0_spi0_obj)},
    {OX_ROM_QSTR(OX_QSTR_SPI0), OX_ROM_PTR(&board_spi_obj)},
    {OX_ROM_QSTR(OX_QSTR_PICO_SPI), OX_ROM_PTR(&board_spi_obj)},
    {OX_ROM_QSTR(OX_QSTR_PICO_SPI0), OX_ROM_PTR(&board_spi_obj)},
    // Programs written for other boards name it so, as they do board.I2C and board.UART.
    {OX_ROM_QSTR(OX_QSTR_SPI), OX_ROM_PTR(&board_spi_obj)},
};

}  // namespace

// Wraps the table as the constant dictionary behind the module's globals. It has to stand after
// the table and in the same file, because the table sits in an unnamed namespace and cannot be
// named from elsewhere. A new name needs a new row above, placed below the name its pin should
// print by.
OX_DEFINE_CONST_DICT(board_module_globals, board_module_globals_table);
