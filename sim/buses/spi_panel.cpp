// The SPI display panel model:
//   panel dc=PIN width=W height=H
//       a display controller with W x H pixels of 16-bit frame memory: a byte sent with dc
//       low (or, without dc=, a nine-bit word whose first bit is 0) is a command; 0x2a and
//       0x2b take the column and row window (start and inclusive end, two bytes each, most
//       significant first), 0x2c writes RGB565 pixels (high byte first) into the window row
//       by row. Its picture is what `lumora display snapshot` saves.
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "sim/bus_devices.h"
#include "sim/gpio.h"
#include "sim/panels.h"

namespace {

class panel : public sim_spi_device, public sim_panel {
public:
    panel(const char *bus, long width, long height)
        : bus_(bus), width_(static_cast<uint16_t>(width)), height_(static_cast<uint16_t>(height)),
          frame_(static_cast<size_t>(width) * static_cast<size_t>(height), 0) {
        x2_ = static_cast<uint16_t>(width_ - 1);
        y2_ = static_cast<uint16_t>(height_ - 1);
    }

    void begin(bool selected) override {
        // Raising chip select since the last transfer ends a nine-bit word in progress (the
        // padding after a stream that did not end on a byte boundary).
        uint32_t rises = cs_port == nullptr ? 0 : sim_gpio_rises(cs_port, cs_pin);
        if (!selected || rises != cs_rises_) {
            std::lock_guard<std::mutex> guard(lock_);
            bits_ = 0;
            acc_ = 0;
        }
        cs_rises_ = rises;
    }

    uint8_t exchange(uint8_t out) override {
        std::lock_guard<std::mutex> guard(lock_);
        if (dc_port != nullptr) {
            take(sim_gpio_level(dc_port, dc_pin) != 0, out);
            return 0xFF;
        }
        acc_ = (acc_ << 8) | out;
        bits_ += 8;
        while (bits_ >= 9) {
            uint32_t word = (acc_ >> (bits_ - 9)) & 0x1FF;
            bits_ -= 9;
            take((word & 0x100) != 0, static_cast<uint8_t>(word));
        }
        acc_ &= (1u << bits_) - 1;
        return 0xFF;
    }

    // The frame as 8-bit RGB rows.
    void picture(std::vector<uint8_t> *rgb, uint16_t *w, uint16_t *h) override {
        std::lock_guard<std::mutex> guard(lock_);
        *w = width_;
        *h = height_;
        rgb->resize(frame_.size() * 3);
        for (size_t i = 0; i < frame_.size(); i++) {
            uint16_t p = frame_[i];
            (*rgb)[3 * i] = static_cast<uint8_t>(((p >> 11) & 0x1F) << 3);
            (*rgb)[3 * i + 1] = static_cast<uint8_t>(((p >> 5) & 0x3F) << 2);
            (*rgb)[3 * i + 2] = static_cast<uint8_t>((p & 0x1F) << 3);
        }
    }

    sim_panel *as_panel() override { return this; }
    const std::string &bus() const override { return bus_; }
    uint32_t changes() const override { return changes_.load(); }

    const struct device *dc_port = nullptr;
    gpio_pin_t dc_pin = 0;

private:
    void take(bool is_data, uint8_t b) {
        if (!is_data) {
            command_ = b;
            args_.clear();
            if (command_ == 0x2C) {
                cx_ = x1_;
                cy_ = y1_;
                half_ = false;
            }
            return;
        }
        if (command_ == 0x2A || command_ == 0x2B) {
            args_.push_back(b);
            if (args_.size() == 4) {
                uint16_t start = static_cast<uint16_t>(args_[0] << 8 | args_[1]);
                uint16_t end = static_cast<uint16_t>(args_[2] << 8 | args_[3]);
                if (command_ == 0x2A) {
                    x1_ = start;
                    x2_ = end;
                } else {
                    y1_ = start;
                    y2_ = end;
                }
            }
        } else if (command_ == 0x2C) {
            if (!half_) {
                high_ = b;
                half_ = true;
                return;
            }
            half_ = false;
            if (cx_ < width_ && cy_ < height_) {
                frame_[static_cast<size_t>(cy_) * width_ + cx_] = static_cast<uint16_t>(high_ << 8 | b);
                changes_++;
            }
            if (cx_ >= x2_) {
                cx_ = x1_;
                cy_ = cy_ >= y2_ ? y1_ : static_cast<uint16_t>(cy_ + 1);
            } else {
                cx_++;
            }
        }
    }

    std::mutex lock_;
    std::string bus_;
    uint16_t width_, height_;
    std::vector<uint16_t> frame_;
    uint8_t command_ = 0;
    std::vector<uint8_t> args_;
    uint16_t x1_ = 0, x2_ = 0, y1_ = 0, y2_ = 0, cx_ = 0, cy_ = 0;
    uint8_t high_ = 0;
    bool half_ = false;
    uint32_t acc_ = 0;
    unsigned bits_ = 0;
    uint32_t cs_rises_ = 0;
    std::atomic<uint32_t> changes_{0};
};

}  // namespace

std::unique_ptr<sim_spi_device> sim_make_spi_panel(const char *bus, const sim_model_line &line) {
    long width = 240, height = 240;
    if ((line.get("width") != nullptr && !line.get_int("width", &width)) ||
        (line.get("height") != nullptr && !line.get_int("height", &height)) || width < 1 || width > 1024 ||
        height < 1 || height > 1024) {
        line.reject("width= and height= must be 1..1024");
        return nullptr;
    }
    auto p = std::make_unique<panel>(bus, width, height);
    if (const char *dc = line.get("dc")) {
        if (!sim_gpio_find(dc, &p->dc_port, &p->dc_pin)) {
            line.reject("dc= names no pin");
            return nullptr;
        }
    }
    return p;
}
