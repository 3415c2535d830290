// The usb_cdc.Serial class: a binary stream over one USB serial channel.
#include "shared-bindings/usb_cdc/Serial.h"

#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "shared-bindings/util.h"

namespace {

busio_uart_obj_t *self_of(ox_obj_t self_in) {
    return OX_OBJ_TO_PTR<busio_uart_obj_t>(self_in);
}

uintptr_t serial_read(ox_obj_t self_in, void *buf, uintptr_t size, int *) {
    if (size == 0) {
        return 0;
    }
    return common_hal_usb_cdc_serial_read(self_of(self_in), static_cast<uint8_t *>(buf), size);
}

uintptr_t serial_write(ox_obj_t self_in, const void *buf, uintptr_t size, int *) {
    return common_hal_usb_cdc_serial_write(self_of(self_in), static_cast<const uint8_t *>(buf), size);
}

uintptr_t serial_ioctl(ox_obj_t self_in, uintptr_t request, uintptr_t arg, int *errcode) {
    busio_uart_obj_t *self = self_of(self_in);
    if (request == OX_STREAM_FLUSH) {
        common_hal_usb_cdc_serial_flush(self);
        return 0;
    }
    if (request == OX_STREAM_POLL) {
        uintptr_t ready = 0;
        if ((arg & OX_STREAM_POLL_RD) && common_hal_usb_cdc_serial_get_in_waiting(self) > 0) {
            ready |= OX_STREAM_POLL_RD;
        }
        return ready | (arg & OX_STREAM_POLL_WR);
    }
    *errcode = OX_EINVAL;
    return OX_STREAM_ERROR;
}

const ox_stream_p_t serial_stream_p = {
    .name = 0,
    .is_text = 0,
    .pyserial_readinto_compatibility = 1,
    .pyserial_read_compatibility = 1,
    .pyserial_dont_return_none_compatibility = 1,
    .read = serial_read,
    .write = serial_write,
    .ioctl = serial_ioctl,
};

ox_obj_t serial_flush(ox_obj_t self_in) {
    common_hal_usb_cdc_serial_flush(self_of(self_in));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_1(serial_flush_obj, serial_flush);

ox_obj_t serial_get_in_waiting(ox_obj_t self_in) {
    return ox_obj_new_int_from_uint(common_hal_usb_cdc_serial_get_in_waiting(self_of(self_in)));
}
OX_DEFINE_CONST_FUN_OBJ_1(serial_get_in_waiting_obj, serial_get_in_waiting);
OX_DEFINE_CONST_READ_ONLY_PROPERTY(serial_in_waiting_obj, &serial_get_in_waiting_obj);

ox_obj_t serial_get_out_waiting(ox_obj_t self_in) {
    return ox_obj_new_int_from_uint(common_hal_usb_cdc_serial_get_out_waiting(self_of(self_in)));
}
OX_DEFINE_CONST_FUN_OBJ_1(serial_get_out_waiting_obj, serial_get_out_waiting);
OX_DEFINE_CONST_READ_ONLY_PROPERTY(serial_out_waiting_obj, &serial_get_out_waiting_obj);

ox_obj_t serial_reset_input_buffer(ox_obj_t self_in) {
    common_hal_usb_cdc_serial_reset_input_buffer(self_of(self_in));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_1(serial_reset_input_buffer_obj, serial_reset_input_buffer);

ox_obj_t serial_reset_output_buffer(ox_obj_t self_in) {
    common_hal_usb_cdc_serial_reset_output_buffer(self_of(self_in));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_1(serial_reset_output_buffer_obj, serial_reset_output_buffer);

// None for "no limit" (a negative value inside), else seconds.
ox_obj_t timeout_to_obj(ox_float_t seconds) {
    return seconds < 0 ? ox_const_none : ox_obj_new_float(seconds);
}

ox_float_t timeout_from_obj(ox_obj_t value) {
    return value == ox_const_none ? static_cast<ox_float_t>(-1) : ox_obj_get_float(value);
}

ox_obj_t serial_get_timeout(ox_obj_t self_in) {
    return timeout_to_obj(common_hal_usb_cdc_serial_get_timeout(self_of(self_in)));
}
OX_DEFINE_CONST_FUN_OBJ_1(serial_get_timeout_obj, serial_get_timeout);

ox_obj_t serial_set_timeout(ox_obj_t self_in, ox_obj_t value) {
    common_hal_usb_cdc_serial_set_timeout(self_of(self_in), timeout_from_obj(value));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(serial_set_timeout_obj, serial_set_timeout);
OX_DEFINE_CONST_PROPERTY(serial_timeout_obj, &serial_get_timeout_obj, &serial_set_timeout_obj);

ox_obj_t serial_get_write_timeout(ox_obj_t self_in) {
    return timeout_to_obj(common_hal_usb_cdc_serial_get_write_timeout(self_of(self_in)));
}
OX_DEFINE_CONST_FUN_OBJ_1(serial_get_write_timeout_obj, serial_get_write_timeout);

ox_obj_t serial_set_write_timeout(ox_obj_t self_in, ox_obj_t value) {
    common_hal_usb_cdc_serial_set_write_timeout(self_of(self_in), timeout_from_obj(value));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(serial_set_write_timeout_obj, serial_set_write_timeout);
OX_DEFINE_CONST_PROPERTY(serial_write_timeout_obj, &serial_get_write_timeout_obj, &serial_set_write_timeout_obj);

ox_obj_t serial_get_connected(ox_obj_t self_in) {
    return ox_obj_new_bool(common_hal_usb_cdc_serial_get_connected(self_of(self_in)));
}
OX_DEFINE_CONST_FUN_OBJ_1(serial_get_connected_obj, serial_get_connected);
OX_DEFINE_CONST_READ_ONLY_PROPERTY(serial_connected_obj, &serial_get_connected_obj);

const ox_map_elem_t serial_locals_table[] = {
    {OX_ROM_QSTR(OX_QSTR_flush), OX_ROM_PTR(&serial_flush_obj)},
    {OX_ROM_QSTR(OX_QSTR_read), OX_ROM_PTR(&ox_stream_read_obj)},
    {OX_ROM_QSTR(OX_QSTR_readinto), OX_ROM_PTR(&ox_stream_readinto_obj)},
    {OX_ROM_QSTR(OX_QSTR_readline), OX_ROM_PTR(&ox_stream_unbuffered_readline_obj)},
    {OX_ROM_QSTR(OX_QSTR_readlines), OX_ROM_PTR(&ox_stream_unbuffered_readlines_obj)},
    {OX_ROM_QSTR(OX_QSTR_write), OX_ROM_PTR(&ox_stream_write_obj)},
    {OX_ROM_QSTR(OX_QSTR_in_waiting), OX_ROM_PTR(&serial_in_waiting_obj)},
    {OX_ROM_QSTR(OX_QSTR_out_waiting), OX_ROM_PTR(&serial_out_waiting_obj)},
    {OX_ROM_QSTR(OX_QSTR_reset_input_buffer), OX_ROM_PTR(&serial_reset_input_buffer_obj)},
    {OX_ROM_QSTR(OX_QSTR_reset_output_buffer), OX_ROM_PTR(&serial_reset_output_buffer_obj)},
    {OX_ROM_QSTR(OX_QSTR_timeout), OX_ROM_PTR(&serial_timeout_obj)},
    {OX_ROM_QSTR(OX_QSTR_write_timeout), OX_ROM_PTR(&serial_write_timeout_obj)},
    {OX_ROM_QSTR(OX_QSTR_connected), OX_ROM_PTR(&serial_connected_obj)},
};
OX_DEFINE_CONST_DICT(serial_locals_dict, serial_locals_table);

}  // namespace

OX_DEFINE_CONST_OBJ_TYPE(usb_cdc_serial_type, OX_QSTR_Serial, OX_TYPE_FLAG_ITER_STREAM | OX_TYPE_FLAG_ACCESSORS,
                         (iternext, ox_stream_unbuffered_iter), (protocol, &serial_stream_p),
                         (locals_dict, const_cast<ox_obj_dict_t *>(&serial_locals_dict)));
