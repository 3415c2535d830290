// The flash driver: one NOR flash device, addressed by byte offset from its start.
//
// The chip's rules, which the simulated board enforces: erasing works on whole erase pages
// and sets every byte to the erased value; programming can only clear bits, so a byte may be
// programmed only while it reads as erased. Programming over a byte that is not erased is a
// fault: the model logs it, counts it, stores what the chip would (the old bits ANDed with the
// new) and fails the call with -EIO. Any thread; not interrupt context (calls may sleep).
#pragma once

#include <cstddef>
#include <cstdint>

#include "os/device.h"

typedef int32_t flash_off_t;

struct flash_parameters {
    size_t write_block_size;  // smallest programmable unit, in bytes
    uint8_t erase_value;
};

struct flash_pages_info {
    flash_off_t start_offset;  // device offset of the page
    size_t size;
    uint32_t index;
};

const struct flash_parameters *flash_get_parameters(const struct device *dev);
// The erase page that holds the device offset; 0, or -EINVAL outside the device.
int flash_get_page_info_by_offs(const struct device *dev, flash_off_t offset, struct flash_pages_info *info);
size_t flash_get_page_count(const struct device *dev);

// 0, or a negative error number: -EINVAL for a range outside the device (or, for erase, not
// made of whole pages), -EIO for a failed operation.
int flash_read(const struct device *dev, flash_off_t offset, void *data, size_t len);
int flash_write(const struct device *dev, flash_off_t offset, const void *data, size_t len);
int flash_erase(const struct device *dev, flash_off_t offset, size_t size);
