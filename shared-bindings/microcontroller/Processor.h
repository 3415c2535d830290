// microcontroller.Processor: the class of the one `cpu` object (no constructor).
#pragma once

#include "ports/zephyr-lm/common-hal/microcontroller/Processor.h"

extern const ox_obj_type_t mcu_processor_type;
