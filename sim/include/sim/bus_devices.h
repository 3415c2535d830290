// The peripherals the board model can place on the simulated I2C and SPI buses, as the bus
// controllers see them. Each model is a class of its own file under sim/buses/ with a maker
// listed in the model table of its bus (sim/buses/bus_models.cpp); a maker reads its keys
// from the model line and returns null after rejecting the line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "os/gpio.h"
#include "sim/buses.h"

class sim_panel;

// A device on an SPI bus. The controller handles cs= and delay_ms= for every model.
class sim_spi_device {
public:
    virtual ~sim_spi_device() = default;
    // Called at the start of each transfer with whether the device takes part; a device
    // restarts its reply when it was deselected since.
    virtual void begin(bool selected) { (void)selected; }
    // One byte each way while the device takes part.
    virtual uint8_t exchange(uint8_t out) = 0;
    // The device's picture when it is a display panel, shown once the line is accepted.
    virtual sim_panel *as_panel() { return nullptr; }

    const struct device *cs_port = nullptr;  // null: always selected
    gpio_pin_t cs_pin = 0;
    long delay_ms = 0;
};

// A device on an I2C bus at its address.
class sim_i2c_device {
public:
    explicit sim_i2c_device(uint16_t address) : address_(address) {}
    virtual ~sim_i2c_device() = default;
    uint16_t address() const { return address_; }
    // One message's data: 0 or a negative error number. Zero-length writes (address
    // probes) reach here too.
    virtual int write(const uint8_t *data, size_t len) = 0;
    virtual int read(uint8_t *data, size_t len) = 0;
    // The device's picture when it is a display panel.
    virtual sim_panel *as_panel() { return nullptr; }

private:
    uint16_t address_;
};

struct sim_spi_model {
    const char *name;
    std::unique_ptr<sim_spi_device> (*make)(const char *bus, const sim_model_line &line);
};
struct sim_i2c_model {
    const char *name;
    std::unique_ptr<sim_i2c_device> (*make)(const char *bus, uint16_t address, const sim_model_line &line);
};

// The model tables, ending with a null name.
extern const sim_spi_model sim_spi_models[];
extern const sim_i2c_model sim_i2c_models[];
// "loopback, scripted, ..." for messages.
const char *sim_spi_model_names(void);
const char *sim_i2c_model_names(void);

// The makers, one per model file.
std::unique_ptr<sim_spi_device> sim_make_spi_loopback(const char *bus, const sim_model_line &line);
std::unique_ptr<sim_spi_device> sim_make_spi_scripted(const char *bus, const sim_model_line &line);
std::unique_ptr<sim_spi_device> sim_make_spi_panel(const char *bus, const sim_model_line &line);
std::unique_ptr<sim_spi_device> sim_make_spi_sdcard(const char *bus, const sim_model_line &line);

// The SD card's image in the state directory when neither image= nor --sd FILE names one.
constexpr const char *SIM_SD_IMAGE_FILE = "sd.img";
std::unique_ptr<sim_spi_device> sim_make_spi_epaper(const char *bus, const sim_model_line &line);
std::unique_ptr<sim_spi_device> sim_make_spi_memory_lcd(const char *bus, const sim_model_line &line);
std::unique_ptr<sim_i2c_device> sim_make_i2c_registers(const char *bus, uint16_t address, const sim_model_line &line);
std::unique_ptr<sim_i2c_device> sim_make_i2c_busy(const char *bus, uint16_t address, const sim_model_line &line);
std::unique_ptr<sim_i2c_device> sim_make_i2c_unsupported(const char *bus, uint16_t address, const sim_model_line &line);
std::unique_ptr<sim_i2c_device> sim_make_i2c_panel(const char *bus, uint16_t address, const sim_model_line &line);
