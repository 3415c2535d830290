// The prompt's line editor: cursor keys, home/end, delete, history, auto-indent and tab
// completion over a terminal speaking ANSI escape sequences.
//
// One editor at a time (a static state). The line buffer may already hold earlier lines of
// the same statement; editing never reaches before where this line started. History: the
// interpreter's 8 slots, newest first, emptied at every interpreter start.
#pragma once

#include "py/vstr.h"

// Ctrl-A..Ctrl-E typed on an empty line end the read with their code.
enum : int {
    CHAR_CTRL_A = 1,
    CHAR_CTRL_B = 2,
    CHAR_CTRL_C = 3,
    CHAR_CTRL_D = 4,
    CHAR_CTRL_E = 5,
};

void readline_init0(void);
// Reads one line into line: 0 for Enter, 1..5 for Ctrl-A..Ctrl-E on an empty line, 3 for
// Ctrl-C on a non-empty line.
int readline(vstr_t *line, const char *prompt);
void readline_push_history(const char *line);

// The two halves of readline, for callers that feed bytes themselves.
void readline_init(vstr_t *line, const char *prompt);
// -1 while the line goes on; otherwise readline's result.
int readline_process_char(int c);
