// The host side of bulk-only mass storage over the simulated host port.
#include "sim/usb_host/msc_client.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "sim/fd_io.h"
#include "sim/usb_host_port.h"

namespace {

// SCSI command blocks carry numbers most significant byte first, so sector 0x00012345 goes out as
// 00 01 23 45. The USB fields in this file are the other way round and do not come through here.
void put_be32(uint8_t *p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

// Each byte is widened to 32 bits before its shift; a first byte of 0x80 or more would otherwise
// be shifted into the sign bit of an int.
uint32_t be32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// INQUIRY fields have a fixed width, are padded with spaces and carry no terminator, so the length
// comes from the caller. A field of spaces becomes an empty string.
std::string trimmed(const uint8_t *p, size_t n) {
    std::string s(reinterpret_cast<const char *>(p), n);
    while (!s.empty() && s.back() == ' ') {
        s.pop_back();
    }
    return s;
}

// Sectors per command: what one message may carry.
constexpr uint32_t CHUNK_SECTORS = 64;

}  // namespace

msc_client::~msc_client() {
    if (in_process_) {
        // The pipes stay for the next host; taking VBUS away is the unplugging.
        uint8_t status;
        request(USB_HOST_VBUS_OFF, 0, {}, 0, nullptr, &status);
        return;
    }
    // A failed connect in open leaves the descriptor to be closed here. One close is enough,
    // because on this path in_fd_ is the same socket.
    if (fd_ >= 0) {
        close(fd_);
    }
}

// Sends one message and waits for its answer, so requests and answers stay in lockstep on the
// stream. The return value tells whether the exchange took place; the device's own verdict goes to
// *status, and callers have to test both. in may be null, status may not.
bool msc_client::request(uint8_t op, uint8_t ep, const std::vector<uint8_t> &payload, uint32_t in_max,
                         std::vector<uint8_t> *in, uint8_t *status) {
    // A bulk-in request has no payload, so its length field carries the number of bytes wanted
    // instead.
    usb_host_header h = {op, ep, 0, op == USB_HOST_BULK_IN ? in_max : static_cast<uint32_t>(payload.size())};
    if (!sim_write_all(fd_, &h, sizeof h) || (!payload.empty() && !sim_write_all(fd_, payload.data(), payload.size()))) {
        error_ = "the board closed the host port";
        return false;
    }
    usb_host_header r;
    // The length is checked before it sizes the buffer below.
    if (!sim_read_all(in_fd_, &r, sizeof r) || r.length > USB_HOST_MAX_PAYLOAD) {
        error_ = "the board closed the host port";
        return false;
    }
    std::vector<uint8_t> data(r.length);
    // The payload is read even when the caller passed no vector for it; left in the stream, it
    // would be taken for the header of the next answer.
    if (r.length > 0 && !sim_read_all(in_fd_, data.data(), r.length)) {
        error_ = "the board closed the host port";
        return false;
    }
    if (in != nullptr) {
        *in = std::move(data);
    }
    *status = r.op_or_status;
    return true;
}

// Builds the 8-byte setup packet, whose 16-bit fields go low byte first: value 0x0302 becomes 02
// 03. A refusal by the device and a broken connection both return false.
bool msc_client::control_in(uint8_t type, uint8_t req, uint16_t value, uint16_t index, uint16_t length,
                            std::vector<uint8_t> *in) {
    std::vector<uint8_t> setup = {type, req, static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                                  static_cast<uint8_t>(index), static_cast<uint8_t>(index >> 8),
                                  static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8)};
    uint8_t status;
    return request(USB_HOST_CONTROL, 0, setup, 0, in, &status) && status == USB_HOST_OK;
}

// With no data stage, an OUT request differs just in the direction bit of type, so control_in can
// send it with length 0; what comes back is dropped.
bool msc_client::control_out(uint8_t type, uint8_t req, uint16_t value, uint16_t index) {
    std::vector<uint8_t> in;
    return control_in(type, req, value, index, 0, &in);
}

bool msc_client::open(const std::string &state_dir) {
    std::string path = state_dir + "/" + USB_HOST_PORT_SOCKET;
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    // The limit leaves room for the terminating null, which the copy below includes.
    if (path.size() >= sizeof addr.sun_path) {
        error_ = "the state directory's path is too long";
        return false;
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0 || connect(fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        error_ = "no board is running with its state in " + state_dir + " (" + strerror(errno) + ")";
        return false;
    }
    in_fd_ = fd_;
    return enumerate();
}

#ifdef __EMSCRIPTEN__
bool msc_client::open_in_process() {
    if (!sim_usb_host_port_pipes(&fd_, &in_fd_)) {
        error_ = "the board has no host port";
        return false;
    }
    // Set before enumerating, so that the destructor takes VBUS away even when enumeration fails.
    in_process_ = true;
    return enumerate();
}
#endif

bool msc_client::enumerate() {
    uint8_t status;
    if (!request(USB_HOST_VBUS_ON, 0, {}, 0, nullptr, &status)) {
        return false;
    }
    // The board enables its device when it sees VBUS; until then the bus answers "not ready".
    for (int attempt = 0; attempt < 500; attempt++) {
        // GET_DESCRIPTOR (6) with the type in the high byte of value: 1 is the device descriptor,
        // 18 bytes long. With the 10 ms pause, 500 attempts give the board at least 5 seconds.
        if (control_in(0x80, 6, 0x0100, 0, 18, &device_descriptor)) {
            break;
        }
        usleep(10000);
    }
    // Covers both a loop that ran out of attempts and an answer of the wrong length.
    if (device_descriptor.size() != 18) {
        error_ = "the board's USB device did not come up";
        return false;
    }
    std::vector<uint8_t> head;
    // The full length is not known yet, so the 9-byte head is read first; its bytes 2 and 3 hold
    // the total, low byte first (20 00 is 32 bytes).
    if (!control_in(0x80, 6, 0x0200, 0, 9, &head) || head.size() < 9) {
        error_ = "no configuration descriptor";
        return false;
    }
    uint16_t total = static_cast<uint16_t>(head[2] | head[3] << 8);
    control_in(0x80, 6, 0x0200, 0, total, &configuration_descriptor);
    // String 0 is the language list, so names start at 1 and the name of string i lands at
    // interface_names[i - 1]. The first refused index ends the search, and 15 is the highest
    // tried. 0x0409 asks for US English.
    for (uint16_t i = 1; i < 16; i++) {
        std::vector<uint8_t> s;
        if (!control_in(0x80, 6, static_cast<uint16_t>(0x0300 | i), 0x0409, 255, &s)) {
            break;
        }
        std::string text;
        // The text is UTF-16, low byte first, after a 2-byte header; the low byte of each unit is
        // kept, so 41 00 gives "A".
        for (size_t k = 2; k + 1 < s.size(); k += 2) {
            text += static_cast<char>(s[k]);
        }
        interface_names.push_back(text);
    }
    // The mass-storage interface (class 8, SCSI transparent, bulk-only) and its endpoints.
    const std::vector<uint8_t> &c = configuration_descriptor;
    bool in_msc = false;
    // Each descriptor starts with its length and type, and the length leads to the next one. A
    // length below 2 ends the walk, since 0 would repeat the same place forever.
    for (size_t i = 0; i + 1 < c.size() && c[i] >= 2; i += c[i]) {
        if (c[i + 1] == 4 && i + 8 < c.size()) {
            // Set or cleared at each interface descriptor, so endpoints of the device's other
            // functions are passed over. In the endpoint branch, attribute value 2 means bulk and
            // address bit 7 means towards the host.
            in_msc = c[i + 5] == 0x08 && c[i + 6] == 0x06 && c[i + 7] == 0x50;
        } else if (c[i + 1] == 5 && in_msc && i + 3 < c.size() && (c[i + 3] & 3) == 2) {
            (c[i + 2] & 0x80 ? ep_in_ : ep_out_) = c[i + 2];
        }
    }
    // 0 can stand for "not found" because endpoint 0 is the control endpoint.
    if (ep_in_ == 0 || ep_out_ == 0) {
        error_ = "the board's device has no mass-storage function";
        return false;
    }
    // SET_CONFIGURATION (9) with value 1; the bulk endpoints cannot be used before it.
    if (!control_out(0x00, 9, 1, 0)) {
        error_ = "the board refused its configuration";
        return false;
    }
    return true;
}

// A non-null in selects a data phase towards the host and in_len; otherwise out_len bytes are
// sent, and 0 means no data phase. A short read still counts as success, so callers check the size
// they got.
bool msc_client::command(const uint8_t *cb, size_t cb_len, uint32_t in_len, std::vector<uint8_t> *in,
                         const uint8_t *out, uint32_t out_len) {
    // The wrapper is always 31 bytes: signature, tag, data length, direction at 12, unit 0 at 13,
    // command length at 14, then up to 16 command bytes from 15.
    std::vector<uint8_t> cbw(31, 0);
    uint32_t sig = 0x43425355, tag = tag_++;
    uint32_t length = in != nullptr ? in_len : out_len;
    std::memcpy(cbw.data(), &sig, 4);
    std::memcpy(cbw.data() + 4, &tag, 4);
    std::memcpy(cbw.data() + 8, &length, 4);
    cbw[12] = in != nullptr ? 0x80 : 0x00;
    cbw[14] = static_cast<uint8_t>(cb_len);
    std::memcpy(cbw.data() + 15, cb, cb_len);
    uint8_t status;
    if (!request(USB_HOST_BULK_OUT, ep_out_, cbw, 0, nullptr, &status)) {
        return false;
    }
    if (status != USB_HOST_OK) {
        error_ = "the device stalled a command block";
        return false;
    }
    if (in != nullptr) {
        in->clear();
        // One answer may bring less than was asked for, so the remainder is requested until in_len
        // is reached or an empty part arrives. The status block follows in either case.
        while (in->size() < in_len) {
            std::vector<uint8_t> part;
            if (!request(USB_HOST_BULK_IN, ep_in_, {}, in_len - static_cast<uint32_t>(in->size()), &part, &status) ||
                status != USB_HOST_OK) {
                return false;
            }
            in->insert(in->end(), part.begin(), part.end());
            if (part.empty()) {
                break;  // a short data phase
            }
        }
    } else {
        // A full chunk of 64 sectors is 32,768 bytes and goes out as two parts of 16,384.
        for (uint32_t done = 0; done < out_len;) {
            uint32_t n = std::min<uint32_t>(out_len - done, 16384);
            std::vector<uint8_t> part(out + done, out + done + n);
            if (!request(USB_HOST_BULK_OUT, ep_out_, part, 0, nullptr, &status) || status != USB_HOST_OK) {
                return false;
            }
            done += n;
        }
    }
    std::vector<uint8_t> csw;
    if (!request(USB_HOST_BULK_IN, ep_in_, {}, 13, &csw, &status) || status != USB_HOST_OK || csw.size() != 13) {
        error_ = "no status block";
        return false;
    }
    uint32_t csw_sig, csw_tag;
    std::memcpy(&csw_sig, csw.data(), 4);
    std::memcpy(&csw_tag, csw.data() + 4, 4);
    // The device echoes the tag, so a different one shows that this status belongs to another
    // command.
    if (csw_sig != 0x53425355 || csw_tag != tag) {
        error_ = "a malformed status block";
        return false;
    }
    if (csw[12] != 0) {
        // The sense data describes the command that just failed, so it is fetched before another
        // is sent. REQUEST SENSE (0x03) is left out, or its own failure would recurse without end.
        if (cb[0] != 0x03) {
            request_sense();
        }
        return false;
    }
    return true;
}

bool msc_client::request_sense() {
    uint8_t cb[6] = {0x03, 0, 0, 0, 18, 0};
    std::vector<uint8_t> in;
    // Byte 13 is the last one used, so 14 bytes are enough. On failure sense_ keeps its earlier
    // value.
    if (!command(cb, sizeof cb, 18, &in, nullptr, 0) || in.size() < 14) {
        return false;
    }
    sense_ = {static_cast<uint8_t>(in[2] & 0x0F), in[12], in[13]};
    // Both numbers print in decimal: key 2 with code 0x3A reads "sense key 2, code 58".
    error_ = "the device reports sense key " + std::to_string(sense_.key) + ", code " + std::to_string(sense_.asc);
    return true;
}

bool msc_client::test_unit_ready() {
    uint8_t cb[6] = {0};
    return command(cb, sizeof cb, 0, nullptr, nullptr, 0);
}

bool msc_client::inquiry(std::string *vendor, std::string *product, std::string *revision) {
    uint8_t cb[6] = {0x12, 0, 0, 0, 36, 0};
    std::vector<uint8_t> in;
    if (!command(cb, sizeof cb, 36, &in, nullptr, 0) || in.size() < 36) {
        return false;
    }
    *vendor = trimmed(in.data() + 8, 8);
    *product = trimmed(in.data() + 16, 16);
    *revision = trimmed(in.data() + 32, 4);
    return true;
}

// The device reports its last sector number, not a count, hence the + 1: 0x7FF means 2048 sectors.
bool msc_client::read_capacity(uint32_t *sectors, uint32_t *sector_size) {
    uint8_t cb[10] = {0x25};
    std::vector<uint8_t> in;
    if (!command(cb, sizeof cb, 8, &in, nullptr, 0) || in.size() != 8) {
        return false;
    }
    *sectors = be32(in.data()) + 1;
    *sector_size = be32(in.data() + 4);
    return true;
}

bool msc_client::write_protected(bool *wp) {
    // Page 0x3F asks for all pages, but the 4-byte limit cuts the answer to the header, where bit
    // 7 of byte 2 is write protection.
    uint8_t cb[6] = {0x1A, 0, 0x3F, 0, 4, 0};
    std::vector<uint8_t> in;
    if (!command(cb, sizeof cb, 4, &in, nullptr, 0) || in.size() < 3) {
        return false;
    }
    *wp = (in[2] & 0x80) != 0;
    return true;
}

// Sectors are taken as 512 bytes, so out needs count * 512. Reading 100 sectors from 10 issues 64
// at 10 and 36 at 74. After a failure the earlier chunks are already in out.
bool msc_client::read(uint32_t lba, uint32_t count, uint8_t *out) {
    while (count > 0) {
        uint32_t n = std::min(count, CHUNK_SECTORS);
        uint8_t cb[10] = {0x28, 0, 0, 0, 0, 0, 0, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n), 0};
        put_be32(cb + 2, lba);
        std::vector<uint8_t> in;
        if (!command(cb, sizeof cb, n * 512, &in, nullptr, 0) || in.size() != n * 512) {
            return false;
        }
        std::memcpy(out, in.data(), in.size());
        out += in.size();
        lba += n;
        count -= n;
    }
    return true;
}

// Splits as read does. A failure leaves the earlier chunks written, and nothing tells the caller
// how many.
bool msc_client::write(uint32_t lba, uint32_t count, const uint8_t *data) {
    while (count > 0) {
        uint32_t n = std::min(count, CHUNK_SECTORS);
        uint8_t cb[10] = {0x2A, 0, 0, 0, 0, 0, 0, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n), 0};
        put_be32(cb + 2, lba);
        if (!command(cb, sizeof cb, 0, nullptr, data, n * 512)) {
            return false;
        }
        data += n * 512;
        lba += n;
        count -= n;
    }
    return true;
}

bool msc_client::synchronize_cache() {
    // Sector 0 with count 0 covers the whole medium.
    uint8_t cb[10] = {0x35};
    return command(cb, sizeof cb, 0, nullptr, nullptr, 0);
}
