// Packet monitoring is not implemented on this board: a Monitor keeps its settings, is never
// live, and reports nothing queued.
#include "shared-bindings/wifi/Monitor.h"

#include "py/runtime.h"
#include "shared-bindings/util.h"

void common_hal_wifi_monitor_construct(wifi_monitor_obj_t *self, uint8_t channel, size_t queue) {
    self->channel = channel;
    self->queue = queue;
    self->lost = 0;
    self->live = false;
}

void common_hal_wifi_monitor_deinit(wifi_monitor_obj_t *self) {
    self->live = false;
}

bool common_hal_wifi_monitor_deinited(wifi_monitor_obj_t *self) {
    return !self->live;
}

uint8_t common_hal_wifi_monitor_get_channel(wifi_monitor_obj_t *self) {
    return self->channel;
}

void common_hal_wifi_monitor_set_channel(wifi_monitor_obj_t *self, uint8_t channel) {
    self->channel = channel;
}

size_t common_hal_wifi_monitor_get_queue(wifi_monitor_obj_t *self) {
    return self->queue;
}

size_t common_hal_wifi_monitor_get_lost(wifi_monitor_obj_t *self) {
    size_t lost = self->lost;
    self->lost = 0;
    return lost;
}

size_t common_hal_wifi_monitor_get_queued(wifi_monitor_obj_t *self) {
    (void)self;
    return 0;
}

ox_obj_t common_hal_wifi_monitor_get_packet(wifi_monitor_obj_t *self) {
    if (!self->live) {
        raise_deinited_error();
    }
    return ox_const_none;
}
