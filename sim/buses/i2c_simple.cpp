// The plain I2C models:
//   registers address=A [size=N]   a register file: the first byte of a write message picks
//                                  the register, the bytes after it are written from there;
//                                  reads go on from the register the last write left;
//                                  register numbers wrap at size; a first byte >= size is
//                                  not acknowledged
//   busy address=A                 acknowledges its address, answers every transfer busy
//   unsupported address=A          acknowledges its address, does not support transfers
#include <vector>

#include "os/errno.h"
#include "sim/bus_devices.h"

namespace {

class register_file : public sim_i2c_device {
public:
    register_file(uint16_t address, size_t size) : sim_i2c_device(address), regs_(size, 0) {}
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
class refusing : public sim_i2c_device {
public:
    refusing(uint16_t address, int error) : sim_i2c_device(address), error_(error) {}
    int write(const uint8_t *, size_t len) override { return len == 0 ? 0 : error_; }
    int read(uint8_t *, size_t) override { return error_; }

private:
    int error_;
};

}  // namespace

std::unique_ptr<sim_i2c_device> sim_make_i2c_registers(const char *, uint16_t address, const sim_model_line &line) {
    long size = 256;
    if (line.get("size") != nullptr && (!line.get_int("size", &size) || size < 1 || size > 256)) {
        line.reject("size must be 1..256");
        return nullptr;
    }
    return std::make_unique<register_file>(address, static_cast<size_t>(size));
}

std::unique_ptr<sim_i2c_device> sim_make_i2c_busy(const char *, uint16_t address, const sim_model_line &) {
    return std::make_unique<refusing>(address, -EBUSY);
}

std::unique_ptr<sim_i2c_device> sim_make_i2c_unsupported(const char *, uint16_t address, const sim_model_line &) {
    return std::make_unique<refusing>(address, -ENOTSUP);
}
