// Fuzz target for the USB mass-storage device: any sequence of what a host can do to its bulk
// endpoints — OUT packets of any length (command blocks, data, garbage), IN requests of any
// size, bulk-only resets — and of the disk changing under it (write protection, media gone),
// against a disk in memory. The device may refuse or stall, but an IN answer never exceeds
// what was asked, a status block carries the tag of a command the host sent, nothing is read
// or written outside the disk, and nothing outside the device's own memory is touched (the sanitizer build sees it).
//
// An input is a list of records; the low two bits of a record's first byte choose it:
//   0  OUT packet: the length in the next byte (and bits 2..4 as its high part), then the data
//   1  IN request: the largest answer wanted, (next byte + 1) × 4 bytes
//   2  bulk-only reset
//   3  disk state: bit 2 write protected, bit 3 no medium
//
// LLVMFuzzerTestOneInput is the entry a coverage-guided fuzzer calls; main() is the shared
// mutation fuzzer (tests/support/fuzz_driver.h).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "os/disk_access.h"
#include "os/errno.h"
#include "os/usbd.h"
#include "sim/usb/usb_internal.h"
#include "tests/support/fuzz_driver.h"
#include "tests/support/interpreter.h"

namespace {

constexpr uint32_t SECTORS = 64;
constexpr uint32_t SECTOR = 512;

std::vector<uint8_t> disk_data(SECTORS *SECTOR);
bool write_protected, no_medium;
long commands_seen, statuses_seen, sectors_read, sectors_written;

[[noreturn]] void fault(const char *what) {
    std::fprintf(stderr, "fuzz_usb_msc: %s\n", what);
    std::abort();
}

int disk_init(disk_info *) { return 0; }
int disk_status(disk_info *) {
    return (no_medium ? DISK_STATUS_NOMEDIA : 0) | (write_protected ? DISK_STATUS_WR_PROTECT : 0);
}
int disk_read(disk_info *, uint8_t *buffer, uint32_t sector, uint32_t count) {
    if (sector >= SECTORS || count > SECTORS - sector) {
        fault("a read outside the disk");
    }
    std::memcpy(buffer, disk_data.data() + sector * SECTOR, count * SECTOR);
    sectors_read += count;
    return 0;
}
int disk_write(disk_info *, const uint8_t *buffer, uint32_t sector, uint32_t count) {
    if (sector >= SECTORS || count > SECTORS - sector) {
        fault("a write outside the disk");
    }
    if (write_protected || no_medium) {
        return -EROFS;  // protection can change during a command's data phase: the disk refuses
    }
    std::memcpy(disk_data.data() + sector * SECTOR, buffer, count * SECTOR);
    sectors_written += count;
    return 0;
}
int disk_ioctl(disk_info *, uint8_t command, void *buffer) {
    switch (command) {
        case DISK_IOCTL_GET_SECTOR_COUNT:
            *static_cast<uint32_t *>(buffer) = SECTORS;
            return 0;
        case DISK_IOCTL_GET_SECTOR_SIZE:
            *static_cast<uint32_t *>(buffer) = SECTOR;
            return 0;
        default:
            return 0;
    }
}

const disk_operations ops = {disk_init, disk_status, disk_read, disk_write, disk_ioctl};
disk_info disk = {nullptr, "FUZZ", &ops};

void set_up_once() {
    static bool done;
    if (!done) {
        done = true;
        if (disk_access_register(&disk) != 0 || usbd_msc_define_lun("FUZZ", "Lumora", "Fuzz disk", "1.0") != 0) {
            fault("cannot set up the disk");
        }
    }
}

uint32_t le32(const uint8_t *p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// A command block: tag, transfer length, direction (0x80 to the host), the command bytes.
std::string cbw(uint32_t tag, uint32_t length, uint8_t flags, std::vector<uint8_t> cb) {
    std::string s(31, '\0');
    const uint32_t words[3] = {0x43425355, tag, length};
    std::memcpy(&s[0], words, sizeof words);
    s[12] = static_cast<char>(flags);
    s[14] = static_cast<char>(cb.size());
    std::copy(cb.begin(), cb.end(), s.begin() + 15);
    return std::string(1, '\0') + static_cast<char>(31) + s;  // an OUT record of 31 bytes
}

std::string in_request(size_t bytes) { return std::string(1, '\1') + static_cast<char>((bytes + 3) / 4 - 1); }

std::string out_data(size_t len, char fill) {
    std::string s;
    while (len > 0) {
        size_t n = std::min<size_t>(len, 255);
        s += std::string(1, '\0') + static_cast<char>(n) + std::string(n, fill);
        len -= n;
    }
    return s;
}

std::vector<std::string> seeds() {
    std::vector<std::string> s;
    s.push_back(cbw(1, 36, 0x80, {0x12, 0, 0, 0, 36, 0}) + in_request(64) + in_request(16));
    s.push_back(cbw(2, 8, 0x80, {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}) + in_request(8) + in_request(13));
    s.push_back(cbw(3, 1024, 0x80, {0x28, 0, 0, 0, 0, 3, 0, 0, 2, 0}) + in_request(512) + in_request(512) +
                in_request(13));
    s.push_back(cbw(4, 1024, 0x00, {0x2A, 0, 0, 0, 0, 5, 0, 0, 2, 0}) + out_data(1024, 'w') + in_request(13));
    s.push_back(cbw(5, 18, 0x80, {0x03, 0, 0, 0, 18, 0}) + in_request(18) + in_request(13));
    s.push_back(std::string("\x07") + cbw(6, 512, 0x00, {0x2A, 0, 0, 0, 0, 1, 0, 0, 1, 0}) + out_data(512, 'p') +
                in_request(13) + "\x03");
    s.push_back(cbw(7, 0, 0, {0x00, 0, 0, 0, 0, 0}) + in_request(13) + "\x02" +
                cbw(8, 12, 0x80, {0x23, 0, 0, 0, 0, 0, 0, 0, 12, 0}) + in_request(12));
    // A write announcing more than the command covers, and one past the end of the disk.
    s.push_back(cbw(9, 4096, 0x00, {0x2A, 0, 0, 0, 0, 0, 0, 0, 1, 0}) + out_data(4096, 'x') + in_request(13));
    s.push_back(cbw(10, 1024, 0x00, {0x2A, 0, 0, 0, 0, 63, 0, 0, 2, 0}) + out_data(1024, 'e') + in_request(13));
    return s;
}

void run(const uint8_t *data, size_t size) {
    set_up_once();
    usb_msc_reset();
    write_protected = no_medium = false;
    std::set<uint32_t> tags;
    std::vector<uint8_t> answer;
    size_t i = 0;
    while (i < size) {
        uint8_t op = data[i++];
        switch (op & 3) {
            case 0: {
                size_t len = (i < size ? data[i++] : 0) | static_cast<size_t>((op >> 2) & 7) << 8;
                len = std::min(len, size - i);
                // An exact-size copy, so that the sanitizer build sees a read past the packet.
                std::vector<uint8_t> packet(data + i, data + i + len);
                i += len;
                if (len == 31 && le32(packet.data()) == 0x43425355) {
                    tags.insert(le32(packet.data() + 4));
                    commands_seen++;
                }
                usb_msc_bulk_out(packet.empty() ? nullptr : packet.data(), packet.size());
                break;
            }
            case 1: {
                size_t max = (static_cast<size_t>(i < size ? data[i++] : 0) + 1) * 4;
                if (usb_msc_bulk_in(&answer, max)) {
                    if (answer.size() > max) {
                        fault("an IN answer longer than asked");
                    }
                    if (answer.size() == 13 && le32(answer.data()) == 0x53425355) {
                        if (tags.count(le32(answer.data() + 4)) == 0) {
                            fault("a status block with a tag no command had");
                        }
                        statuses_seen++;
                        if (answer[12] > 2) {
                            fault("a status other than passed, failed or phase error");
                        }
                    }
                }
                break;
            }
            case 2:
                usb_msc_reset();
                break;
            default:
                write_protected = (op & 4) != 0;
                no_medium = (op & 8) != 0;
                break;
        }
    }
}

int fuzz_main(int argc, char **argv) {
    fuzz_driver d = {"fuzz_usb_msc", seeds(),
                     {cbw(0x77, 512, 0x80, {0x28, 0, 0, 0, 0, 1, 0, 0, 1, 0}), in_request(13), "\x02", "\x04",
                      std::string("\x00\x1f", 2), "USBC", "\xff\xff\xff\xff"},
                     run};
    int status = fuzz_driver_main(d, argc, argv);
    std::printf("fuzz_usb_msc: %ld command blocks, %ld status blocks, %ld sectors read, %ld written\n", commands_seen,
                statuses_seen, sectors_read, sectors_written);
    return status;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    run(data, size);
    return 0;
}

// On the board's stack, as the USB stack's thread runs.
int main(int argc, char **argv) { return run_main_on_board_stack(fuzz_main, argc, argv); }
