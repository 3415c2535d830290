// The traceback module: print_exception and format_exception show an exception, its chain and
// its traceback as the firmware itself prints them, optionally with another traceback, a
// frame limit, or without the chain.
#include "py/nlr.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objlist.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/oxprint.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "py/vstr.h"

namespace {

enum { ARG_exc, ARG_value, ARG_tb, ARG_limit, ARG_file, ARG_chain };

#define TRACEBACK_ARG_ROWS_ \
    {0, OX_ARG_OBJ | OX_ARG_REQUIRED, {.u_obj = OX_OBJ_NULL}}, \
    {OX_QSTR_value, OX_ARG_OBJ, {.u_obj = ox_const_none}}, \
    {OX_QSTR_tb, OX_ARG_OBJ, {.u_obj = OX_OBJ_NULL}}, /* null: not given */ \
    {OX_QSTR_limit, OX_ARG_OBJ, {.u_obj = ox_const_none}},
#define TRACEBACK_CHAIN_ROW_ {OX_QSTR_chain, OX_ARG_BOOL, {.u_bool = true}},

// print_exception takes a file before chain; format_exception has no file.
const ox_arg_t print_allowed[] = {TRACEBACK_ARG_ROWS_{OX_QSTR_file, OX_ARG_OBJ, {.u_obj = ox_const_none}},
                                  TRACEBACK_CHAIN_ROW_};
const ox_arg_t format_allowed[] = {TRACEBACK_ARG_ROWS_ TRACEBACK_CHAIN_ROW_};

// Prints with the traceback, context and cause that the arguments ask for, then puts the
// exception's own back, also when printing raises.
void print_with_options(const ox_print_t *print, const ox_arg_val_t *vals) {
    ox_obj_t exc = vals[ARG_value].u_obj != ox_const_none ? vals[ARG_value].u_obj : vals[ARG_exc].u_obj;
    if (!ox_obj_is_exception_instance(exc)) {
        ox_raise_TypeError(OX_ERROR_TEXT("invalid exception"));
    }
    ox_obj_t limit_obj = vals[ARG_limit].u_obj;
    ox_int_t limit = limit_obj == ox_const_none ? 0 : ox_obj_get_int(limit_obj);
    // An explicit limit of 0 shows no frames; no limit (None) shows them all.
    bool no_frames = limit_obj != ox_const_none && limit == 0;
    ox_obj_t tb = vals[ARG_tb].u_obj;
    if (tb != OX_OBJ_NULL && tb != ox_const_none && !no_frames && !ox_obj_is_type(tb, &ox_type_traceback)) {
        ox_raise_TypeError_varg(OX_ERROR_TEXT("%q must be of type %q or %q, not %q"), static_cast<qstr>(OX_QSTR_tb),
                                static_cast<qstr>(OX_QSTR_traceback), static_cast<qstr>(OX_QSTR_None),
                                ox_obj_get_type_qstr(tb));
    }

    ox_obj_exception_t *native = ox_obj_exception_get_native(exc);
    ox_obj_traceback_t *saved_traceback = native->traceback;
    ox_obj_exception_t *saved_context = native->context;
    ox_obj_exception_t *saved_cause = native->cause;
    if (!vals[ARG_chain].u_bool) {
        native->context = nullptr;
        native->cause = nullptr;
    }
    if (no_frames || (tb != OX_OBJ_NULL && tb == ox_const_none)) {
        native->traceback = const_cast<ox_obj_traceback_t *>(&ox_const_empty_traceback_obj);
    } else if (tb != OX_OBJ_NULL) {
        native->traceback = OX_OBJ_TO_PTR<ox_obj_traceback_t>(tb);
    }
    nlr_buf_t nlr;
    bool raised = nlr_push(&nlr) != 0;
    if (!raised) {
        ox_obj_print_exception_with_limit(print, exc, limit);
        nlr_pop();
    }
    native->traceback = saved_traceback;
    native->context = saved_context;
    native->cause = saved_cause;
    if (raised) {
        nlr_jump(nlr.ret_val);
    }
}

ox_obj_t traceback_print_exception(size_t n_args, const ox_obj_t *args, ox_map_t *kw_args) {
    ox_arg_val_t vals[OX_ARRAY_SIZE(print_allowed)];
    ox_arg_parse_all(n_args, args, kw_args, OX_ARRAY_SIZE(print_allowed), print_allowed, vals);
    ox_obj_t file = vals[ARG_file].u_obj;
    if (file == ox_const_none) {
        print_with_options(&ox_plat_print, vals);
        return ox_const_none;
    }
    ox_get_stream_raise(file, OX_STREAM_OP_WRITE);
    ox_print_t print = {reinterpret_cast<void *>(file), ox_stream_write_adaptor};
    print_with_options(&print, vals);
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_KW(traceback_print_exception_obj, 1, traceback_print_exception);

ox_obj_t traceback_format_exception(size_t n_args, const ox_obj_t *args, ox_map_t *kw_args) {
    ox_arg_val_t parsed[OX_ARRAY_SIZE(format_allowed)];
    ox_arg_parse_all(n_args, args, kw_args, OX_ARRAY_SIZE(format_allowed), format_allowed, parsed);
    // format_exception's chain sits where print_exception has its file.
    ox_arg_val_t vals[OX_ARRAY_SIZE(print_allowed)] = {parsed[ARG_exc], parsed[ARG_value], parsed[ARG_tb],
                                                       parsed[ARG_limit], {.u_obj = ox_const_none},
                                                       parsed[ARG_limit + 1]};
    vstr_t text;
    ox_print_t print;
    vstr_init_print(&text, 64, &print);
    print_with_options(&print, vals);
    ox_obj_t item = ox_obj_new_str_from_vstr(&text);
    return ox_obj_new_list(1, &item);
}
OX_DEFINE_CONST_FUN_OBJ_KW(traceback_format_exception_obj, 1, traceback_format_exception);

const ox_map_elem_t traceback_module_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_traceback)},
    {OX_ROM_QSTR(OX_QSTR_format_exception), OX_ROM_PTR(&traceback_format_exception_obj)},
    {OX_ROM_QSTR(OX_QSTR_print_exception), OX_ROM_PTR(&traceback_print_exception_obj)},
};
OX_DEFINE_CONST_DICT(traceback_module_globals, traceback_module_globals_table);

}  // namespace

const ox_obj_module_t ox_module_traceback = {{&ox_type_module},
                                             const_cast<ox_obj_dict_t *>(&traceback_module_globals)};
