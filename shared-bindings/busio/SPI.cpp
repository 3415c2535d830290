// The busio.SPI class.
#include "shared-bindings/busio/SPI.h"

#include "py/objint.h"
#include "py/runtime.h"
#include "shared-bindings/busio/bounds.h"
#include "shared-bindings/util.h"

namespace {

// Gives Python code access to an SPI bus by checking arguments here and leaving the hardware work
// to the common_hal functions. A caller takes the lock with try_lock, may then configure the bus
// and move data, and finally calls unlock; configuring or transferring without the lock raises
// RuntimeError. Each data method follows one path: check the bus and its lock, parse the
// arguments, clip the buffers to byte regions, run the transfer, and turn a false result into an
// exception. Reading the frequency needs a live bus but no lock.
busio_spi_obj_t *checked_self(ox_obj_t self_in) {
    auto *self = OX_OBJ_TO_PTR<busio_spi_obj_t>(self_in);
    if (common_hal_busio_spi_deinited(self)) {
        raise_deinited_error();
    }
    return self;
}

// Tests for a deinited bus first and for the lock second. Its callers use it before parsing, so a
// missing lock is reported ahead of any argument error.
busio_spi_obj_t *locked_self(ox_obj_t self_in) {
    busio_spi_obj_t *self = checked_self(self_in);
    if (!common_hal_busio_spi_has_lock(self)) {
        ox_raise_RuntimeError(OX_ERROR_TEXT("Function requires lock"));
    }
    return self;
}

// A transfer stopped by Ctrl-C or a reload raises that exception, not an I/O error.
void check_transfer(bool ok) {
    if (!ok) {
        // A false result does not say whether the transfer failed or was interrupted. Handling
        // pending work first lets a waiting exception leave from here; the OSError below is
        // reached only when nothing was raised. Swapping the two lines would hide Ctrl-C behind an
        // I/O error.
        ox_handle_pending_internal(OX_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
        ox_raise_OSError(5);
    }
}

ox_obj_t spi_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    static const ox_arg_t allowed[] = {
        {OX_QSTR_clock, OX_ARG_REQUIRED | OX_ARG_OBJ, {}},
        {OX_QSTR_MOSI, OX_ARG_OBJ, {.u_obj = ox_const_none}},
        {OX_QSTR_MISO, OX_ARG_OBJ, {.u_obj = ox_const_none}},
        {OX_QSTR_half_duplex, OX_ARG_KW_ONLY | OX_ARG_BOOL, {.u_bool = false}},
    };
    ox_arg_val_t vals[OX_ARRAY_SIZE(allowed)];
    ox_arg_parse_all_kw_array(n_args, n_kw, args, OX_ARRAY_SIZE(allowed), allowed, vals);
    // One data line may be missing, for a bus that only sends or only receives, but not both. This
    // is tested before any pin is checked, so it is the error reported even if the clock argument
    // is wrong too.
    if (vals[1].u_obj == ox_const_none && vals[2].u_obj == ox_const_none) {
        ox_raise_ValueError(OX_ERROR_TEXT("Must provide MISO or MOSI pin"));
    }
    // All pins are checked before the allocation, so a refused pin raises without creating an
    // object.
    const mcu_pin_obj_t *clock = validate_obj_is_free_pin(vals[0].u_obj, OX_QSTR_clock);
    const mcu_pin_obj_t *mosi = validate_obj_is_free_pin_or_none(vals[1].u_obj, OX_QSTR_mosi);
    const mcu_pin_obj_t *miso = validate_obj_is_free_pin_or_none(vals[2].u_obj, OX_QSTR_miso);
    auto *self = ox_obj_malloc_with_finaliser<busio_spi_obj_t>(type);
    // Declared as not returning, hence no return statement after it.
    common_hal_busio_spi_construct(self, clock, mosi, miso, vals[3].u_bool);
}

// Skips checked_self on purpose: the finaliser reaches this function through __del__ even after an
// explicit deinit, and that second call must not raise.
ox_obj_t busio_spi_obj_deinit(ox_obj_t self_in) {
    common_hal_busio_spi_deinit(OX_OBJ_TO_PTR<busio_spi_obj_t>(self_in));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_1(busio_spi_deinit_obj, busio_spi_obj_deinit);

// Settings are keyword-only, and each omitted one takes its default rather than its previous
// value: configure(baudrate=1000000) followed by configure(phase=1) asks for 100000 again.
ox_obj_t busio_spi_obj_configure(size_t n_args, const ox_obj_t *args, ox_map_t *kw_args) {
    static const ox_arg_t allowed[] = {
        {OX_QSTR_baudrate, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = 100000}},
        {OX_QSTR_polarity, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = 0}},
        {OX_QSTR_phase, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = 0}},
        {OX_QSTR_bits, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = 8}},
    };
    busio_spi_obj_t *self = locked_self(args[0]);
    ox_arg_val_t vals[OX_ARRAY_SIZE(allowed)];
    ox_arg_parse_all(n_args - 1, args + 1, kw_args, OX_ARRAY_SIZE(allowed), allowed, vals);
    // The three range checks come before the common_hal call, so a bad value raises with the bus
    // settings untouched. They also make the narrowing to uint8_t lossless.
    uint8_t polarity = static_cast<uint8_t>(ox_arg_validate_int_range(vals[1].u_int, 0, 1, OX_QSTR_polarity));
    uint8_t phase = static_cast<uint8_t>(ox_arg_validate_int_range(vals[2].u_int, 0, 1, OX_QSTR_phase));
    uint8_t bits = static_cast<uint8_t>(ox_arg_validate_int_range(vals[3].u_int, 8, 9, OX_QSTR_bits));
    // Goes through check_transfer although no data moves, so a refused configuration also raises
    // OSError(5) unless a pending exception comes first.
    check_transfer(common_hal_busio_spi_configure(self, static_cast<uint32_t>(vals[0].u_int), polarity, phase, bits));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_KW(busio_spi_configure_obj, 1, busio_spi_obj_configure);

// Does not require the lock, only a live bus. A lock that could not be had is returned as False,
// not raised.
ox_obj_t busio_spi_obj_try_lock(ox_obj_t self_in) {
    return ox_obj_new_bool(common_hal_busio_spi_try_lock(checked_self(self_in)));
}
OX_DEFINE_CONST_FUN_OBJ_1(busio_spi_try_lock_obj, busio_spi_obj_try_lock);

ox_obj_t busio_spi_obj_unlock(ox_obj_t self_in) {
    common_hal_busio_spi_unlock(checked_self(self_in));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_1(busio_spi_unlock_obj, busio_spi_obj_unlock);

ox_obj_t busio_spi_obj_readinto(size_t n_args, const ox_obj_t *args, ox_map_t *kw_args) {
    static const ox_arg_t allowed[] = {
        {OX_QSTR_buffer, OX_ARG_REQUIRED | OX_ARG_OBJ, {}},
        {OX_QSTR_start, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = 0}},
        {OX_QSTR_end, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = BUSIO_END_DEFAULT}},
        {OX_QSTR_write_value, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = 0}},
    };
    busio_spi_obj_t *self = locked_self(args[0]);
    ox_arg_val_t vals[OX_ARRAY_SIZE(allowed)];
    ox_arg_parse_all(n_args - 1, args + 1, kw_args, OX_ARRAY_SIZE(allowed), allowed, vals);
    // Write access is needed because received bytes are stored in the buffer; a read-only object
    // is refused here.
    busio_region_t r = busio_buffer_region(vals[0].u_obj, vals[1].u_int, vals[2].u_int, OX_BUFFER_WRITE);
    // An empty region is a successful no-op that never reaches the driver. The bus and lock checks
    // above have still been made.
    if (r.len > 0) {
        // SPI clocks a byte out for each byte in, so something must be sent during a read.
        // write_value is that filler, reduced to its low 8 bits: 0x1FF sends 0xFF.
        check_transfer(common_hal_busio_spi_read(self, r.data, r.len, static_cast<uint8_t>(vals[3].u_int)));
    }
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_KW(busio_spi_readinto_obj, 1, busio_spi_obj_readinto);

ox_obj_t busio_spi_obj_write(size_t n_args, const ox_obj_t *args, ox_map_t *kw_args) {
    static const ox_arg_t allowed[] = {
        {OX_QSTR_buffer, OX_ARG_REQUIRED | OX_ARG_OBJ, {}},
        {OX_QSTR_start, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = 0}},
        {OX_QSTR_end, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = BUSIO_END_DEFAULT}},
    };
    busio_spi_obj_t *self = locked_self(args[0]);
    ox_arg_val_t vals[OX_ARRAY_SIZE(allowed)];
    ox_arg_parse_all(n_args - 1, args + 1, kw_args, OX_ARRAY_SIZE(allowed), allowed, vals);
    busio_region_t r = busio_buffer_region(vals[0].u_obj, vals[1].u_int, vals[2].u_int, OX_BUFFER_READ);
    if (r.len > 0) {
        check_transfer(common_hal_busio_spi_write(self, r.data, r.len));
    }
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_KW(busio_spi_write_obj, 1, busio_spi_obj_write);

// Sends one region while filling another in a single full-duplex transfer.
ox_obj_t busio_spi_obj_write_readinto(size_t n_args, const ox_obj_t *args, ox_map_t *kw_args) {
    static const ox_arg_t allowed[] = {
        {OX_QSTR_out_buffer, OX_ARG_REQUIRED | OX_ARG_OBJ, {}},
        {OX_QSTR_in_buffer, OX_ARG_REQUIRED | OX_ARG_OBJ, {}},
        {OX_QSTR_out_start, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = 0}},
        {OX_QSTR_out_end, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = BUSIO_END_DEFAULT}},
        {OX_QSTR_in_start, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = 0}},
        {OX_QSTR_in_end, OX_ARG_KW_ONLY | OX_ARG_INT, {.u_int = BUSIO_END_DEFAULT}},
    };
    busio_spi_obj_t *self = locked_self(args[0]);
    ox_arg_val_t vals[OX_ARRAY_SIZE(allowed)];
    ox_arg_parse_all(n_args - 1, args + 1, kw_args, OX_ARRAY_SIZE(allowed), allowed, vals);
    // Table order sets the indices: buffers 0 and 1, out bounds 2 and 3, in bounds 4 and 5. The
    // two regions are clipped independently, each against its own buffer.
    busio_region_t out = busio_buffer_region(vals[0].u_obj, vals[2].u_int, vals[3].u_int, OX_BUFFER_READ);
    busio_region_t in = busio_buffer_region(vals[1].u_obj, vals[4].u_int, vals[5].u_int, OX_BUFFER_WRITE);
    // One length is passed for both directions, so unequal regions would overrun the shorter one.
    // Lengths are compared in bytes after clipping: four 2-byte elements match eight single bytes.
    if (out.len != in.len) {
        ox_raise_ValueError(OX_ERROR_TEXT("buffer slices must be of equal length"));
    }
    if (out.len > 0) {
        check_transfer(common_hal_busio_spi_transfer(self, out.data, in.data, out.len));
    }
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_KW(busio_spi_write_readinto_obj, 1, busio_spi_obj_write_readinto);

ox_obj_t busio_spi_obj_get_frequency(ox_obj_t self_in) {
    // Built from an unsigned value, so a frequency above the signed 32-bit range would not turn
    // negative.
    return ox_obj_new_int_from_uint(common_hal_busio_spi_get_frequency(checked_self(self_in)));
}
OX_DEFINE_CONST_FUN_OBJ_1(busio_spi_get_frequency_obj, busio_spi_obj_get_frequency);
OX_DEFINE_CONST_READ_ONLY_PROPERTY(busio_spi_frequency_obj, &busio_spi_get_frequency_obj);

// deinit and __del__ share one function object. __enter__ returns the bus without taking the lock,
// so code inside a with statement still has to call try_lock.
const ox_map_elem_t spi_locals_table[] = {
    {OX_ROM_QSTR(OX_QSTR_deinit), OX_ROM_PTR(&busio_spi_deinit_obj)},
    {OX_ROM_QSTR(OX_QSTR___del__), OX_ROM_PTR(&busio_spi_deinit_obj)},
    {OX_ROM_QSTR(OX_QSTR___enter__), OX_ROM_PTR(&ox_identity_obj)},
    {OX_ROM_QSTR(OX_QSTR___exit__), OX_ROM_PTR(&default___exit___obj)},
    {OX_ROM_QSTR(OX_QSTR_configure), OX_ROM_PTR(&busio_spi_configure_obj)},
    {OX_ROM_QSTR(OX_QSTR_try_lock), OX_ROM_PTR(&busio_spi_try_lock_obj)},
    {OX_ROM_QSTR(OX_QSTR_unlock), OX_ROM_PTR(&busio_spi_unlock_obj)},
    {OX_ROM_QSTR(OX_QSTR_readinto), OX_ROM_PTR(&busio_spi_readinto_obj)},
    {OX_ROM_QSTR(OX_QSTR_write), OX_ROM_PTR(&busio_spi_write_obj)},
    {OX_ROM_QSTR(OX_QSTR_write_readinto), OX_ROM_PTR(&busio_spi_write_readinto_obj)},
    {OX_ROM_QSTR(OX_QSTR_frequency), OX_ROM_PTR(&busio_spi_frequency_obj)},
};
OX_DEFINE_CONST_DICT(spi_locals_dict, spi_locals_table);

}  // namespace

// The accessors flag is set because the table holds a property, frequency; without it a lookup
// would not be sure to run the getter.
OX_DEFINE_CONST_OBJ_TYPE(busio_spi_type, OX_QSTR_SPI, OX_TYPE_FLAG_ACCESSORS, (make_new, spi_make_new),
                         (locals_dict, const_cast<ox_obj_dict_t *>(&spi_locals_dict)));
