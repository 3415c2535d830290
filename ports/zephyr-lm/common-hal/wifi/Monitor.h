// Packet monitoring, which this board does not implement: a Monitor records its arguments and
// is never live.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/obj.h"

struct wifi_monitor_obj_t {
    ox_obj_base_t base;
    uint8_t channel;
    size_t queue;
    size_t lost;
    bool live;  // never set on this board
};
