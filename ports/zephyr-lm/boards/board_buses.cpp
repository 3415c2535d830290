// The board's bus functions: board.I2C(), board.SPI(), board.PIO0_SPI0() and board.UART()
// each make their bus from the operating system's device on the first call and return the
// same object on every later call, in later programs too (the records are static and are
// never deinitialised).
#include "os/i2c.h"
#include "os/spi.h"
#include "os/uart.h"
#include "ports/zephyr-lm/boards/board_buses.h"
#include "shared-bindings/busio/I2C.h"
#include "shared-bindings/busio/SPI.h"
#include "shared-bindings/busio/UART.h"

namespace {

constexpr size_t UART_RX_BUFFER_SIZE = 128;

busio_i2c_obj_t i2c_obj;
busio_spi_obj_t spi_obj;
busio_spi_obj_t pio_spi_obj;
busio_uart_obj_t uart_obj;
uint8_t uart_rx_buffer[UART_RX_BUFFER_SIZE];

ox_obj_t i2c_singleton = ox_const_none;
ox_obj_t spi_singleton = ox_const_none;
ox_obj_t pio_spi_singleton = ox_const_none;
ox_obj_t uart_singleton = ox_const_none;

ox_obj_t board_i2c(void) {
    if (i2c_singleton == ox_const_none) {
        i2c_obj.base.type = &busio_i2c_type;
        common_hal_busio_i2c_construct_from_device(&i2c_obj, &i2c0_device);
        i2c_singleton = OX_OBJ_FROM_PTR(&i2c_obj);
    }
    return i2c_singleton;
}

ox_obj_t make_spi(ox_obj_t *slot, busio_spi_obj_t *record, const struct device *dev) {
    if (*slot == ox_const_none) {
        record->base.type = &busio_spi_type;
        common_hal_busio_spi_construct_from_device(record, dev);
        *slot = OX_OBJ_FROM_PTR(record);
    }
    return *slot;
}

ox_obj_t board_spi(void) {
    return make_spi(&spi_singleton, &spi_obj, &spi0_device);
}

ox_obj_t board_pio_spi(void) {
    return make_spi(&pio_spi_singleton, &pio_spi_obj, &pio0_spi0_device);
}

ox_obj_t board_uart(void) {
    if (uart_singleton == ox_const_none) {
        uart_obj.base.type = &busio_uart_type;
        common_hal_busio_uart_construct_from_device(&uart_obj, &uart0_device, sizeof uart_rx_buffer, uart_rx_buffer);
        uart_singleton = OX_OBJ_FROM_PTR(&uart_obj);
    }
    return uart_singleton;
}

}  // namespace

OX_DEFINE_CONST_FUN_OBJ_0(board_i2c_obj, board_i2c);
OX_DEFINE_CONST_FUN_OBJ_0(board_spi_obj, board_spi);
OX_DEFINE_CONST_FUN_OBJ_0(board_pio0_spi0_obj, board_pio_spi);
OX_DEFINE_CONST_FUN_OBJ_0(board_uart_obj, board_uart);
