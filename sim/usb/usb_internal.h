// What the parts of the simulated USB stack share: the class instances, the device state the
// host port reads, and the mass-storage class's transfer entry points.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "os/usbd.h"

enum class usb_class_kind { cdc_acm, msc };

struct usb_class_instance {
    const char *name;
    usb_class_kind kind;
    const char *interface_name;  // CDC ACM: its interface string; null for none
    bool registered;
    int order;                   // registration order
    uint8_t first_interface;     // assigned when the configuration is built
    uint8_t ep_in, ep_out;       // bulk endpoint addresses (IN has bit 7)
    uint8_t ep_notify;           // CDC ACM's interrupt IN endpoint
};

// The instances the board's device tree defines, in their fixed order.
usb_class_instance *usb_class_instances(size_t *count);

// Device state, guarded by the stack's mutex (usb_lock).
struct usb_device_state {
    bool initialised;
    bool enabled;
    bool vbus;
    uint8_t configuration;          // 0: not configured
    std::vector<uint8_t> device_desc;
    std::vector<uint8_t> config_desc;
    std::vector<std::vector<uint8_t>> strings;  // by index; [0] is the language list
};
usb_device_state *usb_state(void);
void usb_lock(void);
void usb_unlock(void);
// Sends a message to the firmware's callback (the caller must not hold the lock).
void usb_send_msg(usbd_msg_type type);

// The mass-storage class (bulk-only transport). Both run in the stack's thread.
void usb_msc_reset(void);
// Data the host sends to the class's OUT endpoint; false to stall it.
bool usb_msc_bulk_out(const uint8_t *data, size_t len);
// Up to max bytes for the host from the IN endpoint; false to stall it.
bool usb_msc_bulk_in(std::vector<uint8_t> *out, size_t max);
