// The SPI driver: full-duplex transfers started asynchronously, completing through a poll
// signal.
//
// A transfer clocks max(total tx, total rx) bytes: a transmit set shorter than that (or
// none) is padded with the driver's filler byte 0x00; received bytes beyond the receive set
// are dropped. The driver applies a configuration afresh only when it is handed a record at
// another address than on its previous transfer. One transfer at a time per controller.
#pragma once

#include <cstddef>
#include <cstdint>

#include "os/device.h"
#include "os/kernel.h"

// operation: word size in bits << 5, plus the clock mode bits.
#define SPI_MODE_CPOL (1u << 1)
#define SPI_MODE_CPHA (1u << 2)
#define SPI_WORD_SET(bits) ((uint16_t)((bits) << 5))
#define SPI_WORD_SIZE_GET(operation) (((operation) >> 5) & 0x3F)

struct spi_cs_control {
    const struct device *gpio_port;
    uint8_t pin;
};

struct spi_config {
    uint32_t frequency;
    uint16_t operation;
    uint16_t slave;
    struct spi_cs_control cs;
    uint16_t word_delay;
};

struct spi_buf {
    void *buf;
    size_t len;
};

struct spi_buf_set {
    const struct spi_buf *buffers;
    size_t count;
};

// The chip's SPI controller 0 and the SPI controller built from the PIO block ("pio0_spi0").
extern const struct device spi0_device;
extern const struct device pio0_spi0_device;

// Starts a transfer: 0, after which the driver raises sig with the transfer's result (0 or a
// negative error number) when it ends; -EBUSY while another transfer runs, -EINVAL for a
// configuration the controller cannot take. tx and rx may be null. The buffers must stay
// valid until the signal is raised or spi_transceive_cancel returned 0.
int spi_transceive_signal(const struct device *dev, const struct spi_config *config, const struct spi_buf_set *tx,
                          const struct spi_buf_set *rx, struct k_poll_signal *sig);
// Stops the running transfer: 0 once the driver no longer touches its buffers (the signal is
// raised with -ECANCELED), -EALREADY when no transfer runs. Threads only.
int spi_transceive_cancel(const struct device *dev);
