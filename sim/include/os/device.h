// Driver instances: every device the kernel offers is one of these records, found by the
// subsystem that owns it (the flash map hands out its flash device, for example).
#pragma once

struct device {
    const char *name;
    const void *api;  // the owning subsystem's table of operations
    void *data;       // the driver's own state
};

// True once the driver finished its start-up; the kernel starts drivers before main.
bool device_is_ready(const struct device *dev);
