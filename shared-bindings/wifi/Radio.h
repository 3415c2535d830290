// wifi.Radio: the board's one radio, wifi.radio.
#pragma once

#include "ports/zephyr-lm/common-hal/wifi/Radio.h"

extern const ox_obj_type_t wifi_radio_type;
