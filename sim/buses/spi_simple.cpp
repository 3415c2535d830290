// The plain SPI models:
//   loopback               what is sent comes back (MISO wired to MOSI)
//   scripted reply=HEX     answers with the reply bytes in turn, from the first again once
//                          they run out (and after the device was deselected)
#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

#include "sim/bus_devices.h"

namespace {

class loopback : public sim_spi_device {
    uint8_t exchange(uint8_t out) override { return out; }
};

class scripted : public sim_spi_device {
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

}  // namespace

std::unique_ptr<sim_spi_device> sim_make_spi_loopback(const char *, const sim_model_line &) {
    return std::make_unique<loopback>();
}

std::unique_ptr<sim_spi_device> sim_make_spi_scripted(const char *, const sim_model_line &line) {
    std::vector<uint8_t> reply;
    const char *text = line.get("reply");
    if (text == nullptr || !parse_hex(text, &reply)) {
        line.reject("needs reply=HEX (pairs of hex digits)");
        return nullptr;
    }
    return std::make_unique<scripted>(std::move(reply));
}
