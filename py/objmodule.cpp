// The module type, module creation and the tables of built-in modules.
#include "py/objmodule.h"

#include "py/map.h"
#include "py/objstr.h"
#include "py/objfun.h"
#include "py/oxprint.h"
#include "py/oxstate.h"
#include "py/runtime.h"

static ox_map_elem_t *globals_lookup(ox_obj_dict_t *globals, qstr q, ox_map_lookup_kind_t kind) {
    return ox_map_lookup(&globals->map, OX_OBJ_NEW_QSTR(q), kind);
}

static void module_print(const ox_print_t *print, ox_obj_t self, ox_print_kind_t) {
    ox_obj_dict_t *globals = ox_obj_module_get_globals(self);
    ox_map_elem_t *name = globals_lookup(globals, OX_QSTR___name__, OX_MAP_LOOKUP);
    const char *module_name =
        name != nullptr && ox_obj_is_str_or_bytes(name->value) ? ox_obj_str_get_str(name->value) : "";
    ox_map_elem_t *file = globals_lookup(globals, OX_QSTR___file__, OX_MAP_LOOKUP);
    if (file != nullptr && ox_obj_is_str_or_bytes(file->value)) {
        ox_printf(print, "<module '%s' from '%s'>", module_name, ox_obj_str_get_str(file->value));
    } else {
        ox_printf(print, "<module '%s'>", module_name);
    }
}

static void builtins_override_store(qstr attr, ox_obj_t value, ox_obj_t *dest) {
    ox_obj_dict_t *override = OX_STATE_VM(ox_module_builtins_override_dict);
    if (value == OX_OBJ_NULL) {
        if (override != nullptr &&
            globals_lookup(override, attr, OX_MAP_LOOKUP_REMOVE_IF_FOUND) != nullptr) {
            dest[0] = OX_OBJ_NULL;
        }
        return;
    }
    if (override == nullptr) {
        override = OX_OBJ_TO_PTR<ox_obj_dict_t>(ox_obj_new_dict(1));
        OX_STATE_VM(ox_module_builtins_override_dict) = override;
    }
    ox_obj_dict_store(OX_OBJ_FROM_PTR(override), OX_OBJ_NEW_QSTR(attr), value);
    dest[0] = OX_OBJ_NULL;
}

static void module_attr(ox_obj_t self, qstr attr, ox_obj_t *dest) {
    const ox_obj_module_t *module = OX_OBJ_TO_PTR<ox_obj_module_t>(self);
    ox_obj_dict_t *globals = module->globals;
    if (dest[0] == OX_OBJ_NULL) {
        // A program's assignment to builtins.x must read back as it was written.
        if (module == &ox_module_builtins && OX_STATE_VM(ox_module_builtins_override_dict) != nullptr) {
            ox_map_elem_t *elem = globals_lookup(OX_STATE_VM(ox_module_builtins_override_dict), attr, OX_MAP_LOOKUP);
            if (elem != nullptr) {
                dest[0] = elem->value;
                return;
            }
        }
        ox_map_elem_t *elem = globals_lookup(globals, attr, OX_MAP_LOOKUP);
        if (elem != nullptr) {
            dest[0] = elem->value;
            return;
        }
        if (attr == OX_QSTR___dict__) {
            dest[0] = OX_OBJ_FROM_PTR(globals);
            return;
        }
        if (attr != OX_QSTR___getattr__) {
            ox_map_elem_t *getattr = globals_lookup(globals, OX_QSTR___getattr__, OX_MAP_LOOKUP);
            if (getattr != nullptr) {
                dest[0] = ox_call_function_1(getattr->value, OX_OBJ_NEW_QSTR(attr));
                return;
            }
        }
        if (module == &ox_module_sys && attr == OX_QSTR_path) {
            dest[0] = OX_STATE_VM(sys_mutable)[0];
        }
        return;
    }
    // Store (dest[1] the value) or delete (dest[1] null); dest[0] = null reports success.
    ox_obj_t value = dest[1];
    if (!globals->map.is_fixed) {
        if (value == OX_OBJ_NULL) {
            if (globals_lookup(globals, attr, OX_MAP_LOOKUP_REMOVE_IF_FOUND) != nullptr) {
                dest[0] = OX_OBJ_NULL;
            }
        } else {
            ox_obj_dict_store(OX_OBJ_FROM_PTR(globals), OX_OBJ_NEW_QSTR(attr), value);
            dest[0] = OX_OBJ_NULL;
        }
        return;
    }
    if (module == &ox_module_builtins) {
        builtins_override_store(attr, value, dest);
    } else if (module == &ox_module_sys && attr == OX_QSTR_path && value != OX_OBJ_NULL) {
        OX_STATE_VM(sys_mutable)[0] = value;
        dest[0] = OX_OBJ_NULL;
    }
}

OX_DEFINE_CONST_OBJ_TYPE(ox_type_module, OX_QSTR_module, OX_TYPE_FLAG_NONE, (print, module_print),
                         (attr, module_attr));

ox_obj_t ox_obj_new_module(qstr module_name) {
    ox_map_t *loaded = &OX_STATE_VM(ox_loaded_modules_dict).map;
    ox_map_elem_t *elem = ox_map_lookup(loaded, OX_OBJ_NEW_QSTR(module_name), OX_MAP_LOOKUP);
    if (elem != nullptr) {
        return elem->value;
    }
    ox_obj_module_t *module = ox_obj_malloc<ox_obj_module_t>(&ox_type_module);
    module->globals = OX_OBJ_TO_PTR<ox_obj_dict_t>(ox_obj_new_dict(1));
    ox_obj_dict_store(OX_OBJ_FROM_PTR(module->globals), OX_OBJ_NEW_QSTR(OX_QSTR___name__),
                      OX_OBJ_NEW_QSTR(module_name));
    ox_obj_t module_obj = OX_OBJ_FROM_PTR(module);
    ox_obj_dict_store(OX_OBJ_FROM_PTR(&OX_STATE_VM(ox_loaded_modules_dict)), OX_OBJ_NEW_QSTR(module_name),
                      module_obj);
    return module_obj;
}

// ---------------------------------------------------------------------------------------------
// The tables.

#define OX_MODULE_ENTRY_(name, sym) {OX_ROM_QSTR(OX_QSTR_##name), OX_ROM_PTR(&sym)},

static const ox_map_elem_t builtin_module_table[] = {OX_BUILTIN_MODULE_LIST(OX_MODULE_ENTRY_)};
OX_DEFINE_CONST_DICT(ox_builtin_module_map, builtin_module_table);

static const ox_map_elem_t builtin_extensible_module_table[] = {OX_BUILTIN_EXTENSIBLE_MODULE_LIST(OX_MODULE_ENTRY_)};
OX_DEFINE_CONST_DICT(ox_builtin_extensible_module_map, builtin_extensible_module_table);

#undef OX_MODULE_ENTRY_

ox_obj_t ox_module_get_builtin(qstr module_name, bool extensible) {
    if (!extensible && module_name == OX_QSTR_usys) {
        module_name = OX_QSTR_sys;
    }
    const ox_obj_dict_t *map = extensible ? &ox_builtin_extensible_module_map : &ox_builtin_module_map;
    ox_map_elem_t *elem =
        ox_map_lookup(const_cast<ox_map_t *>(&map->map), OX_OBJ_NEW_QSTR(module_name), OX_MAP_LOOKUP);
    return elem != nullptr ? elem->value : OX_OBJ_NULL;
}

void ox_module_call_init(ox_obj_t module) {
    ox_map_elem_t *init = globals_lookup(ox_obj_module_get_globals(module), OX_QSTR___init__, OX_MAP_LOOKUP);
    if (init != nullptr) {
        ox_call_function_0(init->value);
    }
}
