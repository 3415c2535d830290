// The nvm bytes over the flash map's area: a write rewrites each erase page it touches (read
// the page, change the bytes, erase it, program it back).
#include "ports/zephyr-lm/common-hal/nvm/ByteArray.h"

#include <cstring>

#include "os/flash.h"
#include "os/flash_map.h"
#include "supervisor/port_heap.h"

namespace {

// Null until the first successful open, which is how area() knows there is still work to do.
const struct flash_area *nvm_area;

// Opened on first use; stays open.
const struct flash_area *area() {
    // A failed open puts the pointer back to null, so the next call tries again and callers see
    // null as "no area".
    if (nvm_area == nullptr && flash_area_open(FLASH_AREA_ID_NVM, &nvm_area) != 0) {
        nvm_area = nullptr;
    }
    return nvm_area;
}

// The length is compared with what is left after start_index, because start_index + len could wrap
// round. With an area of 8192 bytes, start 8190 and length 4, 4 exceeds the 2 left and the range
// is refused.
bool in_area(const struct flash_area *fa, uint32_t start_index, uint32_t len) {
    return fa != nullptr && start_index <= fa->fa_size && len <= fa->fa_size - start_index;
}

}  // namespace

uint32_t common_hal_nvm_bytearray_get_length(const nvm_bytearray_obj_t *) {
    const struct flash_area *fa = area();
    return fa == nullptr ? 0 : static_cast<uint32_t>(fa->fa_size);
}

bool common_hal_nvm_bytearray_get_bytes(const nvm_bytearray_obj_t *, uint32_t start_index, uint32_t len,
                                        uint8_t *values) {
    const struct flash_area *fa = area();
    if (!in_area(fa, start_index, len)) {
        return false;
    }
    return len == 0 || flash_area_read(fa, static_cast<flash_off_t>(start_index), values, len) == 0;
}

bool common_hal_nvm_bytearray_set_bytes(const nvm_bytearray_obj_t *, uint32_t start_index, const uint8_t *values,
                                        uint32_t len) {
    const struct flash_area *fa = area();
    if (!in_area(fa, start_index, len)) {
        return false;
    }
    // The size of the area's first page serves for every page, so the arithmetic below relies on
    // equal pages and an area starting on a page boundary.
    struct flash_pages_info page;
    if (flash_get_page_info_by_offs(flash_area_get_device(fa), fa->fa_off, &page) != 0 || page.size == 0) {
        return false;
    }
    size_t page_size = page.size;
    auto *buffer = static_cast<uint8_t *>(port_malloc(page_size, false));
    if (buffer == nullptr) {
        return false;
    }
    bool ok = true;
    while (ok && len > 0) {
        // With 4096-byte pages, start 5000 and length 4000, the first pass has page_start 4096,
        // offset 904 and count 3192. The second starts at 8192 with offset 0 and the remaining 808
        // bytes.
        uint32_t page_start = start_index - start_index % page_size;
        uint32_t offset = start_index - page_start;
        uint32_t count = len < page_size - offset ? len : static_cast<uint32_t>(page_size - offset);
        auto at = static_cast<flash_off_t>(page_start);
        // The erase wipes the whole page, so the bytes around the change must be in the buffer
        // first.
        ok = flash_area_read(fa, at, buffer, page_size) == 0;
        if (ok) {
            std::memcpy(buffer + offset, values, count);
            ok = flash_area_erase(fa, at, page_size) == 0 && flash_area_write(fa, at, buffer, page_size) == 0;
        }
        start_index += count;
        values += count;
        len -= count;
    }
    // Success and a failed flash step both leave the loop to here, so the buffer is freed either
    // way.
    port_free(buffer);
    return ok;
}
