// The host computer's side of the simulated host port: powers the bus, enumerates the board's
// device, finds its mass-storage function and speaks bulk-only transport and SCSI to it.
// Used by `lumora usb` and by tests; runs in any host process (not on the board).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct msc_sense {
    uint8_t key, asc, ascq;
};

class msc_client {
public:
    ~msc_client();
    // Connects to STATE_DIR/usb.sock, supplies VBUS, reads the descriptors and configures the
    // device. False with a reason in error() when there is no board or no disk function.
    bool open(const std::string &state_dir);
#ifdef __EMSCRIPTEN__
    // The same over the page's own host port (the board runs in this process).
    bool open_in_process();
#endif
    const std::string &error() const { return error_; }

    std::vector<uint8_t> device_descriptor, configuration_descriptor;
    std::vector<std::string> interface_names;  // every string the device offers, by index

    // SCSI commands; each returns true when the command passed (sense() tells why not).
    bool test_unit_ready();
    bool inquiry(std::string *vendor, std::string *product, std::string *revision);
    bool read_capacity(uint32_t *sectors, uint32_t *sector_size);
    bool write_protected(bool *wp);  // MODE SENSE(6)
    bool read(uint32_t lba, uint32_t count, uint8_t *out);
    bool write(uint32_t lba, uint32_t count, const uint8_t *data);
    bool synchronize_cache();
    msc_sense sense() const { return sense_; }

private:
    bool request(uint8_t op, uint8_t ep, const std::vector<uint8_t> &payload, uint32_t in_max,
                 std::vector<uint8_t> *in, uint8_t *status);
    bool control_in(uint8_t type, uint8_t req, uint16_t value, uint16_t index, uint16_t length,
                    std::vector<uint8_t> *in);
    bool control_out(uint8_t type, uint8_t req, uint16_t value, uint16_t index);
    // One command: CBW, data phase (in: up to in_len bytes into *in; out: data), CSW.
    bool command(const uint8_t *cb, size_t cb_len, uint32_t in_len, std::vector<uint8_t> *in,
                 const uint8_t *out, uint32_t out_len);
    bool request_sense();
    bool enumerate();

    int fd_ = -1;      // requests go here
    int in_fd_ = -1;   // answers come from here (the same socket, or the page's second pipe)
    bool in_process_ = false;
    uint8_t ep_in_ = 0, ep_out_ = 0;
    uint32_t tag_ = 1;
    msc_sense sense_ = {0, 0, 0};
    std::string error_;
};
