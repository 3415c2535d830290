// The I2C page-addressed display panel model:
//   panel address=A width=W height=H [offset=N] [color=0xRRGGBB] [reset=PIN]
//       a monochrome controller whose memory holds W + N columns of H / 8 pages; a byte of a
//       page is one column of 8 rows, its lowest bit the top row. Each write message is a run
//       of control bytes: 0x80 or 0xc0 is followed by one command or data byte and another
//       control byte, 0x00 or 0x40 by commands or data to the end of the message. Commands:
//       0x21 s e / 0x22 s e set the column / page window (inclusive) and put the cursor at its
//       start; 0xb0 | p selects page p alone, 0x00 | l and 0x10 | h the cursor column's low
//       and high nibble; 0xae / 0xaf turn the panel off / on (it starts off), 0xa6 / 0xa7
//       show normal / inverted; commands of the controller family that take arguments (0x81
//       contrast, ...) are taken with them and otherwise ignored. Data bytes are stored at the
//       cursor, which moves along the column window and then to the next page of the page
//       window, wrapping to its start. The picture shows columns N..N + W - 1, lit pixels in
//       the colour. With reset=, a pulse on that pin (low, then high) returns the controller to its state at power-up: memory cleared, windows whole, off.
#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "sim/bus_devices.h"
#include "sim/gpio.h"
#include "sim/panels.h"

namespace {

// How many argument bytes follow a command byte.
unsigned argument_count(uint8_t command) {
    switch (command) {
        case 0x21:  // column window
        case 0x22:  // page window
            return 2;
        case 0x20:  // memory addressing mode
        case 0x81:  // contrast
        case 0x8D:  // charge pump
        case 0xA8:  // multiplex ratio
        case 0xAD:  // internal supply
        case 0xD3:  // display offset
        case 0xD5:  // clock
        case 0xD9:  // pre-charge period
        case 0xDA:  // common pins
        case 0xDB:  // deselect level
        case 0xDC:  // start line
            return 1;
        default:
            return 0;
    }
}

class page_panel : public sim_i2c_device, public sim_panel {
public:
    page_panel(const char *bus, uint16_t address, long width, long height, long offset, uint32_t color)
        : sim_i2c_device(address), bus_(bus), width_(static_cast<uint16_t>(width)),
          height_(static_cast<uint16_t>(height)), offset_(static_cast<uint16_t>(offset)),
          columns_(static_cast<uint16_t>(width + offset)), pages_(static_cast<uint16_t>(height / 8)), color_(color),
          memory_(static_cast<size_t>(columns_) * pages_, 0) {
        col_end_ = static_cast<uint16_t>(columns_ - 1);
        page_end_ = static_cast<uint16_t>(pages_ - 1);
    }

    int write(const uint8_t *data, size_t len) override {
        std::lock_guard<std::mutex> guard(lock_);
        take_reset();
        size_t i = 0;
        while (i < len) {
            uint8_t control = data[i++];
            bool is_data = (control & 0x40) != 0;
            if ((control & 0x80) != 0) {
                if (i < len) {
                    take(is_data, data[i++]);
                }
                continue;
            }
            while (i < len) {
                take(is_data, data[i++]);
            }
        }
        return 0;
    }

    int read(uint8_t *data, size_t len) override {
        // The status byte: bit 6 set while the panel is off.
        for (size_t i = 0; i < len; i++) {
            data[i] = on_ ? 0x00 : 0x40;
        }
        return 0;
    }

    void picture(std::vector<uint8_t> *rgb, uint16_t *w, uint16_t *h) override {
        std::lock_guard<std::mutex> guard(lock_);
        take_reset();
        *w = width_;
        *h = height_;
        rgb->assign(static_cast<size_t>(width_) * height_ * 3, 0);
        if (!on_) {
            return;
        }
        for (uint16_t y = 0; y < height_; y++) {
            for (uint16_t x = 0; x < width_; x++) {
                uint8_t column = memory_[static_cast<size_t>(y / 8) * columns_ + x + offset_];
                bool lit = (((column >> (y % 8)) & 1) != 0) != inverted_;
                if (lit) {
                    size_t at = (static_cast<size_t>(y) * width_ + x) * 3;
                    (*rgb)[at] = static_cast<uint8_t>(color_ >> 16);
                    (*rgb)[at + 1] = static_cast<uint8_t>(color_ >> 8);
                    (*rgb)[at + 2] = static_cast<uint8_t>(color_);
                }
            }
        }
    }

    sim_panel *as_panel() override { return this; }

    void wire_reset(const struct device *port, gpio_pin_t pin) {
        reset_port_ = port;
        reset_pin_ = pin;
        reset_rises_ = sim_gpio_rises(port, pin);
    }
    const std::string &bus() const override { return bus_; }
    std::string name() const override {
        char text[16];
        snprintf(text, sizeof text, "@0x%02x", address());
        return bus_ + text;
    }
    uint32_t changes() const override { return changes_.load(); }

private:
    void take_reset() {
        if (reset_port_ == nullptr) {
            return;
        }
        uint32_t rises = sim_gpio_rises(reset_port_, reset_pin_);
        if (rises == reset_rises_) {
            return;
        }
        reset_rises_ = rises;
        memory_.assign(memory_.size(), 0);
        col_start_ = page_start_ = col_ = page_ = 0;
        col_end_ = static_cast<uint16_t>(columns_ - 1);
        page_end_ = static_cast<uint16_t>(pages_ - 1);
        args_wanted_ = 0;
        on_ = inverted_ = false;
        changes_++;
    }

    void take(bool is_data, uint8_t b) {
        if (is_data) {
            store(b);
            return;
        }
        if (args_wanted_ > 0) {
            args_[args_have_++] = b;
            if (args_have_ == args_wanted_) {
                args_wanted_ = 0;
                finish_command();
            }
            return;
        }
        command_ = b;
        args_have_ = 0;
        args_wanted_ = argument_count(b);
        if (args_wanted_ == 0) {
            finish_command();
        }
    }

    void finish_command() {
        uint8_t c = command_;
        if (c == 0x21) {
            col_start_ = clamp(args_[0], columns_);
            col_end_ = clamp(args_[1], columns_);
            col_ = col_start_;
        } else if (c == 0x22) {
            page_start_ = clamp(args_[0], pages_);
            page_end_ = clamp(args_[1], pages_);
            page_ = page_start_;
        } else if (c >= 0xB0 && c <= 0xBF) {
            page_start_ = page_end_ = page_ = clamp(c & 0x0F, pages_);
            col_start_ = 0;
            col_end_ = static_cast<uint16_t>(columns_ - 1);
        } else if (c <= 0x0F) {
            col_ = clamp((col_ & 0xF0) | c, columns_);
        } else if (c <= 0x1F) {
            col_ = clamp(((c & 0x0F) << 4) | (col_ & 0x0F), columns_);
        } else if (c == 0xAE || c == 0xAF) {
            set_flag(&on_, c == 0xAF);
        } else if (c == 0xA6 || c == 0xA7) {
            set_flag(&inverted_, c == 0xA7);
        }
    }

    void store(uint8_t b) {
        memory_[static_cast<size_t>(page_) * columns_ + col_] = b;
        changes_++;
        if (col_ >= col_end_) {
            col_ = col_start_;
            page_ = page_ >= page_end_ ? page_start_ : static_cast<uint16_t>(page_ + 1);
        } else {
            col_++;
        }
    }

    void set_flag(bool *flag, bool value) {
        if (*flag != value) {
            *flag = value;
            changes_++;
        }
    }

    static uint16_t clamp(unsigned v, uint16_t count) { return static_cast<uint16_t>(v < count ? v : count - 1); }

    std::mutex lock_;
    std::string bus_;
    uint16_t width_, height_, offset_, columns_, pages_;
    uint32_t color_;
    std::vector<uint8_t> memory_;  // page by page, a byte per column
    uint8_t command_ = 0;
    uint8_t args_[2] = {};
    unsigned args_wanted_ = 0, args_have_ = 0;
    uint16_t col_start_ = 0, col_end_ = 0, page_start_ = 0, page_end_ = 0, col_ = 0, page_ = 0;
    const struct device *reset_port_ = nullptr;
    gpio_pin_t reset_pin_ = 0;
    uint32_t reset_rises_ = 0;
    bool on_ = false;
    bool inverted_ = false;
    std::atomic<uint32_t> changes_{0};
};

}  // namespace

std::unique_ptr<sim_i2c_device> sim_make_i2c_panel(const char *bus, uint16_t address, const sim_model_line &line) {
    long width = 128, height = 64, offset = 0, color = 0xFFFFFF;
    bool numbers_ok = (line.get("width") == nullptr || line.get_int("width", &width)) &&
                      (line.get("height") == nullptr || line.get_int("height", &height)) &&
                      (line.get("offset") == nullptr || line.get_int("offset", &offset)) &&
                      (line.get("color") == nullptr || line.get_int("color", &color));
    if (!numbers_ok) {
        return nullptr;
    }
    if (width < 1 || offset < 0 || width + offset > 256 || height < 8 || height > 128 || height % 8 != 0) {
        line.reject("width + offset must be 1..256 and height a multiple of 8 from 8 to 128");
        return nullptr;
    }
    if (color < 0 || color > 0xFFFFFF) {
        line.reject("color= must be 0x000000..0xffffff");
        return nullptr;
    }
    auto p = std::make_unique<page_panel>(bus, address, width, height, offset, static_cast<uint32_t>(color));
    if (const char *reset = line.get("reset")) {
        const struct device *port;
        gpio_pin_t pin;
        if (!sim_gpio_find(reset, &port, &pin)) {
            line.reject("reset= names no pin");
            return nullptr;
        }
        p->wire_reset(port, pin);
    }
    return p;
}
