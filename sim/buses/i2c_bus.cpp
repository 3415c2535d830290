// The I2C controller and the peripherals the board model puts on its bus.
//
// Models (the keys of each in docs/simulator.md):
//   registers address=A [size=N]   a register file: the first byte of a write message picks
//                                  the register, the bytes after it are written from there;
//                                  reads go on from the register the last write left;
//                                  register numbers wrap at size; a first byte >= size is
//                                  not acknowledged
//   busy address=A                 acknowledges its address, answers every transfer busy
//   unsupported address=A          acknowledges its address, does not support transfers
// Every address without a device is not acknowledged.
#include <cstring>
#include <memory>
#include <mutex>

#include "os/errno.h"
#include "os/i2c.h"
#include "sim/buses.h"

namespace {

class target {
public:
    explicit target(uint16_t address) : address_(address) {}
    virtual ~target() = default;
    uint16_t address() const { return address_; }
    // One message's data: 0 or a negative error number. Zero-length writes (address
    // probes) reach here too.
    virtual int write(const uint8_t *data, size_t len) = 0;
    virtual int read(uint8_t *data, size_t len) = 0;

private:
    uint16_t address_;
};

class register_file : public target {
public:
    register_file(uint16_t address, size_t size) : target(address), regs_(size, 0) {}
    int write(const uint8_t *data, size_t len) override {
        if (len == 0) {
            return 0;
        }
        if (data[0] >= regs_.size()) {
            return -EIO;
        }
        pointer_ = data[0];
        for (size_t i = 1; i < len; i++) {
            regs_[pointer_] = data[i];
            pointer_ = (pointer_ + 1) % regs_.size();
        }
        return 0;
    }
    int read(uint8_t *data, size_t len) override {
        for (size_t i = 0; i < len; i++) {
            data[i] = regs_[pointer_];
            pointer_ = (pointer_ + 1) % regs_.size();
        }
        return 0;
    }

private:
    std::vector<uint8_t> regs_;
    size_t pointer_ = 0;
};

// Acknowledges its address (so probes and scans find it) and fails every transfer with error.
class refusing : public target {
public:
    refusing(uint16_t address, int error) : target(address), error_(error) {}
    int write(const uint8_t *, size_t len) override { return len == 0 ? 0 : error_; }
    int read(uint8_t *, size_t) override { return error_; }

private:
    int error_;
};

struct controller {
    const char *name;
    std::mutex lock;  // one transaction at a time
    std::vector<std::unique_ptr<target>> targets;
    bool loaded = false;

    void load() {
        if (loaded) {
            return;
        }
        loaded = true;
        for (const sim_model_line *line : sim_board_model_for(name)) {
            long address;
            if (!line->get_int("address", &address) || address < 0 || address > 127) {
                line->reject("needs address=0..127");
                continue;
            }
            if (find(static_cast<uint16_t>(address)) != nullptr) {
                line->reject("another device has that address");
                continue;
            }
            uint16_t a = static_cast<uint16_t>(address);
            if (line->model == "registers") {
                long size = 256;
                if (line->get("size") != nullptr && (!line->get_int("size", &size) || size < 1 || size > 256)) {
                    line->reject("size must be 1..256");
                    continue;
                }
                targets.push_back(std::make_unique<register_file>(a, static_cast<size_t>(size)));
            } else if (line->model == "busy") {
                targets.push_back(std::make_unique<refusing>(a, -EBUSY));
            } else if (line->model == "unsupported") {
                targets.push_back(std::make_unique<refusing>(a, -ENOTSUP));
            } else {
                line->reject("no such I2C model (registers, busy, unsupported)");
            }
        }
    }

    target *find(uint16_t address) {
        for (auto &t : targets) {
            if (t->address() == address) {
                return t.get();
            }
        }
        return nullptr;
    }
};

// Never destroyed: a thread of the board may still use it while the process exits.
controller &i2c0 = *new controller{"i2c0", {}, {}, false};

std::string hex_address(uint16_t address) {
    char text[8];
    snprintf(text, sizeof text, "0x%02x", address);
    return text;
}

}  // namespace

const struct device i2c0_device = {"i2c0", &i2c0, nullptr};

void sim_i2c_bus_load(void) {
    std::lock_guard<std::mutex> guard(i2c0.lock);
    i2c0.load();
}

int i2c_transfer(const struct device *dev, struct i2c_msg *msgs, uint8_t num_msgs, uint16_t addr) {
    if (dev == nullptr || dev->api == nullptr || (num_msgs > 0 && msgs == nullptr)) {
        return -EINVAL;
    }
    controller *c = static_cast<controller *>(const_cast<void *>(dev->api));
    std::lock_guard<std::mutex> guard(c->lock);
    c->load();
    if (num_msgs > 0) {
        msgs[num_msgs - 1].flags |= I2C_MSG_STOP;
    }
    target *t = addr <= 127 ? c->find(addr) : nullptr;
    int result = t == nullptr ? -EIO : 0;
    std::string line = std::string(c->name) + " " + hex_address(addr);
    for (uint8_t i = 0; i < num_msgs; i++) {
        i2c_msg &m = msgs[i];
        bool reading = (m.flags & I2C_MSG_READ) != 0;
        if (result == 0) {
            result = reading ? t->read(m.buf, m.len) : t->write(m.buf, m.len);
        }
        line += std::string(" ") + (reading ? "R" : "W") + "(" + std::to_string(m.flags) + "):";
        line += result == 0 || !reading ? (m.len == 0 ? std::string("-") : sim_bus_hex(m.buf, m.len))
                                        : std::to_string(m.len) + "?";
    }
    sim_bus_log(line + " -> " + std::to_string(result));
    return result;
}
