// The I2C controller and the peripherals the board model puts on its bus.
//
// The models are in files of their own (i2c_simple.cpp, ...; their keys in
// docs/simulator.md, their table in bus_models.cpp); every model takes address=0..127.
// Every address without a device is not acknowledged.
#include <cstring>
#include <memory>
#include <mutex>

#include "os/errno.h"
#include "os/i2c.h"
#include "sim/bus_devices.h"
#include "sim/panels.h"

namespace {

// Carries out I2C transfers against simulated devices built from the board model. i2c_transfer()
// takes the controller's lock, loads the devices if that has not happened yet, finds the target by
// address, passes it the messages in order and logs the outcome as one line. load() and find()
// take no lock themselves, so their callers must hold it. Devices are added during loading and not
// removed afterwards.
struct controller {
    const char *name;
    std::mutex lock;  // one transaction at a time
    std::vector<std::unique_ptr<sim_i2c_device>> targets;
    bool loaded = false;

    void load() {
        if (loaded) {
            return;
        }
        // Set before the work, so rejected lines are not reported again on each transfer.
        loaded = true;
        for (const sim_model_line *line : sim_board_model_for(name)) {
            long address;
            if (!line->get_int("address", &address) || address < 0 || address > 127) {
                line->reject("needs address=0..127");
                continue;
            }
            // The earlier line in the file keeps the address.
            if (find(static_cast<uint16_t>(address)) != nullptr) {
                line->reject("another device has that address");
                continue;
            }
            const sim_i2c_model *model = sim_i2c_models;
            // The table ends with a null name, which also marks "not found" below.
            while (model->name != nullptr && line->model != model->name) {
                model++;
            }
            if (model->name == nullptr) {
                line->reject((std::string("no such I2C model (") + sim_i2c_model_names() + ")").c_str());
                continue;
            }
            std::unique_ptr<sim_i2c_device> t = model->make(name, static_cast<uint16_t>(address), *line);
            // A maker may decline the line by returning null; the device is then left out.
            if (t == nullptr) {
                continue;
            }
            // The raw pointer stays good after the move below, which transfers ownership without
            // relocating the device.
            if (sim_panel *p = t->as_panel()) {
                sim_panel_add(p);
            }
            targets.push_back(std::move(t));
        }
    }

    sim_i2c_device *find(uint16_t address) {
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

// Pads to two digits, so 5 gives "0x05"; the largest 16-bit value still fits the buffer.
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

// The first error ends the device's part in the transfer, but the remaining messages are still
// logged. With no messages the result only tells whether the address is acknowledged: 0 if so,
// -EIO if not.
int i2c_transfer(const struct device *dev, struct i2c_msg *msgs, uint8_t num_msgs, uint16_t addr) {
    if (dev == nullptr || dev->api == nullptr || (num_msgs > 0 && msgs == nullptr)) {
        return -EINVAL;
    }
    controller *c = static_cast<controller *>(const_cast<void *>(dev->api));
    std::lock_guard<std::mutex> guard(c->lock);
    c->load();
    if (num_msgs > 0) {
        // Changes the caller's array: the last message always ends with a stop, and the logged
        // flags include it.
        msgs[num_msgs - 1].flags |= I2C_MSG_STOP;
    }
    sim_i2c_device *t = addr <= 127 ? c->find(addr) : nullptr;
    int result = t == nullptr ? -EIO : 0;
    std::string line = std::string(c->name) + " " + hex_address(addr);
    for (uint8_t i = 0; i < num_msgs; i++) {
        i2c_msg &m = msgs[i];
        bool reading = (m.flags & I2C_MSG_READ) != 0;
        if (result == 0) {
            result = reading ? t->read(m.buf, m.len) : t->write(m.buf, m.len);
        }
        line += std::string(" ") + (reading ? "R" : "W") + "(" + std::to_string(m.flags) + "):";
        // A read that failed or was never tried has no data to show, so its length is logged
        // instead, as "4?". Writes show their bytes either way, and "-" stands for an empty
        // message.
        line += result == 0 || !reading ? (m.len == 0 ? std::string("-") : sim_bus_hex(m.buf, m.len))
                                        : std::to_string(m.len) + "?";
    }
    // Logged while the bus lock is held, so the log keeps the order of this bus's transactions.
    sim_bus_log(line + " -> " + std::to_string(result));
    return result;
}
