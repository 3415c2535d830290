// The Monitor class, and the Station named tuple.
#include "shared-bindings/wifi/Monitor.h"

#include "ports/zephyr-lm/common-hal/wifi/__init__.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objnamedtuple.h"
#include "py/objtuple.h"
#include "py/oxprint.h"
#include "py/runtime.h"
#include "shared-bindings/util.h"

namespace {

wifi_monitor_obj_t *self_of(ox_obj_t self_in) {
    return OX_OBJ_TO_PTR<wifi_monitor_obj_t>(self_in);
}

ox_obj_t monitor_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    static const ox_arg_t allowed[] = {
        {OX_QSTR_channel, OX_ARG_INT | OX_ARG_KW_ONLY, {.u_int = 1}},
        {OX_QSTR_queue, OX_ARG_INT | OX_ARG_KW_ONLY, {.u_int = 128}},
    };
    ox_arg_val_t vals[OX_ARRAY_SIZE(allowed)];
    ox_arg_parse_all_kw_array(n_args, n_kw, args, OX_ARRAY_SIZE(allowed), allowed, vals);
    ox_int_t channel = ox_arg_validate_int_range(vals[0].u_int, 1, 13, OX_QSTR_channel);
    ox_int_t queue = ox_arg_validate_int_min(vals[1].u_int, 0, OX_QSTR_queue);
    // A live monitor would be handed out again; this board's never is, so each call makes one.
    if (wifi_monitor_slot != OX_OBJ_NULL && !common_hal_wifi_monitor_deinited(self_of(wifi_monitor_slot))) {
        return wifi_monitor_slot;
    }
    auto *self = ox_obj_malloc<wifi_monitor_obj_t>(type);
    common_hal_wifi_monitor_construct(self, static_cast<uint8_t>(channel), static_cast<size_t>(queue));
    wifi_monitor_slot = OX_OBJ_FROM_PTR(self);
    return wifi_monitor_slot;
}

ox_obj_t monitor_get_channel(ox_obj_t self_in) {
    return OX_OBJ_NEW_SMALL_INT(common_hal_wifi_monitor_get_channel(self_of(self_in)));
}
OX_DEFINE_CONST_FUN_OBJ_1(monitor_get_channel_obj, monitor_get_channel);

ox_obj_t monitor_set_channel(ox_obj_t self_in, ox_obj_t value) {
    ox_int_t channel = ox_obj_get_int(value);
    if (channel < 1 || channel > 13) {
        ox_raise_ValueError_varg(OX_ERROR_TEXT("%q out of bounds"), static_cast<qstr>(OX_QSTR_channel));
    }
    common_hal_wifi_monitor_set_channel(self_of(self_in), static_cast<uint8_t>(channel));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(monitor_set_channel_obj, monitor_set_channel);
OX_DEFINE_CONST_PROPERTY(monitor_channel_obj, &monitor_get_channel_obj, &monitor_set_channel_obj);

ox_obj_t monitor_get_queue(ox_obj_t self_in) {
    return ox_obj_new_int_from_uint(common_hal_wifi_monitor_get_queue(self_of(self_in)));
}
OX_DEFINE_CONST_FUN_OBJ_1(monitor_get_queue_obj, monitor_get_queue);
OX_DEFINE_CONST_READ_ONLY_PROPERTY(monitor_queue_obj, &monitor_get_queue_obj);

ox_obj_t monitor_get_lost(ox_obj_t self_in) {
    return ox_obj_new_int_from_uint(common_hal_wifi_monitor_get_lost(self_of(self_in)));
}
OX_DEFINE_CONST_FUN_OBJ_1(monitor_get_lost_obj, monitor_get_lost);
OX_DEFINE_CONST_READ_ONLY_PROPERTY(monitor_lost_obj, &monitor_get_lost_obj);

ox_obj_t monitor_get_queued(ox_obj_t self_in) {
    return ox_obj_new_int_from_uint(common_hal_wifi_monitor_get_queued(self_of(self_in)));
}
OX_DEFINE_CONST_FUN_OBJ_1(monitor_get_queued_obj, monitor_get_queued);
OX_DEFINE_CONST_READ_ONLY_PROPERTY(monitor_queued_obj, &monitor_get_queued_obj);

ox_obj_t monitor_deinit(ox_obj_t self_in) {
    common_hal_wifi_monitor_deinit(self_of(self_in));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_1(monitor_deinit_obj, monitor_deinit);

ox_obj_t monitor_packet(ox_obj_t self_in) {
    return common_hal_wifi_monitor_get_packet(self_of(self_in));
}
OX_DEFINE_CONST_FUN_OBJ_1(monitor_packet_obj, monitor_packet);

const ox_map_elem_t monitor_locals_table[] = {
    {OX_ROM_QSTR(OX_QSTR_channel), OX_ROM_PTR(&monitor_channel_obj)},
    {OX_ROM_QSTR(OX_QSTR_queue), OX_ROM_PTR(&monitor_queue_obj)},
    {OX_ROM_QSTR(OX_QSTR_deinit), OX_ROM_PTR(&monitor_deinit_obj)},
    {OX_ROM_QSTR(OX_QSTR_lost), OX_ROM_PTR(&monitor_lost_obj)},
    {OX_ROM_QSTR(OX_QSTR_queued), OX_ROM_PTR(&monitor_queued_obj)},
    {OX_ROM_QSTR(OX_QSTR_packet), OX_ROM_PTR(&monitor_packet_obj)},
};
OX_DEFINE_CONST_DICT(monitor_locals_dict, monitor_locals_table);

// Station: a tuple whose three items are also fields.
constexpr size_t STATION_FIELDS = 3;
const qstr station_fields[STATION_FIELDS] = {OX_QSTR_mac_address, OX_QSTR_rssi, OX_QSTR_ipv4_address};

ox_obj_t station_make_new(const ox_obj_type_t *, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    ox_arg_check_num_sig(n_args, n_kw, OX_OBJ_FUN_MAKE_SIG(STATION_FIELDS, STATION_FIELDS, false));
    ox_obj_t tuple = ox_obj_new_tuple(STATION_FIELDS, args);
    OX_OBJ_TO_PTR<ox_obj_tuple_t>(tuple)->base.type = &wifi_radio_station_type;
    return tuple;
}

void station_print(const ox_print_t *print, ox_obj_t self, ox_print_kind_t) {
    ox_printf(print, "%q", static_cast<qstr>(OX_QSTR_WifiRadioStation));
    ox_obj_attrtuple_print_helper(print, station_fields, OX_OBJ_TO_PTR<ox_obj_tuple_t>(self));
}

void station_attr(ox_obj_t self, qstr attr, ox_obj_t *dest) {
    if (dest[0] != OX_OBJ_NULL) {
        return;
    }
    for (size_t i = 0; i < STATION_FIELDS; i++) {
        if (station_fields[i] == attr) {
            dest[0] = OX_OBJ_TO_PTR<ox_obj_tuple_t>(self)->items[i];
            return;
        }
    }
}

}  // namespace

OX_DEFINE_CONST_OBJ_TYPE(wifi_monitor_type, OX_QSTR_Monitor, OX_TYPE_FLAG_ACCESSORS, (make_new, monitor_make_new),
                         (locals_dict, const_cast<ox_obj_dict_t *>(&monitor_locals_dict)));

OX_DEFINE_CONST_OBJ_TYPE(wifi_radio_station_type, OX_QSTR_WifiRadioStation, OX_TYPE_FLAG_EQ_ANY_TYPE,
                         (make_new, station_make_new), (print, station_print),
                         (unary_op, ox_obj_tuple_unary_op), (binary_op, ox_obj_tuple_binary_op),
                         (attr, station_attr), (subscr, ox_obj_tuple_subscr), (getiter, ox_obj_tuple_getiter),
                         (parent, &ox_type_tuple));
