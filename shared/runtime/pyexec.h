// Script execution and the two prompts.
//
// The executor lexes, parses, compiles and runs a file, a text buffer or a byte reader, catches
// what escapes, prints it, and classifies the outcome in a return-code word: bits 0..7 the
// exit status (0 fine, 1 an uncaught exception, 130 KeyboardInterrupt), PYEXEC_FORCED_EXIT
// for SystemExit or Ctrl-D, PYEXEC_RELOAD for the reload exception. The friendly prompt
// edits lines (shared/readline); the raw prompt and its raw-paste protocol serve host tools.
// Main thread only, inside an interpreter instance.
#pragma once

#include <cstdint>

#include "py/obj.h"
#include "py/parse.h"

constexpr int PYEXEC_FORCED_EXIT = 0x100;
constexpr int PYEXEC_RELOAD = 0x800;

enum : unsigned {
    EXEC_FLAG_PRINT_EOF = 0x01,        // 0x04 after the output and after the error output
    EXEC_FLAG_ALLOW_DEBUGGING = 0x02,
    EXEC_FLAG_IS_REPL = 0x04,          // compile in prompt mode (expression values are printed)
    EXEC_FLAG_SOURCE_IS_VSTR = 0x10,
    EXEC_FLAG_SOURCE_IS_FILENAME = 0x20,
    EXEC_FLAG_SOURCE_IS_READER = 0x40,
    EXEC_FLAG_NO_INTERRUPT = 0x80,
};

struct pyexec_result_t {
    int32_t return_code;
    ox_obj_t exception;
    int32_t exception_line;  // of the innermost traceback entry; -1 without a traceback
    char exception_filename[33];
};

enum pyexec_mode_kind_t : uint8_t {
    PYEXEC_MODE_FRIENDLY_REPL = 0,
    PYEXEC_MODE_RAW_REPL = 1,
};
// Kept across interpreter restarts: a soft reboot from the raw prompt returns to it.
extern pyexec_mode_kind_t pyexec_mode_kind;

// The banner line the prompt and boot_out.txt show.
extern const char *const pyexec_banner;

// source: a vstr_t * (0x10), a file name (0x20) or an ox_reader_t * (0x40).
int parse_compile_execute(const void *source, ox_parse_input_kind_t input_kind, unsigned exec_flags,
                          pyexec_result_t *result);
int pyexec_file(const char *filename, pyexec_result_t *result);
int pyexec_friendly_repl(void);
int pyexec_raw_repl(void);
