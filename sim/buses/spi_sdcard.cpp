// The SD card model:
//   sdcard cs=PIN [image=FILE] [type=sdhc|sdsc|v1] [fault=NAME]
//       an SD card in SPI mode whose blocks are those of an image file: image=, else the
//       --sd FILE option, else "sd.img" in the state directory. Without the file there is no
//       card in the slot (nothing answers). The capacity is the file's size in 512-byte blocks
//       (rounded down to what the card-specific data can state: whole 512 KiB for sdhc).
//       type: sdhc (default; version 2, block addresses), sdsc (version 2, byte addresses) or
//       v1 (a version 1 card, which refuses CMD8). Every command frame's CRC-7 is checked
//       (a bad one answers the CRC error status). fault= makes the card misbehave for tests:
//         read_token    multi-block reads send their first block and then no data token
//         stop_status   after stop transmission (CMD12) the card sends 0x01 until it is
//                       deselected, never a status
//         data_response writes get no data-response token (busy is released as usual)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "os/sim.h"
#include "sim/bus_devices.h"
#include "sim/options.h"

namespace {

// Plays the card side of the SD protocol in SPI mode, one byte per exchange, over an image file.
// The factory settles image, type and fault; exchange() then sends the next queued byte and passes
// the incoming one to take(), which gathers six-byte frames for command() or, during a write,
// feeds receive_data(). Those handlers answer by filling out_, so a reply starts with a later
// exchange. A host has to initialise the card first: until the third accepted CMD41 poll, block
// commands are refused as illegal. begin() and exchange() hold lock_ while they touch this shared
// state.
enum class card_type { sdhc, sdsc, v1 };
enum class fault { none, read_token, stop_status, data_response };

// CRC-7 with polynomial x^7 + x^3 + 1, most significant bit first, starting from 0. The result
// sits in the low seven bits; callers shift it left and set the end bit. For CMD0 with a zero
// argument (40 00 00 00 00) it gives 0x4A, so the frame's last byte is 0x95.
uint8_t crc7(const uint8_t *data, size_t len) {
    uint8_t crc = 0;
    for (size_t i = 0; i < len; i++) {
        for (int bit = 7; bit >= 0; bit--) {
            bool in = ((data[i] >> bit) & 1) != 0;
            bool top = (crc & 0x40) != 0;
            crc = static_cast<uint8_t>((crc << 1) & 0x7F);
            if (in != top) {
                crc ^= 0x09;
            }
        }
    }
    return crc;
}

// CRC-16 with polynomial 0x1021, starting from 0 and most significant bit first, as sent after a
// data block.
uint16_t crc16(const uint8_t *data, size_t len) {
    uint16_t crc = 0;
    for (size_t i = 0; i < len; i++) {
        crc = static_cast<uint16_t>(crc ^ (data[i] << 8));
        for (int b = 0; b < 8; b++) {
            crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
        }
    }
    return crc;
}

// Bits of the R1 response byte. They can be combined, so an uninitialised card that sees a bad
// checksum answers 0x09.
constexpr uint8_t R1_IDLE = 0x01;
constexpr uint8_t R1_ILLEGAL = 0x04;
constexpr uint8_t R1_CRC = 0x08;
constexpr uint8_t R1_ADDRESS = 0x20;
constexpr uint8_t R1_PARAMETER = 0x40;

class sdcard : public sim_spi_device {
public:
    sdcard(std::string path, card_type type, fault f) : path_(std::move(path)), type_(type), fault_(f) {}
    ~sdcard() override {
        if (fd_ >= 0) {
            close(fd_);
        }
    }

    void begin(bool selected) override {
        std::lock_guard<std::mutex> guard(lock_);
        if (!selected) {
            // A frame cut short by deselection is dropped, so the next selection starts at a frame
            // boundary.
            frame_len_ = 0;
            if (stuck_) {
                stuck_ = false;
                out_.clear();
            }
        }
    }

    uint8_t exchange(uint8_t in) override {
        std::lock_guard<std::mutex> guard(lock_);
        if (!present()) {
            return 0xFF;
        }
        // The byte going out was decided before this one came in: an answer to it starts
        // with the next exchange.
        if (out_.empty() && reading_multi_ && !stuck_) {
            // Refilling only when the queue has run dry keeps one block in memory at a time and
            // lets blocks follow each other until CMD12.
            next_multi_block();
        }
        // Queued bytes come first; this value only fills in when the queue is empty.
        uint8_t reply = stuck_ ? 0x01 : 0xFF;
        if (!out_.empty()) {
            reply = out_.front();
            out_.pop_front();
        }
        // Has to come after the reply is taken from out_, because a completed command clears and
        // refills the queue.
        take(in);
        return reply;
    }

private:
    // Opens the image on first use and remembers the attempt, so a file that could not be opened
    // then is not tried again by this object.
    bool present() {
        if (fd_ < 0 && !tried_) {
            tried_ = true;
            fd_ = open64(path_.c_str(), O_RDWR);
            if (fd_ >= 0) {
                struct stat64 st;
                fstat64(fd_, &st);
                uint64_t blocks = static_cast<uint64_t>(st.st_size) / 512;
                if (type_ == card_type::sdhc) {
                    // The sdhc capacity field counts units of 1024 blocks and is 22 bits wide, so
                    // the size is rounded down to a whole unit and capped at 2^22 units. An image
                    // of 2500 blocks becomes 2048.
                    blocks -= blocks % 1024;
                    blocks = blocks > (1ull << 22) * 1024 ? (1ull << 22) * 1024 : blocks;
                }
                blocks_ = blocks;
            }
        }
        return fd_ >= 0;
    }

    void take(uint8_t in) {
        if (receiving_) {
            receive_data(in);
            return;
        }
        // The top two bits 01 mark the first byte of a frame. The test applies only there, since
        // argument and CRC bytes may hold any value.
        if (frame_len_ == 0 && (in & 0xC0) != 0x40) {
            return;  // idle bytes between commands, or a data-phase byte
        }
        frame_[frame_len_++] = in;
        if (frame_len_ == 6) {
            // Reset before the command runs, so the next byte can begin a new frame.
            frame_len_ = 0;
            command();
        }
    }

    // Appends to the queue without clearing it; command() empties out_ beforehand.
    void respond(std::initializer_list<uint8_t> bytes) {
        out_.push_back(0xFF);  // one byte before the response, as cards do
        for (uint8_t b : bytes) {
            out_.push_back(b);
        }
    }

    void queue_block(uint64_t block) {
        // Zero-filled first, so a read that returns fewer than 512 bytes is padded with zeros.
        std::vector<uint8_t> data(512, 0);
        if (pread64(fd_, data.data(), 512, static_cast<off64_t>(block * 512)) < 0) {
            data.assign(512, 0);
        }
        out_.push_back(0xFF);
        // 0xFE is the start token that tells the host the 512 data bytes and the CRC, high byte
        // first, come next.
        out_.push_back(0xFE);
        out_.insert(out_.end(), data.begin(), data.end());
        uint16_t crc = crc16(data.data(), data.size());
        out_.push_back(static_cast<uint8_t>(crc >> 8));
        out_.push_back(static_cast<uint8_t>(crc));
    }

    void next_multi_block() {
        // reading_multi_ stays set here, so the host sees 0xFF filler until it stops the transfer.
        if (fault_ == fault::read_token && multi_sent_ > 0) {
            return;
        }
        // Running past the last block ends the stream; the host then reads 0xFF.
        if (multi_next_ >= blocks_) {
            reading_multi_ = false;
            return;
        }
        queue_block(multi_next_++);
        multi_sent_++;
    }

    // Turns a command argument into a block number and checks it against the capacity.
    // Byte-addressed cards need a multiple of 512: argument 1024 is block 2, while 1000 is
    // refused. The result is meaningful only when this returns true.
    bool block_of(uint32_t arg, uint64_t *block) {
        *block = addressed_by_block() ? arg : arg / 512;
        return (addressed_by_block() || arg % 512 == 0) && *block < blocks_;
    }

    bool addressed_by_block() const { return type_ == card_type::sdhc; }

    uint8_t status() const { return initialising_ ? R1_IDLE : 0; }

    void command() {
        uint8_t cmd = frame_[0] & 0x3F;
        uint32_t arg = static_cast<uint32_t>(frame_[1]) << 24 | frame_[2] << 16 | frame_[3] << 8 | frame_[4];
        // The CMD55 prefix covers just the command right after it, so the flag is consumed here
        // whatever that command turns out to be.
        bool app = app_next_;
        app_next_ = false;
        if (cmd == 12) {
            // Stop transmission: ends a multi-block read at once.
            reading_multi_ = false;
            // Drops the rest of the block being sent, so the host does not read leftover data as
            // the response.
            out_.clear();
            if (fault_ == fault::stop_status) {
                stuck_ = true;
                return;
            }
            respond({status(), 0x00, 0x00});
            return;
        }
        out_.clear();
        if ((crc7(frame_, 5) << 1 | 1) != frame_[5]) {
            respond({static_cast<uint8_t>(status() | R1_CRC)});
            return;
        }
        // While initialising, only the commands that identify and start up the card are let
        // through.
        if (initialising_ && cmd != 0 && cmd != 8 && cmd != 55 && cmd != 41 && cmd != 58 && cmd != 59) {
            respond({static_cast<uint8_t>(R1_IDLE | R1_ILLEGAL)});
            return;
        }
        switch (cmd) {
            case 0:
                // CMD0 also restarts the poll count, so a host can initialise the card again from
                // the beginning.
                initialising_ = true;
                init_polls_ = 0;
                respond({R1_IDLE});
                break;
            case 8:
                if (type_ == card_type::v1) {
                    respond({static_cast<uint8_t>(status() | R1_ILLEGAL)});
                } else {
                    // Echoes the voltage field and the check pattern: argument 0x1AA comes back as
                    // 00 00 01 AA after the status byte.
                    respond({status(), 0x00, 0x00, static_cast<uint8_t>(arg >> 8 & 0x0F), static_cast<uint8_t>(arg)});
                }
                break;
            case 55:
                app_next_ = true;
                respond({status()});
                break;
            case 41:
                // Version 2 types need CMD55 just before this command; v1 also takes it bare, as
                // CMD1-style hosts of old cards may not prefix it.
                if (!app && type_ != card_type::v1) {
                    respond({static_cast<uint8_t>(status() | R1_ILLEGAL)});
                    break;
                }
                // Powering up takes a few polls.
                if (++init_polls_ >= 3) {
                    initialising_ = false;
                }
                respond({status()});
                break;
            case 58: {
                // Bit 0x80 says power-up has finished and 0x40 that addresses count blocks. A
                // ready sdhc card gives 0xC0, a ready sdsc or v1 card 0x80, and both bits stay
                // clear while initialising.
                uint8_t ocr0 = static_cast<uint8_t>((initialising_ ? 0 : 0x80) |
                                                    (!initialising_ && addressed_by_block() ? 0x40 : 0));
                respond({status(), ocr0, 0xFF, 0x80, 0x00});
                break;
            }
            case 59:
                respond({status()});
                break;
            case 9: {
                uint8_t csd[16] = {};
                make_csd(csd);
                respond({0x00});
                out_.push_back(0xFF);
                out_.push_back(0xFE);
                out_.insert(out_.end(), csd, csd + 16);
                out_.push_back(0xFF);
                out_.push_back(0xFF);
                break;
            }
            case 16:
                // The block length is fixed, so 512 is the only value accepted.
                respond({static_cast<uint8_t>(arg == 512 ? 0 : R1_PARAMETER)});
                break;
            case 17:
            case 18: {
                uint64_t block;
                if (!block_of(arg, &block)) {
                    respond({R1_ADDRESS});
                    break;
                }
                respond({0x00});
                if (cmd == 17) {
                    queue_block(block);
                } else {
                    // No data is queued here: exchange() fetches the first block once the response
                    // has been sent.
                    reading_multi_ = true;
                    multi_next_ = block;
                    multi_sent_ = 0;
                }
                break;
            }
            case 24:
            case 25: {
                uint64_t block;
                if (!block_of(arg, &block)) {
                    respond({R1_ADDRESS});
                    break;
                }
                respond({0x00});
                // From here take() sends incoming bytes to receive_data() instead of the frame
                // parser, until the write ends.
                receiving_ = true;
                write_multi_ = cmd == 25;
                write_next_ = block;
                data_len_ = 0;
                break;
            }
            default:
                respond({R1_ILLEGAL});
                break;
        }
    }

    // Bytes after a write command: start tokens, blocks with their CRC, the stop token.
    void receive_data(uint8_t in) {
        // data_len_ of 0 means waiting for a token. The start token makes it 1, data bytes are
        // handled at 1 to 512 and the two CRC bytes at 513 and 514.
        if (data_len_ == 0) {
            // 0xFD stops a multi-block write; a single-block write does not recognise it.
            if (in == 0xFD && write_multi_) {
                receiving_ = false;
                out_.clear();
                out_.push_back(0xFF);
                for (int i = 0; i < 4; i++) {
                    out_.push_back(0x00);  // busy while it finishes
                }
                return;
            }
            // The start token depends on the command: 0xFC for each block of CMD25, 0xFE for the
            // one block of CMD24.
            if (in == (write_multi_ ? 0xFC : 0xFE)) {
                data_len_ = 1;
            } else if ((in & 0xC0) == 0x40 && in != 0x7F) {
                // A command ends the write.
                receiving_ = false;
                // This byte is already the first of the new frame, so it is stored here and take()
                // carries on with the second.
                frame_[0] = in;
                frame_len_ = 1;
            }
            return;
        }
        if (data_len_ <= 512) {
            block_[data_len_ - 1] = in;
        }
        // The count reaches 515 on the second CRC byte, which completes the block.
        if (++data_len_ < 1 + 512 + 2) {
            return;
        }
        data_len_ = 0;
        // A block past the capacity is not written and counts as a failed write, so the image does
        // not grow.
        bool ok = write_next_ < blocks_ &&
                  pwrite64(fd_, block_, 512, static_cast<off64_t>(write_next_ * 512)) == 512;
        write_next_++;
        out_.clear();
        if (fault_ != fault::data_response) {
            // 0x05 reports the data accepted, 0x0D a write error.
            out_.push_back(ok ? 0x05 : 0x0D);
        }
        for (int i = 0; i < 3; i++) {
            out_.push_back(0x00);  // busy while programming
        }
        // A multi-block write goes on to the next token unless this block failed; a single-block
        // write ends here.
        if (!write_multi_ || !ok) {
            receiving_ = false;
        }
    }

    // Fills the 16-byte card-specific data from blocks_, in the layout the card type uses. The
    // caller passes a zeroed array, as bytes not set here are left alone.
    void make_csd(uint8_t *csd) {
        if (type_ == card_type::sdhc) {
            // The field holds the number of 512 KiB units minus one. 16777216 blocks (8 GiB) give
            // 16383, stored as 00 3F FF.
            uint32_t c_size = static_cast<uint32_t>(blocks_ / 1024) - 1;
            csd[0] = 0x40;
            csd[5] = 0x59;  // block length 512
            csd[7] = static_cast<uint8_t>(c_size >> 16 & 0x3F);
            csd[8] = static_cast<uint8_t>(c_size >> 8);
            csd[9] = static_cast<uint8_t>(c_size);
        } else {
            // Version 1 data: (C_SIZE + 1) x 2^(C_SIZE_MULT + 2) blocks of 512 bytes.
            uint32_t mult = 7;
            // Picks the largest multiplier whose unit still fits in the image, so smaller images
            // get finer units.
            while (mult > 0 && (blocks_ >> (mult + 2)) == 0) {
                mult--;
            }
            uint64_t unit = 1ull << (mult + 2);
            uint64_t c_size = blocks_ / unit;
            // The field is 12 bits, so it is held at 4095. With 65536 blocks, mult is 7, the unit
            // is 512 blocks and the field is 127, stored as csd[7] = 0x1F and csd[8] = 0xC0.
            c_size = c_size == 0 ? 0 : (c_size > 4096 ? 4095 : c_size - 1);
            csd[0] = 0x00;
            csd[5] = 0x59;
            csd[6] = static_cast<uint8_t>(c_size >> 10 & 3);
            csd[7] = static_cast<uint8_t>(c_size >> 2);
            csd[8] = static_cast<uint8_t>((c_size & 3) << 6);
            csd[9] = static_cast<uint8_t>(mult >> 1 & 3);
            csd[10] = static_cast<uint8_t>((mult & 1) << 7);
        }
        // Must come last, since the checksum covers the 15 bytes before it.
        csd[15] = static_cast<uint8_t>(crc7(csd, 15) << 1 | 1);
    }

    std::mutex lock_;
    std::string path_;
    card_type type_;
    fault fault_;
    int fd_ = -1;
    bool tried_ = false;
    // Capacity in 512-byte blocks, set when the image opens; block numbers from 0 up to one less
    // are valid.
    uint64_t blocks_ = 0;
    // Bytes waiting to go to the host, front first.
    std::deque<uint8_t> out_;
    uint8_t frame_[6] = {};
    size_t frame_len_ = 0;
    bool initialising_ = true;
    int init_polls_ = 0;
    bool app_next_ = false;
    bool reading_multi_ = false;
    uint64_t multi_next_ = 0;
    // Blocks queued since CMD18; only the read_token fault looks at it.
    uint64_t multi_sent_ = 0;
    bool stuck_ = false;
    bool receiving_ = false;
    bool write_multi_ = false;
    uint64_t write_next_ = 0;
    size_t data_len_ = 0;
    uint8_t block_[512] = {};
};

}  // namespace

// Builds the card from its model line. The image is not opened here, so a missing file is no error
// at this point and simply leaves the slot empty.
std::unique_ptr<sim_spi_device> sim_make_spi_sdcard(const char *, const sim_model_line &line) {
    std::string image;
    if (const char *given = line.get("image")) {
        image = given;
    } else if (sim_options.sd_file != nullptr) {
        image = sim_options.sd_file;
    } else if (const char *dir = sim_state_dir()) {
        image = std::string(dir) + "/" + SIM_SD_IMAGE_FILE;
    }
    card_type type = card_type::sdhc;
    if (const char *t = line.get("type")) {
        if (strcmp(t, "sdhc") == 0) {
            type = card_type::sdhc;
        } else if (strcmp(t, "sdsc") == 0) {
            type = card_type::sdsc;
        } else if (strcmp(t, "v1") == 0) {
            type = card_type::v1;
        } else {
            line.reject("type= is sdhc, sdsc or v1");
            return nullptr;
        }
    }
    fault f = fault::none;
    if (const char *name = line.get("fault")) {
        if (strcmp(name, "read_token") == 0) {
            f = fault::read_token;
        } else if (strcmp(name, "stop_status") == 0) {
            f = fault::stop_status;
        } else if (strcmp(name, "data_response") == 0) {
            f = fault::data_response;
        } else {
            line.reject("fault= is read_token, stop_status or data_response");
            return nullptr;
        }
    }
    // Reached with an empty name when no source supplied one, for instance with no image=, no --sd
    // option and no state directory.
    if (image.empty()) {
        line.reject("no image: give image=FILE or --sd FILE");
        return nullptr;
    }
    return std::make_unique<sdcard>(image, type, f);
}
