// The flash map: the fixed partitions ("areas") of the flash device, by identifier.
//
// Areas on this board: 2 the non-volatile memory of the nvm module (one erase page), 3 the
// drive (127 erase pages of 4 KiB), 4 the drive's journal (one erase page). Offsets passed to the calls are relative to the area's
// start, and a range must lie inside the area (-EINVAL otherwise). The rules of the chip
// (os/flash.h) apply. Any thread; not interrupt context.
#pragma once

#include <cstddef>
#include <cstdint>

#include "os/flash.h"

enum : uint8_t {
    FLASH_AREA_ID_NVM = 2,
    FLASH_AREA_ID_LUMORADRV = 3,
    FLASH_AREA_ID_LUMORADRV_JOURNAL = 4,
};

struct flash_area {
    uint8_t fa_id;
    flash_off_t fa_off;  // device offset of the area's first byte
    size_t fa_size;
    const struct device *fa_dev;
};

// 0 and *area set; -ENOENT for an unknown id; -EIO when the area's storage cannot be had.
// Opening is cheap and may be repeated; the record stays valid for the whole boot.
int flash_area_open(uint8_t id, const struct flash_area **area);
void flash_area_close(const struct flash_area *area);

int flash_area_read(const struct flash_area *area, flash_off_t offset, void *data, size_t len);
int flash_area_write(const struct flash_area *area, flash_off_t offset, const void *data, size_t len);
int flash_area_erase(const struct flash_area *area, flash_off_t offset, size_t len);

const struct device *flash_area_get_device(const struct flash_area *area);
