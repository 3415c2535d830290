// On-disk fonts: the table scan, the glyph-width survey that sizes the cache, code-point
// lookup and drawing glyphs into cache cells.
#include "shared-module/lvfontio/OnDiskFont.h"

#include <cstring>

#include "py/gc.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "supervisor/port_heap.h"
#include "supervisor/shared/filesystem.h"

namespace {

// Bitmap coordinates are signed 16-bit: the cache row may not be wider than this.
constexpr uint32_t MAX_CACHE_WIDTH = 32767;
// Glyph header fields are read into 32-bit words.
constexpr uint8_t MAX_FIELD_BITS = 32;

// Reads from the font file through a small window, so that walking glyph headers bit by bit
// does not cost a file-system call per byte.
struct file_reader {
    FIL *file;
    // The window holds file bytes [start, start + len); len == 0 means nothing is loaded, which is
    // also the state after a failed read.
    uint32_t start = 0;
    uint32_t len = 0;
    uint8_t buf[64];

    explicit file_reader(FIL *f) : file(f) {}

    bool byte_at(uint32_t pos, uint8_t *out) {
        // The subtraction is unsigned, so a position before start wraps to a huge value and counts
        // as a miss, just like one past the end. A miss reloads the window beginning at pos, which
        // favours walking forwards: with 64 bytes loaded at 100, positions 100..163 need no
        // further read.
        if (pos - start >= len || len == 0) {
            UINT n = 0;
            if (f_lseek(file, pos) != FR_OK || f_read(file, buf, sizeof buf, &n) != FR_OK || n == 0) {
                len = 0;
                return false;
            }
            start = pos;
            len = n;
        }
        *out = buf[pos - start];
        return true;
    }
    // On failure out may already hold the first bytes, so callers must not use it unless the
    // result is true.
    bool bytes_at(uint32_t pos, uint8_t *out, size_t n) {
        for (size_t i = 0; i < n; i++) {
            if (pos + i < pos || !byte_at(static_cast<uint32_t>(pos + i), out + i)) {
                return false;
            }
        }
        return true;
    }
    // Little-endian: bytes 0x34 0x12 give 0x1234.
    bool u16_at(uint32_t pos, uint32_t *out) {
        uint8_t b[2];
        if (!bytes_at(pos, b, 2)) {
            return false;
        }
        *out = static_cast<uint32_t>(b[0] | b[1] << 8);
        return true;
    }
    // Little-endian like u16_at. Each byte is widened to unsigned before its shift, since a top
    // byte of 0x80 or more shifted by 24 would not fit a signed int.
    bool u32_at(uint32_t pos, uint32_t *out) {
        uint8_t b[4];
        if (!bytes_at(pos, b, 4)) {
            return false;
        }
        *out = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
               static_cast<uint32_t>(b[3]) << 24;
        return true;
    }
};

// A glyph record is one bit stream, most significant bit of each byte first.
struct bit_reader {
    file_reader *file;
    // 64 bits wide because a 32-bit byte offset times 8 does not fit in 32 bits.
    uint64_t bit;  // absolute position in bits

    // Collects width bits, first bit read ending up highest. A width of 0 succeeds with the value
    // 0 and touches no file. On failure *out is left alone, but bit has already moved past the
    // bits that were read.
    bool read(uint8_t width, uint32_t *out) {
        uint32_t v = 0;
        for (uint8_t i = 0; i < width; i++) {
            uint64_t byte = bit >> 3;
            uint8_t b;
            if (byte > 0xFFFFFFFFu || !file->byte_at(static_cast<uint32_t>(byte), &b)) {
                return false;
            }
            // Bit 10 of the stream, for example, is in byte 1 with bit & 7 == 2, so it is shifted
            // down by 5: the third bit from the top.
            v = (v << 1) | ((b >> (7 - (bit & 7))) & 1);
            bit++;
        }
        *out = v;
        return true;
    }
    // Moves the position without touching the file; running past the end shows up at the next
    // read.
    void skip(uint64_t bits) { bit += bits; }
};

// Turns a width-bit two's complement field into a signed value. With width 4, 0xD becomes 0xD ^ 8
// = 5, then 5 - 8 = -3, while 0x5 becomes 13 - 8 = 5. Width 0 has no sign bit to shift to, and
// width 32 already fills the word, so both return v as it is.
int32_t sign_extend(uint32_t v, uint8_t width) {
    if (width == 0 || width >= 32) {
        return static_cast<int32_t>(v);
    }
    uint32_t sign = 1u << (width - 1);
    return static_cast<int32_t>((v ^ sign) - sign);
}

// One glyph's metrics: x and y are the signed offsets of its pixel box, width and height the size
// of that box, and advance decides between one cell and two.
struct glyph_header_t {
    uint32_t advance;
    int32_t x, y;
    uint32_t width, height;
};

// The fields are packed without padding, so they must be read in exactly this order. On success
// the reader stands on the first pixel bit, which survey_widths relies on to skip the pixels and
// draw_glyph to find them. On false, g may be partly filled.
bool read_glyph_header(const lvfontio_header_t &h, bit_reader *r, glyph_header_t *g) {
    uint32_t x, y;
    if (!r->read(h.glyph_advance_bits, &g->advance) || !r->read(h.glyph_bbox_xy_bits, &x) ||
        !r->read(h.glyph_bbox_xy_bits, &y) || !r->read(h.glyph_bbox_wh_bits, &g->width) ||
        !r->read(h.glyph_bbox_wh_bits, &g->height)) {
        return false;
    }
    g->x = sign_extend(x, h.glyph_bbox_xy_bits);
    g->y = sign_extend(y, h.glyph_bbox_xy_bits);
    return true;
}

// Returns null on failure for either heap instead of raising, so that the constructor can release
// what it already holds through fail().
void *allocate_memory(lvfontio_ondiskfont_t *self, size_t size) {
    void *p;
    if (self->use_gc_allocator) {
        p = m_malloc_maybe(size);
    } else {
        p = port_malloc(size, false);
        if (p != nullptr) {
            // The constructor writes no initial reference counts or pixels, so on this heap their
            // zero start comes from here.
            std::memset(p, 0, size);
        }
    }
    return p;
}

// Picks the heap by the same flag as allocate_memory, so use_gc_allocator must not change while
// the object holds memory. Null is accepted because deinit also runs on a partly constructed
// object.
void free_memory(lvfontio_ondiskfont_t *self, void *p) {
    if (p == nullptr) {
        return;
    }
    if (self->use_gc_allocator) {
        m_free(p);
    } else {
        port_free(p);
    }
}

// Which tables the scan has taken. The first table with a given tag counts, later ones with the
// same tag are passed over, and the scan ends once the four flags are set.
struct table_scan_t {
    bool head, cmap, loca, glyf;
};

enum class scan_result { ok, invalid, no_memory };

// pos is the first byte after the table's length and tag, unlike read_cmap, which gets the start
// of the table. Fields are stored before they are checked, so the header may be used only after an
// ok result.
scan_result read_head(lvfontio_ondiskfont_t *self, file_reader *r, uint32_t pos) {
    uint8_t head[35];
    if (!r->bytes_at(pos, head, sizeof head)) {
        return scan_result::invalid;
    }
    lvfontio_header_t &h = self->header;
    h.font_size = static_cast<uint16_t>(head[6] | head[7] << 8);
    h.ascent = static_cast<uint16_t>(head[8] | head[9] << 8);
    h.default_advance_width = static_cast<uint16_t>(head[22] | head[23] << 8);
    h.index_to_loc_format = head[26];
    h.bits_per_pixel = head[29];
    h.glyph_bbox_xy_bits = head[30];
    h.glyph_bbox_wh_bits = head[31];
    h.glyph_advance_bits = head[32];
    // One advance, two box offsets and two box sizes: widths of 8, 4 and 5 bits give 8 + 8 + 10 =
    // 26 bits, rounded up to 4 bytes.
    h.glyph_header_bits =
        static_cast<uint16_t>(h.glyph_advance_bits + 2 * h.glyph_bbox_xy_bits + 2 * h.glyph_bbox_wh_bits);
    h.glyph_header_bytes = static_cast<uint8_t>((h.glyph_header_bits + 7) / 8);
    // Pixel values of 1..4 bits become cache values of 2..16 bits; anything else cannot be
    // held. Field widths beyond a word and lines beyond the bitmap's coordinates cannot be
    // either.
    if (h.bits_per_pixel < 1 || h.bits_per_pixel > 4 || h.glyph_advance_bits > MAX_FIELD_BITS ||
        h.glyph_bbox_xy_bits > MAX_FIELD_BITS || h.glyph_bbox_wh_bits > MAX_FIELD_BITS || h.font_size == 0 ||
        h.font_size > MAX_CACHE_WIDTH) {
        return scan_result::invalid;
    }
    return scan_result::ok;
}

// pos is the start of the table and length counts from there, so the 12 bytes before the
// sub-tables are the length, the tag and the count.
scan_result read_cmap(lvfontio_ondiskfont_t *self, file_reader *r, uint32_t pos, uint32_t length) {
    uint32_t count;
    if (!r->u32_at(pos + 8, &count)) {
        return scan_result::invalid;
    }
    // The sub-tables must lie inside the table; this also bounds the allocation.
    if (count > 0xFFFF || length < 12 || count > (length - 12) / 16) {
        return scan_result::invalid;
    }
    // With no sub-tables the array stays null and the count 0, so glyph_id finds nothing and does
    // not touch the array.
    if (count > 0) {
        self->cmap_ranges =
            static_cast<lvfontio_cmap_range_t *>(allocate_memory(self, count * sizeof(lvfontio_cmap_range_t)));
        if (self->cmap_ranges == nullptr) {
            return scan_result::no_memory;
        }
    }
    for (uint32_t i = 0; i < count; i++) {
        uint8_t sub[16];
        if (!r->bytes_at(pos + 12 + 16 * i, sub, sizeof sub)) {
            return scan_result::invalid;
        }
        lvfontio_cmap_range_t &c = self->cmap_ranges[i];
        uint32_t data = static_cast<uint32_t>(sub[0] | sub[1] << 8 | sub[2] << 16) | static_cast<uint32_t>(sub[3]) << 24;
        c.range_start = static_cast<uint32_t>(sub[4] | sub[5] << 8 | sub[6] << 16) | static_cast<uint32_t>(sub[7]) << 24;
        uint32_t range_length = static_cast<uint32_t>(sub[8] | sub[9] << 8);
        // The end is exclusive: a start of 0x20 with length 95 covers 0x20..0x7E. A sum that wraps
        // is clamped to the largest value, so that the end does not fall below the start.
        c.range_end = c.range_start + range_length;
        if (c.range_end < c.range_start) {
            c.range_end = 0xFFFFFFFF;
        }
        c.glyph_offset = static_cast<uint16_t>(sub[10] | sub[11] << 8);
        c.entries_count = static_cast<uint16_t>(sub[12] | sub[13] << 8);
        c.format_type = sub[14];
        // The stored offset is relative to the table; adding pos makes it a file position that
        // glyph_id can read directly.
        c.data_offset = data + pos;
        // Raised entry by entry, so the count covers just the ranges already filled in.
        self->cmap_range_count = static_cast<uint16_t>(i + 1);
    }
    return scan_result::ok;
}

// Reads the widths of glyphs 1 .. max_cid - 1, which follow one another from the start of the
// glyph table, and sizes the cell and the number of slots the whole font would need.
void survey_widths(lvfontio_ondiskfont_t *self, file_reader *r, uint32_t *cell_width, uint32_t *slots) {
    const lvfontio_header_t &h = self->header;
    // Tallies up to two distinct advance widths, w1 with c1 glyphs and w2 with c2. w1 starts as
    // the default width but gives way to the first other width met while no glyph has used it.
    uint32_t w1 = h.default_advance_width, c1 = 0, w2 = 0, c2 = 0;
    bit_reader bits = {r, (static_cast<uint64_t>(self->glyf_table_offset) + 8) * 8};
    for (uint32_t id = 1; id < self->max_cid; id++) {
        // Each record starts on a byte boundary: bit 13 moves up to 16, and 16 stays 16.
        bits.bit = (bits.bit + 7) & ~static_cast<uint64_t>(7);
        glyph_header_t g;
        if (!read_glyph_header(h, &bits, &g)) {
            break;
        }
        bits.skip(static_cast<uint64_t>(g.width) * g.height * h.bits_per_pixel);
        uint32_t a = g.advance;
        // Zero-advance glyphs are not counted. Skipping them also keeps a zero from matching w1 or
        // w2 while these are still unset.
        if (a == 0) {
            continue;
        }
        if (a == w1) {
            c1++;
        } else if (a == w2) {
            c2++;
        } else if (c1 == 0) {
            w1 = a;
            c1 = 1;
        } else if (c2 == 0) {
            w2 = a;
            c2 = 1;
        } else {
            // A third distinct width ends the survey; the counts gathered so far size the cache.
            break;
        }
    }
    uint32_t cw;
    if (h.default_advance_width != 0) {
        cw = h.default_advance_width;
    } else if (c2 > 0) {
        // Without a default width, the wider of the two is taken as two cells, so its glyphs count
        // double. For example, 100 glyphs of width 8 and 50 of width 16 give a cell of 8 and 100 +
        // 2 * 50 = 200 slots.
        if (w1 > w2) {
            cw = w1 / 2;
            c1 *= 2;
        } else {
            cw = w2 / 2;
            c2 *= 2;
        }
    } else {
        cw = w1;
    }
    *cell_width = cw == 0 ? 1 : cw;
    // Neither result may be 0: the constructor divides by the cell width, and the slot search
    // takes code points modulo the number of slots.
    uint32_t s = c1 + c2;
    *slots = s == 0 ? 1 : s;
}

lvfontio_load_result_t fail(lvfontio_ondiskfont_t *self, lvfontio_load_result_t why) {
    // Everything must be released before the switch, because raising leaves this function for
    // good. With the port heap nothing is raised and the caller gets the result code instead.
    common_hal_lvfontio_ondiskfont_deinit(self);
    if (self->use_gc_allocator) {
        switch (why) {
            case LVFONTIO_FILE_NOT_FOUND:
                ox_raise_ValueError(OX_ERROR_TEXT("File not found"));
            case LVFONTIO_NO_MEMORY:
                m_malloc_fail(0);
            default:
                ox_raise_ValueError_varg(OX_ERROR_TEXT("Invalid %q"), static_cast<qstr>(OX_QSTR_file));
        }
    }
    return why;
}

// The glyph id of a code point, or -1.
int32_t glyph_id(lvfontio_ondiskfont_t *self, file_reader *r, uint32_t codepoint) {
    for (uint16_t i = 0; i < self->cmap_range_count; i++) {
        const lvfontio_cmap_range_t &c = self->cmap_ranges[i];
        if (codepoint < c.range_start || codepoint >= c.range_end) {
            continue;
        }
        uint32_t d = codepoint - c.range_start;
        uint32_t g;
        // Ids follow the code points one to one: with range_start 0x20 and glyph_offset 1, code
        // point 0x41 has d = 33 and gives glyph 34.
        if (c.format_type == 2) {
            g = (c.glyph_offset + d) & 0xFFFF;
        } else if (c.format_type == 3) {
            uint32_t k = 0;
            for (; k < c.entries_count; k++) {
                uint32_t entry;
                if (!r->u16_at(c.data_offset + 2 * k, &entry)) {
                    return -1;
                }
                if (entry == d) {
                    break;
                }
            }
            if (k == c.entries_count) {
                return -1;
            }
            g = c.glyph_offset + k;
        } else if (c.format_type == 0) {
            uint8_t b;
            if (d >= c.entries_count || !r->byte_at(c.data_offset + d, &b)) {
                return -1;
            }
            g = c.glyph_offset + b;
        } else {
            return -1;
        }
        // max_cid is the number of entries in the location table, so an id at or past it would
        // index beyond that table.
        return g < self->max_cid ? static_cast<int32_t>(g) : -1;
    }
    return -1;
}

// Both tests matter: a released glyph has a count of 0 but keeps its code point, so its slot can
// be evicted yet is not free.
bool slot_free(lvfontio_ondiskfont_t *self, uint32_t s) {
    return self->codepoints[s] == LVFONTIO_EMPTY_SLOT && self->reference_counts[s] == 0;
}

// A slot for a normal-width glyph: a free one, else an unreferenced one that is not half of a
// wide glyph still shown. -1 when every slot is taken.
int32_t choose_normal_slot(lvfontio_ondiskfont_t *self, uint32_t codepoint) {
    uint32_t n = self->max_glyphs;
    // Starts where the lookup in cache_glyph starts, so a glyph that gets its first choice is
    // found at the first probe. With n = 10, code point 65 tries slot 5, then 6..9, then 0..4.
    uint32_t first = codepoint % n;
    for (uint32_t i = 0; i < n; i++) {
        uint32_t s = (first + i) % n;
        if (slot_free(self, s)) {
            return static_cast<int32_t>(s);
        }
    }
    for (uint32_t i = 0; i < n; i++) {
        uint32_t s = (first + i) % n;
        if (self->reference_counts[s] != 0) {
            continue;
        }
        uint32_t cp = self->codepoints[s];
        if (cp == LVFONTIO_EMPTY_SLOT) {
            return static_cast<int32_t>(s);
        }
        // Adding n before subtracting keeps slot 0 from wrapping below zero. A neighbour with the
        // same code point is the other half of a wide glyph; the halves are counted separately, so
        // one may be released while the other is still on show.
        uint32_t before = (s + n - 1) % n, after = (s + 1) % n;
        bool partner_shown = (self->codepoints[before] == cp && self->reference_counts[before] != 0) ||
                             (self->codepoints[after] == cp && self->reference_counts[after] != 0);
        if (!partner_shown) {
            return static_cast<int32_t>(s);
        }
    }
    return -1;
}

// Empties cells [s, s + count) before a new glyph goes there. When one half of an older wide
// glyph is being reused, its other half is emptied as well, so that a later lookup cannot find
// half a glyph.
void clear_cells(lvfontio_ondiskfont_t *self, uint32_t s, uint32_t count) {
    uint32_t n = self->max_glyphs;
    uint32_t from = s, to = s + count;
    // Equal code points in neighbouring cells mark a wide glyph. If cells 4 and 5 hold one and
    // cell 5 is reused, from drops to 4 and both are cleared. This must be worked out before the
    // loop below overwrites the code points. Reference counts are not touched here.
    if (from > 0 && self->codepoints[from] != LVFONTIO_EMPTY_SLOT &&
        self->codepoints[from - 1] == self->codepoints[from]) {
        from--;
    }
    if (to < n && self->codepoints[to - 1] != LVFONTIO_EMPTY_SLOT && self->codepoints[to] == self->codepoints[to - 1]) {
        to++;
    }
    for (uint32_t k = from; k < to; k++) {
        self->codepoints[k] = LVFONTIO_EMPTY_SLOT;
    }
    uint32_t cw = self->half_width_px;
    displayio_bitmap_t *b = self->bitmap;
    for (int16_t y = 0; y < static_cast<int16_t>(b->height); y++) {
        for (uint32_t x = from * cw; x < to * cw; x++) {
            displayio_bitmap_write_pixel(b, static_cast<int16_t>(x), y, 0);
        }
    }
    displayio_area_t area = {static_cast<int16_t>(from * cw), 0, static_cast<int16_t>(to * cw),
                             static_cast<int16_t>(b->height), nullptr};
    displayio_bitmap_set_dirty_area(b, &area);
}

// Draws the glyph whose header was just read into cells [s, s + cells), dropping what falls
// outside them. Only the rows and columns that can be seen are read.
bool draw_glyph(lvfontio_ondiskfont_t *self, bit_reader *bits, const glyph_header_t &g, uint32_t s, uint32_t cells) {
    // Needs the reader exactly where read_glyph_header left it, since that position is taken as
    // the first pixel. False means that a read failed and part of the glyph may already be drawn.
    const lvfontio_header_t &h = self->header;
    int32_t left = static_cast<int32_t>(s * self->half_width_px);
    int32_t right = left + static_cast<int32_t>(cells * self->half_width_px);
    // The ascent is the baseline's row and g.y the height of the box's bottom edge above it. With
    // ascent 12, y = -2 and height 10, top is 12 - 8 = 4, so the glyph covers rows 4..13. A
    // negative top means that the first -top rows are cut off.
    int32_t top = static_cast<int32_t>(h.ascent) - (g.y + static_cast<int32_t>(g.height));
    uint64_t row_bits = static_cast<uint64_t>(g.width) * h.bits_per_pixel;
    uint64_t start = bits->bit;
    int32_t first_row = top < 0 ? -top : 0;
    for (int64_t row = first_row; row < g.height; row++) {
        int64_t y = top + row;
        if (y >= h.font_size) {
            break;
        }
        // With left = 16, right = 24 and g.x = -2, x0 is 14: from is 2, dropping the two columns
        // left of the cell, and to is 10, so a glyph 12 wide loses its last two columns as well.
        // If to ends up at or below from, nothing is drawn in the row.
        int64_t x0 = left + static_cast<int64_t>(g.x);
        int64_t from = x0 < left ? left - x0 : 0;  // first column inside the cells
        int64_t to = right - x0;                   // columns from here on fall outside
        if (to > static_cast<int64_t>(g.width)) {
            to = g.width;
        }
        for (int64_t col = from; col < to; col++) {
            // The position is computed afresh for each pixel, so clipped columns cannot shift
            // later ones. Rows are packed without padding: for width 5 at 2 bits, row 3, column 1
            // lies 3 * 10 + 2 = 32 bits after the start.
            bits->bit = start + static_cast<uint64_t>(row) * row_bits + static_cast<uint64_t>(col) * h.bits_per_pixel;
            uint32_t v;
            if (!bits->read(h.bits_per_pixel, &v)) {
                return false;
            }
            displayio_bitmap_write_pixel(self->bitmap, static_cast<int16_t>(x0 + col), static_cast<int16_t>(y), v);
        }
    }
    displayio_area_t area = {static_cast<int16_t>(left), 0, static_cast<int16_t>(right),
                             static_cast<int16_t>(h.font_size), nullptr};
    displayio_bitmap_set_dirty_area(self->bitmap, &area);
    return true;
}

}  // namespace

lvfontio_load_result_t common_hal_lvfontio_ondiskfont_construct(lvfontio_ondiskfont_t *self, const char *path,
                                                                 uint16_t max_glyphs, bool use_gc_allocator) {
    // The fields get their empty values before anything can fail, because fail() hands the object
    // to deinit, which reads them.
    self->bitmap = nullptr;
    self->file_path = path;
    self->codepoints = nullptr;
    self->reference_counts = nullptr;
    self->max_glyphs = max_glyphs;
    self->use_gc_allocator = use_gc_allocator;
    self->half_width_px = 0;
    self->file_is_open = false;
    std::memset(&self->header, 0, sizeof self->header);
    self->cmap_ranges = nullptr;
    self->cmap_range_count = 0;
    self->loca_table_offset = self->glyf_table_offset = self->max_cid = 0;

    const char *rest = nullptr;
    fs_user_mount_t *vfs = filesystem_for_path(path, &rest);
    if (vfs == nullptr || f_open(&vfs->fatfs, &self->file, rest, FA_READ) != FR_OK) {
        return fail(self, LVFONTIO_FILE_NOT_FOUND);
    }
    // This flag also tells deinit that there is something to release, so it must be set before the
    // first allocation.
    self->file_is_open = true;
    if (max_glyphs == 0) {
        return fail(self, LVFONTIO_INVALID_FILE);
    }

    file_reader r(&self->file);
    table_scan_t seen = {};
    uint32_t pos = 0;
    // Each table begins with a 32-bit length and a 4-byte tag, and the length counts from the
    // table's own start: a table at 0 with length 48 is followed by one at 48. Tables may come in
    // any order and unknown tags are stepped over. A length of 0 ends the scan, which would
    // otherwise stay in place forever.
    while (!(seen.head && seen.cmap && seen.loca && seen.glyf)) {
        uint32_t length;
        uint8_t tag[4];
        if (!r.u32_at(pos, &length) || length == 0 || !r.bytes_at(pos + 4, tag, 4)) {
            break;
        }
        scan_result res = scan_result::ok;
        if (std::memcmp(tag, "head", 4) == 0 && !seen.head) {
            res = read_head(self, &r, pos + 8);
            seen.head = true;
        } else if (std::memcmp(tag, "cmap", 4) == 0 && !seen.cmap) {
            res = read_cmap(self, &r, pos, length);
            seen.cmap = true;
        } else if (std::memcmp(tag, "loca", 4) == 0 && !seen.loca) {
            // The glyph count comes first and the offsets follow, so loca_table_offset points
            // straight at entry 0.
            res = r.u32_at(pos + 8, &self->max_cid) ? scan_result::ok : scan_result::invalid;
            self->loca_table_offset = pos + 12;
            seen.loca = true;
        } else if (std::memcmp(tag, "glyf", 4) == 0 && !seen.glyf) {
            // Kept at the table's start, length and tag included, because the location entries are
            // added to this position. The survey adds 8 itself to reach the first record.
            self->glyf_table_offset = pos;
            seen.glyf = true;
        }
        if (res == scan_result::no_memory) {
            return fail(self, LVFONTIO_NO_MEMORY);
        }
        if (res == scan_result::invalid) {
            return fail(self, LVFONTIO_INVALID_FILE);
        }
        // Stops when the next position would wrap round 32 bits, which would send the scan back to
        // earlier tables.
        if (pos + length < pos) {
            break;
        }
        pos += length;
    }
    if (!(seen.head && seen.cmap && seen.loca && seen.glyf)) {
        return fail(self, LVFONTIO_INVALID_FILE);
    }

    // The survey needs the header and the glyph count, which may come after the glyph table.
    uint32_t cell_width, slots;
    survey_widths(self, &r, &cell_width, &slots);
    // The cell width is stored in 8 bits.
    if (cell_width > 0xFF) {
        return fail(self, LVFONTIO_INVALID_FILE);
    }
    uint32_t n = max_glyphs < slots ? max_glyphs : slots;
    // Keeps the whole row within the bitmap's coordinates: cells 16 wide allow at most 32767 / 16
    // = 2047 slots. This also makes each slot number fit the int16_t that cache_glyph returns.
    if (n > MAX_CACHE_WIDTH / cell_width) {
        n = MAX_CACHE_WIDTH / cell_width;
    }
    self->max_glyphs = static_cast<uint16_t>(n);
    self->half_width_px = static_cast<uint8_t>(cell_width);
    self->codepoints = static_cast<uint32_t *>(allocate_memory(self, n * sizeof(uint32_t)));
    self->reference_counts = static_cast<uint16_t *>(allocate_memory(self, n * sizeof(uint16_t)));
    // Checked together because fail() frees whichever of the two was obtained and passes over the
    // null one.
    if (self->codepoints == nullptr || self->reference_counts == nullptr) {
        return fail(self, LVFONTIO_NO_MEMORY);
    }
    for (uint32_t i = 0; i < n; i++) {
        self->codepoints[i] = LVFONTIO_EMPTY_SLOT;
    }

    // Pixels of 1, 2, 3 or 4 bits are stored in 2, 4, 8 or 16 bits. Rows are padded to whole
    // words: 25 cells of width 5 at 2 bits need 250 bits, hence 8 words.
    uint32_t bits_per_value = 1u << self->header.bits_per_pixel;
    uint32_t width = n * cell_width;
    uint32_t words = (width * bits_per_value + 31) / 32;
    auto *data = static_cast<uint32_t *>(allocate_memory(self, static_cast<size_t>(words) * self->header.font_size * 4));
    if (data == nullptr) {
        return fail(self, LVFONTIO_NO_MEMORY);
    }
    auto *bitmap = static_cast<displayio_bitmap_t *>(allocate_memory(self, sizeof(displayio_bitmap_t)));
    if (bitmap == nullptr) {
        // deinit reaches the pixel data through self->bitmap, which is still null here, so the
        // data has to be freed by hand.
        free_memory(self, data);
        return fail(self, LVFONTIO_NO_MEMORY);
    }
    bitmap->base.type = &displayio_bitmap_type;
    common_hal_displayio_bitmap_construct_from_buffer(bitmap, width, self->header.font_size, bits_per_value, data,
                                                      false);
    self->bitmap = bitmap;
    return LVFONTIO_LOADED;
}

// Returns at once if the file is not open, so a second call does nothing. The cell size and font
// height keep their values afterwards.
void common_hal_lvfontio_ondiskfont_deinit(lvfontio_ondiskfont_t *self) {
    if (!self->file_is_open) {
        return;
    }
    if (self->bitmap != nullptr) {
        // The pixel memory was allocated by the constructor and is freed here, so its address is
        // taken before the bitmap is deinitialised.
        uint32_t *data = self->bitmap->data;
        common_hal_displayio_bitmap_deinit(self->bitmap);
        free_memory(self, data);
        // A Python-made bitmap object may still be referenced by a tile grid; it stays a
        // (deinitialised) object on the collected heap until nothing holds it.
        if (!self->use_gc_allocator) {
            free_memory(self, self->bitmap);
        }
        self->bitmap = nullptr;
    }
    free_memory(self, self->codepoints);
    free_memory(self, self->reference_counts);
    free_memory(self, self->cmap_ranges);
    // The null pointers are what cache_glyph and release_glyph test, so calls after deinit return
    // without effect.
    self->codepoints = nullptr;
    self->reference_counts = nullptr;
    self->cmap_ranges = nullptr;
    self->cmap_range_count = 0;
    f_close(&self->file);
    self->file_is_open = false;
}

bool common_hal_lvfontio_ondiskfont_deinited(lvfontio_ondiskfont_t *self) {
    return !self->file_is_open;
}

void common_hal_lvfontio_ondiskfont_get_dimensions(lvfontio_ondiskfont_t *self, uint16_t *width, uint16_t *height) {
    *width = self->half_width_px;
    *height = self->header.font_size;
}

// None once the font is deinitialised. Otherwise this is the live cache, whose cells change as
// glyphs are cached.
ox_obj_t common_hal_lvfontio_ondiskfont_get_bitmap(lvfontio_ondiskfont_t *self) {
    return self->bitmap == nullptr ? ox_const_none : OX_OBJ_FROM_PTR(self->bitmap);
}

// The width is that of one cell; a full-width glyph takes up two.
ox_obj_t common_hal_lvfontio_ondiskfont_get_bounding_box(lvfontio_ondiskfont_t *self) {
    ox_obj_t items[2] = {OX_OBJ_NEW_SMALL_INT(self->half_width_px), OX_OBJ_NEW_SMALL_INT(self->header.font_size)};
    return ox_obj_new_tuple(2, items);
}

// Returns the slot of the glyph, the left one if it is wide, or -1 if it cannot be found, read or
// placed. Each success adds a reference to every cell the glyph occupies, to be given back through
// release_glyph slot by slot. A hit is served without touching the file.
int16_t common_hal_lvfontio_ondiskfont_cache_glyph(lvfontio_ondiskfont_t *self, uint32_t codepoint,
                                                   bool *is_full_width) {
    *is_full_width = false;
    uint32_t n = self->max_glyphs;
    // The empty-slot marker is no code point.
    if (self->codepoints == nullptr || n == 0 || codepoint == LVFONTIO_EMPTY_SLOT) {
        return -1;
    }
    uint32_t first = codepoint % n;
    for (uint32_t i = 0; i < n; i++) {
        uint32_t s = (first + i) % n;
        if (self->codepoints[s] != codepoint) {
            continue;
        }
        // The probe may meet the right half of a wide glyph first; the caller needs the left one.
        if (s > 0 && self->codepoints[s - 1] == codepoint) {
            s--;
        }
        uint32_t next = (s + 1) % n;
        // With a single slot, next is s itself, which must not pass for a second half.
        bool wide = next != s && self->codepoints[next] == codepoint;
        // The count stops at 0xFFFF; wrapping to 0 would make a glyph in use look free to evict.
        if (self->reference_counts[s] < 0xFFFF) {
            self->reference_counts[s]++;
        }
        if (wide && self->reference_counts[next] < 0xFFFF) {
            self->reference_counts[next]++;
        }
        *is_full_width = wide;
        return static_cast<int16_t>(s);
    }
    if (!self->file_is_open) {
        return -1;
    }

    file_reader r(&self->file);
    int32_t g = glyph_id(self, &r, codepoint);
    if (g < 0) {
        return -1;
    }
    uint32_t offset;
    // Location entries are 4 bytes in format 1 and 2 bytes otherwise, so both the stride and the
    // read depend on the format.
    bool ok = self->header.index_to_loc_format == 1 ? r.u32_at(self->loca_table_offset + 4 * g, &offset)
                                                     : r.u16_at(self->loca_table_offset + 2 * g, &offset);
    if (!ok) {
        return -1;
    }
    bit_reader bits = {&r, (static_cast<uint64_t>(self->glyf_table_offset) + offset) * 8};
    glyph_header_t header;
    if (!read_glyph_header(self->header, &bits, &header)) {
        return -1;
    }
    // An advance equal to the cell width still fits one cell: with cells of 8, an advance of 8 is
    // normal and 9 is wide. Two cells is the most a glyph gets, and draw_glyph drops the rest.
    bool wide = header.advance > self->half_width_px;

    int32_t slot = -1;
    if (wide) {
        // Wide glyphs never evict: they take the first pair of free slots.
        for (uint32_t s = 0; s + 1 < n; s++) {
            if (slot_free(self, s) && slot_free(self, s + 1)) {
                slot = static_cast<int32_t>(s);
                break;
            }
        }
    } else {
        slot = choose_normal_slot(self, codepoint);
    }
    if (slot < 0) {
        return -1;
    }
    uint32_t s = static_cast<uint32_t>(slot);
    uint32_t cells = wide ? 2 : 1;
    // draw_glyph writes just the pixels of the glyph's own box, so the previous glyph would show
    // around it without this.
    clear_cells(self, s, cells);
    if (!draw_glyph(self, &bits, header, s, cells)) {
        // Leave the cleared cell empty rather than half drawn.
        clear_cells(self, s, cells);
        return -1;
    }
    // Recorded after a complete draw, so a failed one cannot be found by a later lookup. Writing
    // the same code point into both cells is what marks the glyph as wide for the lookup, the slot
    // choice and clear_cells.
    for (uint32_t k = s; k < s + cells; k++) {
        self->codepoints[k] = codepoint;
        self->reference_counts[k] = 1;
    }
    *is_full_width = wide;
    return static_cast<int16_t>(s);
}

// The glyph stays in the cache with its pixels, so asking for it again is a hit until another
// glyph takes the cell. Just this slot is lowered; the second half of a wide glyph needs its own
// call. A count of 0 is left alone, as lowering it would wrap to 0xFFFF.
void common_hal_lvfontio_ondiskfont_release_glyph(lvfontio_ondiskfont_t *self, uint32_t slot) {
    if (self->reference_counts == nullptr || slot >= self->max_glyphs || self->reference_counts[slot] == 0) {
        return;
    }
    self->reference_counts[slot]--;
}
