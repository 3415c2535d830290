// displayio.ColorConverter and the displayio.Colorspace enum class.
#pragma once

#include "shared-module/displayio/ColorConverter.h"

extern const ox_obj_type_t displayio_colorspace_type;
