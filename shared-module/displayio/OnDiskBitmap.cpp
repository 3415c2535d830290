// BMP headers, colour table and single-pixel reads from the file.
#include "shared-module/displayio/OnDiskBitmap.h"

#include "extmod/vfs.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "shared-module/displayio/ColorConverter.h"
#include "shared-module/displayio/Palette.h"

namespace {

// The BMP file header (14 bytes) and the longest information header we read.
constexpr uint32_t FILE_HEADER = 14;
// Together with the 14 bytes before it and 12 spare ones, this fixes the header buffer at 150
// bytes.
constexpr uint32_t MAX_HEADER = 124;
constexpr uint32_t COMPRESSION_NONE = 0;
constexpr uint32_t COMPRESSION_BITFIELDS = 3;
constexpr int32_t MAX_SIDE = 32767;  // pixel coordinates are signed 16-bit

// Bytes are combined one by one, so neither the buffer's alignment nor the processor's byte order
// matters.
uint32_t le16(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8;
}

uint32_t le32(const uint8_t *p) {
    return le16(p) | le16(p + 2) << 16;
}

// Bytes read at offset (fewer at the end of the file), or -1 when the stream fails.
int32_t read_at(ox_obj_t file, uint32_t offset, uint8_t *buf, uint32_t len) {
    const ox_stream_p_t *s = ox_get_stream(file);
    // The seek structure holds a signed 32-bit offset, so a larger one is refused before the cast
    // could turn it negative.
    if (s == nullptr || s->read == nullptr || s->ioctl == nullptr || offset > INT32_MAX) {
        return -1;
    }
    int err = 0;
    ox_stream_seek_t seek_s = {static_cast<int32_t>(offset), 0};
    if (s->ioctl(file, OX_STREAM_SEEK, reinterpret_cast<uintptr_t>(&seek_s), &err) == OX_STREAM_ERROR) {
        return -1;
    }
    uint32_t got = 0;
    // A stream may deliver fewer bytes than asked for, so reading goes on until len bytes are in
    // or a read returns 0.
    while (got < len) {
        uintptr_t n = s->read(file, buf + got, len - got, &err);
        if (n == OX_STREAM_ERROR) {
            return -1;
        }
        if (n == 0) {
            break;
        }
        got += static_cast<uint32_t>(n);
    }
    return static_cast<int32_t>(got);
}

// Reads len bytes at offset for construction: OSError 5 when the stream fails, false when the
// file is shorter.
bool read_exact(ox_obj_t file, uint32_t offset, uint8_t *buf, uint32_t len) {
    int32_t got = read_at(file, offset, buf, len);
    if (got < 0) {
        ox_raise_OSError(OX_VFS_EIO);
    }
    return static_cast<uint32_t>(got) == len;
}

[[noreturn]] void invalid_file() {
    ox_raise_ValueError_varg(OX_ERROR_TEXT("Invalid %q"), static_cast<qstr>(OX_QSTR_file));
}

bool valid_depth(uint32_t bits) {
    return bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// Builds the palette for 1 to 8 bits per pixel. The table has 2^bits entries unless the header
// gives a smaller nonzero number: with 4 bits, 0 or 300 means 16 entries and 10 means 10.
ox_obj_t read_palette(ox_obj_t file, uint32_t table_offset, uint32_t bits, uint32_t colors_used) {
    uint32_t count = 1u << bits;
    if (colors_used != 0 && colors_used < count) {
        count = colors_used;
    }
    auto *palette = ox_obj_malloc<displayio_palette_t>(&displayio_palette_type);
    // Reached only when colors_used is 1, as 1u << bits is at least 2. The table is not read: the
    // palette gets two entries, black and white.
    if (count == 1) {
        common_hal_displayio_palette_construct(palette, 2, false);
        common_hal_displayio_palette_set_color(palette, 0, 0x000000);
        common_hal_displayio_palette_set_color(palette, 1, 0xFFFFFF);
        return OX_OBJ_FROM_PTR(palette);
    }
    common_hal_displayio_palette_construct(palette, count, false);
    uint8_t chunk[64];
    // A 64-byte buffer takes 16 entries per round, and the last round takes the rest: 20 entries
    // are read as 16 and 4.
    for (uint32_t i = 0; i < count; i += sizeof chunk / 4) {
        uint32_t n = count - i < sizeof chunk / 4 ? count - i : sizeof chunk / 4;
        if (!read_exact(file, table_offset + 4 * i, chunk, 4 * n)) {
            ox_raise_ValueError(OX_ERROR_TEXT("Unable to read color palette data"));
        }
        for (uint32_t k = 0; k < n; k++) {
            // An entry is blue, green, red and a fourth byte, so the little-endian word is
            // 0xRRGGBB once its top byte is masked off.
            common_hal_displayio_palette_set_color(palette, i + k, le32(chunk + 4 * k) & 0xFFFFFF);
        }
    }
    return OX_OBJ_FROM_PTR(palette);
}

}  // namespace

// The lowest set bit of the mask gives the shift, the highest one the width. For 0x7C00 these are
// 10 and 5, so a full field of 31 becomes 31 << 3 = 248; a 10-bit field drops its low 2 bits, 1023
// becoming 255.
uint32_t displayio_ondiskbitmap_mask_channel(uint32_t v, uint32_t mask) {
    // Must come first: __builtin_ctz and __builtin_clz are undefined for 0.
    if (mask == 0) {
        return 0;
    }
    uint32_t shift = static_cast<uint32_t>(__builtin_ctz(mask));
    uint32_t field = (v & mask) >> shift;
    uint32_t width = 32u - static_cast<uint32_t>(__builtin_clz(mask >> shift));
    return width >= 8 ? field >> (width - 8) : field << (8 - width);
}

// h mirrors the start of the file, so h + n is file offset n throughout. It is filled in up to
// three steps, because each length depends on what was read before.
void common_hal_displayio_ondiskbitmap_construct(displayio_ondiskbitmap_t *self, ox_obj_t file) {
    uint8_t h[FILE_HEADER + MAX_HEADER + 12];
    // 26 bytes reach just past the width and height fields, which sit at the same place in all
    // accepted headers.
    if (!read_exact(file, 0, h, 26) || h[0] != 'B' || h[1] != 'M') {
        invalid_file();
    }
    uint32_t header_size = le32(h + 14);
    // The 12-byte header has 16-bit sizes and no compression field: reading it with the
    // longer header's layout would take pixel data for header fields.
    if (header_size != 40 && header_size != 108 && header_size != 124) {
        ox_raise_ValueError_varg(OX_ERROR_TEXT("Only Windows format, uncompressed BMP supported: given header size is %d"),
                                 static_cast<int>(header_size));
    }
    // The first 12 bytes of this header are already in h: a 40-byte header needs 28 more and ends
    // at offset 54.
    if (!read_exact(file, 26, h + 26, header_size - 12)) {
        invalid_file();
    }
    uint32_t bits = le16(h + 28);
    uint32_t compression = le32(h + 30);
    if (!valid_depth(bits)) {
        ox_raise_ValueError_varg(OX_ERROR_TEXT("Invalid %q"), static_cast<qstr>(OX_QSTR_bits_per_pixel));
    }
    if (compression != COMPRESSION_NONE && !(compression == COMPRESSION_BITFIELDS && (bits == 16 || bits == 32))) {
        ox_raise_ValueError_varg(OX_ERROR_TEXT("BMP compression %d not supported"), static_cast<int>(compression));
    }
    int32_t width = static_cast<int32_t>(le32(h + 18));
    int32_t height = static_cast<int32_t>(le32(h + 22));
    bool top_down = height < 0;
    if (top_down) {
        // INT32_MIN has no positive counterpart, so it becomes 0 and the range check rejects it.
        height = height == INT32_MIN ? 0 : -height;
    }
    // The bound also keeps the casts to uint16_t exact and width * bits small: at most 32767 * 32
    // = 1048544.
    if (width < 1 || width > MAX_SIDE || height < 1 || height > MAX_SIDE) {
        invalid_file();
    }
    self->bitfield_compressed = compression == COMPRESSION_BITFIELDS;
    // The longer headers hold the masks at file offset 54, just where a 40-byte header ends, so
    // both cases read them from h + 54.
    if (self->bitfield_compressed && header_size == 40 &&
        !read_exact(file, FILE_HEADER + header_size, h + FILE_HEADER + header_size, 12)) {
        invalid_file();  // the masks follow the short header
    }
    self->file = file;
    // Taken as the file gives it; a position past the end makes get_pixel return 0.
    self->data_offset = le32(h + 10);
    self->bits_per_pixel = static_cast<uint8_t>(bits);
    self->width = static_cast<uint16_t>(width);
    self->height = static_cast<uint16_t>(height);
    self->top_down = top_down;
    // Rows are padded to 4-byte units: 10 pixels of 24 bits are 240 bits, (240 + 31) / 32 = 8
    // units, so 32 bytes.
    self->stride = (static_cast<uint32_t>(width) * bits + 31) / 32 * 4;
    if (self->bitfield_compressed) {
        self->r_bitmask = le32(h + 54);
        self->g_bitmask = le32(h + 58);
        self->b_bitmask = le32(h + 62);
    } else if (bits == 16) {
        // Five bits per channel, with the top bit unused.
        self->r_bitmask = 0x7C00;
        self->g_bitmask = 0x03E0;
        self->b_bitmask = 0x001F;
    } else {
        // get_pixel applies these to uncompressed 32-bit pixels; for 24 bits and for palette
        // images it does not look at the masks.
        self->r_bitmask = 0xFF0000;
        self->g_bitmask = 0x00FF00;
        self->b_bitmask = 0x0000FF;
    }
    if (bits <= 8) {
        self->pixel_shader = read_palette(file, FILE_HEADER + header_size, bits, le32(h + 46));
    } else {
        // get_pixel turns each depth above 8 bits into 0xRRGGBB, so the converter's input is
        // RGB888 even for 16-bit files.
        auto *converter = ox_obj_malloc<displayio_colorconverter_t>(&displayio_colorconverter_type);
        common_hal_displayio_colorconverter_construct(converter, false, DISPLAYIO_COLORSPACE_RGB888);
        self->pixel_shader = OX_OBJ_FROM_PTR(converter);
    }
}

// Nothing is cached between calls. The 0 returned on failure is also a valid index or black, so a
// caller cannot tell them apart.
uint32_t common_hal_displayio_ondiskbitmap_get_pixel(displayio_ondiskbitmap_t *self, int16_t x, int16_t y) {
    if (x < 0 || y < 0 || x >= self->width || y >= self->height) {
        return 0;
    }
    uint32_t bits = self->bits_per_pixel;
    // In a bottom-up file of height 100, y = 0 is stored row 99.
    uint32_t row = self->top_down ? static_cast<uint32_t>(y) : self->height - 1u - static_cast<uint32_t>(y);
    // Computed in 64 bits, as data_offset may be any 32-bit value. Below 8 bits per pixel the
    // division rounds down to the byte that holds the pixel.
    uint64_t pos = self->data_offset + static_cast<uint64_t>(self->stride) * row + static_cast<uint32_t>(x) * bits / 8;
    uint32_t len = bits <= 8 ? 1 : bits / 8;
    if (pos + len > INT32_MAX) {
        return 0;
    }
    uint8_t b[4] = {0, 0, 0, 0};
    if (read_at(self->file, static_cast<uint32_t>(pos), b, len) != static_cast<int32_t>(len)) {
        return 0;
    }
    if (bits <= 8) {
        uint32_t per_byte = 8 / bits;
        // The leftmost pixel sits in the highest bits. With 4 bits, x = 2 gives shift 4 and x = 3
        // gives shift 0, both in byte 1.
        uint32_t shift = 8 - bits - bits * (static_cast<uint32_t>(x) % per_byte);
        return (b[0] >> shift) & ((1u << bits) - 1);
    }
    if (bits == 24) {
        return le32(b) & 0xFFFFFF;
    }
    uint32_t v = bits == 16 ? le16(b) : le32(b);
    return displayio_ondiskbitmap_mask_channel(v, self->r_bitmask) << 16 |
           displayio_ondiskbitmap_mask_channel(v, self->g_bitmask) << 8 |
           displayio_ondiskbitmap_mask_channel(v, self->b_bitmask);
}

uint16_t common_hal_displayio_ondiskbitmap_get_width(displayio_ondiskbitmap_t *self) {
    return self->width;
}

uint16_t common_hal_displayio_ondiskbitmap_get_height(displayio_ondiskbitmap_t *self) {
    return self->height;
}

ox_obj_t common_hal_displayio_ondiskbitmap_get_pixel_shader(displayio_ondiskbitmap_t *self) {
    return self->pixel_shader;
}
