// Script execution, the friendly prompt, the raw prompt and raw paste.
#include "shared/runtime/pyexec.h"

#include <cstring>

#include "py/gc.h"
#include "py/lexer.h"
#include "py/objexcept.h"
#include "py/objint.h"
#include "py/oxprint.h"
#include "py/oxstate.h"
#include "py/reader.h"
#include "py/lexer.h"
#include "py/repl.h"
#include "py/runtime.h"
#include "py/runtime_exec.h"
#include "py/vstr.h"
#include "shared/readline/readline.h"
#include "shared/runtime/interrupt_char.h"
#include "supervisor/shared/serial.h"

pyexec_mode_kind_t pyexec_mode_kind = PYEXEC_MODE_FRIENDLY_REPL;

const char *const pyexec_banner = "Tarrow Lumora 10.3.0-alpha.4 on 2026-07-23; Raspberry Pi Pico with rp2040";

namespace {

constexpr int CHAR_CTRL_A_ = 1, CHAR_CTRL_B_ = 2, CHAR_CTRL_C_ = 3, CHAR_CTRL_D_ = 4, CHAR_CTRL_E_ = 5;
constexpr uint16_t RAW_PASTE_WINDOW = 128;
// Heap the prompts keep back from the code they run, so that with the heap full (a global
// holding it all) a short line such as "del x" can still be compiled.
constexpr size_t PROMPT_COMPILE_RESERVE = 1024;

// The running prompt's reserve: the address of its slot on the prompt's own stack frame (the
// collector scans the stack, so the block stays alive there); null outside the prompts.
void **prompt_reserve;

// Lends the reserve to the compiler; taken back (if the heap has room) before the code runs.
void reserve_release() {
    if (prompt_reserve != nullptr && *prompt_reserve != nullptr) {
        m_free(*prompt_reserve);
        *prompt_reserve = nullptr;
    }
}

void reserve_take() {
    if (prompt_reserve != nullptr && *prompt_reserve == nullptr) {
        *prompt_reserve = m_malloc_maybe(PROMPT_COMPILE_RESERVE);
    }
}

// Runs a prompt with its reserve held (no destructor: the prompts let no raise escape, but
// nothing here relies on that).
int with_prompt_reserve(int (*prompt)(void)) {
    void *block = nullptr;
    void **outer = prompt_reserve;
    prompt_reserve = &block;
    reserve_take();
    int ret = prompt();
    reserve_release();
    prompt_reserve = outer;
    return ret;
}

void out_str(const char *s) {
    ox_hal_stdout_tx_str(s);
}

void out_byte(char c) {
    ox_hal_stdout_tx_strn(&c, 1);
}

// Tracebacks and SystemExit values: the console with its line ends.
const ox_print_t &console_print = ox_plat_print;

// Printing a SystemExit value runs the object's own __str__, which may raise. Nothing above
// the prompt would catch that, so the failure is noted where the text stops (the exception
// printer does the same for exceptions).
void print_exit_value(ox_obj_t value) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ox_obj_print_helper(&console_print, value, PRINT_STR);
        nlr_pop();
    } else {
        ox_print_str(&console_print, "<exception str() failed>");
    }
    ox_print_str(&console_print, "\n");
}

// Fills in the run result from the exception that ended it.
void record(pyexec_result_t *result, int ret, ox_obj_t exc) {
    if (result == nullptr) {
        return;
    }
    result->return_code = ret;
    if (ret == 0) {
        return;
    }
    result->exception = exc;
    result->exception_line = -1;
    result->exception_filename[0] = '\0';
    if (exc != OX_OBJ_NULL && ox_obj_is_exception_instance(exc)) {
        size_t n;
        size_t *values;
        ox_obj_exception_get_traceback(exc, &n, &values);
        if (n >= 3) {
            result->exception_line = static_cast<int32_t>(values[1]);
            const char *file = qstr_str(static_cast<qstr>(values[0]));
            std::strncpy(result->exception_filename, file, sizeof result->exception_filename - 1);
            result->exception_filename[sizeof result->exception_filename - 1] = '\0';
        }
    }
}

// The return code of an exception that escaped a run, printing what the user must see.
int classify(ox_obj_t exc) {
    if (ox_obj_exception_match(exc, &ox_type_SystemExit)) {
        ox_obj_t value = ox_obj_exception_get_value(exc);
        if (value == ox_const_none) {
            return PYEXEC_FORCED_EXIT;
        }
        if (ox_obj_is_int(value)) {
            return static_cast<int>(ox_obj_get_int_truncated(value)) | PYEXEC_FORCED_EXIT;
        }
        print_exit_value(value);
        return PYEXEC_FORCED_EXIT | 1;
    }
    if (exc == OX_OBJ_FROM_PTR(&OX_STATE_VM(ox_reload_exception))) {
        return PYEXEC_RELOAD;
    }
    ox_obj_print_exception(&console_print, exc);
    return ox_obj_exception_match(exc, &ox_type_KeyboardInterrupt) ? 130 : 1;
}

// The raw-paste reader: console bytes with flow control, until the host's Ctrl-D.
struct reader_stdin_t {
    bool eof;
    uint16_t window_max;
    uint16_t window_remain;
};

uintptr_t reader_stdin_readbyte(void *data) {
    reader_stdin_t *r = static_cast<reader_stdin_t *>(data);
    if (r->eof) {
        return OX_READER_EOF;
    }
    int c = ox_hal_stdin_rx_chr();
    if (c == CHAR_CTRL_C_ || c == CHAR_CTRL_D_) {
        r->eof = true;
        out_byte(CHAR_CTRL_D_);
        if (c == CHAR_CTRL_C_) {
            ox_obj_exception_t *kbd = &OX_STATE_VM(ox_kbd_exception);
            kbd->traceback = const_cast<ox_obj_traceback_t *>(&ox_const_empty_traceback_obj);
            nlr_raise(OX_OBJ_FROM_PTR(kbd));
        }
        return OX_READER_EOF;
    }
    if (--r->window_remain == 0) {
        out_byte(CHAR_CTRL_A_);  // one more window may be sent
        r->window_remain = r->window_max;
    }
    return static_cast<uint8_t>(c);
}

void reader_stdin_close(void *data) {
    reader_stdin_t *r = static_cast<reader_stdin_t *>(data);
    if (!r->eof) {
        r->eof = true;
        out_byte(CHAR_CTRL_D_);
        for (;;) {
            int c = ox_hal_stdin_rx_chr();
            if (c == CHAR_CTRL_C_ || c == CHAR_CTRL_D_) {
                break;
            }
        }
    }
}

// Appends a typed byte: null, or the error when the heap cannot hold it (the caller drops
// what was typed; the board goes on instead of failing without a handler).
ox_obj_t add_byte_or_error(vstr_t *line, uint8_t b) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        vstr_add_byte(line, b);
        nlr_pop();
        return OX_OBJ_NULL;
    }
    return reinterpret_cast<ox_obj_t>(nlr.ret_val);
}

bool add_byte_protected(vstr_t *line, uint8_t b) {
    ox_obj_t error = add_byte_or_error(line, b);
    if (error != OX_OBJ_NULL) {
        ox_obj_print_exception(&console_print, error);
    }
    return error == OX_OBJ_NULL;
}

}  // namespace

int parse_compile_execute(const void *source, ox_parse_input_kind_t input_kind, unsigned exec_flags,
                          pyexec_result_t *result) {
    nlr_buf_t nlr;
    bool raised = nlr_push(&nlr) != 0;
    if (!raised) {
        reserve_release();
        ox_lexer_t *lex;
        qstr source_name;
        if (exec_flags & EXEC_FLAG_SOURCE_IS_VSTR) {
            const vstr_t *v = static_cast<const vstr_t *>(source);
            source_name = OX_QSTR__lt_stdin_gt_;
            lex = ox_lexer_new_from_str_len(source_name, v->buf, v->len, 0);
        } else if (exec_flags & EXEC_FLAG_SOURCE_IS_READER) {
            source_name = OX_QSTR__lt_stdin_gt_;
            lex = ox_lexer_new(source_name, *static_cast<const ox_reader_t *>(source));
        } else {
            source_name = qstr_from_str(static_cast<const char *>(source));
            lex = ox_lexer_new_from_file(source_name);
        }
        if (input_kind == OX_PARSE_FILE_INPUT) {
            ox_store_global(OX_QSTR___file__, OX_OBJ_NEW_QSTR(source_name));
        }
        ox_parse_tree_t tree = ox_parse(lex, input_kind);
        ox_obj_t module_fun = ox_compile(&tree, source_name, exec_flags & EXEC_FLAG_IS_REPL);
        reserve_take();
        if (input_kind == OX_PARSE_FILE_INPUT) {
            gc_collect();
        }
        if (!(exec_flags & EXEC_FLAG_NO_INTERRUPT)) {
            ox_hal_set_interrupt_char(CHAR_CTRL_C_);
        }
        gc_clear_unused_stack();
        ox_call_function_0(module_fun);
        ox_hal_set_interrupt_char(-1);
        // A Ctrl-C that arrived at the very end still counts.
        ox_handle_pending_internal(OX_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
        nlr_pop();
        if (exec_flags & EXEC_FLAG_PRINT_EOF) {
            out_byte(CHAR_CTRL_D_);
        }
    }
    int ret = 0;
    ox_obj_t exc = OX_OBJ_NULL;
    if (raised) {
        reserve_take();
        exc = reinterpret_cast<ox_obj_t>(nlr.ret_val);
        ox_hal_set_interrupt_char(-1);
        ox_handle_pending_internal(OX_HANDLE_PENDING_CALLBACKS_AND_CLEAR_EXCEPTIONS);
        if (exec_flags & EXEC_FLAG_SOURCE_IS_READER) {
            const ox_reader_t *reader = static_cast<const ox_reader_t *>(source);
            reader->close(reader->data);
        }
        if (exec_flags & EXEC_FLAG_PRINT_EOF) {
            out_byte(CHAR_CTRL_D_);
        }
        ret = classify(exc);
    }
    record(result, ret, exc);
    if (exec_flags & EXEC_FLAG_PRINT_EOF) {
        out_byte(CHAR_CTRL_D_);
    }
    return ret;
}

int pyexec_file(const char *filename, pyexec_result_t *result) {
    return parse_compile_execute(filename, OX_PARSE_FILE_INPUT, EXEC_FLAG_SOURCE_IS_FILENAME, result);
}

namespace {

int raw_repl(void) {
    vstr_t line;
    vstr_init(&line, 32);
    // A submission the heap could not hold: its error, and the rest of it is dropped up to
    // the host's Ctrl-D, which gets the error as a failed run's answer (nothing of it runs).
    ox_obj_t overflow = OX_OBJ_NULL;

raw_repl_reset:
    out_str("raw REPL; CTRL-B to exit\r\n");
    for (;;) {
        vstr_reset(&line);
        overflow = OX_OBJ_NULL;
        out_str(">");
        for (;;) {
            int c = ox_hal_stdin_rx_chr();
            if (c == CHAR_CTRL_A_) {
                if (line.len == 2 && line.buf[0] == CHAR_CTRL_E_) {
                    if (line.buf[1] == 'A') {
                        // Raw paste: accepted, window of 128 bytes, a second window free at once.
                        out_str("R\x01");
                        out_str("\x80");
                        out_byte('\0');
                        out_str("\x01");
                        reader_stdin_t state = {false, RAW_PASTE_WINDOW, RAW_PASTE_WINDOW};
                        ox_reader_t reader = {&state, reader_stdin_readbyte, reader_stdin_close};
                        int ret = parse_compile_execute(&reader, OX_PARSE_FILE_INPUT,
                                                        EXEC_FLAG_PRINT_EOF | EXEC_FLAG_SOURCE_IS_READER, nullptr);
                        if (ret & PYEXEC_FORCED_EXIT) {
                            vstr_clear(&line);
                            return ret;
                        }
                        break;  // back to ">"
                    }
                    // Raw paste refused.
                    out_str("R");
                    out_byte('\0');
                    break;
                }
                goto raw_repl_reset;
            } else if (c == CHAR_CTRL_B_) {
                out_str("\r\n");
                vstr_clear(&line);
                pyexec_mode_kind = PYEXEC_MODE_FRIENDLY_REPL;
                return 0;
            } else if (c == CHAR_CTRL_C_) {
                vstr_reset(&line);
                overflow = OX_OBJ_NULL;
            } else if (c == CHAR_CTRL_D_ && overflow != OX_OBJ_NULL) {
                out_str("OK");
                out_byte(CHAR_CTRL_D_);
                ox_obj_print_exception(&console_print, overflow);
                out_byte(CHAR_CTRL_D_);
                break;
            } else if (c == CHAR_CTRL_D_) {
                out_str("OK");
                if (line.len == 0) {
                    out_str("\r\n");
                    vstr_clear(&line);
                    return PYEXEC_FORCED_EXIT;
                }
                int ret = parse_compile_execute(&line, OX_PARSE_FILE_INPUT,
                                                EXEC_FLAG_PRINT_EOF | EXEC_FLAG_SOURCE_IS_VSTR, nullptr);
                if (ret & (PYEXEC_FORCED_EXIT | PYEXEC_RELOAD)) {
                    vstr_clear(&line);
                    return ret;
                }
                break;
            } else if (overflow == OX_OBJ_NULL) {
                overflow = add_byte_or_error(&line, static_cast<uint8_t>(c));
                if (overflow != OX_OBJ_NULL) {
                    vstr_reset(&line);
                }
            }
        }
    }
}

void print_banner() {
    out_str("\r\n");
    out_str(pyexec_banner);
    out_str("\r\n");
}

// Paste mode: raw bytes until Ctrl-D (run) or Ctrl-C (discard). Returns a code to hand back
// to the caller, or 0 to go on prompting.
int paste_mode(vstr_t *line) {
    out_str("\r\npaste mode; Ctrl-C to cancel, Ctrl-D to finish\r\n=== ");
    vstr_reset(line);
    // A paste the heap cannot hold is dropped whole: the rest is read up to its end unechoed,
    // then the error is shown and nothing of it runs.
    ox_obj_t overflow = OX_OBJ_NULL;
    for (;;) {
        int c = ox_hal_stdin_rx_chr();
        if (overflow != OX_OBJ_NULL && (c == CHAR_CTRL_C_ || c == CHAR_CTRL_D_)) {
            out_str("\r\n");
            ox_obj_print_exception(&console_print, overflow);
            return 0;
        }
        if (overflow != OX_OBJ_NULL) {
            continue;
        }
        if (c == CHAR_CTRL_C_) {
            out_str("\r\n");
            return 0;
        }
        if (c == CHAR_CTRL_D_) {
            out_str("\r\n");
            int ret = parse_compile_execute(line, OX_PARSE_FILE_INPUT,
                                            EXEC_FLAG_ALLOW_DEBUGGING | EXEC_FLAG_IS_REPL | EXEC_FLAG_SOURCE_IS_VSTR,
                                            nullptr);
            return ret & (PYEXEC_FORCED_EXIT | PYEXEC_RELOAD) ? ret : 0;
        }
        overflow = add_byte_or_error(line, static_cast<uint8_t>(c));
        if (overflow != OX_OBJ_NULL) {
            vstr_reset(line);
            continue;
        }
        if (c == '\r') {
            out_str("\r\n=== ");
        } else {
            out_byte(static_cast<char>(c));
        }
    }
}

// One readline, with pending exceptions delivered while waiting printed and treated as an
// empty line (-1).
int read_line_protected(vstr_t *line, const char *prompt) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        int r = readline(line, prompt);
        nlr_pop();
        return r;
    }
    ox_handle_pending_internal(OX_HANDLE_PENDING_CALLBACKS_AND_CLEAR_EXCEPTIONS);
    out_str("\r\n");
    ox_obj_print_exception(&console_print, reinterpret_cast<ox_obj_t>(nlr.ret_val));
    return -1;
}

}  // namespace

namespace {

int friendly_repl(void) {
    vstr_t line;
    vstr_init(&line, 32);
    print_banner();
    for (;;) {
        // A raise out of a finaliser may leave the heap locked; the prompt must allocate.
        OX_STATE_THREAD(gc_lock_depth) = 0;
        vstr_reset(&line);
        int ret = read_line_protected(&line, ">>> ");
        if (ret < 0) {
            continue;
        }
        if (ret == CHAR_CTRL_A_) {
            out_str("\r\n");
            vstr_clear(&line);
            pyexec_mode_kind = PYEXEC_MODE_RAW_REPL;
            return 0;
        }
        if (ret == CHAR_CTRL_B_) {
            out_str("\r\n");
            print_banner();
            continue;
        }
        if (ret == CHAR_CTRL_C_) {
            out_str("\r\n");
            continue;
        }
        if (ret == CHAR_CTRL_D_) {
            out_str("\r\n");
            vstr_clear(&line);
            return PYEXEC_FORCED_EXIT;
        }
        if (ret == CHAR_CTRL_E_) {
            int code = paste_mode(&line);
            if (code != 0) {
                vstr_clear(&line);
                return code;
            }
            continue;
        }
        if (line.len == 0) {
            continue;
        }
        bool cancelled = false;
        for (;;) {
            vstr_null_terminated_str(&line);
            if (!ox_repl_continue_with_input(line.buf)) {
                break;
            }
            if (!add_byte_protected(&line, '\n')) {
                cancelled = true;
                break;
            }
            int r = read_line_protected(&line, "... ");
            if (r == CHAR_CTRL_C_ || r < 0) {
                out_str("\r\n");
                cancelled = true;
                break;
            }
            if (r == CHAR_CTRL_D_) {
                break;
            }
        }
        if (cancelled) {
            continue;
        }
        int code = parse_compile_execute(&line, OX_PARSE_SINGLE_INPUT,
                                         EXEC_FLAG_ALLOW_DEBUGGING | EXEC_FLAG_IS_REPL | EXEC_FLAG_SOURCE_IS_VSTR,
                                         nullptr);
        if (code & (PYEXEC_FORCED_EXIT | PYEXEC_RELOAD)) {
            vstr_clear(&line);
            return code;
        }
    }
}

}  // namespace

int pyexec_raw_repl(void) {
    return with_prompt_reserve(raw_repl);
}

int pyexec_friendly_repl(void) {
    return with_prompt_reserve(friendly_repl);
}
