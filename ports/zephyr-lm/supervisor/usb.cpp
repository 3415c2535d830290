// The board's USB device over the operating system's device stack.
#include "supervisor/usb.h"

#include "ports/zephyr-lm/supervisor/usb_disk.h"
#include "os/printk.h"
#include "os/usbd.h"
#include "os/uart.h"
#include "shared-bindings/usb_cdc/Serial.h"
#include "shared-module/usb_cdc/usb_cdc.h"
#include "supervisor/port_heap.h"

namespace {

// Standard device descriptor: 18 bytes long, USB 2.0, a 64-byte control endpoint. The class triple
// EF/02/01 tells the host that interfaces are grouped by association descriptors, which a device
// mixing CDC serial with mass storage relies on.
usb_device_descriptor device_descriptor = {
    18, 1, 0x0200, 0xEF, 0x02, 0x01, 64, 0x1209, 0x000C, 0x0404, 0, 0, 0, 0,
};

// 0x0409 is the language ID for US English, the language the strings below are offered in.
usbd_desc_node language = {USBD_DUT_STRING_LANG, nullptr, 0x0409, 0, nullptr};
usbd_desc_node manufacturer = {USBD_DUT_STRING_MANUFACTURER, "Raspberry Pi Foundation", 0, 0, nullptr};
usbd_desc_node product = {USBD_DUT_STRING_PRODUCT, "Raspberry Pi Pico", 0, 0, nullptr};

// Attributes 0x80 mean bus powered without remote wake-up; the last byte counts 2 mA units, so
// 0x64 (100) asks the host for 200 mA.
usbd_config_node fs_config = {{9, 2, 0, 0, 1, 0, 0x80, 0x64}, nullptr};

bool vbus_detected;

// Switches the device on and off with the cable's power. Without VBUS detection it does nothing,
// because usb_init has then enabled the device itself.
void msg_cb(usbd_context *ctx, const usbd_msg *msg) {
    if (!usbd_can_detect_vbus(ctx)) {
        return;
    }
    if (msg->type == USBD_MSG_VBUS_READY) {
        if (usbd_enable(ctx) != 0) {
            printk("Failed to enable device support\n");
        }
    } else if (msg->type == USBD_MSG_VBUS_REMOVED) {
        if (usbd_disable(ctx) != 0) {
            printk("Failed to disable device support\n");
        }
    }
}

constexpr size_t CDC_RX_BUFFER_SIZE = 128;

// A channel that is switched off and one whose buffer allocation fails take the same path: buffer
// stays null and None is published.
void publish_channel(bool enabled, busio_uart_obj_t *record, const struct device *dev, void (*publish)(ox_obj_t)) {
    uint8_t *buffer = enabled ? static_cast<uint8_t *>(port_malloc(CDC_RX_BUFFER_SIZE, true)) : nullptr;
    if (buffer == nullptr) {
        publish(ox_const_none);
        return;
    }
    // The record is constructed before it is published, so Python code cannot reach a half-built
    // object.
    common_hal_usb_cdc_serial_construct_from_device(record, dev, CDC_RX_BUFFER_SIZE, buffer);
    publish(OX_OBJ_FROM_PTR(record));
}

}  // namespace

// Strings come first, then the configuration, the classes that join it, the callback, and last the
// start of the stack. A failing step logs and returns, so the device is not enabled; channel
// objects published by then stay published.
void usb_init(void) {
    usbd_context *ctx = &usbd_board_context;
    ctx->device = &device_descriptor;
    printk("Initializing USB\n");
    printk("Adding language descriptor\n");
    int err = usbd_add_descriptor(ctx, &language);
    if (err != 0) {
        printk("Failed to initialize language descriptor (%d)\n", err);
        return;
    }
    err = usbd_add_descriptor(ctx, &manufacturer);
    if (err != 0) {
        printk("Failed to initialize manufacturer descriptor (%d)\n", err);
        return;
    }
    err = usbd_add_descriptor(ctx, &product);
    if (err != 0) {
        printk("Failed to initialize product descriptor (%d)\n", err);
        return;
    }

    // The serial channel objects, published in the usb_cdc module (None for a channel that is
    // switched off or whose receive buffer cannot be had).
    publish_channel(usb_cdc_console_enabled(), &usb_cdc_console_obj, &cdc_acm_0_device, usb_cdc_set_console);
    publish_channel(usb_cdc_data_enabled(), &usb_cdc_data_obj, &cdc_acm_1_device, usb_cdc_set_data);
    usbd_cdc_acm_set_interface_name("cdc_acm_0", "Lumora Console");
    usbd_cdc_acm_set_interface_name("cdc_acm_1", "Lumora Data");

    usb_disk_register();
    // The first name selects the disk that usb_disk_register adds, so the two must match.
    usbd_msc_define_lun("LUMORADRV", "Zephyr", "FlashDisk", "0.00");

    printk("Adding Full-Speed configuration\n");
    err = usbd_add_configuration(ctx, USBD_SPEED_FS, &fs_config);
    if (err != 0) {
        printk("Failed to add Full-Speed configuration\n");
        return;
    }
    // Tests the setting, not the published object: an enabled console that got no buffer is None
    // in Python, yet its interface is still registered.
    if (usb_cdc_console_enabled()) {
        printk("Registering Full-Speed cdc_acm class\n");
        if (usbd_register_class(ctx, "cdc_acm_0", USBD_SPEED_FS, 1) != 0) {
            printk("Failed to add register classes\n");
            return;
        }
    }
    if (usb_cdc_data_enabled()) {
        printk("Registering Full-Speed cdc_acm class\n");
        if (usbd_register_class(ctx, "cdc_acm_1", USBD_SPEED_FS, 1) != 0) {
            printk("Failed to add register classes\n");
            return;
        }
    }
    err = usbd_register_class(ctx, "msc_0", USBD_SPEED_FS, 1);
    if (err != 0) {
        printk("Failed to add register MSC class %d\n", err);
        return;
    }
    usbd_device_set_code_triple(ctx, USBD_SPEED_FS, 0xEF, 0x02, 0x01);
    printk("Setting self powered\n");
    usbd_self_powered(ctx, false);
    printk("Registering callback\n");
    // Registered before usbd_init so that msg_cb is in place for the first VBUS message.
    if (usbd_msg_register_cb(ctx, msg_cb) != 0) {
        printk("Failed to register message callback\n");
        return;
    }
    printk("usbd_init\n");
    if (usbd_init(ctx) != 0) {
        printk("Failed to initialize device support\n");
        return;
    }
    printk("USB initialized\n");
    // With VBUS detection, enabling is left to msg_cb when power arrives; otherwise no such
    // message will come, and the device is enabled right here.
    vbus_detected = usbd_can_detect_vbus(ctx);
    if (vbus_detected) {
        return;
    }
    if (usbd_enable(ctx) != 0) {
        printk("Failed to enable device support\n");
        return;
    }
    printk("usbd enabled\n");
}

bool usb_connected(void) {
    return false;
}

void usb_disconnect(void) {}

void usb_set_defaults(void) {
    usb_cdc_set_defaults();
}

void usb_setup_with_vm(void) {}
