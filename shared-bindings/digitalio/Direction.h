// digitalio.Direction: INPUT and OUTPUT, bare singletons of the class.
#pragma once

#include "py/obj.h"

enum digitalio_direction_t : uint8_t {
    DIRECTION_INPUT = 0,
    DIRECTION_OUTPUT = 1,
};

struct digitalio_direction_obj_t {
    ox_obj_base_t base;
};

extern const ox_obj_type_t digitalio_direction_type;
extern const digitalio_direction_obj_t digitalio_direction_input_obj;
extern const digitalio_direction_obj_t digitalio_direction_output_obj;
