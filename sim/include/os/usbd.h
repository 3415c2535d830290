// The USB device stack: one device context, its descriptors and configuration, and class
// instances found by name ("cdc_acm_0", "cdc_acm_1", "msc_0"), attached to a USB controller.
//
// The firmware fills the context on its main thread (descriptors, configuration, classes)
// and then initialises and enables it; from then on the stack's own thread ("USB") answers
// the host and runs the class handlers (the mass-storage class calls the disk-access layer,
// os/disk_access.h, in that thread). Functions return 0 or a negative error number.
#pragma once

#include <cstddef>
#include <cstdint>

enum usbd_speed { USBD_SPEED_FS = 0 };

// Messages the stack sends to the registered callback (from the stack's thread).
enum usbd_msg_type : int {
    USBD_MSG_VBUS_READY = 0,
    USBD_MSG_VBUS_REMOVED = 1,
    USBD_MSG_CONFIGURATION = 2,
};

struct usbd_context;
struct usbd_msg {
    enum usbd_msg_type type;
    int status;
};
typedef void (*usbd_msg_cb_t)(struct usbd_context *ctx, const struct usbd_msg *msg);

// A string descriptor; the stack numbers them in the order they are added (language first).
enum usbd_str_desc_kind { USBD_DUT_STRING_LANG, USBD_DUT_STRING_MANUFACTURER, USBD_DUT_STRING_PRODUCT,
                          USBD_DUT_STRING_SERIAL_NUMBER, USBD_DUT_STRING_INTERFACE };
struct usbd_desc_node {
    enum usbd_str_desc_kind kind;
    const char *text;   // UTF-8 (ASCII for the names the firmware uses); unused for the language
    uint16_t lang_id;   // for the language descriptor
    uint8_t index;      // given by the stack
    struct usbd_desc_node *next;
};

// The device descriptor as stored: 18 bytes in USB order; the stack fills the string indexes
// and the configuration count when it is initialised.
struct usb_device_descriptor {
    uint8_t bLength, bDescriptorType;
    uint16_t bcdUSB;
    uint8_t bDeviceClass, bDeviceSubClass, bDeviceProtocol, bMaxPacketSize0;
    uint16_t idVendor, idProduct, bcdDevice;
    uint8_t iManufacturer, iProduct, iSerialNumber, bNumConfigurations;
} __attribute__((packed));
static_assert(sizeof(usb_device_descriptor) == 18);

struct usb_cfg_descriptor {
    uint8_t bLength, bDescriptorType;
    uint16_t wTotalLength;
    uint8_t bNumInterfaces, bConfigurationValue, iConfiguration, bmAttributes, bMaxPower;
} __attribute__((packed));
static_assert(sizeof(usb_cfg_descriptor) == 9);

struct usbd_config_node {
    struct usb_cfg_descriptor desc;
    struct usbd_config_node *next;
};

struct usbd_context {
    struct usb_device_descriptor *device;
    struct usbd_desc_node *strings;
    struct usbd_config_node *configs;
    usbd_msg_cb_t msg_cb;
    bool self_powered;
    void *impl;  // the stack's
};

// The controller's single device context.
extern struct usbd_context usbd_board_context;

int usbd_add_descriptor(struct usbd_context *ctx, struct usbd_desc_node *desc);
int usbd_add_configuration(struct usbd_context *ctx, enum usbd_speed speed, struct usbd_config_node *cfg);
// Finds the class instance by name and adds it to configuration cfg; -ENOENT for no such
// instance, -EALREADY when it was added before.
int usbd_register_class(struct usbd_context *ctx, const char *name, enum usbd_speed speed, uint8_t cfg);
int usbd_device_set_code_triple(struct usbd_context *ctx, enum usbd_speed speed, uint8_t base_class,
                                uint8_t subclass, uint8_t protocol);
int usbd_self_powered(struct usbd_context *ctx, bool self_powered);
int usbd_msg_register_cb(struct usbd_context *ctx, usbd_msg_cb_t cb);
int usbd_init(struct usbd_context *ctx);
bool usbd_can_detect_vbus(struct usbd_context *ctx);
int usbd_enable(struct usbd_context *ctx);
int usbd_disable(struct usbd_context *ctx);

// The interface name of a CDC ACM instance (its interface string), set before registering.
int usbd_cdc_acm_set_interface_name(const char *instance, const char *name);

// The mass-storage class's logical unit: a disk of the disk-access layer and its SCSI
// identity (vendor at most 8 bytes, product 16, revision 4).
int usbd_msc_define_lun(const char *disk_name, const char *vendor, const char *product, const char *revision);
