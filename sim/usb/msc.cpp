// The mass-storage class: bulk-only transport and the SCSI commands a host's disk driver uses,
// over one disk of the disk-access layer.
//
// States: waiting for a command block (CBW) on the OUT endpoint; moving the data phase in
// either direction; holding the status block (CSW) for the next IN transfer. A malformed
// command block stalls both endpoints until the host's bulk-only reset.
#include <algorithm>
#include <cstring>
#include <string>

#include "os/disk_access.h"
#include "os/printk.h"
#include "os/usbd.h"
#include "sim/usb/usb_internal.h"

namespace {

constexpr uint32_t CBW_SIGNATURE = 0x43425355;  // "USBC"
constexpr uint32_t CSW_SIGNATURE = 0x53425355;  // "USBS"
constexpr uint32_t SECTOR = 512;
// The most data one command may move (the host splits larger transfers).
constexpr uint32_t MAX_TRANSFER = 128 * 1024;

enum class phase { command, data_in, data_out, status, stalled };

// Sense keys and additional sense codes.
enum : uint8_t {
    SENSE_NONE = 0x00,
    SENSE_NOT_READY = 0x02,
    SENSE_MEDIUM_ERROR = 0x03,
    SENSE_ILLEGAL_REQUEST = 0x05,
    SENSE_UNIT_ATTENTION = 0x06,
    SENSE_DATA_PROTECT = 0x07,
};
enum : uint8_t {
    ASC_NONE = 0x00,
    ASC_WRITE_ERROR = 0x0C,
    ASC_UNRECOVERED_READ_ERROR = 0x11,
    ASC_INVALID_COMMAND = 0x20,
    ASC_LBA_OUT_OF_RANGE = 0x21,
    ASC_INVALID_FIELD_IN_CDB = 0x24,
    ASC_WRITE_PROTECTED = 0x27,
    ASC_MEDIUM_NOT_PRESENT = 0x3A,
};

struct lun_t {
    std::string disk;
    std::string vendor, product, revision;
    bool defined;
};
lun_t lun;

struct msc_state {
    phase ph = phase::command;
    uint32_t tag = 0;
    uint32_t expected = 0;     // dCBWDataTransferLength
    uint32_t moved = 0;        // bytes of the data phase moved so far
    uint8_t status = 0;        // CSW status: 0 passed, 1 failed, 2 phase error
    std::vector<uint8_t> in;   // data for the host
    size_t in_pos = 0;
    // A write in progress: sectors still to come and where they go.
    uint32_t write_lba = 0;
    uint32_t write_left = 0;
    std::vector<uint8_t> partial;
    uint8_t sense_key = SENSE_NONE, asc = ASC_NONE;
};
msc_state st;

uint32_t be32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}
uint16_t be16(const uint8_t *p) {
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}
void put_be32(uint8_t *p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

void fail(uint8_t key, uint8_t code) {
    st.sense_key = key;
    st.asc = code;
    st.status = 1;
}

void pass() {
    st.sense_key = SENSE_NONE;
    st.asc = ASC_NONE;
    st.status = 0;
}

// Space-padded fixed-width text of the inquiry data.
void put_text(uint8_t *p, size_t width, const std::string &text) {
    std::memset(p, ' ', width);
    std::memcpy(p, text.data(), std::min(width, text.size()));
}

bool sector_count(uint32_t *count) {
    return disk_access_ioctl(lun.disk.c_str(), DISK_IOCTL_GET_SECTOR_COUNT, count) == 0;
}

// The disk's state as a check before media access: false (with sense set) when it cannot
// be used.
bool medium_ready() {
    int status = disk_access_status(lun.disk.c_str());
    if (status < 0 || (status & (DISK_STATUS_NOMEDIA | DISK_STATUS_UNINIT))) {
        fail(SENSE_NOT_READY, ASC_MEDIUM_NOT_PRESENT);
        return false;
    }
    return true;
}

// Checks lba + count against the disk without overflowing.
bool in_range(uint32_t lba, uint32_t count) {
    uint32_t sectors;
    if (!sector_count(&sectors)) {
        fail(SENSE_NOT_READY, ASC_MEDIUM_NOT_PRESENT);
        return false;
    }
    if (lba > sectors || count > sectors - lba) {
        fail(SENSE_ILLEGAL_REQUEST, ASC_LBA_OUT_OF_RANGE);
        return false;
    }
    return true;
}

void command(const uint8_t *cb) {
    st.in.clear();
    st.in_pos = 0;
    st.write_left = 0;
    st.partial.clear();
    if (cb[0] != 0x03) {
        pass();  // REQUEST SENSE reports the sense of the command before it
    }
    switch (cb[0]) {
        case 0x00:  // TEST UNIT READY
            medium_ready();
            break;
        case 0x03: {  // REQUEST SENSE
            uint8_t r[18] = {0x70, 0, st.sense_key, 0, 0, 0, 0, 10, 0, 0, 0, 0, st.asc, 0, 0, 0, 0, 0};
            st.in.assign(r, r + sizeof r);
            st.in.resize(std::min<size_t>(sizeof r, cb[4]));
            st.sense_key = SENSE_NONE;
            st.asc = ASC_NONE;
            st.status = 0;
            return;
        }
        case 0x12: {  // INQUIRY
            if (cb[1] & 0x01) {
                fail(SENSE_ILLEGAL_REQUEST, ASC_INVALID_FIELD_IN_CDB);
                break;
            }
            uint8_t r[36] = {0x00, 0x80, 0x04, 0x02, 31, 0, 0, 0};
            put_text(r + 8, 8, lun.vendor);
            put_text(r + 16, 16, lun.product);
            put_text(r + 32, 4, lun.revision);
            st.in.assign(r, r + std::min<size_t>(sizeof r, be16(cb + 3)));
            break;
        }
        case 0x1A:    // MODE SENSE(6)
        case 0x5A: {  // MODE SENSE(10)
            int status = disk_access_status(lun.disk.c_str());
            uint8_t wp = (status >= 0 && (status & DISK_STATUS_WR_PROTECT)) ? 0x80 : 0x00;
            if (cb[0] == 0x1A) {
                uint8_t r[4] = {3, 0, wp, 0};
                st.in.assign(r, r + std::min<size_t>(sizeof r, cb[4]));
            } else {
                uint8_t r[8] = {0, 6, 0, wp, 0, 0, 0, 0};
                st.in.assign(r, r + std::min<size_t>(sizeof r, be16(cb + 7)));
            }
            break;
        }
        case 0x1B:  // START STOP UNIT
        case 0x1E:  // PREVENT ALLOW MEDIUM REMOVAL
        case 0x2F:  // VERIFY(10)
            break;
        case 0x23: {  // READ FORMAT CAPACITIES
            uint32_t sectors;
            if (!medium_ready() || !sector_count(&sectors)) {
                break;
            }
            uint8_t r[12] = {0, 0, 0, 8};
            put_be32(r + 4, sectors);
            r[8] = 0x02;  // formatted media
            r[10] = SECTOR >> 8;
            st.in.assign(r, r + std::min<size_t>(sizeof r, be16(cb + 7)));
            break;
        }
        case 0x25: {  // READ CAPACITY(10)
            uint32_t sectors;
            if (!medium_ready() || !sector_count(&sectors) || sectors == 0) {
                if (st.status == 0) {
                    fail(SENSE_NOT_READY, ASC_MEDIUM_NOT_PRESENT);
                }
                break;
            }
            uint8_t r[8];
            put_be32(r, sectors - 1);
            put_be32(r + 4, SECTOR);
            st.in.assign(r, r + sizeof r);
            break;
        }
        case 0x28: {  // READ(10)
            uint32_t lba = be32(cb + 2), count = be16(cb + 7);
            if (!medium_ready() || !in_range(lba, count)) {
                break;
            }
            if (count * SECTOR > MAX_TRANSFER) {
                fail(SENSE_ILLEGAL_REQUEST, ASC_INVALID_FIELD_IN_CDB);
                break;
            }
            st.in.resize(count * SECTOR);
            if (count > 0 && disk_access_read(lun.disk.c_str(), st.in.data(), lba, count) != 0) {
                st.in.clear();
                fail(SENSE_MEDIUM_ERROR, ASC_UNRECOVERED_READ_ERROR);
            }
            break;
        }
        case 0x2A: {  // WRITE(10)
            uint32_t lba = be32(cb + 2), count = be16(cb + 7);
            if (!medium_ready() || !in_range(lba, count)) {
                break;
            }
            int status = disk_access_status(lun.disk.c_str());
            if (status & DISK_STATUS_WR_PROTECT) {
                fail(SENSE_DATA_PROTECT, ASC_WRITE_PROTECTED);
                break;
            }
            st.write_lba = lba;
            st.write_left = count;
            break;
        }
        case 0x35:  // SYNCHRONIZE CACHE(10)
            if (medium_ready() && disk_access_ioctl(lun.disk.c_str(), DISK_IOCTL_CTRL_SYNC, nullptr) != 0) {
                fail(SENSE_MEDIUM_ERROR, ASC_WRITE_ERROR);
            }
            break;
        default:
            fail(SENSE_ILLEGAL_REQUEST, ASC_INVALID_COMMAND);
            break;
    }
}

// Writes whole sectors of the data phase as they arrive. Bytes beyond what the command will
// write (a refused command, a phase error, a host announcing more than the command covers) are
// dropped as they come, so the device holds at most one partial sector whatever the host sends.
void write_data(const uint8_t *data, size_t len) {
    size_t wanted = static_cast<size_t>(st.write_left) * SECTOR - st.partial.size();
    st.partial.insert(st.partial.end(), data, data + std::min(len, wanted));
    size_t whole = std::min<size_t>(st.partial.size() / SECTOR, st.write_left);
    if (whole == 0) {
        return;
    }
    if (st.status == 0 &&
        disk_access_write(lun.disk.c_str(), st.partial.data(), st.write_lba, static_cast<uint32_t>(whole)) != 0) {
        fail(SENSE_MEDIUM_ERROR, ASC_WRITE_ERROR);
    }
    st.write_lba += static_cast<uint32_t>(whole);
    st.write_left -= static_cast<uint32_t>(whole);
    st.partial.erase(st.partial.begin(), st.partial.begin() + static_cast<long>(whole * SECTOR));
}

}  // namespace

int usbd_msc_define_lun(const char *disk_name, const char *vendor, const char *product, const char *revision) {
    if (disk_name == nullptr || std::strlen(vendor) > 8 || std::strlen(product) > 16 || std::strlen(revision) > 4) {
        return -EINVAL;
    }
    lun = {disk_name, vendor, product, revision, true};
    return 0;
}

void usb_msc_reset(void) {
    st = msc_state();
}

bool usb_msc_bulk_out(const uint8_t *data, size_t len) {
    if (st.ph == phase::stalled) {
        return false;
    }
    if (st.ph == phase::data_out) {
        size_t take = std::min<size_t>(len, st.expected - st.moved);
        write_data(data, take);
        st.moved += static_cast<uint32_t>(take);
        if (st.moved == st.expected) {
            st.ph = phase::status;
        }
        return true;
    }
    if (st.ph != phase::command || len != 31 || (data[0] | data[1] << 8 | data[2] << 16 |
                                                 static_cast<uint32_t>(data[3]) << 24) != CBW_SIGNATURE ||
        !lun.defined || data[13] != 0 || data[14] < 1 || data[14] > 16) {
        st.ph = phase::stalled;
        return false;
    }
    std::memcpy(&st.tag, data + 4, 4);
    std::memcpy(&st.expected, data + 8, 4);
    bool to_host = (data[12] & 0x80) != 0;
    st.moved = 0;
    command(data + 15);
    bool is_write = data[15] == 0x2A;
    if (is_write && st.status == 0 && (to_host || st.expected != st.write_left * SECTOR)) {
        // The host and the command disagree about the data: a phase error, nothing written.
        st.status = 2;
        st.write_left = 0;
    }
    if (st.expected == 0) {
        st.ph = phase::status;
    } else if (to_host) {
        st.ph = phase::data_in;
    } else {
        st.ph = phase::data_out;
    }
    return true;
}

bool usb_msc_bulk_in(std::vector<uint8_t> *out, size_t max) {
    out->clear();
    if (st.ph == phase::stalled || st.ph == phase::command || st.ph == phase::data_out) {
        return false;
    }
    if (st.ph == phase::data_in) {
        // The data the command produced, then (if the host asked for more) a short end.
        size_t left_in_phase = st.expected - st.moved;
        size_t avail = st.in.size() - std::min(st.in.size(), st.in_pos);
        size_t n = std::min({max, left_in_phase, avail});
        out->assign(st.in.begin() + static_cast<long>(st.in_pos), st.in.begin() + static_cast<long>(st.in_pos + n));
        st.in_pos += n;
        st.moved += static_cast<uint32_t>(n);
        if (st.moved == st.expected || st.in_pos >= st.in.size()) {
            st.ph = phase::status;
        }
        return true;
    }
    uint8_t csw[13];
    if (max < sizeof csw) {
        // A host asking for less than a status block would see it cut short (on a real bus,
        // babble): the endpoint stalls and the status stays for the host's recovery.
        return false;
    }
    uint32_t sig = CSW_SIGNATURE;
    uint32_t residue = st.expected - st.moved;
    std::memcpy(csw, &sig, 4);
    std::memcpy(csw + 4, &st.tag, 4);
    std::memcpy(csw + 8, &residue, 4);
    csw[12] = st.status;
    out->assign(csw, csw + sizeof csw);
    st.ph = phase::command;
    return true;
}
