// The pins control socket: a line protocol through which a person or a test drives the
// board's input pins and reads its outputs (docs/simulator.md describes it).
//
// Each connection is served by a thread of its own, so one client can wait for a level while
// another drives pins.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "os/printk.h"
#include "os/sim.h"
#include "sim/buses.h"
#include "sim/panels.h"
#include "sim/fd_io.h"
#include "sim/gpio.h"

namespace {

// Waits are cut into slices so that a client that goes away does not keep its thread.
constexpr int WAIT_SLICE_MS = 200;

bool peer_gone(int fd) {
    pollfd p = {fd, POLLRDHUP, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

// "LEVEL MODE" of the pin.
std::string pin_state_text(const struct device *port, gpio_pin_t pin) {
    return std::to_string(sim_gpio_level(port, pin)) + " " + sim_gpio_mode(port, pin);
}

bool parse_level(const std::string &word, sim_gpio_outside *drive) {
    if (word == "1" || word == "high") {
        *drive = sim_gpio_outside::high;
    } else if (word == "0" || word == "low") {
        *drive = sim_gpio_outside::low;
    } else if (word == "none" || word == "float") {
        *drive = sim_gpio_outside::none;
    } else {
        return false;
    }
    return true;
}

// "play PIN=LEVEL ...": every step is checked first, then applied in order, each a change
// of its own (the board's edge interrupts have run for a step before the next is applied).
std::string play(const std::string &steps) {
    struct step_t {
        const struct device *port;
        gpio_pin_t pin;
        sim_gpio_outside drive;
    };
    std::vector<step_t> sequence;
    std::istringstream words(steps);
    std::string word;
    while (words >> word) {
        size_t eq = word.find('=');
        step_t step;
        if (eq == std::string::npos || !parse_level(word.substr(eq + 1), &step.drive)) {
            return "error play takes steps PIN=LEVEL (1, 0, high, low, none): " + word;
        }
        std::string name = word.substr(0, eq);
        if (!sim_gpio_find(name.c_str(), &step.port, &step.pin)) {
            return "error no pin " + name;
        }
        sequence.push_back(step);
    }
    if (sequence.empty()) {
        return "error play takes steps PIN=LEVEL";
    }
    for (const step_t &step : sequence) {
        sim_gpio_set_outside(step.port, step.pin, step.drive);
    }
    return "ok";
}

// The reply to one request line, without its final line end. *gone is set instead when the
// client went away during a wait.
std::string handle(int fd, const std::string &line, bool *gone) {
    if (line.compare(0, 9, "snapshot ") == 0) {
        // "snapshot BUS PATH": the panel's picture into a PNG file (BUS "-" for the first).
        std::istringstream words(line.substr(9));
        std::string bus, path, extra;
        if (!(words >> bus >> path) || (words >> extra)) {
            return "error snapshot takes a bus (or -) and a file";
        }
        std::string why = sim_panel_snapshot(bus == "-" ? "" : bus.c_str(), path.c_str());
        return why.empty() ? "ok" : "error " + why;
    }
    if (line.compare(0, 4, "play") == 0 && (line.size() == 4 || line[4] == ' ' || line[4] == '\t')) {
        return play(line.substr(4));
    }
    char op[16] = "", pin_name[16] = "", arg[16] = "", extra[2] = "";
    int n = sscanf(line.c_str(), "%15s %15s %15s %1s", op, pin_name, arg, extra);
    std::string verb = op;
    if (n == 1 && verb == "list") {
        std::string out;
        const struct device *port;
        gpio_pin_t pin;
        for (size_t i = 0; sim_gpio_at(i, &port, &pin); i++) {
            char name[8];
            sim_gpio_name(port, pin, name, sizeof name);
            out += std::string(name) + " " + pin_state_text(port, pin) + "\n";
        }
        return out + "ok";
    }
    const struct device *port;
    gpio_pin_t pin;
    if (n < 2 || (verb != "get" && verb != "set" && verb != "wait")) {
        return "error unknown request (get PIN, set PIN LEVEL, wait PIN LEVEL, play PIN=LEVEL..., list)";
    }
    if (!sim_gpio_find(pin_name, &port, &pin)) {
        return std::string("error no pin ") + pin_name;
    }
    if (verb == "get") {
        return n == 2 ? "ok " + pin_state_text(port, pin) : "error get takes one pin";
    }
    sim_gpio_outside drive;
    if (n != 3 || !parse_level(arg, &drive)) {
        return "error " + verb + " takes a pin and a level (1, 0, high, low" + (verb == "set" ? ", none)" : ")");
    }
    if (verb == "set") {
        sim_gpio_set_outside(port, pin, drive);
        return "ok";
    }
    if (drive == sim_gpio_outside::none) {
        return "error wait takes the level 1 or 0";
    }
    int level = drive == sim_gpio_outside::high ? 1 : 0;
    while (sim_gpio_wait_level(port, pin, level, WAIT_SLICE_MS) != 0) {
        if (peer_gone(fd)) {
            *gone = true;
            return "";
        }
    }
    return "ok";
}

void serve(int fd) {
    std::string buffer;
    char chunk[256];
    for (;;) {
        size_t eol;
        while ((eol = buffer.find('\n')) == std::string::npos) {
            ssize_t got = read(fd, chunk, sizeof chunk);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0 || buffer.size() > 4096) {
                return;
            }
            buffer.append(chunk, static_cast<size_t>(got));
        }
        std::string line = buffer.substr(0, eol);
        buffer.erase(0, eol + 1);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.find_first_not_of(" \t") == std::string::npos) {
            continue;
        }
        bool gone = false;
        std::string reply = handle(fd, line, &gone);
        if (gone) {
            return;
        }
        reply += "\n";
        if (!sim_write_all(fd, reply.data(), reply.size())) {
            return;
        }
    }
}

void listen_loop(int listener) {
    for (;;) {
        int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            printk("pins: the control socket stopped: %s\n", strerror(errno));
            return;
        }
        std::thread([fd] {
            serve(fd);
            close(fd);
        }).detach();
    }
}

}  // namespace

int sim_pins_port_start(void) {
    static bool started;
    if (started) {
        return 0;
    }
    const char *dir = sim_state_dir();
    if (dir == nullptr) {
        return -ENOENT;
    }
    std::string path = std::string(dir) + "/" + SIM_PINS_SOCKET;
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) {
        printk("pins: the control socket's path is too long: %s\n", path.c_str());
        return -ENAMETOOLONG;
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    unlink(path.c_str());
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || listen(fd, 4) != 0) {
        int e = errno;
        printk("pins: cannot open the control socket %s: %s\n", path.c_str(), strerror(e));
        if (fd >= 0) {
            close(fd);
        }
        return -e;
    }
    started = true;
    std::thread(listen_loop, fd).detach();
    return 0;
}
