// The SPI controllers and the peripherals the board model puts on their buses.
//
// Models (the keys of each in docs/simulator.md); every model takes cs=PIN (the device takes
// part in a transfer only while that pin reads low; without it, always) and delay_ms=N (its
// transfers complete N ms after they start):
//   loopback               what is sent comes back (MISO wired to MOSI)
//   scripted reply=HEX     answers with the reply bytes in turn, from the first again once
//                          they run out (and after the device was deselected)
//   panel dc=PIN width=W height=H
//                          a display controller with W x H pixels of 16-bit frame memory:
//                          a byte sent with dc low (or, without dc=, a nine-bit word whose
//                          first bit is 0) is a command; 0x2a and 0x2b take the column and row
//                          window (start and inclusive end, two bytes each, most significant
//                          first), 0x2c writes RGB565 pixels (high byte first) into the window
//                          row by row. Its picture is what `lumora display snapshot` saves.
// With no device taking part, the data line idles high: every byte reads 0xff.
//
// A transfer runs on the controller's own thread, as a DMA engine would: it moves the bytes
// while the delay runs out and then raises the caller's poll signal from interrupt context.
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "os/errno.h"
#include "os/sim.h"
#include "os/spi.h"
#include "sim/buses.h"
#include "sim/gpio.h"

namespace {

class target {
public:
    virtual ~target() = default;
    // Called at the start of each transfer with whether the device takes part; a device
    // restarts its reply when it was deselected since.
    virtual void begin(bool selected) { (void)selected; }
    virtual uint8_t exchange(uint8_t out) = 0;

    const struct device *cs_port = nullptr;  // null: always selected
    gpio_pin_t cs_pin = 0;
    long delay_ms = 0;
};

class loopback : public target {
    uint8_t exchange(uint8_t out) override { return out; }
};

class scripted : public target {
public:
    explicit scripted(std::vector<uint8_t> reply) : reply_(std::move(reply)) {}
    void begin(bool selected) override {
        if (!selected) {
            next_ = 0;
        }
    }
    uint8_t exchange(uint8_t) override {
        if (reply_.empty()) {
            return 0xFF;
        }
        uint8_t b = reply_[next_];
        next_ = (next_ + 1) % reply_.size();
        return b;
    }

private:
    std::vector<uint8_t> reply_;
    size_t next_ = 0;
};

class panel : public target {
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
    void picture(std::vector<uint8_t> *rgb, uint16_t *w, uint16_t *h) {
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

    const std::string &bus() const { return bus_; }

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
};

std::mutex panels_lock;
std::vector<panel *> panels;  // every panel of the board model; never freed

bool parse_hex(const std::string &text, std::vector<uint8_t> *out) {
    if (text.size() % 2 != 0) {
        return false;
    }
    for (size_t i = 0; i < text.size(); i += 2) {
        char pair[3] = {text[i], text[i + 1], 0};
        char *end;
        long v = strtol(pair, &end, 16);
        if (*end != '\0' || !isxdigit(static_cast<unsigned char>(pair[0]))) {
            return false;
        }
        out->push_back(static_cast<uint8_t>(v));
    }
    return true;
}

// The bytes of a buffer set, flattened: position i of the transfer is byte i of the set.
struct flat_buffers {
    std::vector<std::pair<uint8_t *, size_t>> parts;
    size_t total = 0;

    explicit flat_buffers(const spi_buf_set *set) {
        for (size_t i = 0; set != nullptr && i < set->count; i++) {
            parts.emplace_back(static_cast<uint8_t *>(set->buffers[i].buf), set->buffers[i].len);
            total += set->buffers[i].len;
        }
    }
    uint8_t *at(size_t i) {
        for (auto &p : parts) {
            if (i < p.second) {
                return p.first == nullptr ? nullptr : p.first + i;
            }
            i -= p.second;
        }
        return nullptr;
    }
};

struct controller {
    const char *name;
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::unique_ptr<target>> targets;
    bool loaded = false;
    bool started = false;

    // The transfer in progress, guarded by lock.
    bool busy = false;
    bool cancel = false;
    bool finishing = false;  // the signal is being raised; free in a moment
    spi_config config = {};
    std::unique_ptr<flat_buffers> tx, rx;
    k_poll_signal *signal = nullptr;

    void load() {
        loaded = true;
        for (const sim_model_line *line : sim_board_model_for(name)) {
            std::unique_ptr<target> t;
            panel *as_panel = nullptr;
            if (line->model == "loopback") {
                t = std::make_unique<loopback>();
            } else if (line->model == "scripted") {
                std::vector<uint8_t> reply;
                const char *text = line->get("reply");
                if (text == nullptr || !parse_hex(text, &reply)) {
                    line->reject("needs reply=HEX (pairs of hex digits)");
                    continue;
                }
                t = std::make_unique<scripted>(std::move(reply));
            } else if (line->model == "panel") {
                long width = 240, height = 240;
                if ((line->get("width") != nullptr && !line->get_int("width", &width)) ||
                    (line->get("height") != nullptr && !line->get_int("height", &height)) || width < 1 ||
                    width > 1024 || height < 1 || height > 1024) {
                    line->reject("width= and height= must be 1..1024");
                    continue;
                }
                auto p = std::make_unique<panel>(name, width, height);
                if (const char *dc = line->get("dc")) {
                    if (!sim_gpio_find(dc, &p->dc_port, &p->dc_pin)) {
                        line->reject("dc= names no pin");
                        continue;
                    }
                }
                as_panel = p.get();
                t = std::move(p);
            } else {
                line->reject("no such SPI model (loopback, scripted, panel)");
                continue;
            }
            if (const char *cs = line->get("cs")) {
                if (!sim_gpio_find(cs, &t->cs_port, &t->cs_pin)) {
                    line->reject("cs= names no pin");
                    continue;
                }
            }
            if (line->get("delay_ms") != nullptr && (!line->get_int("delay_ms", &t->delay_ms) || t->delay_ms < 0)) {
                line->reject("delay_ms must be a number >= 0");
                continue;
            }
            targets.push_back(std::move(t));
            if (as_panel != nullptr) {
                std::lock_guard<std::mutex> guard(panels_lock);
                panels.push_back(as_panel);
            }
        }
    }

    // The controller's thread: runs each transfer, then raises its signal.
    void run() {
        std::unique_lock<std::mutex> held(lock);
        for (;;) {
            changed.wait(held, [this] { return busy && signal != nullptr; });
            std::vector<target *> selected;
            long delay_ms = 0;
            for (auto &t : targets) {
                bool on = t->cs_port == nullptr || sim_gpio_level(t->cs_port, t->cs_pin) == 0;
                t->begin(on);
                if (on) {
                    selected.push_back(t.get());
                    delay_ms = std::max(delay_ms, t->delay_ms);
                }
            }
            size_t length = std::max(tx->total, rx->total);
            auto start = std::chrono::steady_clock::now();
            auto end = start + std::chrono::milliseconds(delay_ms);
            std::vector<uint8_t> sent, received;
            // The bytes move in step with the delay, as a DMA engine writes while it runs.
            size_t done = 0;
            while (!cancel) {
                auto now = std::chrono::steady_clock::now();
                size_t due = now >= end || delay_ms == 0
                                 ? length
                                 : static_cast<size_t>(length * ((now - start) / std::chrono::duration<double>(end - start)));
                for (; done < due; done++) {
                    uint8_t *out = tx->at(done);
                    uint8_t o = out != nullptr ? *out : 0x00;
                    uint8_t in = 0xFF;
                    for (target *t : selected) {
                        uint8_t r = t->exchange(o);
                        if (t == selected.front()) {
                            in = r;
                        }
                    }
                    if (uint8_t *dst = rx->at(done)) {
                        *dst = in;
                    }
                    sent.push_back(o);
                    received.push_back(in);
                }
                if (done == length) {
                    break;
                }
                changed.wait_until(held, std::min(end, now + std::chrono::milliseconds(5)));
            }
            int result = done == length ? 0 : -ECANCELED;
            char head[96];
            snprintf(head, sizeof head, "%s %uHz mode=%u bits=%u", name, config.frequency,
                     (config.operation & SPI_MODE_CPOL ? 2u : 0u) | (config.operation & SPI_MODE_CPHA ? 1u : 0u),
                     static_cast<unsigned>(SPI_WORD_SIZE_GET(config.operation)));
            sim_bus_log(std::string(head) + " out=" + sim_bus_hex(sent.data(), sent.size()) +
                        " in=" + sim_bus_hex(received.data(), received.size()) +
                        (result == 0 ? "" : " (cancelled after " + std::to_string(done) + " of " +
                                                std::to_string(length) + " bytes)") +
                        " -> " + std::to_string(result));
            tx.reset();
            rx.reset();
            // The signal goes up before the controller counts as free: a cancel returns, and
            // the next transfer starts, only after this transfer's signal was raised, so a late
            // raise never ends the next transfer's wait.
            struct raise_args {
                k_poll_signal *sig;
                int result;
            } args = {signal, result};
            finishing = true;
            held.unlock();
            sim_isr_run([](void *a) {
                auto *r = static_cast<raise_args *>(a);
                k_poll_signal_raise(r->sig, r->result);
            }, &args);
            held.lock();
            busy = false;
            finishing = false;
            signal = nullptr;
            changed.notify_all();
        }
    }
};

// Never destroyed: their threads wait on them while the process exits.
controller &spi0 = *new controller{"spi0"};
controller &pio0_spi0 = *new controller{"pio0_spi0"};

controller *controller_of(const struct device *dev) {
    return dev == nullptr || dev->api == nullptr ? nullptr : static_cast<controller *>(const_cast<void *>(dev->api));
}

}  // namespace

const struct device spi0_device = {"spi0", &spi0, nullptr};
const struct device pio0_spi0_device = {"pio0_spi0", &pio0_spi0, nullptr};

void sim_spi_bus_load(void) {
    for (controller *c : {&spi0, &pio0_spi0}) {
        std::lock_guard<std::mutex> guard(c->lock);
        if (!c->loaded) {
            c->load();
        }
    }
}

int spi_transceive_signal(const struct device *dev, const struct spi_config *config, const struct spi_buf_set *tx,
                          const struct spi_buf_set *rx, struct k_poll_signal *sig) {
    controller *c = controller_of(dev);
    if (c == nullptr || config == nullptr || sig == nullptr) {
        return -EINVAL;
    }
    unsigned bits = SPI_WORD_SIZE_GET(config->operation);
    if (bits < 1 || bits > 16 || config->frequency == 0) {
        return -EINVAL;
    }
    std::unique_lock<std::mutex> held(c->lock);
    if (!c->loaded) {
        c->load();
    }
    // A caller woken by the last transfer's signal may come back before the controller has
    // put that transfer away.
    c->changed.wait(held, [c] { return !c->finishing; });
    if (!c->started) {
        c->started = true;
        std::thread([c] { c->run(); }).detach();
    }
    if (c->busy) {
        return -EBUSY;
    }
    c->busy = true;
    c->cancel = false;
    c->config = *config;
    c->tx = std::make_unique<flat_buffers>(tx);
    c->rx = std::make_unique<flat_buffers>(rx);
    c->signal = sig;
    c->changed.notify_all();
    return 0;
}

bool sim_spi_panel_picture(const char *bus, std::vector<uint8_t> *rgb, uint16_t *width, uint16_t *height) {
    std::lock_guard<std::mutex> guard(panels_lock);
    for (panel *p : panels) {
        if (bus == nullptr || *bus == '\0' || p->bus() == bus) {
            p->picture(rgb, width, height);
            return true;
        }
    }
    return false;
}

int spi_transceive_cancel(const struct device *dev) {
    controller *c = controller_of(dev);
    if (c == nullptr) {
        return -EINVAL;
    }
    std::unique_lock<std::mutex> held(c->lock);
    if (!c->busy) {
        return -EALREADY;
    }
    c->cancel = true;
    c->changed.notify_all();
    c->changed.wait(held, [c] { return !c->busy; });
    return 0;
}
