// The IncrementalEncoder class: pins and divisor checks, position and divisor properties.
#include "shared-bindings/rotaryio/IncrementalEncoder.h"

#include "py/objfun.h"
#include "py/objint.h"
#include "py/runtime.h"
#include "shared-bindings/microcontroller/Pin.h"
#include "shared-bindings/util.h"

namespace {

// At most 127 transitions fit the signed 8-bit count, and 0 or fewer would count nonsense.
ox_int_t validate_divisor(ox_obj_t divisor) {
    // Shared by the constructor and the divisor setter, so both routes enforce the same range; a
    // value outside it raises instead of being clamped.
    return ox_arg_validate_int_range(ox_obj_get_int(divisor), 1, 127, OX_QSTR_divisor);
}

// Gate for the properties and __enter__: it turns the raw object into the encoder and raises once
// that has been deinitialised. deinit skips it, so that it can be called repeatedly.
rotaryio_incrementalencoder_obj_t *checked_self(ox_obj_t self_in) {
    auto *self = OX_OBJ_TO_PTR<rotaryio_incrementalencoder_obj_t>(self_in);
    if (common_hal_rotaryio_incrementalencoder_deinited(self)) {
        raise_deinited_error();
    }
    return self;
}

ox_obj_t incrementalencoder_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    // Both pins are required. The divisor is optional, defaults to 4, and is taken as an object so
    // that validate_divisor does the conversion and the range check.
    static const ox_arg_t allowed[] = {
        {OX_QSTR_pin_a, OX_ARG_OBJ | OX_ARG_REQUIRED, {.u_obj = OX_OBJ_NULL}},
        {OX_QSTR_pin_b, OX_ARG_OBJ | OX_ARG_REQUIRED, {.u_obj = OX_OBJ_NULL}},
        {OX_QSTR_divisor, OX_ARG_OBJ, {.u_obj = OX_OBJ_NEW_SMALL_INT(4)}},
    };
    ox_arg_val_t vals[OX_ARRAY_SIZE(allowed)];
    ox_arg_parse_all_kw_array(n_args, n_kw, args, OX_ARRAY_SIZE(allowed), allowed, vals);
    // Pins and divisor are all checked before the object is allocated, so a bad argument raises
    // with nothing to undo.
    const mcu_pin_obj_t *pin_a = validate_obj_is_free_pin(vals[0].u_obj, OX_QSTR_pin_a);
    const mcu_pin_obj_t *pin_b = validate_obj_is_free_pin(vals[1].u_obj, OX_QSTR_pin_b);
    ox_int_t divisor = validate_divisor(vals[2].u_obj);
    // The finaliser makes the collector call __del__, so an encoder dropped without deinit still
    // gives up its pins.
    auto *self = ox_obj_malloc_with_finaliser<rotaryio_incrementalencoder_obj_t>(type);
    int rc = common_hal_rotaryio_incrementalencoder_construct(self, pin_a, pin_b);
    if (rc != 0) {
        // construct reports failure as a negative error number, and OSError takes it positive: -16
        // becomes 16. No cleanup is needed here, because construct has already released what it
        // took.
        ox_raise_OSError(-rc);
    }
    // construct takes no divisor, so it is set separately, and only once construction has
    // succeeded.
    common_hal_rotaryio_incrementalencoder_set_divisor(self, divisor);
    return OX_OBJ_FROM_PTR(self);
}

ox_obj_t rotaryio_incrementalencoder_deinit(ox_obj_t self_in) {
    common_hal_rotaryio_incrementalencoder_deinit(OX_OBJ_TO_PTR<rotaryio_incrementalencoder_obj_t>(self_in));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_1(rotaryio_incrementalencoder_deinit_obj, rotaryio_incrementalencoder_deinit);

ox_obj_t rotaryio_incrementalencoder_obj_get_position(ox_obj_t self_in) {
    return ox_obj_new_int(common_hal_rotaryio_incrementalencoder_get_position(checked_self(self_in)));
}
OX_DEFINE_CONST_FUN_OBJ_1(rotaryio_incrementalencoder_get_position_obj, rotaryio_incrementalencoder_obj_get_position);

ox_obj_t rotaryio_incrementalencoder_obj_set_position(ox_obj_t self_in, ox_obj_t value) {
    // The encoder is checked before the value is converted, so a deinitialised one raises that
    // error even when the value is bad too.
    rotaryio_incrementalencoder_obj_t *self = checked_self(self_in);
    common_hal_rotaryio_incrementalencoder_set_position(self, ox_obj_get_int(value));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(rotaryio_incrementalencoder_set_position_obj, rotaryio_incrementalencoder_obj_set_position);
// A property object pairs the getter with the setter, so Python code reads and assigns position
// like a plain attribute.
OX_DEFINE_CONST_PROPERTY(rotaryio_incrementalencoder_position_obj, &rotaryio_incrementalencoder_get_position_obj,
                         &rotaryio_incrementalencoder_set_position_obj);

ox_obj_t rotaryio_incrementalencoder_obj_get_divisor(ox_obj_t self_in) {
    return ox_obj_new_int(common_hal_rotaryio_incrementalencoder_get_divisor(checked_self(self_in)));
}
OX_DEFINE_CONST_FUN_OBJ_1(rotaryio_incrementalencoder_get_divisor_obj, rotaryio_incrementalencoder_obj_get_divisor);

ox_obj_t rotaryio_incrementalencoder_obj_set_divisor(ox_obj_t self_in, ox_obj_t value) {
    rotaryio_incrementalencoder_obj_t *self = checked_self(self_in);
    // The validation raises before the call is made, so a rejected value leaves the old divisor in
    // force.
    common_hal_rotaryio_incrementalencoder_set_divisor(self, validate_divisor(value));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(rotaryio_incrementalencoder_set_divisor_obj, rotaryio_incrementalencoder_obj_set_divisor);
OX_DEFINE_CONST_PROPERTY(rotaryio_incrementalencoder_divisor_obj, &rotaryio_incrementalencoder_get_divisor_obj,
                         &rotaryio_incrementalencoder_set_divisor_obj);

// Entering a with block on a deinitialised encoder raises at once. Otherwise the same object is
// returned, so the name after "as" is the encoder itself.
ox_obj_t rotaryio_incrementalencoder_enter(ox_obj_t self_in) {
    checked_self(self_in);
    return self_in;
}
OX_DEFINE_CONST_FUN_OBJ_1(rotaryio_incrementalencoder_enter_obj, rotaryio_incrementalencoder_enter);

// __del__ is deinit: the collector runs it also for an encoder already deinitialised, which
// deinit allows.
const ox_map_elem_t incrementalencoder_locals_table[] = {
    {OX_ROM_QSTR(OX_QSTR_deinit), OX_ROM_PTR(&rotaryio_incrementalencoder_deinit_obj)},
    {OX_ROM_QSTR(OX_QSTR___del__), OX_ROM_PTR(&rotaryio_incrementalencoder_deinit_obj)},
    {OX_ROM_QSTR(OX_QSTR___enter__), OX_ROM_PTR(&rotaryio_incrementalencoder_enter_obj)},
    {OX_ROM_QSTR(OX_QSTR___exit__), OX_ROM_PTR(&default___exit___obj)},
    {OX_ROM_QSTR(OX_QSTR_position), OX_ROM_PTR(&rotaryio_incrementalencoder_position_obj)},
    {OX_ROM_QSTR(OX_QSTR_divisor), OX_ROM_PTR(&rotaryio_incrementalencoder_divisor_obj)},
};
OX_DEFINE_CONST_DICT(incrementalencoder_locals_dict, incrementalencoder_locals_table);

}  // namespace

// The accessors flag goes with position and divisor, which are property objects in the locals
// dictionary and need their getters and setters run on attribute access.
OX_DEFINE_CONST_OBJ_TYPE(rotaryio_incrementalencoder_type, OX_QSTR_IncrementalEncoder, OX_TYPE_FLAG_ACCESSORS,
                         (make_new, incrementalencoder_make_new),
                         (locals_dict, const_cast<ox_obj_dict_t *>(&incrementalencoder_locals_dict)));
