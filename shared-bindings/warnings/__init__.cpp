// The warnings module: warn(message, category=Warning) under one global filter that
// simplefilter(action) sets for the rest of the run. Every warning that is not ignored is
// shown again: nothing remembers warnings already shown.
#include <cstring>

#include "py/nlr.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/objtype.h"
#include "py/oxprint.h"
#include "py/oxstate.h"
#include "py/runtime.h"

namespace {

ox_obj_t warnings_warn(size_t n_args, const ox_obj_t *args, ox_map_t *kw_args) {
    static const ox_arg_t allowed[] = {
        {OX_QSTR_message, OX_ARG_OBJ | OX_ARG_REQUIRED, {.u_obj = OX_OBJ_NULL}},
        {OX_QSTR_category, OX_ARG_OBJ, {.u_rom_obj = &ox_type_Warning}},
    };
    ox_arg_val_t vals[OX_ARRAY_SIZE(allowed)];
    ox_arg_parse_all(n_args, args, kw_args, OX_ARRAY_SIZE(allowed), allowed, vals);
    ox_obj_t message = vals[0].u_obj;
    ox_obj_t category = vals[1].u_obj;
    size_t len;
    const char *text = ox_obj_str_get_data(message, &len);
    if (!ox_obj_is_type(category, &ox_type_type) ||
        !ox_obj_is_subclass_fast(category, OX_OBJ_FROM_PTR(&ox_type_Warning))) {
        ox_raise_TypeError_varg(OX_ERROR_TEXT("%q must be a subclass of %q"), static_cast<qstr>(OX_QSTR_category),
                                static_cast<qstr>(OX_QSTR_Warning));
    }
    switch (OX_STATE_THREAD(warnings_action)) {
        case WARNINGS_IGNORE:
            return ox_const_none;
        case WARNINGS_ERROR:
            ox_raise_obj(ox_call_function_1(category, message));
        default: {
            const auto *type = OX_OBJ_TO_PTR<ox_obj_type_t>(category);
            ox_printf(&ox_plat_print, "%q: %.*s\n", static_cast<qstr>(type->name), static_cast<int>(len), text);
            return ox_const_none;
        }
    }
}
OX_DEFINE_CONST_FUN_OBJ_KW(warnings_warn_obj, 0, warnings_warn);

ox_obj_t warnings_simplefilter(ox_obj_t action) {
    size_t len;
    const char *text = ox_obj_str_get_data(action, &len);
    struct choice_t {
        const char *name;
        ox_warnings_action_t action;
    };
    static const choice_t choices[] = {
        {"error", WARNINGS_ERROR},
        {"ignore", WARNINGS_IGNORE},
        {"always", WARNINGS_ALWAYS},
    };
    for (const choice_t &c : choices) {
        if (std::strlen(c.name) == len && std::memcmp(c.name, text, len) == 0) {
            OX_STATE_THREAD(warnings_action) = c.action;
            return ox_const_none;
        }
    }
    nlr_raise(ox_obj_new_exception(&ox_type_ValueError));
}
OX_DEFINE_CONST_FUN_OBJ_1(warnings_simplefilter_obj, warnings_simplefilter);

const ox_map_elem_t warnings_module_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_warnings)},
    {OX_ROM_QSTR(OX_QSTR_warn), OX_ROM_PTR(&warnings_warn_obj)},
    {OX_ROM_QSTR(OX_QSTR_simplefilter), OX_ROM_PTR(&warnings_simplefilter_obj)},
};
OX_DEFINE_CONST_DICT(warnings_module_globals, warnings_module_globals_table);

}  // namespace

const ox_obj_module_t ox_module_warnings = {{&ox_type_module},
                                            const_cast<ox_obj_dict_t *>(&warnings_module_globals)};
