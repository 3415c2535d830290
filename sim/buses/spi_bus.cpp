// The SPI controllers and the peripherals the board model puts on their buses.
//
// The models are in files of their own (spi_simple.cpp, spi_panel.cpp, ...; their keys in
// docs/simulator.md, their table in bus_models.cpp); every model takes cs=PIN (the device
// takes part in a transfer only while that pin reads low; without it, always) and
// delay_ms=N (its transfers complete N ms after they start).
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
#include "sim/bus_devices.h"
#include "sim/panels.h"
#include "sim/gpio.h"

namespace {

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
    std::vector<std::unique_ptr<sim_spi_device>> targets;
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
            std::unique_ptr<sim_spi_device> t;
            const sim_spi_model *model = sim_spi_models;
            while (model->name != nullptr && line->model != model->name) {
                model++;
            }
            if (model->name == nullptr) {
                line->reject((std::string("no such SPI model (") + sim_spi_model_names() + ")").c_str());
                continue;
            }
            t = model->make(name, *line);
            if (t == nullptr) {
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
            if (sim_panel *p = t->as_panel()) {
                sim_panel_add(p);
            }
            targets.push_back(std::move(t));
        }
    }

    // The controller's thread: runs each transfer, then raises its signal.
    void run() {
        std::unique_lock<std::mutex> held(lock);
        for (;;) {
            changed.wait(held, [this] { return busy && signal != nullptr; });
            std::vector<sim_spi_device *> selected;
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
                    for (sim_spi_device *t : selected) {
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
