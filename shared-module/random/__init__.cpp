// The yasmarang generator.
#include "shared-module/random/__init__.h"

#include "shared-module/os/__init__.h"
#include "supervisor/shared/tick.h"

namespace {

// The initial pad also marks the generator as not yet seeded.
constexpr uint32_t UNSEEDED_PAD = 0xEDA4BABA;

uint32_t yasmarang_pad = UNSEEDED_PAD;
uint32_t yasmarang_n = 69;
uint32_t yasmarang_d = 233;
uint8_t yasmarang_dat = 0;

uint32_t rotl(uint32_t v, unsigned k) {
    return (v << k) | (v >> (32 - k));
}

uint32_t yasmarang() {
    if (yasmarang_pad == UNSEEDED_PAD) {
        uint8_t b[4];
        if (common_hal_os_urandom(b, sizeof b)) {
            yasmarang_pad = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
        } else {
            yasmarang_pad = static_cast<uint32_t>(supervisor_ticks_ms64());
        }
    }
    uint32_t t = yasmarang_pad + yasmarang_dat + yasmarang_d * yasmarang_n;
    yasmarang_pad = rotl(t, 3);
    yasmarang_n = yasmarang_pad | 2;
    yasmarang_d ^= rotl(t, 2);
    yasmarang_dat = static_cast<uint8_t>(yasmarang_dat ^ (yasmarang_d >> 8) ^ yasmarang_pad ^ 1);
    return yasmarang_pad ^ (yasmarang_pad >> 18) ^ (yasmarang_d << 5) ^ (static_cast<uint32_t>(yasmarang_dat) << 1);
}

// 23 random bits as the fraction of a float in [1, 2), minus 1.
ox_float_t random_fraction() {
    return ox_float_from_bits((yasmarang() & 0x7FFFFF) | 0x3F800000) - 1.0f;
}

}  // namespace

void shared_modules_random_seed(uint32_t seed) {
    yasmarang_pad = seed;
    yasmarang_n = 69;
    yasmarang_d = 233;
    yasmarang_dat = 0;
}

uint32_t shared_modules_random_getrandbits(uint8_t n) {
    if (n == 0) {
        return 0;
    }
    uint32_t v = yasmarang();
    return n >= 32 ? v : v & ((1u << n) - 1);
}

int64_t shared_modules_random_randrange(int64_t start, int64_t stop, int64_t step) {
    int64_t count = step > 0 ? (stop - start + step - 1) / step : (stop - start + step + 1) / step;
    uint64_t n = static_cast<uint64_t>(count);
    uint64_t mask = 1;
    while ((n & mask) < n) {
        mask = (mask << 1) | 1;
    }
    uint64_t v;
    do {
        v = yasmarang();
        if (mask > 0xFFFFFFFFu) {
            v = (v << 32) | yasmarang();
        }
        v &= mask;
    } while (v >= n);
    return start + step * static_cast<int64_t>(v);
}

ox_float_t shared_modules_random_random() {
    return random_fraction();
}

ox_float_t shared_modules_random_uniform(ox_float_t a, ox_float_t b) {
    return (b - a) * random_fraction() + a;
}
