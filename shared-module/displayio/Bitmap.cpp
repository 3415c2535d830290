// Bitmap pixel store: construction, pixel access, fill and dirty tracking.
#include "shared-module/displayio/Bitmap.h"

#include "py/gc.h"
#include "py/runtime.h"

namespace {

// Packs values of 1 to 32 bits into rows of whole 32-bit words and records which rectangle changed
// since the last refresh. Both constructors derive the packing fields here, and the pixel access
// and fill code relies on them to locate a value. Setting a pixel or filling grows dirty_area
// first and then stores; the refresh links that area into its list, and finish_refresh empties it
// again. Null data means deinitialised, so the code tests for it before touching pixel memory.
void init_fields(displayio_bitmap_t *self, uint32_t width, uint32_t height, uint32_t bits) {
    self->width = static_cast<uint16_t>(width);
    self->height = static_cast<uint16_t>(height);
    // Rounds a row up to whole words: 10 pixels of 4 bits are 40 bits, and (40 + 31) / 32 = 2
    // words.
    self->stride = static_cast<uint16_t>((width * bits + 31) / 32);
    self->bits_per_value = static_cast<uint8_t>(bits);
    self->x_shift = 0;
    // x_shift becomes log2 of the values per byte: at 2 bits, per_byte runs 4, 2, 1, giving a
    // shift of 2 and an x_mask of 3. From 8 bits up both stay 0.
    if (bits < 8) {
        uint32_t per_byte = 8 / bits;
        while (per_byte > 1) {
            self->x_shift++;
            per_byte >>= 1;
        }
    }
    self->x_mask = (1u << self->x_shift) - 1;
    self->bitmask = bits >= 16 ? 0xFFFF : static_cast<uint16_t>((1u << bits) - 1);
    // A new writable bitmap starts wholly dirty, so its first refresh covers all of it.
    self->dirty_area.x1 = 0;
    self->dirty_area.y1 = 0;
    self->dirty_area.x2 = static_cast<int16_t>(width);
    self->dirty_area.y2 = static_cast<int16_t>(height);
    self->dirty_area.next = nullptr;
}

void check_writable(const displayio_bitmap_t *self) {
    if (self->read_only) {
        ox_raise_RuntimeError(OX_ERROR_TEXT("Read-only"));
    }
}

}  // namespace

void common_hal_displayio_bitmap_construct(displayio_bitmap_t *self, uint32_t width, uint32_t height,
                                           uint32_t bits_per_value) {
    init_fields(self, width, height, bits_per_value);
    size_t bytes = static_cast<size_t>(self->stride) * height * 4;
    // A bitmap without pixels still asks for one word, since null data would count as
    // deinitialised.
    self->data = static_cast<uint32_t *>(m_malloc_without_collect(bytes == 0 ? 4 : bytes));
    self->read_only = false;
    self->data_alloc = true;
}

void common_hal_displayio_bitmap_construct_from_buffer(displayio_bitmap_t *self, uint32_t width, uint32_t height,
                                                       uint32_t bits_per_value, uint32_t *data, bool read_only) {
    if (bits_per_value > 8 && bits_per_value != 16 && bits_per_value != 32) {
        ox_raise_NotImplementedError(OX_ERROR_TEXT("Invalid bits per value"));
    }
    init_fields(self, width, height, bits_per_value);
    self->data = data;
    self->read_only = read_only;
    // Keeps deinit from freeing memory the bitmap does not own.
    self->data_alloc = false;
}

uint32_t common_hal_displayio_bitmap_get_pixel(displayio_bitmap_t *self, int16_t x, int16_t y) {
    // Coordinates outside the bitmap and a deinitialised bitmap read as 0. Negative values are
    // gone before the casts to unsigned below.
    if (x < 0 || y < 0 || x >= self->width || y >= self->height || self->data == nullptr) {
        return 0;
    }
    uint32_t *row = self->data + static_cast<uint32_t>(y) * self->stride;
    uint8_t bits = self->bits_per_value;
    if (bits < 8) {
        const uint8_t *bytes = reinterpret_cast<const uint8_t *>(row);
        uint32_t per_byte = 8u / bits;
        // The lowest x sits in the top bits: at 2 bits, x = 5 is in byte 5 >> 2 = 1, at shift 2 *
        // (3 - 1) = 4.
        uint32_t shift = bits * (per_byte - 1 - (static_cast<uint32_t>(x) & self->x_mask));
        return (bytes[x >> self->x_shift] >> shift) & self->bitmask;
    }
    if (bits == 8) {
        return reinterpret_cast<const uint8_t *>(row)[x];
    }
    if (bits == 16) {
        return reinterpret_cast<const uint16_t *>(row)[x];
    }
    return row[x];
}

void displayio_bitmap_write_pixel(displayio_bitmap_t *self, int16_t x, int16_t y, uint32_t value) {
    if (x < 0 || y < 0 || x >= self->width || y >= self->height || self->data == nullptr) {
        return;
    }
    uint32_t *row = self->data + static_cast<uint32_t>(y) * self->stride;
    uint8_t bits = self->bits_per_value;
    if (bits < 8) {
        uint8_t *bytes = reinterpret_cast<uint8_t *>(row);
        uint32_t per_byte = 8u / bits;
        uint32_t shift = bits * (per_byte - 1 - (static_cast<uint32_t>(x) & self->x_mask));
        uint8_t &b = bytes[x >> self->x_shift];
        // Clears the value's own bits before merging the new ones, so its neighbours in the byte
        // survive; bits of value above the depth are dropped.
        b = static_cast<uint8_t>((b & ~(self->bitmask << shift)) | ((value & self->bitmask) << shift));
    } else if (bits == 8) {
        reinterpret_cast<uint8_t *>(row)[x] = static_cast<uint8_t>(value);
    } else if (bits == 16) {
        reinterpret_cast<uint16_t *>(row)[x] = static_cast<uint16_t>(value);
    } else {
        row[x] = value;
    }
}

void displayio_bitmap_set_dirty_area(displayio_bitmap_t *self, const displayio_area_t *dirty_area) {
    check_writable(self);
    displayio_area_t area = *dirty_area;
    displayio_area_canon(&area);
    displayio_area_t u;
    displayio_area_union(&self->dirty_area, &area, &u);
    displayio_area_t whole = {0, 0, static_cast<int16_t>(self->width), static_cast<int16_t>(self->height), nullptr};
    // Clips the union to the bitmap, so marking a pixel outside it cannot push the area past the
    // edges.
    displayio_area_compute_overlap(&whole, &u, &self->dirty_area);
    // Drops the link that an earlier refresh list may have left here.
    self->dirty_area.next = nullptr;
}

// Marks a one-pixel area, whose x2 and y2 are exclusive, before storing. write_pixel ignores
// coordinates outside the bitmap.
void common_hal_displayio_bitmap_set_pixel(displayio_bitmap_t *self, int16_t x, int16_t y, uint32_t value) {
    check_writable(self);
    displayio_area_t a = {x, y, static_cast<int16_t>(x + 1), static_cast<int16_t>(y + 1), nullptr};
    displayio_bitmap_set_dirty_area(self, &a);
    displayio_bitmap_write_pixel(self, x, y, value);
}

void common_hal_displayio_bitmap_fill(displayio_bitmap_t *self, uint32_t value) {
    check_writable(self);
    displayio_area_t a = {0, 0, static_cast<int16_t>(self->width), static_cast<int16_t>(self->height), nullptr};
    displayio_bitmap_set_dirty_area(self, &a);
    uint32_t bits = self->bits_per_value;
    // The value is repeated across one word, so the loop at the end can fill whole rows, padding
    // included, without looking at the depth.
    uint32_t word = 0;
    if (bits >= 32) {
        word = value;
    } else if (bits == 16) {
        word = (value & 0xFFFF) | ((value & 0xFFFF) << 16);
    } else if (bits == 8) {
        word = (value & 0xFF) * 0x01010101u;
    } else {
        // Below 8 bits the bytes are filled pattern-wise; the byte pattern is the same
        // whatever the byte order of the word.
        uint32_t v = value & self->bitmask;
        // At 2 bits, value 1 builds 1, 5, 0x15, 0x55 in four rounds, so word becomes 0x55555555.
        uint8_t byte = 0;
        for (uint32_t i = 0; i < 8 / bits; i++) {
            byte = static_cast<uint8_t>((byte << bits) | v);
        }
        word = byte * 0x01010101u;
    }
    if (self->data == nullptr) {
        return;
    }
    uint32_t words = static_cast<uint32_t>(self->stride) * self->height;
    for (uint32_t i = 0; i < words; i++) {
        self->data[i] = word;
    }
}

void common_hal_displayio_bitmap_deinit(displayio_bitmap_t *self) {
    if (self->data_alloc && self->data != nullptr) {
        m_free(self->data);
    }
    // From here on reads give 0, writes do nothing and a second deinit has nothing to free.
    self->data = nullptr;
    self->data_alloc = false;
}

bool common_hal_displayio_bitmap_deinited(displayio_bitmap_t *self) {
    return self->data == nullptr;
}

displayio_area_t *displayio_bitmap_get_refresh_areas(displayio_bitmap_t *self, displayio_area_t *tail) {
    // A read-only bitmap adds no area, even though init_fields marked it dirty.
    if (self->read_only || displayio_area_empty(&self->dirty_area)) {
        return tail;
    }
    // The list links the bitmap's own field, not a copy, so it holds until the area is next
    // changed or cleared.
    self->dirty_area.next = tail;
    return &self->dirty_area;
}

void displayio_bitmap_finish_refresh(displayio_bitmap_t *self) {
    if (self->read_only) {
        return;
    }
    // Equal x1 and x2 are enough to mark the area clean; the y values can stay.
    self->dirty_area.x1 = 0;
    self->dirty_area.x2 = 0;
}
