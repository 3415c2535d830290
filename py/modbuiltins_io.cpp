// The built-in functions that talk to the console: print, input and the prompt's printer.
#include "py/builtin.h"
#include "py/map.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/oxstate.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "py/vstr.h"
#include "shared/readline/readline.h"
#include "shared/runtime/sys_stdio.h"

// print(*args, sep=" ", end="\n", flush=False, file=sys.stdout)
static ox_obj_t builtin_print(size_t n_args, const ox_obj_t *args, ox_map_t *kwargs) {
    // These values index vals, so their order has to match the rows of allowed, and the count 4
    // below has to grow with them.
    enum { ARG_sep, ARG_end, ARG_flush, ARG_file };
    static const ox_arg_t allowed[] = {
        {OX_QSTR_sep, OX_ARG_OBJ | OX_ARG_KW_ONLY, {.u_rom_obj = nullptr}},
        {OX_QSTR_end, OX_ARG_OBJ | OX_ARG_KW_ONLY, {.u_rom_obj = nullptr}},
        {OX_QSTR_flush, OX_ARG_BOOL | OX_ARG_KW_ONLY, {.u_bool = false}},
        {OX_QSTR_file, OX_ARG_OBJ | OX_ARG_KW_ONLY, {.u_rom_obj = nullptr}},
    };
    ox_arg_val_t vals[4];
    // Only the keywords are parsed; the positional count is passed as 0 because those arguments
    // are the values to print.
    ox_arg_parse_all(0, nullptr, kwargs, 4, allowed, vals);

    const char *sep = " ";
    size_t sep_len = 1;
    // Leaving the keyword out and passing None both keep the default; end and file below follow
    // the same rule. The length travels with the data, so the text is not measured by a
    // terminator.
    if (vals[ARG_sep].u_obj != OX_OBJ_NULL && vals[ARG_sep].u_obj != ox_const_none) {
        sep = ox_obj_str_get_data(vals[ARG_sep].u_obj, &sep_len);
    }
    const char *end = "\n";
    size_t end_len = 1;
    if (vals[ARG_end].u_obj != OX_OBJ_NULL && vals[ARG_end].u_obj != ox_const_none) {
        end = ox_obj_str_get_data(vals[ARG_end].u_obj, &end_len);
    }
    ox_obj_t file = vals[ARG_file].u_obj;
    if (file == OX_OBJ_NULL || file == ox_const_none) {
        file = OX_OBJ_FROM_PTR(&ox_sys_stdout_obj);
    }
    // The result is dropped: the call is here for its check, made before any output, so an object
    // that cannot be written to is refused without a half-printed line.
    ox_get_stream_raise(file, OX_STREAM_OP_WRITE);
    // Pairs the stream with the write adaptor, so that the printing calls below all end up in
    // file.
    ox_print_t print = {reinterpret_cast<void *>(file), ox_stream_write_adaptor};

    for (size_t i = 0; i < n_args; ++i) {
        // The separator goes before each item but the first: three items get two separators. With
        // no items, only end is written.
        if (i > 0) {
            ox_print_strn(&print, sep, sep_len);
        }
        ox_obj_print_helper(&print, args[i], PRINT_STR);
    }
    ox_print_strn(&print, end, end_len);
    if (vals[ARG_flush].u_bool) {
        ox_stream_flush(file);
    }
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_KW(ox_builtin_print_obj, 0, builtin_print);

// The interactive prompt's printer: shows repr(o) and keeps o as `_` in builtins.
static ox_obj_t builtin___repl_print__(ox_obj_t o) {
    // None prints nothing and leaves the earlier value of `_` in place.
    if (o == ox_const_none) {
        return ox_const_none;
    }
    ox_obj_print_helper(&ox_sys_stdout_print, o, PRINT_REPR);
    ox_print_str(&ox_sys_stdout_print, "\n");
    // Stored after printing, so if the object's repr raises, `_` still holds the previous result.
    ox_store_attr(OX_OBJ_FROM_PTR(&ox_module_builtins), OX_QSTR__, o);
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_1(ox_builtin___repl_print___obj, builtin___repl_print__);

// ---------------------------------------------------------------------------------------------
// input([prompt]): one line from the console's line editor, without its end.

static ox_obj_t builtin_input(size_t n_args, const ox_obj_t *args) {
    // readline takes the prompt as a C string, so the argument is first rendered into a buffer of
    // its own, through a printer that appends to it. Without an argument the buffer stays empty.
    vstr_t prompt;
    ox_print_t prompt_print;
    vstr_init_print(&prompt, 16, &prompt_print);
    if (n_args == 1) {
        ox_obj_print_helper(&prompt_print, args[0], PRINT_STR);
    }
    vstr_t line;
    vstr_init(&line, 16);
    int ret = readline(&line, vstr_null_terminated_str(&prompt));
    // Released before the return code is looked at, because the raises below leave the function
    // and would skip a later release.
    vstr_clear(&prompt);
    // The return code tells how editing ended: Ctrl-C becomes KeyboardInterrupt and Ctrl-D becomes
    // EOFError, so neither can be mistaken for an entered line.
    if (ret == CHAR_CTRL_C) {
        ox_raise_obj(ox_obj_new_exception(&ox_type_KeyboardInterrupt));
    }
    if (ret == CHAR_CTRL_D) {
        ox_raise_msg(&ox_type_EOFError, nullptr);
    }
    // Enter, or another editing key on an empty line: the line as it stands.
    return ox_obj_new_str_from_vstr(&line);
}
OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ox_builtin_input_obj, 0, 1, builtin_input);
