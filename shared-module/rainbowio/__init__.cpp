// The colour wheel in three thirds of 85 positions, each fading one primary into the next.
#include "shared-module/rainbowio/__init__.h"

#include <cmath>

namespace {

uint32_t ramp(ox_float_t pos) {
    ox_float_t scaled = 3 * pos;
    return scaled >= 255 ? 255u : static_cast<uint32_t>(scaled);
}

}  // namespace

uint32_t shared_module_rainbowio_colorwheel(ox_float_t pos) {
    // Reduced with the floor, so negative positions wrap around the wheel too; a position
    // that is no number (NaN, infinities) is 0.
    if (!std::isfinite(pos)) {
        pos = 0;
    }
    pos -= 256 * std::floor(pos / 256);
    if (!(pos >= 0 && pos < 256)) {
        pos = 0;  // -tiny + 256 rounds to 256 itself
    }
    if (pos < 85) {
        uint32_t p = ramp(pos);
        return (255 - p) << 16 | p << 8;
    }
    if (pos < 170) {
        uint32_t p = ramp(pos - 85);
        return (255 - p) << 8 | p;
    }
    uint32_t p = ramp(pos - 170);
    return p << 16 | (255 - p);
}
