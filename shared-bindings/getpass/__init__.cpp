// The getpass module: getpass(prompt=None, stream=None) reads a line from the console without
// echoing it.
#include "py/nlr.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/oxprint.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "py/vstr.h"
#include "supervisor/shared/serial.h"

namespace {

// The prompt goes out first, to the given stream or to the platform's console, and then keys are
// collected in a growing byte buffer until a carriage return ends the line. Keys come from the
// console's own input even when a stream was given for the prompt. Ctrl-C leaves the loop with
// KeyboardInterrupt, and Ctrl-D can leave it with EOFError.
constexpr int CHAR_CTRL_C = 3;
constexpr int CHAR_CTRL_D = 4;
constexpr int CHAR_BACKSPACE = 8;
constexpr int CHAR_DELETE = 127;
constexpr int CHAR_RETURN = 13;

ox_obj_t getpass_getpass(size_t n_args, const ox_obj_t *args, ox_map_t *kw_args) {
    static const ox_arg_t allowed[] = {
        {OX_QSTR_prompt, OX_ARG_OBJ, {.u_obj = ox_const_none}},
        {OX_QSTR_stream, OX_ARG_OBJ, {.u_obj = ox_const_none}},
    };
    ox_arg_val_t vals[OX_ARRAY_SIZE(allowed)];
    ox_arg_parse_all(n_args, args, kw_args, OX_ARRAY_SIZE(allowed), allowed, vals);
    const char *prompt = "Password: ";
    // Must match the default text's length in bytes; a prompt passed in replaces both the pointer
    // and the length.
    size_t prompt_len = 10;
    if (vals[0].u_obj != ox_const_none) {
        prompt = ox_obj_str_get_data(vals[0].u_obj, &prompt_len);
    }
    ox_obj_t stream = vals[1].u_obj;
    if (stream != ox_const_none) {
        // A stream that can't be written to raises here, before the print adaptor would call into
        // it.
        ox_get_stream_raise(stream, OX_STREAM_OP_WRITE);
        ox_print_t print = {reinterpret_cast<void *>(stream), ox_stream_write_adaptor};
        ox_print_strn(&print, prompt, prompt_len);
    } else {
        ox_print_strn(&ox_plat_print, prompt, prompt_len);
    }

    vstr_t line;
    vstr_init(&line, 16);
    for (;;) {
        int c = ox_hal_stdin_rx_chr();
        if (c == CHAR_CTRL_C) {
            nlr_raise(ox_obj_new_exception(&ox_type_KeyboardInterrupt));
        }
        if (c == CHAR_CTRL_D) {
            // Ctrl-D counts as end of input on an empty line; once a character is held it is
            // ignored.
            if (line.len == 0) {
                nlr_raise(ox_obj_new_exception(&ox_type_EOFError));
            }
        } else if (c == CHAR_BACKSPACE || c == CHAR_DELETE) {
            if (line.len > 0) {
                vstr_cut_tail_bytes(&line, 1);
            }
        } else if (c == CHAR_RETURN) {
            // The Return key was not echoed, so the cursor is moved to a new line here.
            ox_hal_stdout_tx_str("\r\n");
            return ox_obj_new_str_from_vstr(&line);
        } else if (c >= 32) {
            // Bytes of 128 and up are kept too, so UTF-8 text arrives byte by byte; other control
            // codes, such as tab (9) and line feed (10), are dropped.
            vstr_add_byte(&line, static_cast<uint8_t>(c));
        }
    }
}
OX_DEFINE_CONST_FUN_OBJ_KW(getpass_getpass_obj, 0, getpass_getpass);

const ox_map_elem_t getpass_module_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_getpass)},
    {OX_ROM_QSTR(OX_QSTR_getpass), OX_ROM_PTR(&getpass_getpass_obj)},
};
OX_DEFINE_CONST_DICT(getpass_module_globals, getpass_module_globals_table);

}  // namespace

const ox_obj_module_t ox_module_getpass = {{&ox_type_module}, const_cast<ox_obj_dict_t *>(&getpass_module_globals)};
