// The simulated host port: the socket a host uses to power the bus, enumerate the device and
// move bulk transfers. Its thread is the USB stack's thread.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "os/kernel.h"
#include "os/printk.h"
#include "os/sim.h"
#include "sim/usb/usb_internal.h"
#include "sim/fd_io.h"
#include "sim/usb_host_port.h"

namespace {

// Plays the host's side of the cable over a byte stream. A listening thread accepts one host at a
// time, and serve reads a header and its payload, carries out the request and sends one answer
// before reading the next. Power changes go through set_vbus to the firmware's callback, control
// requests are answered from the descriptors and configuration in the shared device state, and
// bulk transfers go to the mass-storage class. The device state is read and changed under
// usb_lock, which is released before calling into the class or the firmware. In an Emscripten
// build two pipes replace the socket.
bool reply(int fd, usb_host_status status, const std::vector<uint8_t> &data = {}) {
    usb_host_header h = {status, 0, 0, static_cast<uint32_t>(data.size())};
    return sim_write_all(fd, &h, sizeof h) && (data.empty() || sim_write_all(fd, data.data(), data.size()));
}

// Null when the firmware registered no mass-storage class; serve then answers bulk requests with a
// stall.
usb_class_instance *msc_instance() {
    size_t n;
    usb_class_instance *c = usb_class_instances(&n);
    for (size_t i = 0; i < n; i++) {
        if (c[i].kind == usb_class_kind::msc && c[i].registered) {
            return &c[i];
        }
    }
    return nullptr;
}

// Only a real change resets the class and tells the firmware, so a host that sends VBUS off and
// then disconnects causes one removal message, not two.
void set_vbus(bool on) {
    usb_lock();
    bool changed = usb_state()->vbus != on;
    usb_state()->vbus = on;
    usb_unlock();
    // The lock must be free by now: the firmware's callback may call usbd_enable or usbd_disable,
    // which take the same non-recursive mutex and would deadlock.
    if (changed) {
        usb_msc_reset();
        usb_send_msg(on ? USBD_MSG_VBUS_READY : USBD_MSG_VBUS_REMOVED);
    }
}

// Standard and class requests on the control endpoint.
usb_host_status control(const uint8_t *setup, const uint8_t *out, size_t out_len, std::vector<uint8_t> *in) {
    uint8_t type = setup[0], request = setup[1];
    // Setup fields are little-endian. Bytes 2 and 3 of 0x02, 0x03 give 0x0302, which
    // GET_DESCRIPTOR below splits into kind 3 (string) and index 2.
    uint16_t value = static_cast<uint16_t>(setup[2] | setup[3] << 8);
    uint16_t index = static_cast<uint16_t>(setup[4] | setup[5] << 8);
    uint16_t length = static_cast<uint16_t>(setup[6] | setup[7] << 8);
    (void)out;
    (void)out_len;
    usb_device_state *s = usb_state();
    usb_lock();
    // Stall is the default, so an unknown request or a missing descriptor is refused without a
    // branch of its own.
    usb_host_status status = USB_HOST_STALL;
    if (type == 0x80 && request == 6) {  // GET_DESCRIPTOR
        uint8_t kind = static_cast<uint8_t>(value >> 8), i = static_cast<uint8_t>(value);
        const std::vector<uint8_t> *d = nullptr;
        if (kind == 1 && i == 0) {
            d = &s->device_desc;
        } else if (kind == 2 && i == 0) {
            d = &s->config_desc;
        } else if (kind == 3 && i < s->strings.size()) {
            d = &s->strings[i];
        }
        if (d != nullptr) {
            // The host may ask for less than the whole descriptor, as when it reads the first 9
            // bytes of the configuration to learn the total length; a larger request gets just
            // what exists.
            in->assign(d->begin(), d->begin() + std::min<size_t>(d->size(), length));
            status = USB_HOST_OK;
        }
    } else if (type == 0x00 && request == 5) {  // SET_ADDRESS
        // The address is accepted but not stored, since requests here are not matched against one.
        status = USB_HOST_OK;
    } else if (type == 0x00 && request == 9 && value <= 1) {  // SET_CONFIGURATION
        s->configuration = static_cast<uint8_t>(value);
        status = USB_HOST_OK;
    } else if (type == 0x80 && request == 8) {  // GET_CONFIGURATION
        in->assign(1, s->configuration);
        status = USB_HOST_OK;
    } else if (type == 0x02 && request == 1) {  // CLEAR_FEATURE(ENDPOINT_HALT)
        status = USB_HOST_OK;
    } else if (type == 0x21 && request == 0xFF) {  // bulk-only mass-storage reset
        // This branch returns early, so it has to release the lock itself.
        usb_unlock();
        usb_msc_reset();
        return USB_HOST_OK;
    } else if (type == 0xA1 && request == 0xFE) {  // GET MAX LUN
        in->assign(1, 0);
        status = USB_HOST_OK;
    } else if ((type & 0x60) == 0x20) {  // CDC ACM's line-coding requests: accepted
        // The mass-storage requests 0x21/0xFF and 0xA1/0xFE also match the class mask above, so
        // their branches must stay ahead of this one. The rate is 0x0001C200 = 115200, low byte
        // first.
        if (request == 0x21) {  // GET_LINE_CODING: 115200 8N1
            *in = {0x00, 0xC2, 0x01, 0x00, 0, 0, 8};
            in->resize(std::min<size_t>(in->size(), length));
        }
        status = USB_HOST_OK;
    }
    (void)index;
    usb_unlock();
    return status;
}

// One host's requests from in_fd, answers to out_fd (the same socket, or two pipes), until
// the host goes.
void serve(int in_fd, int out_fd) {
    std::vector<uint8_t> payload;
    for (;;) {
        usb_host_header h;
        // The length is checked before the payload buffer is sized by it; an oversized request
        // ends the connection, as the stream could not be followed past it.
        if (!sim_read_all(in_fd, &h, sizeof h) || h.length > USB_HOST_MAX_PAYLOAD) {
            return;
        }
        // For a bulk IN the length is how much the host wants, not bytes that follow. Waiting for
        // a payload there would hang both sides.
        uint32_t in_len = h.op_or_status == USB_HOST_BULK_IN ? 0 : h.length;
        payload.resize(in_len);
        if (in_len > 0 && !sim_read_all(in_fd, payload.data(), in_len)) {
            return;
        }
        usb_device_state *s = usb_state();
        usb_lock();
        // A snapshot taken under the lock, which is dropped because the handlers below take it
        // themselves or call the class.
        bool ready = s->initialised && s->enabled && s->vbus;
        bool configured = ready && s->configuration != 0;
        usb_unlock();
        std::vector<uint8_t> in;
        usb_host_status status = USB_HOST_BAD_REQUEST;
        switch (h.op_or_status) {
            case USB_HOST_VBUS_ON:
            case USB_HOST_VBUS_OFF:
                set_vbus(h.op_or_status == USB_HOST_VBUS_ON);
                status = USB_HOST_OK;
                break;
            case USB_HOST_CONTROL:
                if (!ready) {
                    status = USB_HOST_NOT_READY;
                } else if (payload.size() >= 8) {
                    // The first 8 bytes are the setup packet; a shorter payload keeps the
                    // BAD_REQUEST set above.
                    status = control(payload.data(), payload.data() + 8, payload.size() - 8, &in);
                }
                break;
            case USB_HOST_BULK_OUT:
            case USB_HOST_BULK_IN: {
                usb_class_instance *msc = msc_instance();
                bool out = h.op_or_status == USB_HOST_BULK_OUT;
                if (!configured) {
                    status = USB_HOST_NOT_READY;
                } else if (msc == nullptr || h.endpoint != (out ? msc->ep_out : msc->ep_in)) {
                    status = USB_HOST_STALL;  // CDC data endpoints carry nothing over this port
                } else if (out) {
                    status = usb_msc_bulk_out(payload.data(), payload.size()) ? USB_HOST_OK : USB_HOST_STALL;
                } else {
                    status = usb_msc_bulk_in(&in, h.length) ? USB_HOST_OK : USB_HOST_STALL;
                }
                break;
            }
            default:
                break;
        }
        if (!reply(out_fd, status, in)) {
            return;
        }
    }
}

void port_thread(void *arg, void *, void *) {
    int listener = static_cast<int>(reinterpret_cast<intptr_t>(arg));
    for (;;) {
        int fd = accept(listener, nullptr, nullptr);
        if (fd < 0) {
            if (errno == EINTR) {
                continue;
            }
            printk("usb: the host port stopped: %s\n", strerror(errno));
            return;
        }
        printk("usb: a host connected\n");
        // Blocks until this host goes, so a second one waits in the listen queue.
        serve(fd, fd);
        close(fd);
        // A host that vanishes counts as a pulled cable: the class state is reset and the firmware
        // hears that power is gone, if it was on.
        set_vbus(false);
        printk("usb: the host disconnected\n");
    }
}

#ifdef __EMSCRIPTEN__
// In the page the host computer is the page itself, in the same process: it speaks over two
// pipes (the browser has no local sockets), one host at a time.
int host_to_board[2] = {-1, -1};
int board_to_host[2] = {-1, -1};

void pipe_port_thread(void *, void *, void *) {
    // The board reads one pipe and writes the other; sim_usb_host_port_pipes hands out the
    // opposite ends.
    serve(host_to_board[0], board_to_host[1]);
    printk("usb: the page's host port stopped\n");
}
#endif

}  // namespace

#ifdef __EMSCRIPTEN__
bool sim_usb_host_port_pipes(int *to_board, int *from_board) {
    // The descriptor is -1 until the start function has made the pipe; before that the outputs are
    // left untouched.
    if (host_to_board[1] < 0) {
        return false;
    }
    *to_board = host_to_board[1];
    *from_board = board_to_host[0];
    return true;
}
#endif

void sim_usb_host_port_start(void) {
    static bool started;
    if (started) {
        return;
    }
#ifdef __EMSCRIPTEN__
    if (pipe(host_to_board) != 0 || pipe(board_to_host) != 0) {
        printk("usb: cannot make the page's host port: %s\n", strerror(errno));
        return;
    }
    started = true;
    // Static, because the thread outlives this call.
    static k_thread pipe_thread;
    k_thread_create(&pipe_thread, nullptr, 64 * 1024, pipe_port_thread, nullptr, nullptr, nullptr, 0, 0, K_NO_WAIT);
    k_thread_name_set(&pipe_thread, "USB");
    return;
#endif
    const char *dir = sim_state_dir();
    if (dir == nullptr) {
        printk("usb: no state directory, so no host port\n");
        return;
    }
    std::string path = std::string(dir) + "/" + USB_HOST_PORT_SOCKET;
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    // The path needs room for its terminating null, so a length equal to the array's size is
    // already too long.
    if (path.size() >= sizeof addr.sun_path) {
        printk("usb: the host port's path is too long: %s\n", path.c_str());
        return;
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // A socket file left by an earlier run would make bind fail with "address in use".
    unlink(path.c_str());
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || listen(fd, 1) != 0) {
        printk("usb: cannot open the host port %s: %s\n", path.c_str(), strerror(errno));
        if (fd >= 0) {
            close(fd);
        }
        return;
    }
    started = true;
    static k_thread thread;
    // The listener descriptor travels inside the pointer argument, and port_thread casts it back.
    k_thread_create(&thread, nullptr, 64 * 1024, port_thread, reinterpret_cast<void *>(static_cast<intptr_t>(fd)),
                    nullptr, nullptr, 0, 0, K_NO_WAIT);
    k_thread_name_set(&thread, "USB");
}
