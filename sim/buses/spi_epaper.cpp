// The SPI e-paper panel model:
//   epaper dc=PIN [busy=PIN] width=W height=H black=CMD [color=CMD] refresh=CMD
//          [column=CMD row=CMD] [busy_ms=N] [busy_level=0|1] [highlight=RRGGBB]
//       an electrophoretic controller with a black memory and, with color=, a colour memory
//       of W x H bits each: a row is ceil(W / 8) bytes, the first pixel in the most
//       significant bit. A byte sent with dc low is a command: black= and color= start writing
//       that memory at the window's start, row by row (black bit 1 is white, 0 black; colour
//       bit 1 is the highlight colour, drawn over black and white); column= takes the window's
//       first and last byte column, row= its first and last row (one byte each, or two each,
//       most significant first); refresh= shows what the memories hold and drives busy= to
//       busy_level (default 1) for busy_ms (default 1000), the other level otherwise. Other
//       commands are taken and ignored. The picture starts white and changes only on a
//       refresh, as paper does.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/bus_devices.h"
#include "sim/gpio.h"
#include "sim/panels.h"

namespace {

class epaper : public sim_spi_device, public sim_panel {
public:
    epaper(const char *bus, long width, long height)
        : bus_(bus), width_(static_cast<uint16_t>(width)), height_(static_cast<uint16_t>(height)),
          row_bytes_(static_cast<uint16_t>((width + 7) / 8)), black_(size_t(row_bytes_) * height_, 0xFF),
          color_(size_t(row_bytes_) * height_, 0x00), shown_black_(black_), shown_color_(color_) {
        window_full();
    }

    uint8_t exchange(uint8_t out) override {
        std::lock_guard<std::mutex> guard(lock_);
        if (sim_gpio_level(dc_port, dc_pin) == 0) {
            command(out);
        } else {
            data(out);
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
                size_t byte = size_t(y) * row_bytes_ + x / 8;
                uint8_t bit = static_cast<uint8_t>(0x80 >> (x % 8));
                uint32_t c = (shown_color_[byte] & bit) ? highlight : (shown_black_[byte] & bit) ? 0xFFFFFF : 0;
                uint8_t *p = rgb->data() + (size_t(y) * width_ + x) * 3;
                p[0] = static_cast<uint8_t>(c >> 16);
                p[1] = static_cast<uint8_t>(c >> 8);
                p[2] = static_cast<uint8_t>(c);
            }
        }
    }

    sim_panel *as_panel() override { return this; }
    const std::string &bus() const override { return bus_; }
    uint32_t changes() const override { return changes_.load(); }

    const struct device *dc_port = nullptr;
    gpio_pin_t dc_pin = 0;
    const struct device *busy_port = nullptr;
    gpio_pin_t busy_pin = 0;
    int busy_level = 1;
    long busy_ms = 1000;
    int black_command = -1, color_command = -1, refresh_command = -1, column_command = -1, row_command = -1;
    uint32_t highlight = 0xFF0000;

    void idle_busy_line() {
        if (busy_port != nullptr) {
            sim_gpio_set_outside(busy_port, busy_pin, busy_level ? sim_gpio_outside::low : sim_gpio_outside::high);
        }
    }

private:
    void window_full() {
        x1_ = 0;
        x2_ = static_cast<uint16_t>(row_bytes_ - 1);
        y1_ = 0;
        y2_ = static_cast<uint16_t>(height_ - 1);
    }

    void command(uint8_t c) {
        command_ = c;
        args_.clear();
        target_ = nullptr;
        if (c == black_command || c == color_command) {
            target_ = c == black_command ? &black_ : &color_;
            cx_ = x1_;
            cy_ = y1_;
        } else if (c == refresh_command) {
            shown_black_ = black_;
            shown_color_ = color_;
            changes_++;
            start_busy();
        }
    }

    void data(uint8_t b) {
        if (target_ != nullptr) {
            if (cx_ < row_bytes_ && cy_ < height_) {
                (*target_)[size_t(cy_) * row_bytes_ + cx_] = b;
            }
            if (cx_ >= x2_) {
                cx_ = x1_;
                cy_ = cy_ >= y2_ ? y1_ : static_cast<uint16_t>(cy_ + 1);
            } else {
                cx_++;
            }
            return;
        }
        if (command_ == column_command || command_ == row_command) {
            args_.push_back(b);
            uint16_t start, end;
            if (args_.size() == 2) {
                start = args_[0];
                end = args_[1];
            } else if (args_.size() == 4) {
                start = static_cast<uint16_t>(args_[0] << 8 | args_[1]);
                end = static_cast<uint16_t>(args_[2] << 8 | args_[3]);
            } else {
                return;
            }
            if (command_ == column_command) {
                x1_ = start;
                x2_ = end;
            } else {
                y1_ = start;
                y2_ = end;
            }
        }
    }

    // The busy line for busy_ms from now; a later refresh starts the time again.
    void start_busy() {
        if (busy_port == nullptr) {
            return;
        }
        uint32_t generation = ++busy_generation_;
        sim_gpio_set_outside(busy_port, busy_pin, busy_level ? sim_gpio_outside::high : sim_gpio_outside::low);
        long ms = busy_ms;
        std::thread([this, generation, ms] {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            std::lock_guard<std::mutex> guard(lock_);
            if (busy_generation_ == generation) {
                idle_busy_line();
            }
        }).detach();
    }

    std::mutex lock_;
    std::string bus_;
    uint16_t width_, height_, row_bytes_;
    std::vector<uint8_t> black_, color_, shown_black_, shown_color_;
    std::vector<uint8_t> *target_ = nullptr;
    int command_ = -1;
    std::vector<uint8_t> args_;
    uint16_t x1_ = 0, x2_ = 0, y1_ = 0, y2_ = 0, cx_ = 0, cy_ = 0;
    uint32_t busy_generation_ = 0;
    std::atomic<uint32_t> changes_{0};
};

bool command_key(const sim_model_line &line, const char *key, bool required, int *out) {
    long v;
    if (line.get(key) == nullptr) {
        return !required;
    }
    if (!line.get_int(key, &v) || v < 0 || v > 255) {
        return false;
    }
    *out = static_cast<int>(v);
    return true;
}

bool pin_key(const sim_model_line &line, const char *key, const struct device **port, gpio_pin_t *pin) {
    const char *name = line.get(key);
    return name == nullptr || sim_gpio_find(name, port, pin);
}

}  // namespace

std::unique_ptr<sim_spi_device> sim_make_spi_epaper(const char *bus, const sim_model_line &line) {
    long width = 0, height = 0;
    if (!line.get_int("width", &width) || !line.get_int("height", &height) || width < 1 || width > 1024 ||
        height < 1 || height > 1024) {
        line.reject("width= and height= must be 1..1024");
        return nullptr;
    }
    auto p = std::make_unique<epaper>(bus, width, height);
    if (line.get("dc") == nullptr || !pin_key(line, "dc", &p->dc_port, &p->dc_pin)) {
        line.reject("dc= must name a pin");
        return nullptr;
    }
    if (!pin_key(line, "busy", &p->busy_port, &p->busy_pin)) {
        line.reject("busy= names no pin");
        return nullptr;
    }
    if (!command_key(line, "black", true, &p->black_command) || !command_key(line, "refresh", true, &p->refresh_command) ||
        !command_key(line, "color", false, &p->color_command) || !command_key(line, "column", false, &p->column_command) ||
        !command_key(line, "row", false, &p->row_command)) {
        line.reject("black= and refresh= are needed; commands are 0..255");
        return nullptr;
    }
    long level = 1;
    if ((line.get("busy_ms") != nullptr && (!line.get_int("busy_ms", &p->busy_ms) || p->busy_ms < 0)) ||
        (line.get("busy_level") != nullptr && (!line.get_int("busy_level", &level) || level < 0 || level > 1))) {
        line.reject("busy_ms= must be >= 0 and busy_level= 0 or 1");
        return nullptr;
    }
    p->busy_level = static_cast<int>(level);
    if (const char *h = line.get("highlight")) {
        char *end = nullptr;
        unsigned long v = strtoul(h, &end, 16);
        if (end == h || *end != '\0' || v > 0xFFFFFF) {
            line.reject("highlight= must be RRGGBB");
            return nullptr;
        }
        p->highlight = static_cast<uint32_t>(v);
    }
    p->idle_busy_line();
    return p;
}
