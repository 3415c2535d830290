// Native function objects and the constant tables (method tables, module globals) built from
// them.
//
// A native function is a constant object in flash: its type tells how many positional
// arguments it takes (0, 1, 2 or 3 fixed), or, for the variable form, its signature word
// (minimum << 17 | maximum << 1 | takes-keywords) does. The call slots check the arguments
// against that before calling the C++ function.
#pragma once

#include "py/map.h"
#include "py/obj.h"

typedef ox_obj_t (*ox_fun_0_t)();
typedef ox_obj_t (*ox_fun_2_t)(ox_obj_t, ox_obj_t);
typedef ox_obj_t (*ox_fun_3_t)(ox_obj_t, ox_obj_t, ox_obj_t);
typedef ox_obj_t (*ox_fun_var_t)(size_t n_args, const ox_obj_t *args);
// Keyword form: positional values, then the keyword map (empty when no keywords were given).
typedef ox_obj_t (*ox_fun_kw_t)(size_t n_args, const ox_obj_t *args, ox_map_t *kw_args);

extern const ox_obj_type_t ox_type_fun_builtin_0;
extern const ox_obj_type_t ox_type_fun_builtin_1;
extern const ox_obj_type_t ox_type_fun_builtin_2;
extern const ox_obj_type_t ox_type_fun_builtin_3;
extern const ox_obj_type_t ox_type_fun_builtin_var;

struct ox_obj_fun_builtin_fixed_t {
    ox_obj_base_t base;
    union {
        ox_fun_0_t _0;
        ox_fun_1_t _1;
        ox_fun_2_t _2;
        ox_fun_3_t _3;
    } fun;
};

struct ox_obj_fun_builtin_var_t {
    ox_obj_base_t base;
    uint32_t sig;
    union {
        ox_fun_var_t var;
        ox_fun_kw_t kw;
    } fun;
};

constexpr uint32_t OX_OBJ_FUN_MAKE_SIG(uint32_t n_args_min, uint32_t n_args_max, bool takes_kw) {
    return (n_args_min << 17) | (n_args_max << 1) | (takes_kw ? 1u : 0u);
}
constexpr uint32_t OX_OBJ_FUN_ARGS_MAX = 0xFFFF;

#define OX_DEFINE_CONST_FUN_OBJ_0(obj_name, fun_name) \
    const ox_obj_fun_builtin_fixed_t obj_name = {{&ox_type_fun_builtin_0}, {._0 = fun_name}}
#define OX_DEFINE_CONST_FUN_OBJ_1(obj_name, fun_name) \
    const ox_obj_fun_builtin_fixed_t obj_name = {{&ox_type_fun_builtin_1}, {._1 = fun_name}}
#define OX_DEFINE_CONST_FUN_OBJ_2(obj_name, fun_name) \
    const ox_obj_fun_builtin_fixed_t obj_name = {{&ox_type_fun_builtin_2}, {._2 = fun_name}}
#define OX_DEFINE_CONST_FUN_OBJ_3(obj_name, fun_name) \
    const ox_obj_fun_builtin_fixed_t obj_name = {{&ox_type_fun_builtin_3}, {._3 = fun_name}}
#define OX_DEFINE_CONST_FUN_OBJ_VAR(obj_name, n_args_min, fun_name) \
    const ox_obj_fun_builtin_var_t obj_name = { \
        {&ox_type_fun_builtin_var}, OX_OBJ_FUN_MAKE_SIG(n_args_min, OX_OBJ_FUN_ARGS_MAX, false), {.var = fun_name}}
#define OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(obj_name, n_args_min, n_args_max, fun_name) \
    const ox_obj_fun_builtin_var_t obj_name = { \
        {&ox_type_fun_builtin_var}, OX_OBJ_FUN_MAKE_SIG(n_args_min, n_args_max, false), {.var = fun_name}}
#define OX_DEFINE_CONST_FUN_OBJ_KW(obj_name, n_args_min, fun_name) \
    const ox_obj_fun_builtin_var_t obj_name = { \
        {&ox_type_fun_builtin_var}, OX_OBJ_FUN_MAKE_SIG(n_args_min, OX_OBJ_FUN_ARGS_MAX, true), {.kw = fun_name}}

// Entries of constant tables: keys are qstr words, values constant objects.
#define OX_ROM_QSTR(q) (OX_OBJ_NEW_QSTR(q))
#define OX_ROM_INT(i) (OX_OBJ_NEW_SMALL_INT(i))
#define OX_ROM_PTR(p) (reinterpret_cast<ox_obj_t>(p))

extern const ox_obj_type_t ox_type_dict;

// A constant dictionary over a constant table of (qstr, value) pairs: all keys qstrs, fixed,
// ordered, so lookups compare words linearly and nothing can change it.
#define OX_DEFINE_CONST_DICT(dict_name, table_name) \
    const ox_obj_dict_t dict_name = { \
        {&ox_type_dict}, \
        {1, 1, 1, OX_ARRAY_SIZE(table_name), OX_ARRAY_SIZE(table_name), const_cast<ox_map_elem_t *>(table_name)}}
