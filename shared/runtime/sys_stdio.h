// The console as Python streams: the objects behind sys.stdin, sys.stdout and sys.stderr.
//
// They are text streams that accept only their own direction (reading stdout or writing stdin
// fails with error 1); flush and close succeed. Writes send every "\n" not preceded by "\r" as "\r\n"; reads turn "\r"
// into "\n" and wait for console input, running background callbacks and raising a pending
// exception (Ctrl-C) while they wait. Interpreter thread only.
#pragma once

#include "py/obj.h"
#include "py/oxprint.h"

struct ox_obj_sys_stdio_t {
    ox_obj_base_t base;
    int fd;  // 0 stdin, 1 stdout, 2 stderr
};

extern const ox_obj_type_t ox_type_sys_stdio;
extern const ox_obj_sys_stdio_t ox_sys_stdin_obj;
extern const ox_obj_sys_stdio_t ox_sys_stdout_obj;
extern const ox_obj_sys_stdio_t ox_sys_stderr_obj;

// A print sink that writes through sys.stdout.
extern const ox_print_t ox_sys_stdout_print;
