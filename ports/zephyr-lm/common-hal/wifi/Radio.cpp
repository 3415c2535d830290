// The radio.
#include "shared-bindings/wifi/Radio.h"

wifi_radio_obj_t common_hal_wifi_radio_obj = {{&wifi_radio_type}, nullptr, nullptr, nullptr, false, false, false, 0, 0, 0};
