// The msgpack module: values to and from the MessagePack binary format over streams, with
// extension types and hooks for values the format has no form for.
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/oxprint.h"
#include "py/runtime.h"
#include "shared-module/msgpack/__init__.h"

namespace {

// ---------------------------------------------------------------------------------------------
// ExtType

constexpr ox_int_t EXT_CODE_MIN = 0;
// Both limits are inclusive and hold for the constructor and for later assignment. MessagePack
// reserves the negative type codes for its own predefined extensions, so applications have 0 to
// 127.
constexpr ox_int_t EXT_CODE_MAX = 127;

// The code is checked before the object is allocated, so a value out of range creates nothing. The
// data is stored as given, with no check of its type. The type argument is ignored: the result has
// the ExtType class itself.
ox_obj_t exttype_make_new(const ox_obj_type_t *, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    static const ox_arg_t allowed[] = {
        {OX_QSTR_code, OX_ARG_REQUIRED | OX_ARG_INT, {.u_int = 0}},
        {OX_QSTR_data, OX_ARG_REQUIRED | OX_ARG_OBJ, {.u_rom_obj = nullptr}},
    };
    ox_arg_val_t vals[2];
    ox_arg_parse_all_kw_array(n_args, n_kw, args, 2, allowed, vals);
    ox_int_t code = ox_arg_validate_int_range(vals[0].u_int, EXT_CODE_MIN, EXT_CODE_MAX, OX_QSTR_code);
    auto *self = ox_obj_malloc<mod_msgpack_extype_obj_t>(&mod_msgpack_exttype_type);
    self->code = code;
    self->data = vals[1].u_obj;
    return OX_OBJ_FROM_PTR(self);
}

// Serves both loads and stores, told apart by dest. A null dest[0] asks for a load and receives
// the value there. A sentinel in dest[0] with a value in dest[1] asks for a store.
void exttype_attr(ox_obj_t self_in, qstr attr, ox_obj_t *dest) {
    auto *self = OX_OBJ_TO_PTR<mod_msgpack_extype_obj_t>(self_in);
    // Leaving dest untouched tells the runtime that the attribute was not handled.
    if (attr != OX_QSTR_code && attr != OX_QSTR_data) {
        return;
    }
    if (dest[0] == OX_OBJ_NULL) {
        dest[0] = attr == OX_QSTR_code ? OX_OBJ_NEW_SMALL_INT(self->code) : self->data;
        return;
    }
    if (dest[0] != OX_OBJ_SENTINEL || dest[1] == OX_OBJ_NULL) {
        return;  // deleting is not supported
    }
    if (attr == OX_QSTR_code) {
        ox_int_t code = ox_obj_get_int(dest[1]);
        // The test comes before the assignment, so a rejected code leaves the old one in place.
        if (code < EXT_CODE_MIN || code > EXT_CODE_MAX) {
            ox_raise_AttributeError(OX_ERROR_TEXT("code outside range 0~127"));
        }
        self->code = code;
    } else {
        self->data = dest[1];
    }
    // Clearing dest[0] reports the store as done; otherwise the runtime would treat it as
    // unsupported.
    dest[0] = OX_OBJ_NULL;
}

void exttype_print(const ox_print_t *print, ox_obj_t self_in, ox_print_kind_t) {
    auto *self = OX_OBJ_TO_PTR<mod_msgpack_extype_obj_t>(self_in);
    ox_printf(print, "ExtType(code=%d, data=", static_cast<int>(self->code));
    // The data is printed in its repr form, so a bytes value appears quoted, as in ExtType(code=5,
    // data=b'ab').
    ox_obj_print_helper(print, self->data, PRINT_REPR);
    ox_print_str(print, ")");
}

ox_obj_t exttype_binary_op(ox_binary_op_t op, ox_obj_t lhs, ox_obj_t rhs) {
    // Null means the operation is not supported here. Comparing with an object of another type
    // also ends this way, so rhs is not read as an ExtType unless it is one.
    if (op != OX_BINARY_OP_EQUAL || !ox_obj_is_type(rhs, &mod_msgpack_exttype_type)) {
        return OX_OBJ_NULL;
    }
    auto *a = OX_OBJ_TO_PTR<mod_msgpack_extype_obj_t>(lhs);
    auto *b = OX_OBJ_TO_PTR<mod_msgpack_extype_obj_t>(rhs);
    // Two values are equal when their codes match and their data compare equal by value, not by
    // identity.
    return ox_obj_new_bool(a->code == b->code && ox_obj_equal(a->data, b->data));
}

// Equal values must hash alike, or an extension value used as a dict key (as unpacked maps may
// have) is not found by an equal one: the code is mixed into the data's hash, so data that
// cannot be hashed (a bytearray) makes the value unhashable too.
ox_obj_t exttype_unary_op(ox_unary_op_t op, ox_obj_t self_in) {
    if (op != OX_UNARY_OP_HASH) {
        return OX_OBJ_NULL;
    }
    auto *self = OX_OBJ_TO_PTR<mod_msgpack_extype_obj_t>(self_in);
    uint32_t hash = static_cast<uint32_t>(OX_OBJ_SMALL_INT_VALUE(ox_obj_hash(self->data)));
    // The unsigned arithmetic wraps at 32 bits. For a data hash of 6 and code 5, the XOR gives 3
    // and the product 0x1DAA66D13 is cut to 0xDAA66D13. The multiplier is odd, so different XOR
    // results stay different after the multiplication.
    hash = (hash ^ static_cast<uint32_t>(self->code)) * 0x9E3779B1u;
    return OX_OBJ_NEW_SMALL_INT(static_cast<ox_int_t>(hash));
}

}  // namespace

OX_DEFINE_CONST_OBJ_TYPE(mod_msgpack_exttype_type, OX_QSTR_ExtType, OX_TYPE_FLAG_NONE, (make_new, exttype_make_new),
                         (print, exttype_print), (unary_op, exttype_unary_op), (binary_op, exttype_binary_op),
                         (attr, exttype_attr));

namespace {

// ---------------------------------------------------------------------------------------------
// pack and unpack

bool is_function(ox_obj_t o) {
    // The decision rests on the name of the object's type, so only plain functions and bound
    // methods pass. Other callables, such as a class, are refused.
    qstr name = static_cast<qstr>(ox_obj_get_type(o)->name);
    return name == OX_QSTR_function || name == OX_QSTR_bound_method;
}

ox_obj_t msgpack_pack(size_t n_args, const ox_obj_t *pos_args, ox_map_t *kw_args) {
    static const ox_arg_t allowed[] = {
        {OX_QSTR_obj, OX_ARG_REQUIRED | OX_ARG_OBJ, {.u_rom_obj = nullptr}},
        {OX_QSTR_stream, OX_ARG_REQUIRED | OX_ARG_OBJ, {.u_rom_obj = nullptr}},
        {OX_QSTR_default, OX_ARG_KW_ONLY | OX_ARG_OBJ, {.u_rom_obj = nullptr}},
    };
    ox_arg_val_t args[3];
    ox_arg_parse_all(n_args, pos_args, kw_args, 3, allowed, args);
    ox_obj_t handler = args[2].u_obj;
    // An omitted default already arrives as null from the table above. Turning None into null as
    // well leaves the native packer with two cases: no handler, or a function.
    if (handler == ox_const_none) {
        handler = OX_OBJ_NULL;
    }
    // This is checked before packing starts, so a bad handler is reported before anything is
    // written to the stream.
    if (handler != OX_OBJ_NULL && !is_function(handler)) {
        ox_raise_ValueError(OX_ERROR_TEXT("default is not a function"));
    }
    common_hal_msgpack_pack(args[0].u_obj, args[1].u_obj, handler);
    return ox_const_none;
}
// The 2 is the least number of positional arguments, which covers obj and stream; default can be
// given by keyword only.
OX_DEFINE_CONST_FUN_OBJ_KW(msgpack_pack_obj, 2, msgpack_pack);

ox_obj_t msgpack_unpack(size_t n_args, const ox_obj_t *pos_args, ox_map_t *kw_args) {
    static const ox_arg_t allowed[] = {
        {OX_QSTR_stream, OX_ARG_REQUIRED | OX_ARG_OBJ, {.u_rom_obj = nullptr}},
        {OX_QSTR_ext_hook, OX_ARG_KW_ONLY | OX_ARG_OBJ, {.u_rom_obj = nullptr}},
        {OX_QSTR_use_list, OX_ARG_KW_ONLY | OX_ARG_BOOL, {.u_bool = true}},
    };
    ox_arg_val_t args[3];
    ox_arg_parse_all(n_args, pos_args, kw_args, 3, allowed, args);
    ox_obj_t hook = args[1].u_obj;
    // As in pack, None and an omitted hook both become null, so the native code has one way to see
    // that no hook was given.
    if (hook == ox_const_none) {
        hook = OX_OBJ_NULL;
    }
    if (hook != OX_OBJ_NULL && !is_function(hook)) {
        ox_raise_ValueError(OX_ERROR_TEXT("ext_hook is not a function"));
    }
    // use_list is true unless the caller passes it by keyword, and the unpacked value goes
    // straight back to the script.
    return common_hal_msgpack_unpack(args[0].u_obj, hook, args[2].u_bool);
}
OX_DEFINE_CONST_FUN_OBJ_KW(msgpack_unpack_obj, 1, msgpack_unpack);

const ox_map_elem_t msgpack_module_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_msgpack)},
    {OX_ROM_QSTR(OX_QSTR_ExtType), OX_ROM_PTR(&mod_msgpack_exttype_type)},
    {OX_ROM_QSTR(OX_QSTR_pack), OX_ROM_PTR(&msgpack_pack_obj)},
    {OX_ROM_QSTR(OX_QSTR_unpack), OX_ROM_PTR(&msgpack_unpack_obj)},
};
OX_DEFINE_CONST_DICT(msgpack_module_globals, msgpack_module_globals_table);

}  // namespace

const ox_obj_module_t ox_module_msgpack = {{&ox_type_module}, const_cast<ox_obj_dict_t *>(&msgpack_module_globals)};
