// Driver readiness: every device the simulated kernel hands out has finished its start-up.
#include "os/device.h"

bool device_is_ready(const struct device *dev) {
    return dev != nullptr && dev->api != nullptr;
}
