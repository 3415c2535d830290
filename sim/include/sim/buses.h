// The simulated board's buses as the outside world sees them: the board model, which places
// simulated peripherals on the I2C, SPI and UART buses, and the transaction log every bus
// keeps.
//
// The model file "board_model.txt" in the state directory (written with the defaults below
// on first boot; docs/simulator.md describes it) holds one device a line:
//     BUS MODEL [KEY=VALUE ...]
// BUS is i2c0, spi0, pio0_spi0 or uart0; MODEL names a peripheral model of that bus; the keys
// are the model's (address=0x40, cs=GP17, delay_ms=5, ...). '#' starts a comment. A line that
// names an unknown bus, model or key is reported in the log and left out; the board runs on.
// Without a state directory (lumora run) the defaults apply.
//
// The log "bus_log.txt" beside it gets one line per transaction, "BUS DETAILS -> RESULT
// t=MS" (the formats are in docs/simulator.md; MS is the board's uptime in milliseconds, to
// a tenth); a fresh boot starts it anew, a warm reboot appends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr const char *SIM_BOARD_MODEL_FILE = "board_model.txt";
constexpr const char *SIM_BUS_LOG_FILE = "bus_log.txt";
// What comes before the time at the end of each line of the log.
constexpr const char *SIM_BUS_LOG_TIME = " t=";

// The model written on first boot.
extern const char *const sim_board_model_defaults;

struct sim_model_line {
    int line;  // in the file, for messages
    std::string bus, model;
    std::vector<std::pair<std::string, std::string>> keys;

    // The key's text, or null.
    const char *get(const char *key) const;
    // The key as a number (decimal or 0x hex) into *out: true; false when absent; a key that
    // is present but not a number is reported and gives false too.
    bool get_int(const char *key, long *out) const;
    // Reports a line the bus cannot use (to the log).
    void reject(const char *why) const;
};

// Reads the model once (later calls return the same): from the state directory's file,
// writing the defaults there first when it is missing; else the defaults. Any thread.
const std::vector<sim_model_line> &sim_board_model(void);
// The model's lines for one bus, in file order.
std::vector<const sim_model_line *> sim_board_model_for(const char *bus);

// At boot, once the state directory is set: reads the model (writing the defaults on first
// boot), puts its devices on the buses (reporting the lines no bus can use) and starts the
// log anew (a warm reboot appends to it).
void sim_buses_start(void);
// Each bus's part of that: places its devices once (later calls do nothing).
void sim_i2c_bus_load(void);
void sim_spi_bus_load(void);
void sim_uart_bus_load(void);

// Appends one transaction line (without its line end) to the log. Any thread.
void sim_bus_log(const std::string &line);
// Bytes as lower-case hex; a long run is cut after 64 bytes with its length noted, so a
// display frame does not flood the log.
std::string sim_bus_hex(const uint8_t *data, size_t len);
