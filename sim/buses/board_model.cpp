// The board model file and the buses' transaction log.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "os/kernel.h"
#include "os/printk.h"
#include "os/sim.h"
#include "sim/buses.h"

// Loads the text describing the simulated peripherals, parses it once per process and keeps the
// log of bus transactions. The first call to sim_board_model() reads or creates the file;
// sim_board_model_for() then hands out pointers into that one parsed vector. sim_buses_start()
// reports unknown buses, runs the bus loaders and opens the log. sim_bus_log() opens it too if
// needed, so a transaction logged before the start is not lost. The log's state is guarded by
// log_mutex, while the model is left unchanged once parsed and needs no lock.
const char *const sim_board_model_defaults =
    "# The simulated board's peripherals: one device a line, \"BUS MODEL KEY=VALUE ...\".\n"
    "# Buses: i2c0, spi0, pio0_spi0, uart0. Numbers are decimal or 0x hex; pins GP0..GP29.\n"
    "# docs/simulator.md lists every model and its keys. Edit while the board is stopped.\n"
    "#\n"
    "# A register file at 0x40: a write's first byte picks the register, the bytes after it\n"
    "# and later reads go on from there.\n"
    "i2c0 registers address=0x40 size=256\n"
    "# Acknowledge their address but refuse transfers: busy (EBUSY), not supported (EOPNOTSUPP).\n"
    "i2c0 busy address=0x41\n"
    "i2c0 unsupported address=0x42\n"
    "# A 128 x 64 one-bit display panel, written in pages of 8 rows (I2CDisplayBus at 0x3c).\n"
    "i2c0 panel address=0x3c width=128 height=64\n"
    "# Every other address is not acknowledged.\n"
    "#\n"
    "# What is sent comes back.\n"
    "spi0 loopback\n"
    "# A 240 x 240 16-bit display panel (FourWire: command=GP16, chip_select=GP17); it takes\n"
    "# part while GP17 is held low. `lumora display snapshot` saves its picture.\n"
    "spi0 panel dc=GP16 cs=GP17 width=240 height=240\n"
    "# Answers with its reply bytes in turn (again from the first when they run out), each\n"
    "# transfer completing delay_ms after it started; cs= selects it by a pin held low.\n"
    "pio0_spi0 scripted reply=a55a0102 delay_ms=2\n"
    "#\n"
    "# The board's UART 0 on a pseudo-terminal, whose path the simulator prints.\n"
    "uart0 pty\n";

namespace {

std::mutex log_mutex;
// Stays null without a state directory or after a failed open; sim_bus_log() then drops its lines.
FILE *log_file;
// Records the attempt, not its success, so a failed open is reported once and not retried.
bool log_opened;

// Base 0 lets the prefix choose the radix, so "0x40" gives 64. The whole text must be consumed:
// "12ab" and "" are refused, and *out is written only on success.
bool parse_number(const char *text, long *out) {
    if (*text == '\0') {
        return false;
    }
    char *end;
    // strtol sets errno on overflow but does not clear it, so a stale value would refuse a good
    // number.
    errno = 0;
    long v = strtol(text, &end, 0);
    if (errno != 0 || *end != '\0') {
        return false;
    }
    *out = v;
    return true;
}

// A faulty line is reported and dropped while the lines after it still load, so one typing mistake
// does not cost the whole board.
std::vector<sim_model_line> parse(const std::string &text) {
    std::vector<sim_model_line> lines;
    size_t pos = 0;
    int number = 0;
    while (pos < text.size()) {
        size_t eol = text.find('\n', pos);
        std::string line = text.substr(pos, eol == std::string::npos ? std::string::npos : eol - pos);
        pos = eol == std::string::npos ? text.size() : eol + 1;
        // Blank and comment lines count too, so the number in a message matches the one an editor
        // shows.
        number++;
        size_t hash = line.find('#');
        if (hash != std::string::npos) {
            // Cut before the split into words, so a value cannot contain '#'.
            line.resize(hash);
        }
        std::vector<std::string> words;
        size_t i = 0;
        while (i < line.size()) {
            // The cast matters: isspace is undefined for negative char values, which non-ASCII
            // bytes may be.
            while (i < line.size() && isspace(static_cast<unsigned char>(line[i]))) {
                i++;
            }
            size_t start = i;
            while (i < line.size() && !isspace(static_cast<unsigned char>(line[i]))) {
                i++;
            }
            if (i > start) {
                words.push_back(line.substr(start, i - start));
            }
        }
        if (words.empty()) {
            continue;
        }
        sim_model_line entry;
        entry.line = number;
        entry.bus = words[0];
        if (words.size() < 2) {
            entry.reject("a device needs a bus and a model");
            continue;
        }
        entry.model = words[1];
        bool ok = true;
        for (size_t w = 2; w < words.size(); w++) {
            // Splits at the first '=': "a=b=c" gives key "a" with value "b=c", "cs=" gives an
            // empty value, and "=5" is refused.
            size_t eq = words[w].find('=');
            if (eq == std::string::npos || eq == 0) {
                entry.reject(("'" + words[w] + "' is not KEY=VALUE").c_str());
                ok = false;
                break;
            }
            entry.keys.emplace_back(words[w].substr(0, eq), words[w].substr(eq + 1));
        }
        if (ok) {
            lines.push_back(entry);
        }
    }
    return lines;
}

// A missing file is created with the defaults, and the same text is returned, so the first run
// behaves like later runs with an unedited file.
std::string read_or_create(const std::string &path) {
    FILE *f = fopen(path.c_str(), "r");
    if (f == nullptr) {
        // Only a file that does not exist is opened for writing; one that exists but cannot be
        // read must not be truncated.
        if (errno == ENOENT && (f = fopen(path.c_str(), "w")) != nullptr) {
            fputs(sim_board_model_defaults, f);
            fclose(f);
        } else {
            printk("board model: cannot read %s: %s; the defaults apply\n", path.c_str(), strerror(errno));
        }
        return sim_board_model_defaults;
    }
    std::string text;
    char chunk[1024];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) {
        text.append(chunk, n);
    }
    fclose(f);
    return text;
}

}  // namespace

// The first match wins when a key is repeated. The returned pointer belongs to this line and lives
// as long as its keys do.
const char *sim_model_line::get(const char *key) const {
    for (const auto &kv : keys) {
        if (kv.first == key) {
            return kv.second.c_str();
        }
    }
    return nullptr;
}

// Returns false for both an absent key and a malformed number, but reports only the latter. *out
// is then untouched, so a caller can preset a default.
bool sim_model_line::get_int(const char *key, long *out) const {
    const char *text = get(key);
    if (text == nullptr) {
        return false;
    }
    if (!parse_number(text, out)) {
        reject((std::string(key) + "=" + text + " is not a number").c_str());
        return false;
    }
    return true;
}

// Only prints; the caller must skip the line itself.
void sim_model_line::reject(const char *why) const {
    printk("board model: line %d (%s %s): %s\n", line, bus.c_str(), model.c_str(), why);
}

const std::vector<sim_model_line> &sim_board_model(void) {
    static std::vector<sim_model_line> model;
    static std::once_flag once;
    // Threads arriving during the first load wait here until the vector is complete.
    std::call_once(once, [] {
        const char *dir = sim_state_dir();
        model = parse(dir != nullptr ? read_or_create(std::string(dir) + "/" + SIM_BOARD_MODEL_FILE)
                                     : std::string(sim_board_model_defaults));
    });
    return model;
}

// Keeps the file's order. The pointers stay valid because the vector they point into is static and
// is not modified after loading.
std::vector<const sim_model_line *> sim_board_model_for(const char *bus) {
    std::vector<const sim_model_line *> out;
    for (const auto &line : sim_board_model()) {
        if (line.bus == bus) {
            out.push_back(&line);
        }
    }
    return out;
}

namespace {

// The caller must hold log_mutex.
void open_log() {
    if (!log_opened) {
        log_opened = true;
        if (const char *dir = sim_state_dir()) {
            std::string path = std::string(dir) + "/" + SIM_BUS_LOG_FILE;
            // A warm boot continues the existing log; any other start empties it.
            log_file = fopen(path.c_str(), sim_is_warm_boot() ? "a" : "w");
            if (log_file == nullptr) {
                printk("buses: cannot open the transaction log %s: %s\n", path.c_str(), strerror(errno));
            }
        }
    }
}

}  // namespace

void sim_buses_start(void) {
    static const char *const buses[] = {"i2c0", "spi0", "pio0_spi0", "uart0"};
    for (const sim_model_line &line : sim_board_model()) {
        bool known = false;
        for (const char *bus : buses) {
            known = known || line.bus == bus;
        }
        if (!known) {
            // The line stays in the model; this is only a warning.
            line.reject("no such bus (i2c0, spi0, pio0_spi0, uart0)");
        }
    }
    sim_i2c_bus_load();
    sim_spi_bus_load();
    sim_uart_bus_load();
    // Taken after the loaders return. i2c_transfer() holds its bus lock when it logs, so loading
    // under log_mutex would take the two locks in the opposite order and could deadlock.
    std::lock_guard<std::mutex> guard(log_mutex);
    open_log();
}

void sim_bus_log(const std::string &line) {
    // The board's uptime in milliseconds to a tenth (its tick), so delays between
    // transactions can be read from the log.
    int64_t tenths = k_uptime_ticks() * 10000 / CONFIG_SYS_CLOCK_TICKS_PER_SEC;
    std::lock_guard<std::mutex> guard(log_mutex);
    open_log();
    if (log_file != nullptr) {
        // 12345 tenths print as "1234.5".
        fprintf(log_file, "%s%s%lld.%lld\n", line.c_str(), SIM_BUS_LOG_TIME, static_cast<long long>(tenths / 10),
                static_cast<long long>(tenths % 10));
        // Flushed line by line, so the log can be followed live and survives an abrupt exit.
        fflush(log_file);
    }
}

// Bytes a5 01 give "a501". Beyond 64 bytes only the first 64 are shown, followed by the full
// length, as in "...(65 bytes)".
std::string sim_bus_hex(const uint8_t *data, size_t len) {
    static const char digits[] = "0123456789abcdef";
    constexpr size_t SHOWN = 64;
    std::string out;
    for (size_t i = 0; i < len && i < SHOWN; i++) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    if (len > SHOWN) {
        out += "...(" + std::to_string(len) + " bytes)";
    }
    return out;
}
