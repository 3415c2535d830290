// nvm.ByteArray: bytes that survive resets, reached as microcontroller.nvm (no constructor).
#pragma once

#include "ports/zephyr-lm/common-hal/nvm/ByteArray.h"

extern const ox_obj_type_t nvm_bytearray_type;
