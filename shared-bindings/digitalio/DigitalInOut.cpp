// The DigitalInOut class: argument checks, conversions and exceptions over the board's
// implementation.
#include "shared-bindings/digitalio/DigitalInOut.h"

#include "py/gc.h"
#include "py/objfun.h"
#include "py/runtime.h"
#include "shared-bindings/util.h"
#include "supervisor/port_heap.h"

namespace {

// Exposes a digital pin to Python as an object with direction, value, drive_mode and pull
// properties, and offers plain functions that let other C++ code use the same objects. The Python
// methods first reject a deinited object, then check that the current direction suits the request,
// call common_hal, and pass any result code through one function that turns it into an exception.
// Drive mode belongs to outputs and pull to inputs, so using either in the other direction raises
// AttributeError. The C++ functions at the end work on the object directly, without those checks.
void check_result(digitalinout_result_t result) {
    if (result == DIGITALINOUT_PIN_BUSY) {
        ox_raise_ValueError_varg(OX_ERROR_TEXT("%q in use"), static_cast<qstr>(OX_QSTR_Pin));
    }
    if (result == DIGITALINOUT_INVALID_PULL) {
        ox_arg_error_invalid(OX_QSTR_pull);
    }
}

// Entry check for the Python methods other than deinit. It depends on raise_deinited_error not
// returning, so callers can use the result without testing it.
digitalio_digitalinout_obj_t *checked_self(ox_obj_t self_in) {
    auto *self = OX_OBJ_TO_PTR<digitalio_digitalinout_obj_t>(self_in);
    if (common_hal_digitalio_digitalinout_deinited(self)) {
        raise_deinited_error();
    }
    return self;
}

digitalio_drive_mode_t drive_mode_of(ox_obj_t obj) {
    return obj == OX_OBJ_FROM_PTR(&digitalio_drive_mode_open_drain_obj) ? DRIVE_MODE_OPEN_DRAIN : DRIVE_MODE_PUSH_PULL;
}

ox_obj_t digitalinout_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    // Exactly one positional argument and no keywords.
    ox_arg_check_num_sig(n_args, n_kw, OX_OBJ_FUN_MAKE_SIG(1, 1, false));
    // The pin is checked before the allocation, so a wrong or busy pin raises without creating an
    // object. The construct call below can still report a failure, which check_result raises.
    const mcu_pin_obj_t *pin = common_hal_digitalio_validate_pin(args[0]);
    auto *self = ox_obj_malloc<digitalio_digitalinout_obj_t>(type);
    check_result(common_hal_digitalio_digitalinout_construct(self, pin));
    return OX_OBJ_FROM_PTR(self);
}

// Leaves out checked_self, so calling deinit on an object that is already deinited does not raise
// here.
ox_obj_t digitalio_digitalinout_deinit(ox_obj_t self_in) {
    common_hal_digitalio_digitalinout_deinit(OX_OBJ_TO_PTR<digitalio_digitalinout_obj_t>(self_in));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_1(digitalio_digitalinout_deinit_obj, digitalio_digitalinout_deinit);

// Both arguments are optional and may be positional or by keyword. Called with none, it asks for a
// push-pull output driven low.
ox_obj_t digitalio_digitalinout_switch_to_output(size_t n_args, const ox_obj_t *args, ox_map_t *kw_args) {
    static const ox_arg_t allowed[] = {
        {OX_QSTR_value, OX_ARG_BOOL, {.u_bool = false}},
        {OX_QSTR_drive_mode, OX_ARG_OBJ, {.u_rom_obj = &digitalio_drive_mode_push_pull_obj}},
    };
    // args[0] is the object itself, so the parser gets the rest, and vals[0] is the value and
    // vals[1] the drive mode.
    digitalio_digitalinout_obj_t *self = checked_self(args[0]);
    ox_arg_val_t vals[OX_ARRAY_SIZE(allowed)];
    ox_arg_parse_all(n_args - 1, args + 1, kw_args, OX_ARRAY_SIZE(allowed), allowed, vals);
    check_result(
        common_hal_digitalio_digitalinout_switch_to_output(self, vals[0].u_bool, drive_mode_of(vals[1].u_obj)));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_KW(digitalio_digitalinout_switch_to_output_obj, 1, digitalio_digitalinout_switch_to_output);

// Without an argument the pull is None, which asks for an input with no pull resistor.
ox_obj_t digitalio_digitalinout_switch_to_input(size_t n_args, const ox_obj_t *args, ox_map_t *kw_args) {
    static const ox_arg_t allowed[] = {
        {OX_QSTR_pull, OX_ARG_OBJ, {.u_obj = ox_const_none}},
    };
    digitalio_digitalinout_obj_t *self = checked_self(args[0]);
    ox_arg_val_t vals[OX_ARRAY_SIZE(allowed)];
    ox_arg_parse_all(n_args - 1, args + 1, kw_args, OX_ARRAY_SIZE(allowed), allowed, vals);
    // validate_pull runs before the pin is touched, since its result is an argument of the call. A
    // pull that passes it can still be refused by the board, and check_result reports that as an
    // invalid pull.
    check_result(common_hal_digitalio_digitalinout_switch_to_input(self, validate_pull(vals[0].u_obj, OX_QSTR_pull)));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_KW(digitalio_digitalinout_switch_to_input_obj, 1, digitalio_digitalinout_switch_to_input);

// Returns one of two fixed objects rather than a new one, so results can be compared by identity,
// as the setter below does.
ox_obj_t digitalio_digitalinout_obj_get_direction(ox_obj_t self_in) {
    digitalio_digitalinout_obj_t *self = checked_self(self_in);
    return common_hal_digitalio_digitalinout_get_direction(self) == DIRECTION_INPUT
               ? OX_OBJ_FROM_PTR(&digitalio_direction_input_obj)
               : OX_OBJ_FROM_PTR(&digitalio_direction_output_obj);
}
OX_DEFINE_CONST_FUN_OBJ_1(digitalio_digitalinout_get_direction_obj, digitalio_digitalinout_obj_get_direction);

// Assigning a direction is a full switch with default settings, not a change of one property.
// Assigning INPUT asks for no pull and assigning OUTPUT asks for push-pull at low, even if the pin
// already had that direction, so a pull or drive mode chosen earlier has to be set again
// afterwards.
ox_obj_t digitalio_digitalinout_obj_set_direction(ox_obj_t self_in, ox_obj_t value) {
    digitalio_digitalinout_obj_t *self = checked_self(self_in);
    if (value == OX_OBJ_FROM_PTR(&digitalio_direction_input_obj)) {
        check_result(common_hal_digitalio_digitalinout_switch_to_input(self, PULL_NONE));
    } else if (value == OX_OBJ_FROM_PTR(&digitalio_direction_output_obj)) {
        check_result(common_hal_digitalio_digitalinout_switch_to_output(self, false, DRIVE_MODE_PUSH_PULL));
    } else {
        // The comparison is by identity with the two direction objects, so other values, such as
        // True or 1, end here.
        ox_arg_error_invalid(OX_QSTR_direction);
    }
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(digitalio_digitalinout_set_direction_obj, digitalio_digitalinout_obj_set_direction);
OX_DEFINE_CONST_PROPERTY(digitalio_digitalinout_direction_obj, &digitalio_digitalinout_get_direction_obj,
                         &digitalio_digitalinout_set_direction_obj);

// Has no direction check, so the value can be read from an output as well as an input.
ox_obj_t digitalio_digitalinout_obj_get_value(ox_obj_t self_in) {
    return ox_obj_new_bool(common_hal_digitalio_digitalinout_get_value(checked_self(self_in)));
}
OX_DEFINE_CONST_FUN_OBJ_1(digitalio_digitalinout_get_value_obj, digitalio_digitalinout_obj_get_value);

ox_obj_t digitalio_digitalinout_obj_set_value(ox_obj_t self_in, ox_obj_t value) {
    digitalio_digitalinout_obj_t *self = checked_self(self_in);
    // Checked before the new value is evaluated or passed on, so an input pin is left as it was.
    if (common_hal_digitalio_digitalinout_get_direction(self) == DIRECTION_INPUT) {
        ox_raise_AttributeError(OX_ERROR_TEXT("Cannot set value when direction is input."));
    }
    // Takes the truth value of any object: 0, None and an empty list count as low, 5 as high.
    common_hal_digitalio_digitalinout_set_value(self, ox_obj_is_true(value));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(digitalio_digitalinout_set_value_obj, digitalio_digitalinout_obj_set_value);
OX_DEFINE_CONST_PROPERTY(digitalio_digitalinout_value_obj, &digitalio_digitalinout_get_value_obj,
                         &digitalio_digitalinout_set_value_obj);

// Guard for the drive mode getter and setter. A deinited object is reported first, because the
// direction of one is not to be asked for.
digitalio_digitalinout_obj_t *checked_output(ox_obj_t self_in) {
    digitalio_digitalinout_obj_t *self = checked_self(self_in);
    if (common_hal_digitalio_digitalinout_get_direction(self) == DIRECTION_INPUT) {
        ox_raise_AttributeError(OX_ERROR_TEXT("Drive mode not used when direction is input."));
    }
    return self;
}

ox_obj_t digitalio_digitalinout_obj_get_drive_mode(ox_obj_t self_in) {
    return common_hal_digitalio_digitalinout_get_drive_mode(checked_output(self_in)) == DRIVE_MODE_OPEN_DRAIN
               ? OX_OBJ_FROM_PTR(&digitalio_drive_mode_open_drain_obj)
               : OX_OBJ_FROM_PTR(&digitalio_drive_mode_push_pull_obj);
}
OX_DEFINE_CONST_FUN_OBJ_1(digitalio_digitalinout_get_drive_mode_obj, digitalio_digitalinout_obj_get_drive_mode);

ox_obj_t digitalio_digitalinout_obj_set_drive_mode(ox_obj_t self_in, ox_obj_t value) {
    // Changes the drive mode without passing a value, unlike switch_to_output, which takes both.
    check_result(common_hal_digitalio_digitalinout_set_drive_mode(checked_output(self_in), drive_mode_of(value)));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(digitalio_digitalinout_set_drive_mode_obj, digitalio_digitalinout_obj_set_drive_mode);
OX_DEFINE_CONST_PROPERTY(digitalio_digitalinout_drive_mode_obj, &digitalio_digitalinout_get_drive_mode_obj,
                         &digitalio_digitalinout_set_drive_mode_obj);

// Counterpart of checked_output for the pull getter and setter: it accepts inputs only.
digitalio_digitalinout_obj_t *checked_input(ox_obj_t self_in) {
    digitalio_digitalinout_obj_t *self = checked_self(self_in);
    if (common_hal_digitalio_digitalinout_get_direction(self) == DIRECTION_OUTPUT) {
        ox_raise_AttributeError(OX_ERROR_TEXT("Pull not used when direction is output."));
    }
    return self;
}

ox_obj_t digitalio_digitalinout_obj_get_pull(ox_obj_t self_in) {
    return digitalio_pull_to_obj(common_hal_digitalio_digitalinout_get_pull(checked_input(self_in)));
}
OX_DEFINE_CONST_FUN_OBJ_1(digitalio_digitalinout_get_pull_obj, digitalio_digitalinout_obj_get_pull);

ox_obj_t digitalio_digitalinout_obj_set_pull(ox_obj_t self_in, ox_obj_t value) {
    // The direction is checked before the pull argument, so an invalid pull given to an output
    // raises the AttributeError about direction.
    digitalio_digitalinout_obj_t *self = checked_input(self_in);
    check_result(common_hal_digitalio_digitalinout_set_pull(self, validate_pull(value, OX_QSTR_pull)));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_2(digitalio_digitalinout_set_pull_obj, digitalio_digitalinout_obj_set_pull);
OX_DEFINE_CONST_PROPERTY(digitalio_digitalinout_pull_obj, &digitalio_digitalinout_get_pull_obj,
                         &digitalio_digitalinout_set_pull_obj);

// Unlike the bus classes there is no __del__ entry, and make_new allocates without a finaliser, so
// collecting the object does not run deinit.
const ox_map_elem_t digitalinout_locals_table[] = {
    {OX_ROM_QSTR(OX_QSTR_deinit), OX_ROM_PTR(&digitalio_digitalinout_deinit_obj)},
    {OX_ROM_QSTR(OX_QSTR___enter__), OX_ROM_PTR(&ox_identity_obj)},
    {OX_ROM_QSTR(OX_QSTR___exit__), OX_ROM_PTR(&default___exit___obj)},
    {OX_ROM_QSTR(OX_QSTR_switch_to_output), OX_ROM_PTR(&digitalio_digitalinout_switch_to_output_obj)},
    {OX_ROM_QSTR(OX_QSTR_switch_to_input), OX_ROM_PTR(&digitalio_digitalinout_switch_to_input_obj)},
    {OX_ROM_QSTR(OX_QSTR_direction), OX_ROM_PTR(&digitalio_digitalinout_direction_obj)},
    {OX_ROM_QSTR(OX_QSTR_value), OX_ROM_PTR(&digitalio_digitalinout_value_obj)},
    {OX_ROM_QSTR(OX_QSTR_drive_mode), OX_ROM_PTR(&digitalio_digitalinout_drive_mode_obj)},
    {OX_ROM_QSTR(OX_QSTR_pull), OX_ROM_PTR(&digitalio_digitalinout_pull_obj)},
};
OX_DEFINE_CONST_DICT(digitalinout_locals_dict, digitalinout_locals_table);

}  // namespace

// The accessors flag goes with the four properties in the table, whose getters and setters must
// run on attribute access.
OX_DEFINE_CONST_OBJ_TYPE(digitalio_digitalinout_type, OX_QSTR_DigitalInOut, OX_TYPE_FLAG_ACCESSORS,
                         (make_new, digitalinout_make_new),
                         (locals_dict, const_cast<ox_obj_dict_t *>(&digitalinout_locals_dict)));

const mcu_pin_obj_t *common_hal_digitalio_validate_pin(ox_obj_t obj) {
    return validate_obj_is_free_pin(obj, OX_QSTR_pin);
}

// Builds a DigitalInOut from a bare pin for other modules. None is passed through if the caller
// allows it; anything else that is not a pin raises TypeError, a DigitalInOut included. On success
// the caller owns the new object, must deinit it, and must also free it if it came from the port
// heap. out_owns_pin is written only once an object has been allocated, so on the None return it
// keeps whatever the caller put there.
ox_obj_t digitalinout_protocol_from_pin(ox_obj_t obj, qstr arg_name, bool allow_none, bool use_port_allocation,
                                        bool *out_owns_pin) {
    if (obj == ox_const_none && allow_none) {
        return ox_const_none;
    }
    if (!ox_obj_is_type(obj, &mcu_pin_type)) {
        ox_raise_TypeError_varg(OX_ERROR_TEXT("'%q' object does not support '%q'"), ox_obj_get_type_qstr(obj),
                                static_cast<qstr>(OX_QSTR_DigitalInOut));
    }
    // Uses the caller's argument name, so the error names the parameter the user actually passed.
    const mcu_pin_obj_t *pin = validate_obj_is_free_pin(obj, arg_name);
    digitalio_digitalinout_obj_t *self;
    if (use_port_allocation) {
        self = static_cast<digitalio_digitalinout_obj_t *>(port_malloc(sizeof(digitalio_digitalinout_obj_t), false));
        // The port allocator signals failure with null, and the type is stored through this
        // pointer just below.
        if (self == nullptr) {
            m_malloc_fail(sizeof(digitalio_digitalinout_obj_t));
        }
        // Raw port memory carries no type, while ox_obj_malloc sets it in the other branch.
        // Without this the runtime could not treat the block as a DigitalInOut.
        self->base.type = &digitalio_digitalinout_type;
    } else {
        self = ox_obj_malloc<digitalio_digitalinout_obj_t>(&digitalio_digitalinout_type);
    }
    *out_owns_pin = true;
    if (common_hal_digitalio_digitalinout_construct(self, pin) != DIGITALINOUT_OK) {
        // Must come before the raise, which does not return. The garbage collector does not manage
        // a port block, so it would be lost; an object from the other branch is left to the
        // collector.
        if (use_port_allocation) {
            port_free(self);
        }
        ox_raise_ValueError_varg(OX_ERROR_TEXT("%q init failed"), arg_name);
    }
    return OX_OBJ_FROM_PTR(self);
}

void digitalinout_deinit(digitalio_digitalinout_obj_t *self) {
    common_hal_digitalio_digitalinout_deinit(self);
}

// For C++ callers holding a live object: nothing here checks for deinit or raises.
void digitalinout_switch_to_output(digitalio_digitalinout_obj_t *self, bool value, digitalio_drive_mode_t drive_mode) {
    common_hal_digitalio_digitalinout_switch_to_output(self, value, drive_mode);
}

// The direction is not checked, unlike in the Python setter, so the caller must have made the pin
// an output first.
void digitalinout_set_value(digitalio_digitalinout_obj_t *self, bool value) {
    common_hal_digitalio_digitalinout_set_value(self, value);
}
