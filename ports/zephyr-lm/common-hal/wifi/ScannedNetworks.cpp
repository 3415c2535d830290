// Scanning channel by channel, and handing the results out as Network objects.
#include "ports/zephyr-lm/common-hal/wifi/ScannedNetworks.h"

#include <cstring>

#include "os/net/net_mgmt.h"
#include "os/printk.h"
#include "ports/zephyr-lm/common-hal/wifi/__init__.h"
#include "py/gc.h"
#include "py/runtime.h"
#include "shared-bindings/wifi/Network.h"
#include "shared/runtime/interrupt_char.h"

K_MUTEX_DEFINE(wifi_scan_lock);

namespace {

// The order in which channels are scanned, then the end marker.
constexpr uint8_t CHANNEL_ORDER[] = {6, 1, 11, 3, 9, 13, 2, 4, 8, 12, 5, 7, 10, 14, 0};
constexpr uint8_t END_INDEX = sizeof CHANNEL_ORDER - 1;

void fifo_append(wifi_scannednetworks_obj_t *self, wifi_network_obj_t *network) {
    // The link takes the type word's place while the network waits.
    network->base.type = nullptr;
    if (self->fifo_tail == nullptr) {
        self->fifo_head = network;
    } else {
        self->fifo_tail->base.type = reinterpret_cast<const ox_obj_type_t *>(network);
    }
    self->fifo_tail = network;
}

wifi_network_obj_t *fifo_take(wifi_scannednetworks_obj_t *self) {
    wifi_network_obj_t *network = self->fifo_head;
    if (network != nullptr) {
        self->fifo_head = reinterpret_cast<wifi_network_obj_t *>(const_cast<ox_obj_type_t *>(network->base.type));
        if (self->fifo_head == nullptr) {
            self->fifo_tail = nullptr;
        }
        network->base.type = &wifi_network_type;
    }
    return network;
}

void drain(wifi_scannednetworks_obj_t *self) {
    wifi_scan_result result;
    while (k_msgq_get(&self->msgq, &result, K_NO_WAIT) == 0) {
        auto *network = ox_obj_malloc<wifi_network_obj_t>(&wifi_network_type);
        network->scan_result = result;
        fifo_append(self, network);
    }
}

// The end of the iteration. When a pending exception (Ctrl-C) ended the scan, it is raised
// here, so the loop over the scan is left by it wherever the loop stands.
ox_obj_t end_of_scan() {
    if (ox_hal_is_interrupted()) {
        ox_handle_pending_internal(OX_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
    }
    return OX_OBJ_STOP_ITERATION;
}

}  // namespace

void wifi_scannednetworks_scan_result(wifi_scannednetworks_obj_t *self, const wifi_scan_result *result) {
    wifi_scan_result copy = *result;
    // A driver's length bytes are not trusted to fit the arrays they describe.
    if (copy.ssid_length > WIFI_SSID_MAX_LEN) {
        copy.ssid_length = WIFI_SSID_MAX_LEN;
    }
    if (copy.mac_length > WIFI_MAC_ADDR_LEN) {
        copy.mac_length = WIFI_MAC_ADDR_LEN;
    }
    copy.ssid[WIFI_SSID_MAX_LEN] = 0;
    if (k_msgq_put(&self->msgq, &copy, K_NO_WAIT) != 0) {
        printk("Dropping scan result!\n");
    }
}

void wifi_scannednetworks_scan_next_channel(wifi_scannednetworks_obj_t *self) {
    uint8_t channel = 0;
    while (CHANNEL_ORDER[self->current_channel_index] != 0) {
        uint8_t c = CHANNEL_ORDER[self->current_channel_index];
        if (self->current_channel_index < END_INDEX) {
            self->current_channel_index++;
        }
        if (c >= self->start_channel && c <= self->end_channel) {
            channel = c;
            break;
        }
    }
    k_poll_signal_init(&self->channel_done);
    k_poll_event_init(&self->events[2], K_POLL_TYPE_SIGNAL, K_POLL_MODE_NOTIFY_ONLY, &self->channel_done);
    self->channel_scan_in_progress = false;
    if (channel == 0) {
        self->done = true;
        return;
    }
    wifi_scan_params params = {};
    params.scan_type = WIFI_SCAN_TYPE_ACTIVE;
    params.band_chan[0] = {WIFI_FREQ_BAND_2_4_GHZ, channel};
    printk("Scanning channel %u\n", channel);
    int rc = net_mgmt(NET_REQUEST_WIFI_SCAN, self->netif, &params, sizeof params);
    if (rc != 0) {
        printk("Failed to start wifi scan %d\n", rc);
        raise_zephyr_error(rc);
    }
    self->channel_scan_in_progress = true;
}

void wifi_scannednetworks_deinit(wifi_scannednetworks_obj_t *self) {
    while (wifi_network_obj_t *network = fifo_take(self)) {
        m_free(network);
    }
    self->done = true;
}

ox_obj_t common_hal_wifi_scannednetworks_next(wifi_scannednetworks_obj_t *self) {
    if (self->done) {
        return end_of_scan();
    }
    while (self->fifo_head == nullptr && k_msgq_num_used_get(&self->msgq) == 0) {
        if (!ox_hal_is_interrupted()) {
            k_poll(self->events, 3, K_FOREVER);
        }
        if (self->events[0].state != K_POLL_STATE_NOT_READY) {
            // The give is only a wake-up; the pending exception says whether to stop.
            k_sem_take(&ox_interrupt_sem, K_NO_WAIT);
        }
        if (ox_hal_is_interrupted()) {
            self->done = true;
        }
        if (k_msgq_num_used_get(&self->msgq) > 0) {
            break;
        }
        unsigned int signaled;
        int result;
        k_poll_signal_check(&self->channel_done, &signaled, &result);
        if (signaled && !self->done) {
            wifi_scannednetworks_scan_next_channel(self);
        }
        if (self->done) {
            return end_of_scan();
        }
    }
    drain(self);
    return OX_OBJ_FROM_PTR(fifo_take(self));
}
