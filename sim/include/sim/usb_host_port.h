// The simulated USB host port: a UNIX stream socket, "usb.sock" in the board's state
// directory, through which one host at a time drives the board's USB device.
//
// The host sends requests, the device answers each with one reply, in order. Both start
// with an 8-byte little-endian header; the payload follows.
//   request: op (1 byte), endpoint address (1), 0 (2), length (4), then for CONTROL the
//            8-byte setup packet and any OUT data, for BULK_OUT the data; for BULK_IN the
//            length is the most the host will take and no payload follows.
//   reply:   status (1), 0 (3), length (4), then IN data.
// Connecting does not power the bus: the host sends VBUS_ON first (the controller reports
// VBUS, so the device is enabled only then), and closing the connection removes VBUS.
// Bulk transfers need the device enabled and configured (SET_CONFIGURATION 1).
#pragma once

#include <cstdint>

constexpr const char *USB_HOST_PORT_SOCKET = "usb.sock";

enum usb_host_op : uint8_t {
    USB_HOST_VBUS_ON = 1,
    USB_HOST_VBUS_OFF = 2,
    USB_HOST_CONTROL = 3,
    USB_HOST_BULK_OUT = 4,
    USB_HOST_BULK_IN = 5,
};

enum usb_host_status : uint8_t {
    USB_HOST_OK = 0,
    USB_HOST_STALL = 1,      // the endpoint refused the transfer (clear it with CLEAR_FEATURE)
    USB_HOST_NOT_READY = 2,  // no device on the bus, or not configured
    USB_HOST_BAD_REQUEST = 3,
};

struct usb_host_header {
    uint8_t op_or_status;
    uint8_t endpoint;
    uint16_t zero;
    uint32_t length;
};
static_assert(sizeof(usb_host_header) == 8);

// The largest payload either side sends in one message.
constexpr uint32_t USB_HOST_MAX_PAYLOAD = 128 * 1024;

// Starts the port's thread (named "USB": it also runs the class handlers); idempotent.
void sim_usb_host_port_start(void);
#ifdef __EMSCRIPTEN__
// The page's host port, in the same process: the host's ends of its two pipes (requests to
// the board, answers from it); false before the port started.
bool sim_usb_host_port_pipes(int *to_board, int *from_board);
#endif
