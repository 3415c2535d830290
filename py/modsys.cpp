// The sys module: version, platform, argv, modules, the console streams and exit. Its one
// mutable attribute, path, lives in the interpreter state (see the module type).
#include "py/mpz.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objmodule.h"
#include "py/objnamedtuple.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/oxstate.h"
#include "py/persistentcode.h"
#include "py/runtime.h"
#include "shared/runtime/sys_stdio.h"

// Constant str and tuple objects in flash, laid out as their types expect.
#define SYS_CONST_STR(name, text) \
    static const ox_obj_str_t name = {{&ox_type_str}, 0, sizeof(text) - 1, reinterpret_cast<const uint8_t *>(text)}

template <size_t N>
struct sys_const_tuple_t {
    ox_obj_base_t base;
    size_t len;
    ox_obj_t items[N];
};

SYS_CONST_STR(sys_version_obj, "3.4.0; Lumora 10.3.0-alpha.4 on 2026-07-23");
SYS_CONST_STR(sys_platform_obj, "Zephyr");

static const sys_const_tuple_t<3> sys_version_info_obj = {
    {&ox_type_tuple}, 3, {OX_OBJ_NEW_SMALL_INT(3), OX_OBJ_NEW_SMALL_INT(4), OX_OBJ_NEW_SMALL_INT(0)}};

// 2**31 - 1 in 16-bit digits, least significant first.
static const mpz_dig_t sys_maxsize_dig[2] = {0xFFFF, 0x7FFF};
static const ox_obj_int_t sys_maxsize_obj = {{&ox_type_int}, {0, 1, 2, 2, const_cast<mpz_dig_t *>(sys_maxsize_dig)}};

// sys.implementation: an attribute tuple, whose field names follow its items. _oxb is the
// compiled-module version the loader accepts, with its sub-version in bits 8..9.
SYS_CONST_STR(sys_impl_machine_obj, "Raspberry Pi Pico with rp2040");
static const sys_const_tuple_t<4> sys_impl_version_obj = {
    {&ox_type_tuple}, 4, {OX_OBJ_NEW_SMALL_INT(10), OX_OBJ_NEW_SMALL_INT(3), OX_OBJ_NEW_SMALL_INT(0), OX_OBJ_NEW_QSTR(OX_QSTR_)}};
static const qstr sys_impl_fields[] = {OX_QSTR_name, OX_QSTR_version, OX_QSTR__machine, OX_QSTR__oxb};
static const sys_const_tuple_t<5> sys_implementation_obj = {
    {&ox_type_attrtuple},
    4,
    {OX_OBJ_NEW_QSTR(OX_QSTR_lumora), OX_ROM_PTR(&sys_impl_version_obj), OX_ROM_PTR(&sys_impl_machine_obj),
     OX_OBJ_NEW_SMALL_INT(OX_OXB_VERSION | (OX_OXB_SUB_VERSION << 8)), OX_ROM_PTR(sys_impl_fields)}};

static ox_obj_t sys_exit(size_t n_args, const ox_obj_t *args) {
    if (n_args == 0) {
        ox_raise_obj(ox_obj_new_exception(&ox_type_SystemExit));
    }
    ox_raise_obj(ox_obj_new_exception_arg1(&ox_type_SystemExit, args[0]));
}
static OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(sys_exit_obj, 0, 1, sys_exit);

static const ox_map_elem_t sys_module_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_sys)},
    {OX_ROM_QSTR(OX_QSTR_argv), OX_ROM_PTR(&ox_state_ctx.vm.ox_sys_argv_obj)},
    {OX_ROM_QSTR(OX_QSTR_version), OX_ROM_PTR(&sys_version_obj)},
    {OX_ROM_QSTR(OX_QSTR_version_info), OX_ROM_PTR(&sys_version_info_obj)},
    {OX_ROM_QSTR(OX_QSTR_implementation), OX_ROM_PTR(&sys_implementation_obj)},
    {OX_ROM_QSTR(OX_QSTR_platform), OX_ROM_PTR(&sys_platform_obj)},
    {OX_ROM_QSTR(OX_QSTR_byteorder), OX_ROM_QSTR(OX_QSTR_little)},
    {OX_ROM_QSTR(OX_QSTR_maxsize), OX_ROM_PTR(&sys_maxsize_obj)},
    {OX_ROM_QSTR(OX_QSTR_exit), OX_ROM_PTR(&sys_exit_obj)},
    {OX_ROM_QSTR(OX_QSTR_stdin), OX_ROM_PTR(&ox_sys_stdin_obj)},
    {OX_ROM_QSTR(OX_QSTR_stdout), OX_ROM_PTR(&ox_sys_stdout_obj)},
    {OX_ROM_QSTR(OX_QSTR_stderr), OX_ROM_PTR(&ox_sys_stderr_obj)},
    {OX_ROM_QSTR(OX_QSTR_modules), OX_ROM_PTR(&ox_state_ctx.vm.ox_loaded_modules_dict)},
};
static OX_DEFINE_CONST_DICT(sys_module_globals, sys_module_globals_table);

const ox_obj_module_t ox_module_sys = {{&ox_type_module}, const_cast<ox_obj_dict_t *>(&sys_module_globals)};
