// One scan: channels requested one at a time in a fixed order, results handed from the
// network-management event thread to the main thread through a message queue.
//
// Threads. The event handler (network-management event thread) touches a scan only while it
// holds wifi_scan_lock and only if the scan is the radio's current_scan: it puts results into
// msgq without waiting and raises channel_done. The main thread changes current_scan only
// under the same lock, so once a scan has been stopped no event reaches it, and its memory
// (on the collected heap) may go. Everything else in the record is the main thread's.
#pragma once

#include "os/kernel.h"
#include "os/net/wifi_mgmt.h"
#include "ports/zephyr-lm/common-hal/wifi/Network.h"
#include "py/obj.h"

constexpr size_t WIFI_SCAN_QUEUE_LEN = 10;

struct wifi_scannednetworks_obj_t {
    ox_obj_base_t base;
    uint8_t current_channel_index;  // into the channel order; at most 14 (its end marker)
    struct k_poll_signal channel_done;
    // [0] the keyboard-interrupt semaphore, [1] the result queue has data, [2] channel_done.
    struct k_poll_event events[3];
    char msgq_buffer[WIFI_SCAN_QUEUE_LEN * sizeof(wifi_scan_result)];
    struct k_msgq msgq;
    // Networks made from drained messages, oldest first, linked through their type word
    // (restored when one is taken).
    wifi_network_obj_t *fifo_head;
    wifi_network_obj_t *fifo_tail;
    uint8_t start_channel;
    uint8_t end_channel;
    struct net_if *netif;
    bool done;
    bool channel_scan_in_progress;
};

extern const ox_obj_type_t wifi_scannednetworks_type;

// Guards every radio's current_scan against the event handler.
extern struct k_mutex wifi_scan_lock;

// From the event handler, with wifi_scan_lock held: queues one result (lengths clamped to
// 32 SSID bytes and 6 MAC bytes); a full queue drops it.
void wifi_scannednetworks_scan_result(wifi_scannednetworks_obj_t *self, const wifi_scan_result *result);
// Requests the next channel in the order that lies within the bounds, or marks the scan done
// after the last one; a refused request raises OSError.
void wifi_scannednetworks_scan_next_channel(wifi_scannednetworks_obj_t *self);
// Frees the networks not yet handed out and marks the scan done.
void wifi_scannednetworks_deinit(wifi_scannednetworks_obj_t *self);
// The next network, or OX_OBJ_STOP_ITERATION once the scan is over or interrupted.
ox_obj_t common_hal_wifi_scannednetworks_next(wifi_scannednetworks_obj_t *self);
