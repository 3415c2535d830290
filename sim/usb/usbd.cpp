// The simulated USB device stack: the device context, descriptors, class registration and
// the device's life cycle (initialised, enabled, configured).
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "os/printk.h"
#include "sim/usb/usb_internal.h"
#include "sim/usb_host_port.h"

// Collects the firmware's description of the device and turns it into the descriptor bytes a host
// reads. Strings, the configuration and the classes are gathered first, with the configuration
// added before a class can be registered. usbd_init then numbers the strings, builds the
// descriptors into the shared state and starts the host port; after it, further additions are
// refused. usbd_enable and usbd_disable switch whether the host port answers requests. One mutex
// guards the state shared with the host port's thread.
struct usbd_context usbd_board_context;

namespace {

// Descriptors are built as byte lists: d += {bytes}.
std::vector<uint8_t> &operator+=(std::vector<uint8_t> &v, std::initializer_list<uint8_t> bytes) {
    v.insert(v.end(), bytes);
    return v;
}

// Not recursive: code between usb_lock and usb_unlock must not call usbd_init, usbd_enable or
// usbd_disable, which lock it too.
std::mutex stack_mutex;
usb_device_state state;
// Source of the order field; it advances only when a registration succeeds.
int registrations;

usb_class_instance instances[] = {
    {"cdc_acm_0", usb_class_kind::cdc_acm, nullptr, false, 0, 0, 0, 0, 0},
    {"cdc_acm_1", usb_class_kind::cdc_acm, nullptr, false, 0, 0, 0, 0, 0},
    {"msc_0", usb_class_kind::msc, nullptr, false, 0, 0, 0, 0, 0},
};

// USB fields are little-endian: 0x0409 is stored as 0x09, 0x04.
void put16(std::vector<uint8_t> *v, uint16_t x) {
    v->push_back(static_cast<uint8_t>(x));
    v->push_back(static_cast<uint8_t>(x >> 8));
}

std::vector<uint8_t> string_descriptor(const char *text) {
    std::vector<uint8_t> d = {0, 3};
    // The names are ASCII; each byte becomes one UTF-16 unit.
    for (const char *p = text; *p != '\0'; p++) {
        put16(&d, static_cast<uint8_t>(*p));
    }
    // The length is filled in once the text is known: "USB" gives 2 + 3 * 2 = 8. It is a single
    // byte, so at most 126 characters fit.
    d[0] = static_cast<uint8_t>(d.size());
    return d;
}

void endpoint(std::vector<uint8_t> *d, uint8_t address, uint8_t attributes, uint16_t size, uint8_t interval) {
    *d += {7, 5, address, attributes};
    put16(d, size);
    d->push_back(interval);
}

// The configuration descriptor with every registered class, in registration order.
std::vector<uint8_t> build_configuration(const usb_cfg_descriptor &cfg) {
    std::vector<usb_class_instance *> order;
    for (usb_class_instance &c : instances) {
        if (c.registered) {
            order.push_back(&c);
        }
    }
    // The table's order is fixed, but interface and endpoint numbers follow registration: with
    // msc_0 registered before cdc_acm_0, the disk gets interface 0.
    std::sort(order.begin(), order.end(), [](auto *a, auto *b) { return a->order < b->order; });
    std::vector<uint8_t> d(sizeof cfg);
    std::memcpy(d.data(), &cfg, sizeof cfg);
    uint8_t next_if = 0;
    // Endpoint 0 is the control endpoint, so numbering starts at 1. With cdc_acm_0 then msc_0, the
    // serial port gets interfaces 0 and 1 and endpoints 0x81, 0x02 and 0x82; the disk gets
    // interface 2 and endpoints 0x03 and 0x83.
    uint8_t next_ep = 1;
    for (usb_class_instance *c : order) {
        c->first_interface = next_if;
        if (c->kind == usb_class_kind::cdc_acm) {
            uint8_t comm = next_if++;
            uint8_t data = next_if++;
            uint8_t name_index = 0;
            if (c->interface_name != nullptr) {
                // Appended behind the firmware's own strings, so usbd_init must have filled the
                // list, language entry included, for this index to be right.
                state.strings.push_back(string_descriptor(c->interface_name));
                name_index = static_cast<uint8_t>(state.strings.size() - 1);
            }
            // The notification endpoint uses up a number of its own, while the two data endpoints
            // share the next one, told apart by the direction bit 0x80.
            c->ep_notify = static_cast<uint8_t>(0x80 | next_ep++);
            c->ep_out = next_ep;
            c->ep_in = static_cast<uint8_t>(0x80 | next_ep++);
            d += {8, 0x0B, comm, 2, 0x02, 0x02, 0x00, 0};             // interface association
            d += {9, 4, comm, 0, 1, 0x02, 0x02, 0x00, name_index};    // communication interface
            d += {5, 0x24, 0x00, 0x10, 0x01};                         // header, CDC 1.10
            d += {5, 0x24, 0x01, 0x00, data};                         // call management
            d += {4, 0x24, 0x02, 0x02};                               // abstract control
            d += {5, 0x24, 0x06, comm, data};                         // union
            endpoint(&d, c->ep_notify, 0x03, 16, 10);
            d += {9, 4, data, 0, 2, 0x0A, 0x00, 0x00, 0};             // data interface
            endpoint(&d, c->ep_out, 0x02, 64, 0);
            endpoint(&d, c->ep_in, 0x02, 64, 0);
        } else {
            uint8_t intf = next_if++;
            // serve compares a bulk request's endpoint with these two addresses, so what is stored
            // here must match the descriptors below.
            c->ep_out = next_ep;
            c->ep_in = static_cast<uint8_t>(0x80 | next_ep++);
            d += {9, 4, intf, 0, 2, 0x08, 0x06, 0x50, 0};             // SCSI transparent, bulk-only
            endpoint(&d, c->ep_in, 0x02, 64, 0);
            endpoint(&d, c->ep_out, 0x02, 64, 0);
        }
    }
    // Total length and interface count are known only now, so they overwrite what the firmware's
    // header held. A serial port adds 66 bytes and a disk 23; with a 9-byte header that makes 98,
    // stored as 0x62, 0x00.
    d[2] = static_cast<uint8_t>(d.size());
    d[3] = static_cast<uint8_t>(d.size() >> 8);
    d[4] = next_if;
    return d;
}

}  // namespace

usb_class_instance *usb_class_instances(size_t *count) {
    *count = sizeof instances / sizeof instances[0];
    return instances;
}

usb_device_state *usb_state(void) {
    return &state;
}

void usb_lock(void) {
    stack_mutex.lock();
}

void usb_unlock(void) {
    stack_mutex.unlock();
}

// The callback runs in the caller's thread, the host port's for VBUS changes. With no callback
// registered the message is dropped.
void usb_send_msg(usbd_msg_type type) {
    usbd_msg_cb_t cb = usbd_board_context.msg_cb;
    if (cb != nullptr) {
        usbd_msg msg = {type, 0};
        cb(&usbd_board_context, &msg);
    }
}

int usbd_add_descriptor(struct usbd_context *ctx, struct usbd_desc_node *desc) {
    if (ctx == nullptr || desc == nullptr || state.initialised) {
        return -EINVAL;
    }
    // Walks the links themselves, so an empty list and a tail are handled alike. Appending keeps
    // the order in which usbd_init numbers the strings; adding a node twice would make the list
    // loop, hence the check.
    struct usbd_desc_node **p = &ctx->strings;
    while (*p != nullptr) {
        if (*p == desc) {
            return -EALREADY;
        }
        p = &(*p)->next;
    }
    desc->next = nullptr;
    *p = desc;
    return 0;
}

int usbd_add_configuration(struct usbd_context *ctx, enum usbd_speed speed, struct usbd_config_node *cfg) {
    if (ctx == nullptr || cfg == nullptr || speed != USBD_SPEED_FS || state.initialised || ctx->configs != nullptr) {
        return -EINVAL;
    }
    // The node is linked, not copied, and usbd_init later writes its attributes, so it must stay
    // valid and writable. A second configuration is refused.
    cfg->next = nullptr;
    ctx->configs = cfg;
    return 0;
}

int usbd_register_class(struct usbd_context *ctx, const char *name, enum usbd_speed speed, uint8_t cfg) {
    // Only configuration 1 exists, and it must have been added already.
    if (ctx == nullptr || speed != USBD_SPEED_FS || cfg != 1 || ctx->configs == nullptr || state.initialised) {
        return -EINVAL;
    }
    for (usb_class_instance &c : instances) {
        if (std::strcmp(c.name, name) == 0) {
            if (c.registered) {
                return -EALREADY;
            }
            c.registered = true;
            c.order = registrations++;
            return 0;
        }
    }
    return -ENOENT;
}

int usbd_device_set_code_triple(struct usbd_context *ctx, enum usbd_speed speed, uint8_t base_class,
                                uint8_t subclass, uint8_t protocol) {
    if (ctx == nullptr || ctx->device == nullptr || speed != USBD_SPEED_FS) {
        return -EINVAL;
    }
    // Written to the firmware's descriptor, which usbd_init copies; a change after that does not
    // reach the host.
    ctx->device->bDeviceClass = base_class;
    ctx->device->bDeviceSubClass = subclass;
    ctx->device->bDeviceProtocol = protocol;
    return 0;
}

int usbd_self_powered(struct usbd_context *ctx, bool self_powered) {
    if (ctx == nullptr) {
        return -EINVAL;
    }
    // Takes effect in usbd_init, which folds it into the configuration's attributes.
    ctx->self_powered = self_powered;
    return 0;
}

int usbd_msg_register_cb(struct usbd_context *ctx, usbd_msg_cb_t cb) {
    if (ctx == nullptr || state.initialised) {
        return -EINVAL;
    }
    ctx->msg_cb = cb;
    return 0;
}

int usbd_init(struct usbd_context *ctx) {
    if (ctx == nullptr || ctx->device == nullptr || ctx->configs == nullptr) {
        return -EINVAL;
    }
    std::lock_guard<std::mutex> hold(stack_mutex);
    if (state.initialised) {
        return -EALREADY;
    }
    // An earlier attempt that failed on the language check may have left strings behind.
    state.strings.clear();
    uint8_t index = 0;
    for (usbd_desc_node *s = ctx->strings; s != nullptr; s = s->next) {
        if (s->kind == USBD_DUT_STRING_LANG) {
            std::vector<uint8_t> lang = {4, 3};
            put16(&lang, s->lang_id);
            // The language goes to the front wherever it stands in the list, and the other strings
            // count from 1, so index and position agree in the end: language, manufacturer,
            // product become 0, 1, 2.
            state.strings.insert(state.strings.begin(), lang);
            s->index = 0;
            continue;
        }
        s->index = ++index;
        state.strings.push_back(string_descriptor(s->text));
        if (s->kind == USBD_DUT_STRING_MANUFACTURER) {
            ctx->device->iManufacturer = s->index;
        } else if (s->kind == USBD_DUT_STRING_PRODUCT) {
            ctx->device->iProduct = s->index;
        } else if (s->kind == USBD_DUT_STRING_SERIAL_NUMBER) {
            ctx->device->iSerialNumber = s->index;
        }
    }
    if (state.strings.empty() || state.strings[0][1] != 3 || state.strings[0].size() != 4) {
        return -EINVAL;  // the language descriptor must be there
    }
    ctx->device->bNumConfigurations = 1;
    // Bit 0x40 marks a self-powered device: attributes 0x80 become 0xC0 when the flag is set, and
    // a stale bit is cleared when it is not.
    ctx->configs->desc.bmAttributes =
        static_cast<uint8_t>((ctx->configs->desc.bmAttributes & ~0x40) | (ctx->self_powered ? 0x40 : 0));
    // Copied only after the string indexes and the configuration count are in place, because the
    // host reads this copy.
    state.device_desc.assign(reinterpret_cast<uint8_t *>(ctx->device),
                             reinterpret_cast<uint8_t *>(ctx->device) + sizeof *ctx->device);
    state.config_desc = build_configuration(ctx->configs->desc);
    state.initialised = true;
    printk("usb: device initialised: %zu-byte configuration\n", state.config_desc.size());
    // The mutex is still held, so a request that arrives at once waits in serve until this
    // function returns.
    sim_usb_host_port_start();
    return 0;
}

bool usbd_can_detect_vbus(struct usbd_context *) {
    // VBUS changes are reported through usb_send_msg, so the firmware can wait for power before
    // enabling.
    return true;
}

int usbd_enable(struct usbd_context *ctx) {
    if (ctx == nullptr) {
        return -EINVAL;
    }
    std::lock_guard<std::mutex> hold(stack_mutex);
    if (!state.initialised) {
        return -EPERM;
    }
    if (state.enabled) {
        return -EALREADY;
    }
    state.enabled = true;
    // The host has to select a configuration again before bulk transfers work; until then serve
    // answers them with NOT_READY.
    state.configuration = 0;
    return 0;
}

int usbd_disable(struct usbd_context *ctx) {
    if (ctx == nullptr) {
        return -EINVAL;
    }
    std::lock_guard<std::mutex> hold(stack_mutex);
    if (!state.enabled) {
        return -EALREADY;
    }
    // From here serve answers control and bulk requests with NOT_READY, while VBUS changes still
    // reach the firmware.
    state.enabled = false;
    state.configuration = 0;
    return 0;
}

int usbd_cdc_acm_set_interface_name(const char *instance, const char *name) {
    for (usb_class_instance &c : instances) {
        if (std::strcmp(c.name, instance) == 0 && c.kind == usb_class_kind::cdc_acm) {
            // Only the pointer is kept, and build_configuration reads it during usbd_init: the
            // name must be set before that and still be valid then.
            c.interface_name = name;
            return 0;
        }
    }
    return -ENOENT;
}
