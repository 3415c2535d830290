// The gc module: collecting on demand, switching automatic collection, and heap figures.
#include "py/gc.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objmodule.h"
#include "py/oxstate.h"

// Lets programs run the garbage collector, switch its automatic runs and read heap figures. enable
// and disable write one flag in the memory state and isenabled reads it back; changing it does not
// itself start a collection. This function calls the collector without looking at that flag, so it
// can be used while automatic runs are off. The two memory functions each take a fresh gc_info
// reading.
static ox_obj_t gc_collect_fun() {
    gc_collect();
    return ox_const_none;
}
static OX_DEFINE_CONST_FUN_OBJ_0(gc_collect_obj, gc_collect_fun);

static ox_obj_t gc_disable_fun() {
    OX_STATE_MEM(gc_auto_collect_enabled) = 0;
    return ox_const_none;
}
static OX_DEFINE_CONST_FUN_OBJ_0(gc_disable_obj, gc_disable_fun);

static ox_obj_t gc_enable_fun() {
    OX_STATE_MEM(gc_auto_collect_enabled) = 1;
    return ox_const_none;
}
static OX_DEFINE_CONST_FUN_OBJ_0(gc_enable_obj, gc_enable_fun);

static ox_obj_t gc_isenabled_fun() {
    return ox_obj_new_bool(OX_STATE_MEM(gc_auto_collect_enabled) != 0);
}
static OX_DEFINE_CONST_FUN_OBJ_0(gc_isenabled_obj, gc_isenabled_fun);

static ox_obj_t gc_mem_free_fun() {
    gc_info_t info;
    gc_info(&info);
    // max_new_split is counted on top of the free space already in the heap, so the figure can be
    // larger than info.free alone.
    return ox_obj_new_int_from_uint(info.free + info.max_new_split);
}
static OX_DEFINE_CONST_FUN_OBJ_0(gc_mem_free_obj, gc_mem_free_fun);

static ox_obj_t gc_mem_alloc_fun() {
    gc_info_t info;
    gc_info(&info);
    // Read separately from mem_free, so allocations between the two calls can shift one figure
    // against the other.
    return ox_obj_new_int_from_uint(info.used);
}
static OX_DEFINE_CONST_FUN_OBJ_0(gc_mem_alloc_obj, gc_mem_alloc_fun);

static const ox_map_elem_t gc_module_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_gc)},
    {OX_ROM_QSTR(OX_QSTR_collect), OX_ROM_PTR(&gc_collect_obj)},
    {OX_ROM_QSTR(OX_QSTR_disable), OX_ROM_PTR(&gc_disable_obj)},
    {OX_ROM_QSTR(OX_QSTR_enable), OX_ROM_PTR(&gc_enable_obj)},
    {OX_ROM_QSTR(OX_QSTR_isenabled), OX_ROM_PTR(&gc_isenabled_obj)},
    {OX_ROM_QSTR(OX_QSTR_mem_free), OX_ROM_PTR(&gc_mem_free_obj)},
    {OX_ROM_QSTR(OX_QSTR_mem_alloc), OX_ROM_PTR(&gc_mem_alloc_obj)},
};
static OX_DEFINE_CONST_DICT(gc_module_globals, gc_module_globals_table);

const ox_obj_module_t ox_module_gc = {{&ox_type_module}, const_cast<ox_obj_dict_t *>(&gc_module_globals)};
