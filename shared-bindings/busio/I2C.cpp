// The busio.I2C class.
#include "shared-bindings/busio/I2C.h"

#include "py/objlist.h"
#include "py/runtime.h"
#include "shared-bindings/busio/bounds.h"
#include "shared-bindings/util.h"

namespace {

// The addresses a scan probes: 0..7 and 120..127 are reserved.
constexpr uint8_t SCAN_FIRST = 8;
constexpr uint8_t SCAN_LAST = 119;

// Shared entry check of the methods that need a live bus. It relies on raise_deinited_error not
// returning, so what comes back is a bus that has not been deinited. The lock is not looked at
// here, which lets try_lock and unlock use it.
busio_i2c_obj_t *checked_self(ox_obj_t self_in) {
    auto *self = OX_OBJ_TO_PTR<busio_i2c_obj_t>(self_in);
    if (common_hal_busio_i2c_deinited(self)) {
        raise_deinited_error();
    }
    return self;
}

// Adds the lock check to checked_self, in that order, so a deinited bus reports being deinited
// rather than lacking a lock. Methods that put traffic on the bus start here, before they parse
// their arguments, so a missing lock is reported ahead of a bad argument.
busio_i2c_obj_t *locked_self(ox_obj_t self_in) {
    busio_i2c_obj_t *self = checked_self(self_in);
    if (!common_hal_busio_i2c_has_lock(self)) {
        ox_raise_RuntimeError(OX_ERROR_TEXT("Function requires lock"));
    }
    return self;
}

// Turns the result convention of the common_hal transfers into an exception. Zero passes; a
// negated error number is negated back, so -16 raises OSError(16) and -95 raises OSError(95).
void check_transfer(int rc) {
    if (rc != 0) {
        ox_raise_OSError(-rc);
    }
}

ox_obj_t i2c_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    static const ox_arg_t allowed[] = {
        {OX_QSTR_scl, OX_ARG_REQUIRED | OX_ARG_OBJ, {}},
        {OX_QSTR_sda, OX_ARG_REQUIRED | OX_ARG_OBJ, {}},
        {OX_QSTR_frequency, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = 100000}},
        {OX_QSTR_timeout, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = 255}},
    };
    ox_arg_val_t vals[OX_ARRAY_SIZE(allowed)];
    ox_arg_parse_all_kw_array(n_args, n_kw, args, OX_ARRAY_SIZE(allowed), allowed, vals);
    // Both pins are checked before the object is allocated, so a wrong or busy pin raises without
    // creating one.
    const mcu_pin_obj_t *scl = validate_obj_is_free_pin(vals[0].u_obj, OX_QSTR_scl);
    const mcu_pin_obj_t *sda = validate_obj_is_free_pin(vals[1].u_obj, OX_QSTR_sda);
    auto *self = ox_obj_malloc_with_finaliser<busio_i2c_obj_t>(type);
    // This call is declared as not returning, which is why the function ends without a return
    // value.
    common_hal_busio_i2c_construct(self, scl, sda, static_cast<uint32_t>(vals[2].u_int),
                                   static_cast<uint32_t>(vals[3].u_int));
}

// Goes straight to common_hal without checked_self, because it must not raise on a bus that is
// already deinited: after an explicit deinit the finaliser can come here a second time through
// __del__.
ox_obj_t busio_i2c_obj_deinit(ox_obj_t self_in) {
    common_hal_busio_i2c_deinit(OX_OBJ_TO_PTR<busio_i2c_obj_t>(self_in));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_1(busio_i2c_deinit_obj, busio_i2c_obj_deinit);

// Needs the lock like a transfer does, but an absent device is an ordinary False rather than an
// OSError.
ox_obj_t busio_i2c_obj_probe(ox_obj_t self_in, ox_obj_t address) {
    busio_i2c_obj_t *self = locked_self(self_in);
    return ox_obj_new_bool(common_hal_busio_i2c_probe(self, static_cast<uint8_t>(ox_obj_get_int(address))));
}
OX_DEFINE_CONST_FUN_OBJ_2(busio_i2c_probe_obj, busio_i2c_obj_probe);

// Probes the addresses one by one under the lock the caller already holds, and returns those that
// answered in ascending order. A bus where nothing answers gives an empty list.
ox_obj_t busio_i2c_obj_scan(ox_obj_t self_in) {
    busio_i2c_obj_t *self = locked_self(self_in);
    ox_obj_t list = ox_obj_new_list(0, nullptr);
    // Both ends are included, so 119 - 8 + 1 = 112 addresses are probed. The counter stops at 120,
    // well within uint8_t, so it cannot wrap.
    for (uint8_t addr = SCAN_FIRST; addr <= SCAN_LAST; addr++) {
        if (common_hal_busio_i2c_probe(self, addr)) {
            ox_obj_list_append(list, OX_OBJ_NEW_SMALL_INT(addr));
        }
    }
    return list;
}
OX_DEFINE_CONST_FUN_OBJ_1(busio_i2c_scan_obj, busio_i2c_obj_scan);

// Uses checked_self, since asking for the lock cannot require having it. Failure to get it is
// returned as False, so callers must test the result before they start a transfer.
ox_obj_t busio_i2c_obj_try_lock(ox_obj_t self_in) {
    return ox_obj_new_bool(common_hal_busio_i2c_try_lock(checked_self(self_in)));
}
OX_DEFINE_CONST_FUN_OBJ_1(busio_i2c_try_lock_obj, busio_i2c_obj_try_lock);

ox_obj_t busio_i2c_obj_unlock(ox_obj_t self_in) {
    common_hal_busio_i2c_unlock(checked_self(self_in));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_1(busio_i2c_unlock_obj, busio_i2c_obj_unlock);

ox_obj_t busio_i2c_obj_readfrom_into(size_t n_args, const ox_obj_t *args, ox_map_t *kw_args) {
    static const ox_arg_t allowed[] = {
        {OX_QSTR_address, OX_ARG_REQUIRED | OX_ARG_INT, {}},
        {OX_QSTR_buffer, OX_ARG_REQUIRED | OX_ARG_OBJ, {}},
        {OX_QSTR_start, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = 0}},
        {OX_QSTR_end, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = BUSIO_END_DEFAULT}},
    };
    // args[0] is the bus itself. The parser below therefore gets args + 1 and n_args - 1, and
    // vals[0] is the address, not the object.
    busio_i2c_obj_t *self = locked_self(args[0]);
    ox_arg_val_t vals[OX_ARRAY_SIZE(allowed)];
    ox_arg_parse_all(n_args - 1, args + 1, kw_args, OX_ARRAY_SIZE(allowed), allowed, vals);
    // The buffer is asked for with write access because the transfer stores into it. An omitted
    // end is BUSIO_END_DEFAULT, which the region helper cuts down to the buffer's length.
    busio_region_t r = busio_buffer_region(vals[1].u_obj, vals[2].u_int, vals[3].u_int, OX_BUFFER_WRITE);
    // Checks the clipped region, not the whole buffer: start=4, end=4 on an 8-byte buffer leaves 0
    // bytes and raises before the bus is used.
    ox_arg_validate_length_min(r.len, 1, OX_QSTR_buffer);
    check_transfer(common_hal_busio_i2c_read(self, static_cast<uint16_t>(vals[0].u_int), r.data, r.len));
    return ox_const_none;
}
// The 1 counts only self as a required positional argument. The address and buffer are enforced by
// the argument parser, so they may also be passed by keyword.
OX_DEFINE_CONST_FUN_OBJ_KW(busio_i2c_readfrom_into_obj, 1, busio_i2c_obj_readfrom_into);

ox_obj_t busio_i2c_obj_writeto(size_t n_args, const ox_obj_t *args, ox_map_t *kw_args) {
    static const ox_arg_t allowed[] = {
        {OX_QSTR_address, OX_ARG_REQUIRED | OX_ARG_INT, {}},
        {OX_QSTR_buffer, OX_ARG_REQUIRED | OX_ARG_OBJ, {}},
        {OX_QSTR_start, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = 0}},
        {OX_QSTR_end, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = BUSIO_END_DEFAULT}},
    };
    busio_i2c_obj_t *self = locked_self(args[0]);
    ox_arg_val_t vals[OX_ARRAY_SIZE(allowed)];
    ox_arg_parse_all(n_args - 1, args + 1, kw_args, OX_ARRAY_SIZE(allowed), allowed, vals);
    // Read access is enough for data that is only sent, so an immutable bytes object is accepted.
    // No minimum length is imposed here: an empty region is still handed to common_hal.
    busio_region_t r = busio_buffer_region(vals[1].u_obj, vals[2].u_int, vals[3].u_int, OX_BUFFER_READ);
    check_transfer(common_hal_busio_i2c_write(self, static_cast<uint16_t>(vals[0].u_int), r.data, r.len));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_KW(busio_i2c_writeto_obj, 1, busio_i2c_obj_writeto);

ox_obj_t busio_i2c_obj_writeto_then_readfrom(size_t n_args, const ox_obj_t *args, ox_map_t *kw_args) {
    static const ox_arg_t allowed[] = {
        {OX_QSTR_address, OX_ARG_REQUIRED | OX_ARG_INT, {}},
        {OX_QSTR_out_buffer, OX_ARG_REQUIRED | OX_ARG_OBJ, {}},
        {OX_QSTR_in_buffer, OX_ARG_REQUIRED | OX_ARG_OBJ, {}},
        {OX_QSTR_out_start, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = 0}},
        {OX_QSTR_out_end, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = BUSIO_END_DEFAULT}},
        {OX_QSTR_in_start, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = 0}},
        {OX_QSTR_in_end, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = BUSIO_END_DEFAULT}},
    };
    busio_i2c_obj_t *self = locked_self(args[0]);
    ox_arg_val_t vals[OX_ARRAY_SIZE(allowed)];
    ox_arg_parse_all(n_args - 1, args + 1, kw_args, OX_ARRAY_SIZE(allowed), allowed, vals);
    // The indices follow the order of the allowed table: the two buffers are 1 and 2, the out
    // bounds 3 and 4, the in bounds 5 and 6. Reordering the table means changing these too.
    busio_region_t out = busio_buffer_region(vals[1].u_obj, vals[3].u_int, vals[4].u_int, OX_BUFFER_READ);
    busio_region_t in = busio_buffer_region(vals[2].u_obj, vals[5].u_int, vals[6].u_int, OX_BUFFER_WRITE);
    // Only the receiving side must hold at least one byte; the outgoing region may be empty.
    ox_arg_validate_length_min(in.len, 1, OX_QSTR_in_buffer);
    check_transfer(common_hal_busio_i2c_write_read(self, static_cast<uint16_t>(vals[0].u_int), out.data, out.len,
                                                   in.data, in.len));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_KW(busio_i2c_writeto_then_readfrom_obj, 1, busio_i2c_obj_writeto_then_readfrom);

// deinit and __del__ share one function object, so the finaliser takes the same path as an
// explicit call. __enter__ merely returns the bus: a with statement does not take the lock, and
// the body still has to call try_lock.
const ox_map_elem_t i2c_locals_table[] = {
    {OX_ROM_QSTR(OX_QSTR_deinit), OX_ROM_PTR(&busio_i2c_deinit_obj)},
    {OX_ROM_QSTR(OX_QSTR___del__), OX_ROM_PTR(&busio_i2c_deinit_obj)},
    {OX_ROM_QSTR(OX_QSTR___enter__), OX_ROM_PTR(&ox_identity_obj)},
    {OX_ROM_QSTR(OX_QSTR___exit__), OX_ROM_PTR(&default___exit___obj)},
    {OX_ROM_QSTR(OX_QSTR_probe), OX_ROM_PTR(&busio_i2c_probe_obj)},
    {OX_ROM_QSTR(OX_QSTR_scan), OX_ROM_PTR(&busio_i2c_scan_obj)},
    {OX_ROM_QSTR(OX_QSTR_try_lock), OX_ROM_PTR(&busio_i2c_try_lock_obj)},
    {OX_ROM_QSTR(OX_QSTR_unlock), OX_ROM_PTR(&busio_i2c_unlock_obj)},
    {OX_ROM_QSTR(OX_QSTR_readfrom_into), OX_ROM_PTR(&busio_i2c_readfrom_into_obj)},
    {OX_ROM_QSTR(OX_QSTR_writeto), OX_ROM_PTR(&busio_i2c_writeto_obj)},
    {OX_ROM_QSTR(OX_QSTR_writeto_then_readfrom), OX_ROM_PTR(&busio_i2c_writeto_then_readfrom_obj)},
};
OX_DEFINE_CONST_DICT(i2c_locals_dict, i2c_locals_table);

}  // namespace

OX_DEFINE_CONST_OBJ_TYPE(busio_i2c_type, OX_QSTR_I2C, OX_TYPE_FLAG_NONE, (make_new, i2c_make_new),
                         (locals_dict, const_cast<ox_obj_dict_t *>(&i2c_locals_dict)));
