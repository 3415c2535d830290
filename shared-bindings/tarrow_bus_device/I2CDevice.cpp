// The tarrow_bus_device.i2c_device.I2CDevice class.
#include "shared-module/tarrow_bus_device/I2CDevice.h"

#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/runtime.h"
#include "shared-bindings/busio/bounds.h"

namespace {

// Wraps a bus object and a device address so that a program can talk to one device inside a with
// block. Entering locks and leaving unlocks through the common_hal layer. The three transfer
// methods parse their keywords into region_kw records and pass them to call_bus, which looks up
// the matching method on the bus object by name and calls it with the address put first. Buffers
// and bounds are not checked here; they reach the bus method as given.
auto *self_of(ox_obj_t self_in) {
    return OX_OBJ_TO_PTR<tarrow_bus_device_i2cdevice_obj_t>(self_in);
}

ox_obj_t i2cdevice_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    static const ox_arg_t allowed[] = {
        {OX_QSTR_i2c, OX_ARG_REQUIRED | OX_ARG_OBJ, {}},
        {OX_QSTR_device_address, OX_ARG_REQUIRED | OX_ARG_INT, {}},
        {OX_QSTR_probe, OX_ARG_BOOL, {.u_bool = true}},
    };
    ox_arg_val_t vals[OX_ARRAY_SIZE(allowed)];
    ox_arg_parse_all_kw_array(n_args, n_kw, args, OX_ARRAY_SIZE(allowed), allowed, vals);
    auto *self = ox_obj_malloc<tarrow_bus_device_i2cdevice_obj_t>(type);
    common_hal_tarrow_bus_device_i2cdevice_construct(self, vals[0].u_obj, static_cast<uint8_t>(vals[1].u_int));
    // The probe is on by default and runs after construction, as it works on the finished object.
    // Passing probe=False creates the object without it.
    if (vals[2].u_bool) {
        common_hal_tarrow_bus_device_i2cdevice_probe_for_device(self);
    }
    return OX_OBJ_FROM_PTR(self);
}

ox_obj_t i2cdevice_enter(ox_obj_t self_in) {
    common_hal_tarrow_bus_device_i2cdevice_lock(self_of(self_in));
    // Returning the device makes "with device as d" bind the device itself, so transfers inside
    // the block still go through call_bus.
    return self_in;
}
OX_DEFINE_CONST_FUN_OBJ_1(i2cdevice_enter_obj, i2cdevice_enter);

ox_obj_t i2cdevice_exit(size_t, const ox_obj_t *args) {
    common_hal_tarrow_bus_device_i2cdevice_unlock(self_of(args[0]));
    // None is false, so an exception raised in the with block carries on after the unlock.
    return ox_const_none;
}
// Exactly four arguments: the object and the exception type, value and traceback that a with block
// passes.
OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(i2cdevice_exit_obj, 4, 4, i2cdevice_exit);

// Calls the bus method with the device's address, the buffers, and the region keywords:
// each start always, each end only when it is not the default.
struct region_kw {
    // The keyword names differ by method: start and end for one buffer, but out_start, out_end,
    // in_start and in_end for two.
    qstr start_name, end_name;
    ox_int_t start, end;
};

void call_bus(tarrow_bus_device_i2cdevice_obj_t *self, qstr method, const ox_obj_t *buffers, size_t n_buffers,
              const region_kw *regions, size_t n_regions) {
    // Room for the largest call: 2 slots for the method and its self, 3 for the address and two
    // buffers, and 8 for two regions of two name and value pairs each. Another buffer or region
    // needs a larger array.
    ox_obj_t call[2 + 3 + 8];
    // The lookup is by name at each call, so the bus can be any object that has the method. It
    // fills call[0] and call[1], which is why n starts at 2.
    ox_load_method(self->i2c, method, call);
    size_t n = 2;
    call[n++] = OX_OBJ_NEW_SMALL_INT(self->device_address);
    for (size_t i = 0; i < n_buffers; i++) {
        call[n++] = buffers[i];
    }
    size_t n_kw = 0;
    for (size_t i = 0; i < n_regions; i++) {
        call[n++] = OX_OBJ_NEW_QSTR(regions[i].start_name);
        // Bounds come from the caller as full machine integers, which may not fit a small int,
        // unlike the one-byte address.
        call[n++] = ox_obj_new_int(regions[i].start);
        n_kw++;
        // With start=2 and end=5 the call gets two keywords, start=2 and end=5; without end it
        // gets only start=2, and the bus method applies its own default. An end passed explicitly
        // as BUSIO_END_DEFAULT is left out as well.
        if (regions[i].end != BUSIO_END_DEFAULT) {
            call[n++] = OX_OBJ_NEW_QSTR(regions[i].end_name);
            call[n++] = ox_obj_new_int(regions[i].end);
            n_kw++;
        }
    }
    // The positional count is the address plus the buffers, without self; keywords count as pairs.
    // What the bus method returns is dropped, and the transfer methods return None.
    ox_call_method_n_kw(1 + n_buffers, n_kw, call);
}

ox_obj_t i2cdevice_readinto(size_t n_args, const ox_obj_t *args, ox_map_t *kw_args) {
    static const ox_arg_t allowed[] = {
        {OX_QSTR_buffer, OX_ARG_REQUIRED | OX_ARG_OBJ, {}},
        {OX_QSTR_start, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = 0}},
        {OX_QSTR_end, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = BUSIO_END_DEFAULT}},
    };
    ox_arg_val_t vals[OX_ARRAY_SIZE(allowed)];
    // args[0] is the device, so parsing starts one further on. The minimum of 1 in the function
    // object guarantees it is there.
    ox_arg_parse_all(n_args - 1, args + 1, kw_args, OX_ARRAY_SIZE(allowed), allowed, vals);
    region_kw region = {OX_QSTR_start, OX_QSTR_end, vals[1].u_int, vals[2].u_int};
    call_bus(self_of(args[0]), OX_QSTR_readfrom_into, &vals[0].u_obj, 1, &region, 1);
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_KW(i2cdevice_readinto_obj, 1, i2cdevice_readinto);

ox_obj_t i2cdevice_write(size_t n_args, const ox_obj_t *args, ox_map_t *kw_args) {
    static const ox_arg_t allowed[] = {
        {OX_QSTR_buffer, OX_ARG_REQUIRED | OX_ARG_OBJ, {}},
        {OX_QSTR_start, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = 0}},
        {OX_QSTR_end, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = BUSIO_END_DEFAULT}},
    };
    ox_arg_val_t vals[OX_ARRAY_SIZE(allowed)];
    ox_arg_parse_all(n_args - 1, args + 1, kw_args, OX_ARRAY_SIZE(allowed), allowed, vals);
    region_kw region = {OX_QSTR_start, OX_QSTR_end, vals[1].u_int, vals[2].u_int};
    // Differs from readinto only in the bus method named; both send one buffer and one region.
    call_bus(self_of(args[0]), OX_QSTR_writeto, &vals[0].u_obj, 1, &region, 1);
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_KW(i2cdevice_write_obj, 1, i2cdevice_write);

ox_obj_t i2cdevice_write_then_readinto(size_t n_args, const ox_obj_t *args, ox_map_t *kw_args) {
    static const ox_arg_t allowed[] = {
        {OX_QSTR_out_buffer, OX_ARG_REQUIRED | OX_ARG_OBJ, {}},
        {OX_QSTR_in_buffer, OX_ARG_REQUIRED | OX_ARG_OBJ, {}},
        {OX_QSTR_out_start, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = 0}},
        {OX_QSTR_out_end, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = BUSIO_END_DEFAULT}},
        {OX_QSTR_in_start, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = 0}},
        {OX_QSTR_in_end, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = BUSIO_END_DEFAULT}},
    };
    ox_arg_val_t vals[OX_ARRAY_SIZE(allowed)];
    ox_arg_parse_all(n_args - 1, args + 1, kw_args, OX_ARRAY_SIZE(allowed), allowed, vals);
    ox_obj_t buffers[2] = {vals[0].u_obj, vals[1].u_obj};
    // The order matches the buffers: first the region of the data written, then that of the data
    // read. Giving both ends fills the call array completely.
    region_kw regions[2] = {
        {OX_QSTR_out_start, OX_QSTR_out_end, vals[2].u_int, vals[3].u_int},
        {OX_QSTR_in_start, OX_QSTR_in_end, vals[4].u_int, vals[5].u_int},
    };
    call_bus(self_of(args[0]), OX_QSTR_writeto_then_readfrom, buffers, 2, regions, 2);
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_KW(i2cdevice_write_then_readinto_obj, 1, i2cdevice_write_then_readinto);

const ox_map_elem_t i2cdevice_locals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___enter__), OX_ROM_PTR(&i2cdevice_enter_obj)},
    {OX_ROM_QSTR(OX_QSTR___exit__), OX_ROM_PTR(&i2cdevice_exit_obj)},
    {OX_ROM_QSTR(OX_QSTR_readinto), OX_ROM_PTR(&i2cdevice_readinto_obj)},
    {OX_ROM_QSTR(OX_QSTR_write), OX_ROM_PTR(&i2cdevice_write_obj)},
    {OX_ROM_QSTR(OX_QSTR_write_then_readinto), OX_ROM_PTR(&i2cdevice_write_then_readinto_obj)},
};
OX_DEFINE_CONST_DICT(i2cdevice_locals_dict, i2cdevice_locals_table);

}  // namespace

OX_DEFINE_CONST_OBJ_TYPE(tarrow_bus_device_i2cdevice_type, OX_QSTR_I2CDevice, OX_TYPE_FLAG_NONE,
                         (make_new, i2cdevice_make_new),
                         (locals_dict, const_cast<ox_obj_dict_t *>(&i2cdevice_locals_dict)));
