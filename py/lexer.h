// The lexer: Python source, read byte by byte from a reader, into one current token at a time.
//
// Invariants: chr0..chr2 is a three-character window over the source (chr0 current); line
// ends are already LF in the window and the input always ends with one. The indentation stack
// holds strictly increasing columns (0-based) and never empties (entry 0 is 0). While
// fstring_args_idx is non-zero the window reads from fstring_args (the `.format(...)` call of
// the f-strings just lexed) and the reader's window waits in chr*_saved.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/obj.h"
#include "py/qstr.h"
#include "py/reader.h"
#include "py/vstr.h"

// Token kinds in their fixed order: the grammar tables and the compiler's operator
// arithmetic rely on the numbers (comparisons in binary-operation order; each operator and
// augmented assignment is its binary operation plus a fixed offset).
#define OX_TOKEN_LIST(X) \
    X(END) \
    X(INVALID) \
    X(DEDENT_MISMATCH) \
    X(LONELY_STRING_OPEN) \
    X(MALFORMED_FSTRING) \
    X(NEWLINE) \
    X(INDENT) \
    X(DEDENT) \
    X(NAME) \
    X(INTEGER) \
    X(FLOAT_OR_IMAG) \
    X(STRING) \
    X(BYTES) \
    X(ELLIPSIS) \
    X(KW_FALSE) \
    X(KW_NONE) \
    X(KW_TRUE) \
    X(KW___DEBUG__) \
    X(KW_AND) \
    X(KW_AS) \
    X(KW_ASSERT) \
    X(KW_ASYNC) \
    X(KW_AWAIT) \
    X(KW_BREAK) \
    X(KW_CLASS) \
    X(KW_CONTINUE) \
    X(KW_DEF) \
    X(KW_DEL) \
    X(KW_ELIF) \
    X(KW_ELSE) \
    X(KW_EXCEPT) \
    X(KW_FINALLY) \
    X(KW_FOR) \
    X(KW_FROM) \
    X(KW_GLOBAL) \
    X(KW_IF) \
    X(KW_IMPORT) \
    X(KW_IN) \
    X(KW_IS) \
    X(KW_LAMBDA) \
    X(KW_NONLOCAL) \
    X(KW_NOT) \
    X(KW_OR) \
    X(KW_PASS) \
    X(KW_RAISE) \
    X(KW_RETURN) \
    X(KW_TRY) \
    X(KW_WHILE) \
    X(KW_WITH) \
    X(KW_YIELD) \
    X(OP_ASSIGN) \
    X(OP_TILDE) \
    X(OP_LESS) \
    X(OP_MORE) \
    X(OP_DBL_EQUAL) \
    X(OP_LESS_EQUAL) \
    X(OP_MORE_EQUAL) \
    X(OP_NOT_EQUAL) \
    X(OP_PIPE) \
    X(OP_CARET) \
    X(OP_AMPERSAND) \
    X(OP_DBL_LESS) \
    X(OP_DBL_MORE) \
    X(OP_PLUS) \
    X(OP_MINUS) \
    X(OP_STAR) \
    X(OP_AT) \
    X(OP_DBL_SLASH) \
    X(OP_SLASH) \
    X(OP_PERCENT) \
    X(OP_DBL_STAR) \
    X(DEL_PIPE_EQUAL) \
    X(DEL_CARET_EQUAL) \
    X(DEL_AMPERSAND_EQUAL) \
    X(DEL_DBL_LESS_EQUAL) \
    X(DEL_DBL_MORE_EQUAL) \
    X(DEL_PLUS_EQUAL) \
    X(DEL_MINUS_EQUAL) \
    X(DEL_STAR_EQUAL) \
    X(DEL_AT_EQUAL) \
    X(DEL_DBL_SLASH_EQUAL) \
    X(DEL_SLASH_EQUAL) \
    X(DEL_PERCENT_EQUAL) \
    X(DEL_DBL_STAR_EQUAL) \
    X(DEL_PAREN_OPEN) \
    X(DEL_PAREN_CLOSE) \
    X(DEL_BRACKET_OPEN) \
    X(DEL_BRACKET_CLOSE) \
    X(DEL_BRACE_OPEN) \
    X(DEL_BRACE_CLOSE) \
    X(DEL_COMMA) \
    X(DEL_COLON) \
    X(DEL_PERIOD) \
    X(DEL_SEMICOLON) \
    X(DEL_EQUAL) \
    X(DEL_MINUS_MORE)

enum ox_token_kind_t : uint8_t {
#define OX_TOKEN_ENUM(name) OX_TOKEN_##name,
    OX_TOKEN_LIST(OX_TOKEN_ENUM)
#undef OX_TOKEN_ENUM
    OX_TOKEN_NUMBER_OF
};

static_assert(OX_TOKEN_KW_FALSE == 14 && OX_TOKEN_KW_YIELD == 49);
static_assert(OX_TOKEN_OP_ASSIGN == 50 && OX_TOKEN_OP_PIPE == 58 && OX_TOKEN_DEL_PIPE_EQUAL == 71);
static_assert(OX_TOKEN_DEL_PAREN_OPEN == 84 && OX_TOKEN_DEL_MINUS_MORE == 95 && OX_TOKEN_NUMBER_OF == 96);

// The end of input in the window: the reader's end marker as a code point.
#define OX_LEXER_EOF ((unichar)OX_READER_EOF)

struct ox_lexer_t {
    qstr source_name;  // file name for tracebacks
    ox_reader_t reader;

    unichar chr0, chr1, chr2;
    unichar chr0_saved, chr1_saved, chr2_saved;

    size_t line;  // position of chr0, from 1
    size_t column;

    ox_int_t emit_dent;  // > 0: INDENTs pending; < 0: DEDENTs pending
    ox_int_t nested_bracket_level;

    size_t alloc_indent_level;
    size_t num_indent_level;
    uint16_t *indent_level;
    bool indent_too_deep;  // the INVALID token stands for "too many levels of indentation"

    size_t tok_line;  // position of the current token's first character
    size_t tok_column;
    ox_token_kind_t tok_kind;
    vstr_t vstr;  // the current token's text (decoded for strings and bytes)

    vstr_t fstring_args;
    size_t fstring_args_idx;
};

// Takes ownership of the reader (closed by ox_lexer_free). Lexes the first token.
ox_lexer_t *ox_lexer_new(qstr src_name, ox_reader_t reader);
// free_len as for ox_reader_new_mem: 0 not owned, OX_READER_IS_ROM read-only, else freed.
ox_lexer_t *ox_lexer_new_from_str_len(qstr src_name, const char *str, size_t len, size_t free_len);
ox_lexer_t *ox_lexer_new_from_file(qstr filename);
void ox_lexer_free(ox_lexer_t *lex);  // accepts null
void ox_lexer_to_next(ox_lexer_t *lex);

// For the interactive prompt: whether input (NUL-terminated) needs more lines.
bool ox_repl_continue_with_input(const char *input);
