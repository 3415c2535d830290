// The colour wheel: a position (any float, taken modulo 256) to a 0xRRGGBB colour that runs
// red → green → blue → red.
#pragma once

#include <cstdint>

#include "py/obj.h"

uint32_t shared_module_rainbowio_colorwheel(ox_float_t pos);
