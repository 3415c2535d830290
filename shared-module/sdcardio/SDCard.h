// sdcardio.SDCard: an SD or SDHC card in SPI mode over a busio.SPI bus with a chip-select pin
// of its own, as a block device of 512-byte blocks that VfsFat mounts through the native
// entries below.
//
// Internal operations return 0 or a positive card status for success and a negative error
// number for failure. A multi-block write stays open between writeblocks calls (in_cmd25,
// next_block), so a run of consecutive writes is one transfer; any other command, sync or
// deinit ends it first. Everything runs on the interpreter thread; the SPI bus lock serialises
// the card against other users of the bus.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/obj.h"

constexpr int SDCARD_ETIMEDOUT = 116;
constexpr int SDCARD_EIO = 5;
constexpr int SDCARD_EAGAIN = 11;

struct sdcardio_sdcard_obj_t {
    ox_obj_base_t base;
    ox_obj_t bus;  // busio.SPI; null after deinit
    ox_obj_t cs;   // a DigitalInOut record
    int cdv;       // 512: byte-addressed card; 1: block-addressed (SDHC)
    int baudrate;
    uint32_t sectors;
    uint32_t next_block;
    bool in_cmd25;
    bool persistent_mount;
    bool own_cs;
};

extern const ox_obj_type_t sdcardio_sdcard_type;

// The step of the initialisation that failed (SDCARD_INIT_OK on success).
enum sdcard_init_result_t : uint8_t {
    SDCARD_INIT_OK = 0,
    SDCARD_INIT_BUS_BUSY,  // OSError(EAGAIN)
    SDCARD_INIT_NO_CARD,
    SDCARD_INIT_V1_TIMEOUT,
    SDCARD_INIT_V2_TIMEOUT,
    SDCARD_INIT_UNKNOWN_VERSION,
    SDCARD_INIT_NO_CSD,
    SDCARD_INIT_BAD_CSD,
    SDCARD_INIT_NO_BLOCK_LENGTH,
};

// The 7-bit CRC of a command frame (generator x^7 + x^3 + 1, most significant bit first).
uint8_t sdcardio_crc7(const uint8_t *data, size_t len);
// The card's number of 512-byte blocks from its card-specific data; false for a structure
// version this driver does not know.
bool sdcardio_csd_sectors(const uint8_t csd[16], uint32_t *sectors);

// Takes the bus and chip-select pin (a DigitalInOut record made by the caller, owned when
// own_cs) and initialises the card.
sdcard_init_result_t common_hal_sdcardio_sdcard_construct(sdcardio_sdcard_obj_t *self, ox_obj_t spi, ox_obj_t cs,
                                                          bool own_cs, int baudrate, bool persistent_mount);
void common_hal_sdcardio_sdcard_deinit(sdcardio_sdcard_obj_t *self);
bool common_hal_sdcardio_sdcard_deinited(sdcardio_sdcard_obj_t *self);
int common_hal_sdcardio_sdcard_get_blockcount(sdcardio_sdcard_obj_t *self);
int common_hal_sdcardio_sdcard_readblocks(sdcardio_sdcard_obj_t *self, uint32_t start_block, uint8_t *buf,
                                          uint32_t nblocks);
int common_hal_sdcardio_sdcard_writeblocks(sdcardio_sdcard_obj_t *self, uint32_t start_block, const uint8_t *buf,
                                           uint32_t nblocks);
int common_hal_sdcardio_sdcard_sync(sdcardio_sdcard_obj_t *self);
