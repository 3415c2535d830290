// Completions of the word before the cursor for the interactive prompt (whether typed text
// needs more lines is the lexer's ox_repl_continue_with_input).
#pragma once

#include <cstddef>

#include "py/oxprint.h"

// Completes the word at the end of str[0..len) against the names reachable from __main__ (or
// module names after "import "). Returns the number of bytes to insert (*compl_str points at
// them), 0 for nothing, or -1 after printing the candidates to print.
ptrdiff_t ox_repl_autocomplete(const char *str, size_t len, const ox_print_t *print, const char **compl_str);
