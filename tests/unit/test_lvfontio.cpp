// On-disk fonts and their glyph cache: cell size and slot count from the glyph survey, where
// glyphs land in the cache bitmap, references, eviction, wide glyphs and refused files. The
// font files come from the tests' own writer of the file format (tests/support/lvfont_writer.py),
// on a RAM FAT volume mounted at "/".
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "extmod/vfs_fat.h"
#include "py/objtuple.h"
#include "shared-module/lvfontio/OnDiskFont.h"
#include "vfs_fixture.h"

using namespace vfs_test;

namespace {

struct ramdisk_t {
    ox_obj_base_t base;
    uint8_t *data;
    uint32_t blocks;
};

int ram_read(ox_obj_t self, uint8_t *buf, uint32_t block, uint32_t count) {
    auto *d = OX_OBJ_TO_PTR<ramdisk_t>(self);
    if (block + count > d->blocks) {
        return -EIO;
    }
    std::memcpy(buf, d->data + block * 512, count * 512);
    return 0;
}

int ram_write(ox_obj_t self, uint8_t *buf, uint32_t block, uint32_t count) {
    auto *d = OX_OBJ_TO_PTR<ramdisk_t>(self);
    if (block + count > d->blocks) {
        return -EIO;
    }
    std::memcpy(d->data + block * 512, buf, count * 512);
    return 0;
}

bool ram_ioctl(ox_obj_t self, uint32_t op, uint32_t, ox_int_t *out) {
    *out = op == OX_BLOCKDEV_IOCTL_BLOCK_COUNT ? OX_OBJ_TO_PTR<ramdisk_t>(self)->blocks
           : op == OX_BLOCKDEV_IOCTL_BLOCK_SIZE ? 512
                                                : 0;
    return op <= OX_BLOCKDEV_IOCTL_BLOCK_SIZE;
}

const ox_blockdev_native_p_t ram_p = {OX_QSTR_readblocks, ram_read, ram_write, ram_ioctl};
OX_DEFINE_CONST_OBJ_TYPE(font_ramdisk_type, OX_QSTR_object, OX_TYPE_FLAG_NONE, (protocol, &ram_p));

// Runs the writer on a JSON description of the font; its bytes.
std::string write_font(const std::string &description) {
    std::string dir = __FILE__;
    dir.resize(dir.rfind("/unit/"));
    char out[] = "/tmp/lumora_font_XXXXXX";
    int fd = mkstemp(out);
    close(fd);
    std::string cmd = "python3 " + dir + "/support/lvfont_writer.py " + out;
    FILE *p = popen(cmd.c_str(), "w");
    fwrite(description.data(), 1, description.size(), p);
    int status = pclose(p);
    std::string bytes;
    if (status == 0) {
        FILE *f = fopen(out, "rb");
        char chunk[4096];
        size_t n;
        while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) {
            bytes.append(chunk, n);
        }
        fclose(f);
    }
    unlink(out);
    return bytes;
}

// A glyph of one value everywhere: [advance, x, y, w, h, value].
std::string glyph(int cp, int advance, int x, int y, int w, int h, int value) {
    char text[96];
    snprintf(text, sizeof text, "\"%d\": [%d, %d, %d, %d, %d, %d]", cp, advance, x, y, w, h, value);
    return text;
}

class OnDiskFontTest : public SizedHeapTest<96 * 1024, 4096> {
protected:
    std::vector<uint8_t> image = std::vector<uint8_t>(256 * 512, 0);
    ox_obj_t vfs = OX_OBJ_NULL;
    lvfontio_ondiskfont_t *font = nullptr;

    void SetUp() override {
        SizedHeapTest::SetUp();
        ox_obj_t exc = catch_raise([&] {
            auto *d = ox_obj_malloc<ramdisk_t>(&font_ramdisk_type);
            d->data = image.data();
            d->blocks = 256;
            ox_obj_t disk = OX_OBJ_FROM_PTR(d);
            call(OX_OBJ_FROM_PTR(&ox_fat_vfs_type), OX_QSTR_mkfs, {disk});
            vfs = OX_OBJ_TYPE_GET_SLOT(&ox_fat_vfs_type, make_new)(&ox_fat_vfs_type, 1, 0, &disk);
            ox_vfs_mount(vfs, S("/"), false);
        });
        ASSERT_EQ(exc, OX_OBJ_NULL) << exception_text(exc);
    }

    void put(const char *path, const std::string &data) {
        ox_obj_t exc = catch_raise([&] {
            ox_obj_t f = call(vfs, OX_QSTR_open, {S(path), S("wb")});
            call(f, OX_QSTR_write, {ox_obj_new_bytes(reinterpret_cast<const uint8_t *>(data.data()), data.size())});
            call(f, OX_QSTR_close);
        });
        ASSERT_EQ(exc, OX_OBJ_NULL) << exception_text(exc);
    }

    // Writes the font described and opens it; the exception text when that raises.
    std::string open(const std::string &description, uint16_t max_glyphs = 100) {
        std::string bytes = write_font(description);
        EXPECT_FALSE(bytes.empty()) << description;
        put("/font.bin", bytes);
        ox_obj_t exc = catch_raise([&] {
            font = ox_obj_malloc<lvfontio_ondiskfont_t>(&lvfontio_ondiskfont_type);
            common_hal_lvfontio_ondiskfont_construct(font, "/font.bin", max_glyphs, true);
        });
        return exc == OX_OBJ_NULL ? "" : repr(exc);
    }

    int cache(uint32_t cp, bool *wide = nullptr) {
        bool w;
        int s = common_hal_lvfontio_ondiskfont_cache_glyph(font, cp, &w);
        if (wide != nullptr) {
            *wide = w;
        }
        return s;
    }
    uint32_t pixel(int x, int y) {
        return common_hal_displayio_bitmap_get_pixel(font->bitmap, static_cast<int16_t>(x), static_cast<int16_t>(y));
    }
    // The cells' pixels that are set, as "x,y=v" words, for comparing against the rule.
    std::string drawn() {
        std::string out;
        for (int y = 0; y < font->bitmap->height; y++) {
            for (int x = 0; x < font->bitmap->width; x++) {
                if (uint32_t v = pixel(x, y)) {
                    out += std::to_string(x) + "," + std::to_string(y) + "=" + std::to_string(v) + " ";
                }
            }
        }
        return out;
    }
};

TEST_F(OnDiskFontTest, DefaultAdvanceIsTheCellAndWideGlyphsTakeTwoNeighbouringSlots) {
    // Default advance 8; widths 8 and 16. Slots = number of glyphs of each width.
    ASSERT_EQ(open("{\"font_size\": 10, \"ascent\": 8, \"default_advance\": 8, \"glyphs\": {" + glyph(65, 8, 0, 0, 8, 8, 1) +
                   ", " + glyph(66, 8, 0, 0, 8, 8, 1) + ", " + glyph(0x4E00, 16, 0, 0, 16, 8, 1) + "}}"),
              "");
    uint16_t w, h;
    common_hal_lvfontio_ondiskfont_get_dimensions(font, &w, &h);
    EXPECT_EQ(w, 8);
    EXPECT_EQ(h, 10);
    EXPECT_EQ(font->max_glyphs, 3);
    EXPECT_EQ(font->bitmap->width, 24);
    EXPECT_EQ(font->bitmap->height, 10);
    bool wide;
    EXPECT_EQ(cache(0x4E00, &wide), 0);
    EXPECT_TRUE(wide);
    EXPECT_EQ(font->codepoints[0], 0x4E00u);
    EXPECT_EQ(font->codepoints[1], 0x4E00u);
    // Drawn across both cells: rows ascent - (y + h) = 0 .. 7.
    EXPECT_EQ(pixel(0, 0), 1u);
    EXPECT_EQ(pixel(15, 7), 1u);
    EXPECT_EQ(pixel(15, 8), 0u);
    // Found again from either cell, both counted.
    EXPECT_EQ(cache(0x4E00, &wide), 0);
    EXPECT_TRUE(wide);
    EXPECT_EQ(font->reference_counts[0], 2);
    EXPECT_EQ(font->reference_counts[1], 2);
    // No pair left for another wide glyph; a normal one takes the last slot (65 % 3 == 2).
    EXPECT_EQ(cache(65, &wide), 2);
    EXPECT_FALSE(wide);
    ox_obj_t box = common_hal_lvfontio_ondiskfont_get_bounding_box(font);
    EXPECT_EQ(repr(box), "(8, 10)");
}

TEST_F(OnDiskFontTest, WithoutDefaultAdvanceTheNarrowWidthIsTheCellAndWideGlyphsCountTwice) {
    // Widths 6 and 12: cell 6; 3 narrow + 2 wide glyphs need 3 + 2 * 2 = 7 slots, so a
    // larger max_glyphs shrinks to 7.
    std::string glyphs = glyph(48, 6, 0, 0, 6, 6, 1) + ", " + glyph(49, 6, 0, 0, 6, 6, 1) + ", " +
                         glyph(50, 6, 0, 0, 6, 6, 1) + ", " + glyph(0x3042, 12, 0, 0, 12, 6, 1) + ", " +
                         glyph(0x3044, 12, 0, 0, 12, 6, 1);
    ASSERT_EQ(open("{\"font_size\": 8, \"ascent\": 6, \"glyphs\": {" + glyphs + "}}", 50), "");
    EXPECT_EQ(font->half_width_px, 6);
    EXPECT_EQ(font->max_glyphs, 7);
    EXPECT_EQ(font->bitmap->width, 42);
    // A smaller max_glyphs is kept.
    ASSERT_EQ(open("{\"font_size\": 8, \"ascent\": 6, \"glyphs\": {" + glyphs + "}}", 4), "");
    EXPECT_EQ(font->max_glyphs, 4);
}

TEST_F(OnDiskFontTest, GlyphsLandAtAscentMinusTheirTopWithTheirOffsetAndPixelValues) {
    // 2 bits a pixel: the cache holds 4-bit values. Glyph 'A' at x=1, y=-1 (below the baseline),
    // 3x2 pixels of distinct values.
    std::string a = "\"65\": [5, 1, -1, 3, 2, [[1, 2, 3], [3, 0, 1]]]";
    ASSERT_EQ(open("{\"font_size\": 9, \"ascent\": 7, \"bpp\": 2, \"default_advance\": 5, \"glyphs\": {" + a + "}}"),
              "");
    EXPECT_EQ(font->bitmap->bits_per_value, 4);
    EXPECT_EQ(cache(65), 0);
    // Top row = ascent - (y + h) = 7 - (-1 + 2) = 6.
    EXPECT_EQ(drawn(), "1,6=1 2,6=2 3,6=3 1,7=3 3,7=1 ");
    EXPECT_EQ(cache(66), -1);  // no glyph
}

TEST_F(OnDiskFontTest, CacheValueDepthFollowsBitsPerPixel) {
    struct {
        int bpp;
        int bits_per_value;
    } cases[] = {{1, 2}, {3, 8}, {4, 16}};
    for (auto c : cases) {
        ASSERT_EQ(open("{\"font_size\": 4, \"ascent\": 4, \"default_advance\": 4, \"bpp\": " + std::to_string(c.bpp) +
                       ", \"glyphs\": {" + glyph(33, 4, 0, 0, 4, 4, (1 << c.bpp) - 1) + "}}"),
                  "");
        EXPECT_EQ(font->bitmap->bits_per_value, c.bits_per_value) << c.bpp;
        EXPECT_EQ(cache(33), 0);
        EXPECT_EQ(pixel(3, 3), static_cast<uint32_t>((1 << c.bpp) - 1)) << c.bpp;
    }
}

TEST_F(OnDiskFontTest, ReferencesPinSlotsAndEvictionClearsTheOldGlyph) {
    // Three slots (max_glyphs 3) for five glyphs of width 4.
    std::string glyphs;
    for (int cp = 65; cp < 70; cp++) {
        glyphs += (glyphs.empty() ? "" : ", ") + glyph(cp, 4, 0, 0, cp == 65 ? 4 : 2, cp == 65 ? 4 : 2, 1);
    }
    ASSERT_EQ(open("{\"font_size\": 4, \"ascent\": 4, \"default_advance\": 4, \"glyphs\": {" + glyphs + "}}", 3), "");
    int a = cache(65);
    EXPECT_EQ(cache(65), a);
    EXPECT_EQ(font->reference_counts[a], 2);
    int b = cache(66), c = cache(67);
    EXPECT_EQ(std::vector<int>({a, b, c}), std::vector<int>({2, 0, 1}));  // codepoint % 3, then the next free
    // Every slot referenced: nothing can go in.
    EXPECT_EQ(cache(68), -1);
    common_hal_lvfontio_ondiskfont_release_glyph(font, a);
    EXPECT_EQ(cache(68), -1);  // 'A' still has one reference
    common_hal_lvfontio_ondiskfont_release_glyph(font, a);
    common_hal_lvfontio_ondiskfont_release_glyph(font, a);  // already 0: nothing
    common_hal_lvfontio_ondiskfont_release_glyph(font, 99);  // out of range: nothing
    EXPECT_EQ(font->reference_counts[a], 0);
    // 'D' evicts 'A'; the 4x4 'A' leaves nothing outside D's 2x2 pixels in the cell.
    EXPECT_EQ(cache(68), a);
    EXPECT_EQ(font->codepoints[a], 68u);
    EXPECT_EQ(drawn(), "0,2=1 1,2=1 4,2=1 5,2=1 8,2=1 9,2=1 0,3=1 1,3=1 4,3=1 5,3=1 8,3=1 9,3=1 ");
}

TEST_F(OnDiskFontTest, ReusingHalfOfAWideGlyphEmptiesTheOtherHalf) {
    std::string glyphs = glyph(0x4E00, 8, 0, 0, 8, 2, 1) + ", " + glyph(65, 4, 0, 0, 4, 2, 1) + ", " +
                         glyph(67, 4, 0, 0, 1, 1, 1);
    ASSERT_EQ(open("{\"font_size\": 2, \"ascent\": 2, \"default_advance\": 4, \"glyphs\": {" + glyphs + "}}", 3), "");
    bool wide;
    EXPECT_EQ(cache(0x4E00, &wide), 0);
    EXPECT_EQ(cache(65), 2);  // 65 % 3
    common_hal_lvfontio_ondiskfont_release_glyph(font, 0);
    common_hal_lvfontio_ondiskfont_release_glyph(font, 1);
    // 'C' (67 % 3 == 1) can only take the wide glyph's right half.
    EXPECT_EQ(cache(67), 1);
    EXPECT_EQ(font->codepoints[0], LVFONTIO_EMPTY_SLOT);
    EXPECT_EQ(cache(0x4E00, &wide), -1);  // not half found: reloading needs two free slots
    EXPECT_EQ(drawn(), "8,0=1 9,0=1 10,0=1 11,0=1 4,1=1 8,1=1 9,1=1 10,1=1 11,1=1 ");
}

TEST_F(OnDiskFontTest, GlyphsBiggerThanTheirCellAreClippedToIt) {
    // Cell 4 wide, 4 high; 'A' is 7x6 at x=-1, so it would spill left, right, up and down.
    std::string glyphs = glyph(65, 4, -1, -1, 7, 6, 1) + ", " + glyph(66, 4, 0, 0, 1, 1, 1);
    ASSERT_EQ(open("{\"font_size\": 4, \"ascent\": 3, \"default_advance\": 4, \"glyphs\": {" + glyphs + "}}", 3), "");
    // Two slots: 'B' in cell 0, 'A' in cell 1, whose left neighbour would get A's first column.
    EXPECT_EQ(cache(66), 0);
    EXPECT_EQ(cache(65), 1);
    // 'A' fills exactly its cell (x 4..7, every row); B's cell keeps only B's pixel (1x1 on the
    // baseline, row ascent - 1 = 2). drawn() lists row by row.
    std::string rows;
    for (int y = 0; y < 4; y++) {
        if (y == 2) {
            rows += "0,2=1 ";
        }
        for (int x = 4; x < 8; x++) {
            rows += std::to_string(x) + "," + std::to_string(y) + "=1 ";
        }
    }
    EXPECT_EQ(drawn(), rows);
}

TEST_F(OnDiskFontTest, CodePointFormatsAndLongOffsets) {
    // Format 3 (a list of offsets), format 0 (a byte per code point), an unknown format, and
    // 32-bit glyph offsets.
    std::string glyphs = glyph(100, 2, 0, 0, 1, 1, 1) + ", " + glyph(110, 2, 0, 0, 1, 1, 1) + ", " +
                         glyph(200, 2, 0, 0, 1, 1, 1) + ", " + glyph(202, 2, 0, 0, 1, 1, 1) + ", " +
                         glyph(300, 2, 0, 0, 1, 1, 1);
    ASSERT_EQ(open("{\"font_size\": 2, \"ascent\": 2, \"default_advance\": 2, \"loc32\": true, \"glyphs\": {" +
                   glyphs + "}, \"cmaps\": [[3, [100, 110]], [0, [200, 202]], [7, [300]]]}"),
              "");
    for (uint32_t cp : {100u, 110u, 200u, 202u}) {
        EXPECT_GE(cache(cp), 0) << cp;
    }
    // (A format-0 range maps every code point inside it: 201 gets its byte, 0.)
    for (uint32_t cp : {101u, 203u, 300u, 0xFFFFFFFFu}) {
        EXPECT_EQ(cache(cp), -1) << cp;
    }
}

TEST_F(OnDiskFontTest, RefusedFilesAndRequests) {
    std::string one = "\"glyphs\": {" + glyph(65, 4, 0, 0, 1, 1, 1) + "}";
    struct {
        std::string description;
        uint16_t max_glyphs;
        const char *error;
    } cases[] = {
        {"{\"font_size\": 4, \"ascent\": 4, " + one + "}", 0, "ValueError('Invalid file',)"},
        {"{\"font_size\": 4, \"ascent\": 4, \"bpp\": 0, " + one + "}", 10, "ValueError('Invalid file',)"},
        {"{\"font_size\": 4, \"ascent\": 4, \"bpp\": 5, " + one + "}", 10, "ValueError('Invalid file',)"},
        {"{\"font_size\": 4, \"ascent\": 4, \"order\": [\"head\", \"cmap\", \"glyf\"], " + one + "}", 10,
         "ValueError('Invalid file',)"},
        {"{\"font_size\": 4, \"ascent\": 4, \"xy_bits\": 40, " + one + "}", 10, "ValueError('Invalid file',)"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(open(c.description, c.max_glyphs), c.error) << c.description;
        EXPECT_TRUE(common_hal_lvfontio_ondiskfont_deinited(font));
    }
    // Tables in another order, with an unknown one first, are found.
    EXPECT_EQ(open("{\"font_size\": 4, \"ascent\": 4, \"order\": [\"glyf\", \"loca\", \"cmap\", \"head\"], "
                   "\"extra_tables\": [[\"xtra\", \"00010203\"]], " + one + "}"),
              "");
    EXPECT_EQ(cache(65), 0);
    ox_obj_t exc = catch_raise([&] { common_hal_lvfontio_ondiskfont_construct(font, "/none.bin", 10, true); });
    EXPECT_EQ(repr(exc), "ValueError('File not found',)");
    // The supervisor's fonts fail quietly.
    EXPECT_EQ(common_hal_lvfontio_ondiskfont_construct(font, "/none.bin", 10, false), LVFONTIO_FILE_NOT_FOUND);
    EXPECT_TRUE(common_hal_lvfontio_ondiskfont_deinited(font));
}

}  // namespace
