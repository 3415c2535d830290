// Fuzz target for on-disk font files: any bytes, stored as a file on a FAT volume and opened
// as an on-disk font, must load or be refused with ValueError or MemoryError; on a loaded font,
// looking up, releasing and evicting glyphs (code points of the font's own ranges and others)
// must keep every slot number inside the cache and every cache entry consistent, never crash,
// hang or draw a sanitizer report.
//
// LLVMFuzzerTestOneInput is the entry a coverage-guided fuzzer calls; main() is the shared
// mutation fuzzer (tests/support/fuzz_driver.h) with a mutator of its own, over built-in
// seeds, fonts made by the tests' writer of the format (tests/support/lvfont_writer.py), and
// the files given (ITERATIONS 0 replays the files alone):  fuzz_font ITERATIONS SEED [FILE...]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "extmod/vfs_fat.h"
#include "py/nlr.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "shared-module/lvfontio/OnDiskFont.h"
#include "supervisor/shared/filesystem.h"
#include "tests/support/fuzz_driver.h"
#include "tests/support/interpreter.h"

namespace {

alignas(16) uint8_t heap[160 * 1024];
alignas(8) uint8_t pystack[4096];
std::vector<uint8_t> disk(512 * 512);
long outcomes[3];  // loaded, refused, out of memory
const uint8_t *input_data;
size_t input_size;

[[noreturn]] void fault(const char *what) {
    std::fprintf(stderr, "fuzz_font: %s\ninput (%zu bytes):", what, input_size);
    for (size_t i = 0; i < input_size && i < 256; i++) {
        std::fprintf(stderr, " %02x", input_data[i]);
    }
    std::fputc('\n', stderr);
    std::abort();
}

struct ramdisk_t {
    ox_obj_base_t base;
};

int ram_read(ox_obj_t, uint8_t *buf, uint32_t block, uint32_t count) {
    if (static_cast<uint64_t>(block + count) * 512 > disk.size()) {
        return -5;
    }
    std::memcpy(buf, disk.data() + block * 512, count * 512);
    return 0;
}

int ram_write(ox_obj_t, uint8_t *buf, uint32_t block, uint32_t count) {
    if (static_cast<uint64_t>(block + count) * 512 > disk.size()) {
        return -5;
    }
    std::memcpy(disk.data() + block * 512, buf, count * 512);
    return 0;
}

bool ram_ioctl(ox_obj_t, uint32_t op, uint32_t, ox_int_t *out) {
    *out = op == OX_BLOCKDEV_IOCTL_BLOCK_COUNT ? static_cast<ox_int_t>(disk.size() / 512)
           : op == OX_BLOCKDEV_IOCTL_BLOCK_SIZE ? 512
                                                : 0;
    return op <= OX_BLOCKDEV_IOCTL_BLOCK_SIZE;
}

const ox_blockdev_native_p_t ram_p = {OX_QSTR_readblocks, ram_read, ram_write, ram_ioctl};
OX_DEFINE_CONST_OBJ_TYPE(fuzz_ramdisk_type, OX_QSTR_object, OX_TYPE_FLAG_NONE, (protocol, &ram_p));

// A fresh interpreter with an empty FAT volume mounted at "/".
void start() {
    start_test_interpreter(heap, sizeof heap, pystack, sizeof pystack);
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ox_obj_t dev = OX_OBJ_FROM_PTR(ox_obj_malloc<ramdisk_t>(&fuzz_ramdisk_type));
        ox_obj_t vfs_type = OX_OBJ_FROM_PTR(&ox_fat_vfs_type);
        ox_obj_t meth[3];
        ox_load_method(vfs_type, OX_QSTR_mkfs, meth);
        meth[2] = dev;
        ox_call_method_n_kw(1, 0, meth);
        ox_obj_t vfs = OX_OBJ_TYPE_GET_SLOT(&ox_fat_vfs_type, make_new)(&ox_fat_vfs_type, 1, 0, &dev);
        ox_vfs_mount(vfs, OX_OBJ_NEW_QSTR(qstr_from_str("/")), false);
        nlr_pop();
    } else {
        fault("the volume could not be made");
    }
}

void stop() {
    qstr_reset();
    gc_deinit();
}

bool write_file(const uint8_t *data, size_t size) {
    const char *rest;
    fs_user_mount_t *vfs = filesystem_for_path("/font.bin", &rest);
    FIL f;
    if (vfs == nullptr || f_open(&vfs->fatfs, &f, rest, FA_WRITE | FA_CREATE_ALWAYS) != FR_OK) {
        return false;
    }
    UINT n;
    FRESULT r = f_write(&f, data, static_cast<UINT>(size), &n);
    return f_close(&f) == FR_OK && r == FR_OK && n == size;
}

void check_cache(lvfontio_ondiskfont_t *font) {
    for (uint32_t s = 0; s < font->max_glyphs; s++) {
        if (font->codepoints[s] == LVFONTIO_EMPTY_SLOT && font->reference_counts[s] != 0) {
            fault("an empty slot holds references");
        }
    }
}

void exercise(lvfontio_ondiskfont_t *font, uint8_t salt) {
    std::vector<uint32_t> cps = {0, 32, 65, 0x4E00, 0x10FFFF, 0xFFFFFFFF};
    for (uint16_t i = 0; i < font->cmap_range_count && i < 8; i++) {
        for (uint32_t d = 0; d < 6; d++) {
            cps.push_back(font->cmap_ranges[i].range_start + d * (1u + salt % 5));
        }
    }
    std::vector<int> held;
    for (int round = 0; round < 3; round++) {
        for (uint32_t cp : cps) {
            bool wide;
            int s = common_hal_lvfontio_ondiskfont_cache_glyph(font, cp, &wide);
            if (s < -1 || s >= static_cast<int>(font->max_glyphs) ||
                (wide && s + 1 >= static_cast<int>(font->max_glyphs))) {
                fault("a slot outside the cache");
            }
            if (s >= 0) {
                if (font->codepoints[s] != cp || (wide && font->codepoints[s + 1] != cp)) {
                    fault("the slot does not hold its code point");
                }
                held.push_back(s);
                if (wide) {
                    held.push_back(s + 1);
                }
            }
        }
        check_cache(font);
        // Give back most references so that the next round evicts.
        for (size_t k = 0; k < held.size(); k++) {
            if ((k + salt + round) % 4 != 0) {
                common_hal_lvfontio_ondiskfont_release_glyph(font, static_cast<uint32_t>(held[k]));
            }
        }
        held.clear();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    input_data = data;
    input_size = size;
    start();
    if (!write_file(data, size)) {
        fault("the font file could not be written");
    }
    uint8_t salt = size > 0 ? data[size - 1] : 0;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        auto *font = ox_obj_malloc<lvfontio_ondiskfont_t>(&lvfontio_ondiskfont_type);
        common_hal_lvfontio_ondiskfont_construct(font, "/font.bin", static_cast<uint16_t>(1 + salt % 12), true);
        outcomes[0]++;
        exercise(font, salt);
        common_hal_lvfontio_ondiskfont_deinit(font);
        nlr_pop();
    } else {
        ox_obj_t exc = reinterpret_cast<ox_obj_t>(nlr.ret_val);
        if (ox_obj_exception_match(exc, &ox_type_MemoryError)) {
            outcomes[2]++;
        } else if (ox_obj_exception_match(exc, &ox_type_ValueError)) {
            outcomes[1]++;
        } else {
            fault("an exception other than ValueError or MemoryError");
        }
    }
    stop();
    return 0;
}

namespace {

std::vector<uint8_t> from_hex(const char *hex) {
    std::vector<uint8_t> out;
    for (size_t i = 0; hex[i] != '\0' && hex[i + 1] != '\0'; i += 2) {
        out.push_back(static_cast<uint8_t>(std::strtoul(std::string(hex + i, 2).c_str(), nullptr, 16)));
    }
    return out;
}

// Made by the tests' font writer: 1 bit a pixel with a default advance, a wide glyph and a
// glyph bigger than its cell; 4 bits a pixel with 32-bit offsets and ranges of formats 3 and 0.
const char *const kSeeds[] = {
    "2b0000006865616400000000000006000500000000000000000000000000040000000000000106060800002c000000636d617002000000"
    "0000000041000000020001000000020000000000004e00000100030000000200140000006c6f636104000000000008000e0016001e0000"
    "00676c7966040000c4fff004fff146fffffffc08000204ffffffff00000000",
    "2b00000068656164000000000000050004000000000000000000000000000000000001000004060608000031000000636d617002000000"
    "2c000000640000000b0001000200030030000000c8000000010003000100000000000a00001c0000006c6f6361040000000000000008"
    "0000000e0000002300000028000000676c796606040082f1230c0002c37777777777777777777777777777777770060000819900000000",
};

std::vector<uint8_t> mutate(const std::vector<uint8_t> &in, std::mt19937 &rng) {
    std::vector<uint8_t> s = in;
    int steps = 1 + static_cast<int>(rng() % 4);
    for (int k = 0; k < steps; k++) {
        size_t pos = s.empty() ? 0 : rng() % s.size();
        switch (rng() % 5) {
            case 0:
            case 1:  // a random byte, most often in the tables' headers
                if (!s.empty()) {
                    s[rng() % 2 ? pos : pos % 64] = static_cast<uint8_t>(rng());
                }
                break;
            case 2:  // a bit flip
                if (!s.empty()) {
                    s[pos] ^= static_cast<uint8_t>(1u << (rng() % 8));
                }
                break;
            case 3:  // cut
                s.resize(pos);
                break;
            default:  // a run of random bytes
                for (int i = 0; i < 8; i++) {
                    s.insert(s.begin() + static_cast<long>(pos), static_cast<uint8_t>(rng()));
                }
                break;
        }
    }
    return s;
}

std::string mutate_text(const std::string &in, std::mt19937 &rng) {
    std::vector<uint8_t> b = mutate(std::vector<uint8_t>(in.begin(), in.end()), rng);
    return std::string(b.begin(), b.end());
}

long loaded_before;

int fuzz_main(int argc, char **argv) {
    std::vector<std::string> seed_texts;
    for (const char *hex : kSeeds) {
        std::vector<uint8_t> b = from_hex(hex);
        seed_texts.emplace_back(b.begin(), b.end());
    }
    // A font that loads joins the pool: its glyph paths stay reachable for later mutations.
    fuzz_driver d = {"fuzz_font", seed_texts, {}, [](const uint8_t *data, size_t size) {
                         loaded_before = outcomes[0];
                         LLVMFuzzerTestOneInput(data, size);
                     }, mutate_text, [] { return outcomes[0] > loaded_before; }};
    int status = fuzz_driver_main(d, argc, argv);
    if (status == 0 && std::strtol(argv[1], nullptr, 10) != 0 && outcomes[0] < 2) {
        std::fprintf(stderr, "fuzz_font: a seed font did not load\n");
        return 1;
    }
    std::printf("fuzz_font: %ld loaded, %ld refused, %ld out of memory\n", outcomes[0], outcomes[1], outcomes[2]);
    return status;
}

}  // namespace

// On the board's stack, where fonts are read from the drive.
int main(int argc, char **argv) { return run_main_on_board_stack(fuzz_main, argc, argv); }
