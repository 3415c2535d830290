// The SD card's SPI-mode protocol: command frames, initialisation, capacity, block reads and
// multi-block writes.
#include "shared-module/sdcardio/SDCard.h"

#include "py/gc.h"
#include "shared-bindings/busio/SPI.h"
#include "shared-bindings/digitalio/DigitalInOut.h"
#include "supervisor/port_heap.h"
#include "supervisor/shared/tick.h"

namespace {

constexpr uint8_t TOKEN_DATA = 0xFE;
constexpr uint8_t TOKEN_MULTI_WRITE = 0xFC;
constexpr uint8_t TOKEN_STOP_TRANSMISSION = 0xFD;
constexpr uint32_t READY_TIMEOUT_MS = 300;
constexpr uint32_t RESPONSE_TIMEOUT_MS = 500;
constexpr uint32_t INIT_BAUDRATE = 250000;

busio_spi_obj_t *spi_of(sdcardio_sdcard_obj_t *self) {
    return OX_OBJ_TO_PTR<busio_spi_obj_t>(self->bus);
}

void set_cs(sdcardio_sdcard_obj_t *self, bool value) {
    digitalinout_set_value(OX_OBJ_TO_PTR<digitalio_digitalinout_obj_t>(self->cs), value);
}

bool lock_and_configure_bus(sdcardio_sdcard_obj_t *self) {
    if (common_hal_sdcardio_sdcard_deinited(self)) {
        return false;
    }
    busio_spi_obj_t *spi = spi_of(self);
    if (!common_hal_busio_spi_wait_for_lock(spi, 250)) {
        return false;
    }
    // A card made by a program is only used while a program runs.
    if (!self->persistent_mount && !gc_alloc_possible()) {
        common_hal_busio_spi_unlock(spi);
        return false;
    }
    common_hal_busio_spi_configure(spi, static_cast<uint32_t>(self->baudrate), 0, 0, 8);
    set_cs(self, false);
    return true;
}

void extraclock_and_unlock_bus(sdcardio_sdcard_obj_t *self) {
    busio_spi_obj_t *spi = spi_of(self);
    set_cs(self, true);
    uint8_t ff = 0xFF;
    common_hal_busio_spi_write(spi, &ff, 1);
    common_hal_busio_spi_unlock(spi);
}

bool read_bytes(sdcardio_sdcard_obj_t *self, uint8_t *buf, size_t len) {
    return common_hal_busio_spi_read(spi_of(self), buf, len, 0xFF);
}

bool write_bytes(sdcardio_sdcard_obj_t *self, const uint8_t *buf, size_t len) {
    return common_hal_busio_spi_write(spi_of(self), buf, len);
}

// The first byte b, read while sending 0xFF, for which ((b & mask) == response) != not_match;
// -1 when none comes within timeout_ms (or the bus fails).
int wait_for_masked_response(sdcardio_sdcard_obj_t *self, uint8_t mask, uint8_t response, bool not_match,
                             uint32_t timeout_ms) {
    uint64_t deadline = supervisor_ticks_ms64() + timeout_ms;
    do {
        uint8_t b;
        if (!read_bytes(self, &b, 1)) {
            return -1;
        }
        if (((b & mask) == response) != not_match) {
            return b;
        }
    } while (supervisor_ticks_ms64() < deadline);
    return -1;
}

bool wait_for_ready(sdcardio_sdcard_obj_t *self) {
    return wait_for_masked_response(self, 0xFF, 0xFF, false, READY_TIMEOUT_MS) >= 0;
}

bool wait_for_response(sdcardio_sdcard_obj_t *self, uint8_t response) {
    return wait_for_masked_response(self, 0xFF, response, false, RESPONSE_TIMEOUT_MS) >= 0;
}

int end_multi_block_write(sdcardio_sdcard_obj_t *self) {
    self->in_cmd25 = false;
    uint8_t stop[2] = {TOKEN_STOP_TRANSMISSION, 0xFF};
    if (!write_bytes(self, stop, 2)) {
        return -SDCARD_EIO;
    }
    // The card turns busy (0x00) once it has taken the stop token.
    return wait_for_response(self, 0x00) ? 0 : -SDCARD_EIO;
}

int cmd(sdcardio_sdcard_obj_t *self, uint8_t command, uint32_t argument, uint8_t *response, size_t response_len,
        bool data_block, bool wait) {
    if (self->in_cmd25 && end_multi_block_write(self) != 0) {
        return -SDCARD_EIO;
    }
    uint8_t frame[6] = {static_cast<uint8_t>(0x40 | command), static_cast<uint8_t>(argument >> 24),
                        static_cast<uint8_t>(argument >> 16), static_cast<uint8_t>(argument >> 8),
                        static_cast<uint8_t>(argument), 0};
    frame[5] = static_cast<uint8_t>(sdcardio_crc7(frame, 5) << 1 | 1);
    if (wait && !wait_for_ready(self)) {
        return -SDCARD_ETIMEDOUT;
    }
    if (!write_bytes(self, frame, sizeof frame)) {
        return -SDCARD_EIO;
    }
    int status = wait_for_masked_response(self, 0x80, 0x00, false, RESPONSE_TIMEOUT_MS);
    if (status < 0) {
        return -SDCARD_EIO;
    }
    if (response == nullptr) {
        return status;
    }
    if (data_block && !wait_for_response(self, TOKEN_DATA)) {
        return -SDCARD_EIO;
    }
    if (!read_bytes(self, response, response_len)) {
        return -SDCARD_EIO;
    }
    if (data_block) {
        uint8_t crc[2];
        if (!read_bytes(self, crc, 2)) {
            return -SDCARD_EIO;
        }
    }
    return status;
}

int app_cmd(sdcardio_sdcard_obj_t *self, uint8_t command, uint32_t argument) {
    int r = cmd(self, 55, 0, nullptr, 0, false, true);
    if (r < 0) {
        return r;
    }
    return cmd(self, command, argument, nullptr, 0, false, true);
}

sdcard_init_result_t init_card(sdcardio_sdcard_obj_t *self) {
    // At least 74 clocks with chip select high put the card into its native mode first.
    set_cs(self, true);
    uint8_t ones[10];
    for (uint8_t &b : ones) {
        b = 0xFF;
    }
    write_bytes(self, ones, sizeof ones);
    set_cs(self, false);

    bool idle = false;
    for (int i = 0; i < 5 && !idle; i++) {
        wait_for_ready(self);
        idle = cmd(self, 0, 0, nullptr, 0, false, false) == 1;
    }
    if (!idle) {
        return SDCARD_INIT_NO_CARD;
    }
    uint8_t ocr[4];
    int r = cmd(self, 8, 0x1AA, ocr, sizeof ocr, false, true);
    if (r == 1) {
        uint64_t deadline = supervisor_ticks_ms64() + 500;
        for (;;) {
            if (supervisor_ticks_ms64() > deadline) {
                return SDCARD_INIT_V2_TIMEOUT;
            }
            ox_hal_delay_ms(50);
            cmd(self, 58, 0, ocr, sizeof ocr, false, true);
            if (app_cmd(self, 41, 0x40000000) == 0) {
                break;
            }
        }
        if (cmd(self, 58, 0, ocr, sizeof ocr, false, true) >= 0 && (ocr[0] & 0x40) != 0) {
            self->cdv = 1;
        }
    } else if (r == 5) {
        uint64_t deadline = supervisor_ticks_ms64() + 500;
        while (cmd(self, 41, 0, nullptr, 0, false, true) != 0) {
            if (supervisor_ticks_ms64() > deadline) {
                return SDCARD_INIT_V1_TIMEOUT;
            }
        }
    } else {
        return SDCARD_INIT_UNKNOWN_VERSION;
    }
    uint8_t csd[16];
    if (cmd(self, 9, 0, csd, sizeof csd, true, true) != 0) {
        return SDCARD_INIT_NO_CSD;
    }
    if (!sdcardio_csd_sectors(csd, &self->sectors)) {
        return SDCARD_INIT_BAD_CSD;
    }
    if (cmd(self, 16, 512, nullptr, 0, false, true) != 0) {
        return SDCARD_INIT_NO_BLOCK_LENGTH;
    }
    return SDCARD_INIT_OK;
}

}  // namespace

uint8_t sdcardio_crc7(const uint8_t *data, size_t len) {
    uint8_t crc = 0;
    for (size_t i = 0; i < len; i++) {
        uint8_t d = data[i];
        for (int bit = 7; bit >= 0; bit--) {
            bool in = ((d >> bit) & 1) != 0;
            bool top = (crc & 0x40) != 0;
            crc = static_cast<uint8_t>((crc << 1) & 0x7F);
            if (in != top) {
                crc ^= 0x09;
            }
        }
    }
    return crc;
}

bool sdcardio_csd_sectors(const uint8_t csd[16], uint32_t *sectors) {
    uint8_t structure = csd[0] >> 6;
    if (structure & 2) {
        return false;
    }
    if (structure == 1) {
        // The device size is 22 bits (bytes 7..9); the card holds (C_SIZE + 1) x 512 KiB.
        uint32_t c_size = static_cast<uint32_t>(csd[7] & 0x3F) << 16 | static_cast<uint32_t>(csd[8]) << 8 | csd[9];
        uint64_t blocks = (static_cast<uint64_t>(c_size) + 1) * 1024;
        *sectors = blocks > 0xFFFFFFFFull ? 0xFFFFFFFF : static_cast<uint32_t>(blocks);
        return true;
    }
    uint32_t read_bl_len = csd[5] & 0x0F;
    uint32_t c_size = static_cast<uint32_t>(csd[6] & 3) << 10 | static_cast<uint32_t>(csd[7]) << 2 | csd[8] >> 6;
    uint32_t c_size_mult = static_cast<uint32_t>(csd[9] & 3) << 1 | csd[10] >> 7;
    uint64_t block_bytes = 1ull << read_bl_len;
    uint64_t blocks = (c_size + 1) * (block_bytes / 512 == 0 ? 1 : block_bytes / 512) * (1ull << (c_size_mult + 2));
    *sectors = blocks > 0xFFFFFFFFull ? 0xFFFFFFFF : static_cast<uint32_t>(blocks);
    return true;
}

sdcard_init_result_t common_hal_sdcardio_sdcard_construct(sdcardio_sdcard_obj_t *self, ox_obj_t spi, ox_obj_t cs,
                                                          bool own_cs, int baudrate, bool persistent_mount) {
    self->bus = spi;
    self->persistent_mount = persistent_mount;
    self->cs = cs;
    self->own_cs = own_cs;
    digitalinout_switch_to_output(OX_OBJ_TO_PTR<digitalio_digitalinout_obj_t>(cs), true, DRIVE_MODE_PUSH_PULL);
    self->cdv = 512;
    self->sectors = 0;
    self->next_block = 0;
    self->in_cmd25 = false;
    self->baudrate = INIT_BAUDRATE;
    if (!lock_and_configure_bus(self)) {
        return SDCARD_INIT_BUS_BUSY;
    }
    sdcard_init_result_t result = init_card(self);
    extraclock_and_unlock_bus(self);
    if (result == SDCARD_INIT_OK) {
        self->baudrate = baudrate;
    }
    return result;
}

void common_hal_sdcardio_sdcard_deinit(sdcardio_sdcard_obj_t *self) {
    if (common_hal_sdcardio_sdcard_deinited(self)) {
        return;
    }
    common_hal_sdcardio_sdcard_sync(self);
    self->bus = OX_OBJ_NULL;
    if (self->own_cs && self->cs != OX_OBJ_NULL) {
        auto *pin = OX_OBJ_TO_PTR<digitalio_digitalinout_obj_t>(self->cs);
        digitalinout_deinit(pin);
        if (self->persistent_mount) {
            port_free(pin);
        }
    }
    self->cs = OX_OBJ_NULL;
}

bool common_hal_sdcardio_sdcard_deinited(sdcardio_sdcard_obj_t *self) {
    return self->bus == OX_OBJ_NULL || common_hal_busio_spi_deinited(spi_of(self));
}

int common_hal_sdcardio_sdcard_get_blockcount(sdcardio_sdcard_obj_t *self) {
    return static_cast<int>(self->sectors);
}

int common_hal_sdcardio_sdcard_readblocks(sdcardio_sdcard_obj_t *self, uint32_t start_block, uint8_t *buf,
                                          uint32_t nblocks) {
    if (!lock_and_configure_bus(self)) {
        return -SDCARD_ETIMEDOUT;
    }
    uint32_t argument = start_block * static_cast<uint32_t>(self->cdv);
    int r;
    if (nblocks == 1) {
        r = cmd(self, 17, argument, buf, 512, true, true);
    } else {
        r = cmd(self, 18, argument, nullptr, 0, true, true);
        // A block whose data token does not come is an error: the buffer is not filled.
        for (uint32_t i = 0; r == 0 && i < nblocks; i++) {
            uint8_t crc[2];
            if (!wait_for_response(self, TOKEN_DATA) || !read_bytes(self, buf, 512) || !read_bytes(self, crc, 2)) {
                r = -SDCARD_EIO;
                break;
            }
            buf += 512;
        }
        int stop = cmd(self, 12, 0, nullptr, 0, false, false);
        // The card may still send the end of a block before its status: skip bytes until one
        // has bit 7 set, for as long as a response may take.
        uint64_t deadline = supervisor_ticks_ms64() + RESPONSE_TIMEOUT_MS;
        while (stop > 0) {
            uint8_t b;
            if (!read_bytes(self, &b, 1) || supervisor_ticks_ms64() > deadline) {
                stop = -SDCARD_EIO;
                break;
            }
            if (b & 0x80) {
                break;
            }
            stop = b;
        }
        if (r == 0) {
            r = stop;
        }
    }
    extraclock_and_unlock_bus(self);
    return r;
}

int common_hal_sdcardio_sdcard_writeblocks(sdcardio_sdcard_obj_t *self, uint32_t start_block, const uint8_t *buf,
                                           uint32_t nblocks) {
    if (!lock_and_configure_bus(self)) {
        return -SDCARD_ETIMEDOUT;
    }
    if (!self->in_cmd25 || start_block != self->next_block) {
        int r = cmd(self, 25, start_block * static_cast<uint32_t>(self->cdv), nullptr, 0, false, true);
        if (r < 0) {
            extraclock_and_unlock_bus(self);
            return r;
        }
        self->in_cmd25 = true;
    }
    int error = 0;
    for (;;) {
        self->next_block = start_block;
        if (nblocks == 0) {
            break;
        }
        if (!wait_for_ready(self)) {
            error = -SDCARD_ETIMEDOUT;
            break;
        }
        uint8_t token = TOKEN_MULTI_WRITE;
        uint8_t crc[2] = {0xFF, 0xFF};
        if (!write_bytes(self, &token, 1) || !write_bytes(self, buf, 512) || !write_bytes(self, crc, 2)) {
            error = -SDCARD_EIO;
            break;
        }
        int response = wait_for_masked_response(self, 0x11, 0x01, false, RESPONSE_TIMEOUT_MS);
        if (response >= 0 && (response & 0x1F) != 0x05) {
            error = -SDCARD_EIO;
            break;
        }
        if (wait_for_masked_response(self, 0xFF, 0x00, true, RESPONSE_TIMEOUT_MS) < 0) {
            error = -SDCARD_EIO;
            break;
        }
        start_block = self->next_block + 1;
        buf += 512;
        nblocks--;
    }
    if (error != 0) {
        self->in_cmd25 = false;
    }
    extraclock_and_unlock_bus(self);
    return error;
}

int common_hal_sdcardio_sdcard_sync(sdcardio_sdcard_obj_t *self) {
    if (!lock_and_configure_bus(self)) {
        return -SDCARD_ETIMEDOUT;
    }
    int r = self->in_cmd25 ? end_multi_block_write(self) : 0;
    extraclock_and_unlock_bus(self);
    return r;
}
