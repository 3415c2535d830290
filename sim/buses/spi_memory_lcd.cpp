// The SPI memory LCD model:
//   memory_lcd scs=PIN width=W height=H [jdi=1]
//       a memory-in-pixel LCD whose select line scs= is active high: a transfer counts only
//       while it reads high, and each rise starts a new frame. A frame is a command byte (bit
//       0x80 write, bit 0x40 the VCOM level), then rows: an address byte (the row number
//       counted from 1, least significant bit first on the wire, that is with its bits
//       reversed in the byte; for jdi=1 the plain row number), the row's pixels and one dummy
//       byte; an address of 0 ends the frame. Pixels: one bit each, the first pixel in the most
//       significant bit, 1 white and 0 black; for jdi=1 four bits each (red 8, green 4, blue
//       2), the first pixel in the high half. The picture starts black.
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "sim/bus_devices.h"
#include "sim/gpio.h"
#include "sim/panels.h"

namespace {

class memory_lcd : public sim_spi_device, public sim_panel {
public:
    memory_lcd(const char *bus, long width, long height, bool jdi)
        : bus_(bus), width_(static_cast<uint16_t>(width)), height_(static_cast<uint16_t>(height)), jdi_(jdi),
          row_bytes_(static_cast<uint16_t>(jdi ? (width + 1) / 2 : (width + 7) / 8)),
          frame_(size_t(row_bytes_) * height_, 0) {}

    void begin(bool) override {
        uint32_t rises = sim_gpio_rises(scs_port, scs_pin);
        if (rises != scs_rises_) {
            std::lock_guard<std::mutex> guard(lock_);
            state_ = state::command;
        }
        scs_rises_ = rises;
    }

    uint8_t exchange(uint8_t out) override {
        if (sim_gpio_level(scs_port, scs_pin) != 1) {
            return 0xFF;
        }
        std::lock_guard<std::mutex> guard(lock_);
        switch (state_) {
        case state::command:
            state_ = (out & 0x80) != 0 ? state::address : state::done;
            break;
        case state::address: {
            if (out == 0) {
                state_ = state::done;
                break;
            }
            unsigned row = jdi_ ? out : reversed(out);
            row_ = row >= 1 && row <= height_ ? static_cast<int>(row) - 1 : -1;
            column_ = 0;
            state_ = state::pixels;
            break;
        }
        case state::pixels:
            if (row_ >= 0) {
                frame_[size_t(row_) * row_bytes_ + column_] = out;
            }
            if (++column_ == row_bytes_) {
                if (row_ >= 0) {
                    changes_++;
                }
                state_ = state::dummy;
            }
            break;
        case state::dummy:
            state_ = state::address;
            break;
        case state::done:
            break;
        }
        return 0xFF;
    }

    void picture(std::vector<uint8_t> *rgb, uint16_t *w, uint16_t *h) override {
        std::lock_guard<std::mutex> guard(lock_);
        *w = width_;
        *h = height_;
        rgb->resize(size_t(width_) * height_ * 3);
        for (uint16_t y = 0; y < height_; y++) {
            for (uint16_t x = 0; x < width_; x++) {
                uint8_t *p = rgb->data() + (size_t(y) * width_ + x) * 3;
                const uint8_t byte = frame_[size_t(y) * row_bytes_ + (jdi_ ? x / 2 : x / 8)];
                if (jdi_) {
                    uint8_t v = (x % 2 == 0) ? byte >> 4 : byte & 0x0F;
                    p[0] = (v & 8) ? 255 : 0;
                    p[1] = (v & 4) ? 255 : 0;
                    p[2] = (v & 2) ? 255 : 0;
                } else {
                    p[0] = p[1] = p[2] = (byte & (0x80 >> (x % 8))) ? 255 : 0;
                }
            }
        }
    }

    sim_panel *as_panel() override { return this; }
    const std::string &bus() const override { return bus_; }
    uint32_t changes() const override { return changes_.load(); }

    const struct device *scs_port = nullptr;
    gpio_pin_t scs_pin = 0;

private:
    enum class state { command, address, pixels, dummy, done };

    static unsigned reversed(uint8_t b) {
        unsigned r = 0;
        for (int i = 0; i < 8; i++) {
            r |= ((b >> i) & 1u) << (7 - i);
        }
        return r;
    }

    std::mutex lock_;
    std::string bus_;
    uint16_t width_, height_;
    bool jdi_;
    uint16_t row_bytes_;
    std::vector<uint8_t> frame_;
    state state_ = state::done;
    int row_ = -1;
    uint16_t column_ = 0;
    uint32_t scs_rises_ = 0;
    std::atomic<uint32_t> changes_{0};
};

}  // namespace

std::unique_ptr<sim_spi_device> sim_make_spi_memory_lcd(const char *bus, const sim_model_line &line) {
    long width = 0, height = 0, jdi = 0;
    if (!line.get_int("width", &width) || !line.get_int("height", &height) || width < 1 || width > 1024 ||
        height < 1 || height > 255) {
        line.reject("width= must be 1..1024 and height= 1..255");
        return nullptr;
    }
    if (line.get("jdi") != nullptr && (!line.get_int("jdi", &jdi) || jdi < 0 || jdi > 1)) {
        line.reject("jdi= must be 0 or 1");
        return nullptr;
    }
    const char *scs = line.get("scs");
    auto p = std::make_unique<memory_lcd>(bus, width, height, jdi == 1);
    if (scs == nullptr || !sim_gpio_find(scs, &p->scs_port, &p->scs_pin)) {
        line.reject("scs= must name a pin");
        return nullptr;
    }
    return p;
}
