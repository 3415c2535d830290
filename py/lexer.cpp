// The lexer: tokens, indentation, literals and f-string rewriting; the prompt's continuation test.
#include "py/lexer.h"

#include <cstring>

#include "py/gc.h"
#include "py/messages.h"
#include "py/objexcept.h"
#include "py/oxstate.h"
#include "py/runtime.h"
#include "py/unicode.h"

// Turns source bytes into tokens, one for each call of ox_lexer_to_next, which overwrites the
// kind, position and text held in the lexer. All scanning looks through a three-character window,
// chr0 to chr2, that next_char slides along the source. ox_lexer_new fills the window and reads
// the first token, so a caller finds one ready. Indentation goes through a stack of columns and a
// signed count of pending indents or dedents. An f-string becomes a plain string token followed by
// a format call, whose text is fed back through the same window. The prompt's test at the end
// works on a plain C string and shares no lexer state.
#define CUR_CHAR(lex) ((lex)->chr0)

static inline bool is_end(const ox_lexer_t *lex) {
    return lex->chr0 == OX_LEXER_EOF;
}
static inline bool is_char(const ox_lexer_t *lex, unichar c) {
    return lex->chr0 == c;
}
static inline bool is_char_or(const ox_lexer_t *lex, unichar c1, unichar c2) {
    return lex->chr0 == c1 || lex->chr0 == c2;
}
static inline bool is_quote(unichar c) {
    return c == '\'' || c == '"';
}
// Bytes 128 and above may form names: identifiers in UTF-8 are taken whole, unchecked.
static inline bool is_head_of_identifier(unichar c) {
    return unichar_isalpha(c) || c == '_' || (c >= 0x80 && c != OX_LEXER_EOF);
}
static inline bool is_tail_of_identifier(unichar c) {
    return is_head_of_identifier(c) || unichar_isdigit(c);
}

// Moves the window one character on and keeps line and column as the position of chr0. A tab goes
// to the next multiple of eight plus one: from column 1 or 8 to 9, from column 9 to 17.
static void next_char(ox_lexer_t *lex) {
    if (lex->chr0 == '\n') {
        ++lex->line;
        lex->column = 1;
    } else if (lex->chr0 == '\t') {
        lex->column = ((lex->column + 7) & ~static_cast<size_t>(7)) + 1;
    } else {
        ++lex->column;
    }

    lex->chr0 = lex->chr1;
    lex->chr1 = lex->chr2;

    // A non-zero index means the window is fed from the stored format call, not from the reader.
    // Once that text runs out zeros follow it in, and when the first zero reaches chr0 the saved
    // window is put back, so lexing resumes exactly where the f-string token ended.
    if (lex->fstring_args_idx != 0) {
        if (lex->fstring_args_idx < lex->fstring_args.len) {
            lex->chr2 = static_cast<uint8_t>(lex->fstring_args.buf[lex->fstring_args_idx++]);
        } else {
            lex->chr2 = 0;
        }
        if (lex->chr0 == 0) {
            lex->chr0 = lex->chr0_saved;
            lex->chr1 = lex->chr1_saved;
            lex->chr2 = lex->chr2_saved;
            vstr_reset(&lex->fstring_args);
            lex->fstring_args_idx = 0;
        }
    } else {
        lex->chr2 = static_cast<unichar>(lex->reader.readbyte(lex->reader.data));
    }

    // A carriage return, alone or before a line feed, becomes one newline. Doing this at chr1
    // means chr2 is there to show the second half of a pair, and chr0 has already been converted
    // when the scanners see it.
    if (lex->chr1 == '\r') {
        lex->chr1 = '\n';
        if (lex->chr2 == '\n') {
            lex->chr2 = static_cast<unichar>(lex->reader.readbyte(lex->reader.data));
        }
    }

    // Source whose last line lacks a newline gets one, so its last statement still ends in a
    // NEWLINE token and open blocks are closed from column 1. The test on chr1 stops a second
    // newline from being added after the first.
    if (lex->chr2 == OX_LEXER_EOF && lex->chr1 != OX_LEXER_EOF && lex->chr1 != '\n') {
        lex->chr2 = '\n';
    }
}

// Blocks nest at most this deep (the first level is column 0): deeper source could not be
// compiled on the board's machine stack anyway, and the limit gives it a clear message.
constexpr size_t OX_LEXER_MAX_INDENT_LEVELS = 100;

static void indent_push(ox_lexer_t *lex, size_t indent) {
    // The capacity grows by 8 entries, from 10 to 18 and so on, and is updated after m_renew, so a
    // failed allocation leaves the count matching the array.
    if (lex->num_indent_level >= lex->alloc_indent_level) {
        lex->indent_level = m_renew<uint16_t>(lex->indent_level, lex->alloc_indent_level + 8);
        lex->alloc_indent_level += 8;
    }
    lex->indent_level[lex->num_indent_level++] = static_cast<uint16_t>(indent);
}
static inline size_t indent_top(const ox_lexer_t *lex) {
    // The stack must hold at least one entry. Entry 0 is column 0, and no indent is smaller than
    // that, so the dedent loop cannot pop it.
    return lex->indent_level[lex->num_indent_level - 1];
}

// Returns true when it stopped at a newline that ends a logical line.
static bool skip_whitespace(ox_lexer_t *lex, bool stop_at_newline) {
    while (!is_end(lex)) {
        if (is_char(lex, '\n')) {
            // Inside brackets a newline is only white space. At level 0 it is left as chr0, so the
            // caller can report it and consume it afterwards.
            if (stop_at_newline && lex->nested_bracket_level == 0) {
                return true;
            }
            next_char(lex);
        } else if (unichar_isspace(CUR_CHAR(lex))) {
            next_char(lex);
        } else if (is_char(lex, '#')) {
            while (!is_end(lex) && !is_char(lex, '\n')) {
                next_char(lex);
            }
        } else if (is_char(lex, '\\') && lex->chr1 == '\n') {
            next_char(lex);
            next_char(lex);
        } else {
            return false;
        }
    }
    return false;
}

// Looks ahead without consuming anything; a two-letter prefix and its quote need the whole window.
// Prefixes match in lower case only, and u does not combine with another letter.
static bool is_string_or_bytes(const ox_lexer_t *lex) {
    unichar c0 = lex->chr0, c1 = lex->chr1;
    if (is_quote(c0)) {
        return true;
    }
    if ((c0 == 'b' || c0 == 'r' || c0 == 'u' || c0 == 'f') && is_quote(c1)) {
        return true;
    }
    bool pair = (c0 == 'b' && c1 == 'r') || (c0 == 'r' && c1 == 'b') || (c0 == 'f' && c1 == 'r') ||
                (c0 == 'r' && c1 == 'f');
    return pair && is_quote(lex->chr2);
}

// Doubles every brace in vstr from byte `from` on, so that str.format gives the braces back.
static void escape_braces(vstr_t *vstr, size_t from) {
    size_t n = 0;
    for (size_t i = from; i < vstr->len; ++i) {
        n += vstr->buf[i] == '{' || vstr->buf[i] == '}';
    }
    if (n == 0) {
        return;
    }
    size_t old_len = vstr->len;
    vstr_add_len(vstr, n);
    // The pointer is taken after the growth, which can move the buffer. Filling from the back lets
    // the copy work in place: for "a{b" the length goes from 3 to 4, then b lands at 3, the brace
    // at 2 and 1, and a stays at 0.
    char *buf = vstr->buf;
    for (size_t src = old_len, dst = old_len + n; src > from;) {
        char c = buf[--src];
        buf[--dst] = c;
        if (c == '{' || c == '}') {
            buf[--dst] = c;
        }
    }
}

// Reads exactly n hex digits after the escape letter; a shortfall leaves the offending
// character current so that it still counts (a closing quote still closes).
static bool get_hex(ox_lexer_t *lex, size_t n, unichar *result) {
    unichar value = 0;
    for (; n > 0; --n) {
        if (!unichar_isxdigit(CUR_CHAR(lex))) {
            return false;
        }
        // Each digit shifts the value by four bits: for the digits 4a it is 4, then 4 * 16 + 10 =
        // 74. The result is stored only once all n digits were found.
        value = (value << 4) + unichar_xdigit_value(CUR_CHAR(lex));
        next_char(lex);
    }
    *result = value;
    return true;
}

// Handles one backslash sequence of a non-raw literal; chr0 is the backslash.
static void parse_escape(ox_lexer_t *lex, bool is_bytes) {
    next_char(lex);
    unichar c = CUR_CHAR(lex);
    // Nothing follows the backslash, so it is kept as text and the caller's loop meets the end and
    // reports the open literal.
    if (c == OX_LEXER_EOF) {
        vstr_add_byte(&lex->vstr, '\\');
        return;
    }
    next_char(lex);
    switch (c) {
        // A backslash before a newline adds nothing to the text. The newline is already consumed
        // here, so even a literal with single quotes goes on to the next line.
        case '\n':
            return;
        case '\\':
        case '\'':
        case '"':
            break;
        case 'a': c = 0x07; break;
        case 'b': c = 0x08; break;
        case 'f': c = 0x0c; break;
        case 'n': c = 0x0a; break;
        case 'r': c = 0x0d; break;
        case 't': c = 0x09; break;
        case 'v': c = 0x0b; break;
        case 'x':
            if (!get_hex(lex, 2, &c)) {
                lex->tok_kind = OX_TOKEN_INVALID;
                return;
            }
            break;
        case 'u':
        case 'U':
            // Bytes literals have no code point escapes, so the backslash and the letter are kept
            // as they are and any digits follow as ordinary text.
            if (is_bytes) {
                vstr_add_byte(&lex->vstr, '\\');
                vstr_add_byte(&lex->vstr, static_cast<uint8_t>(c));
                return;
            }
            // The digit count is worked out from c before the call, so it does not matter that
            // get_hex then writes its result into the same variable.
            if (!get_hex(lex, c == 'u' ? 4 : 8, &c)) {
                lex->tok_kind = OX_TOKEN_INVALID;
                return;
            }
            break;
        case 'N':
            ox_raise_msg(&ox_type_NotImplementedError, OX_ERROR_TEXT("unicode name escapes"));
        default:
            // Up to three octal digits: \101 gives 1, then 8, then 65. The largest, \777, is 511,
            // which fits a str but is refused for bytes by the range test below.
            if (c >= '0' && c <= '7') {
                c -= '0';
                for (int i = 0; i < 2 && CUR_CHAR(lex) >= '0' && CUR_CHAR(lex) <= '7'; ++i) {
                    c = c * 8 + (CUR_CHAR(lex) - '0');
                    next_char(lex);
                }
                break;
            }
            // Not an escape: both characters stay, byte for byte.
            vstr_add_byte(&lex->vstr, '\\');
            vstr_add_byte(&lex->vstr, static_cast<uint8_t>(c));
            return;
    }
    // An escape yields one byte in a bytes literal but one code point in a str, hence the
    // different append calls and limits. On a bad value only the kind is set; the caller's loop
    // still reads on to the closing quote, so the next token starts after the literal.
    if (is_bytes) {
        if (c < 0x100) {
            vstr_add_byte(&lex->vstr, static_cast<uint8_t>(c));
        } else {
            lex->tok_kind = OX_TOKEN_INVALID;
        }
    } else if (c < 0x110000) {
        vstr_add_char(&lex->vstr, c);
    } else {
        lex->tok_kind = OX_TOKEN_INVALID;
    }
}

// A replacement field of an f-string; chr0 is its opening `{`. The expression goes into
// fstring_args as one argument of the format call, the rest of the field stays in vstr.
static void parse_fstring_field(ox_lexer_t *lex, bool triple) {
    // For f"a{x+1!r:>4}b" the token text becomes "a{!r:>4}b" and the stored call ".format((x+1),".
    // The parentheses keep an expression with commas, such as {a,b}, a single argument: one tuple.
    vstr_add_byte(&lex->fstring_args, '(');
    size_t start = lex->fstring_args.len;
    next_char(lex);
    int depth = 0;
    while (!is_end(lex)) {
        unichar c = CUR_CHAR(lex);
        if (c == '\n') {
            if (!triple) {
                break;  // the literal is unterminated: the caller reports it
            }
            // Re-lexed later, a newline would count a source line twice.
            c = ' ';
        } else if (c == '#') {
            // A comment would swallow the injected call and the source after it.
            lex->tok_kind = OX_TOKEN_INVALID;
        }
        // Only outside square brackets and braces does a colon or closing brace end the
        // expression, so the colon in {d[1:2]} is part of the slice.
        if (depth == 0) {
            if (c == ':' || c == '}') {
                break;
            }
            // The character after the conversion letter is checked too, and != is not mistaken for
            // a conversion: in {a!=b} chr1 is the equals sign, so the comparison stays in the
            // expression.
            if (c == '!' && (lex->chr1 == 'r' || lex->chr1 == 's') && (lex->chr2 == ':' || lex->chr2 == '}')) {
                break;
            }
        }
        if (c == '[' || c == '{') {
            ++depth;
        } else if (c == ']' || c == '}') {
            --depth;
        }
        vstr_add_byte(&lex->fstring_args, static_cast<uint8_t>(c));
        next_char(lex);
    }
    size_t end = lex->fstring_args.len;
    if (end > start && lex->fstring_args.buf[end - 1] == '=') {
        // Self-documenting field: the expression text shows in the result before its value.
        size_t at = lex->vstr.len;
        vstr_add_strn(&lex->vstr, lex->fstring_args.buf + start, end - start);
        // The shown text becomes part of the format string, so braces of a dict or set in it need
        // doubling like any plain text.
        escape_braces(&lex->vstr, at);
        // The equals sign belongs only to the shown text; left in the argument it would break the
        // call.
        vstr_cut_tail_bytes(&lex->fstring_args, 1);
    }
    vstr_add_byte(&lex->fstring_args, ')');
    vstr_add_byte(&lex->fstring_args, ',');
    // Only the opening brace is written here. The conversion, the format specification and the
    // closing brace are still in the window, and the caller's loop copies them as ordinary
    // characters.
    vstr_add_byte(&lex->vstr, '{');
}

// One or more adjacent literals of the same kind (str or bytes) into one token.
static void parse_string_literals(ox_lexer_t *lex) {
    // OX_TOKEN_END stands for "no piece read yet", so the first literal may set either kind.
    lex->tok_kind = OX_TOKEN_END;
    // Once an f-string is part of the token, the whole text is a format string: the braces
    // of plain pieces, before and after it, must be doubled.
    bool has_fstring = false;
    bool nested_fstring = false;

    do {
        bool is_raw = false;
        bool is_bytes = false;
        bool is_fstring = false;
        size_t n_prefix = 0;
        if (is_char(lex, 'u')) {
            n_prefix = 1;
        } else if (is_char(lex, 'b')) {
            is_bytes = true;
            n_prefix = 1;
            if (lex->chr1 == 'r') {
                is_raw = true;
                n_prefix = 2;
            }
        } else if (is_char(lex, 'r')) {
            is_raw = true;
            n_prefix = 1;
            if (lex->chr1 == 'b') {
                is_bytes = true;
                n_prefix = 2;
            } else if (lex->chr1 == 'f') {
                is_fstring = true;
                n_prefix = 2;
            }
        } else if (is_char(lex, 'f')) {
            is_fstring = true;
            n_prefix = 1;
            if (lex->chr1 == 'r') {
                is_raw = true;
                n_prefix = 2;
            }
        }

        ox_token_kind_t kind = is_bytes ? OX_TOKEN_BYTES : OX_TOKEN_STRING;
        // A str next to a bytes literal ends the token before any character of the second is
        // consumed, so the next call lexes it by itself. A piece already marked invalid or
        // unterminated stops the joining in the same way.
        if (lex->tok_kind != OX_TOKEN_END && lex->tok_kind != kind) {
            break;
        }
        lex->tok_kind = kind;
        for (; n_prefix > 0; --n_prefix) {
            next_char(lex);
        }

        if (is_fstring && lex->fstring_args_idx != 0) {
            // An f-string inside a replacement field would write to the arguments being read.
            is_fstring = false;
            nested_fstring = true;
        }
        if (is_fstring) {
            // Plain pieces read so far are doubled once, when the first f-string turns up, and all
            // pieces share one argument list. "{a}" f"{x}" gives the text "{{a}}{}" and the call
            // ".format((x),".
            if (!has_fstring) {
                escape_braces(&lex->vstr, 0);
                has_fstring = true;
            }
            if (lex->fstring_args.len == 0) {
                vstr_add_str(&lex->fstring_args, ".format(");
            }
        }
        size_t piece_start = lex->vstr.len;

        unichar quote = CUR_CHAR(lex);
        next_char(lex);
        size_t n_closing = 1;
        // The first quote is already consumed, so two more mean a triple-quoted literal. For an
        // empty "" only one more follows; it is left for the loop below, which takes it as the
        // closing quote.
        if (is_char(lex, quote) && lex->chr1 == quote) {
            n_closing = 3;
            next_char(lex);
            next_char(lex);
        }

        // Quotes are added to the text as they come, since a run shorter than the closing one is
        // content; the final run is cut off after the loop. In '''a''b''' the first two quotes
        // stay and the last three go, leaving a''b.
        size_t n_found = 0;
        while (n_found < n_closing) {
            unichar c = CUR_CHAR(lex);
            if (c == OX_LEXER_EOF || (c == '\n' && n_closing == 1)) {
                break;
            }
            if (c == quote) {
                ++n_found;
                vstr_add_byte(&lex->vstr, static_cast<uint8_t>(c));
                next_char(lex);
                continue;
            }
            n_found = 0;
            if (c == '\\') {
                // In a raw literal the character after a backslash is copied without being looked
                // at, so a quote there does not close it: r"\"" holds a backslash and a quote.
                if (is_raw) {
                    vstr_add_byte(&lex->vstr, '\\');
                    next_char(lex);
                    // A brace after the backslash still opens a field of a raw f-string.
                    if (!is_end(lex) && !(is_fstring && is_char(lex, '{'))) {
                        vstr_add_byte(&lex->vstr, static_cast<uint8_t>(CUR_CHAR(lex)));
                        next_char(lex);
                    }
                } else {
                    parse_escape(lex, is_bytes);
                }
                continue;
            }
            if (is_fstring && c == '{') {
                // A doubled brace is copied still doubled, because the format call turns it back
                // into one.
                if (lex->chr1 == '{') {
                    vstr_add_strn(&lex->vstr, "{{", 2);
                    next_char(lex);
                    next_char(lex);
                } else {
                    parse_fstring_field(lex, n_closing == 3);
                }
                continue;
            }
            vstr_add_byte(&lex->vstr, static_cast<uint8_t>(c));
            next_char(lex);
        }
        if (n_found < n_closing) {
            lex->tok_kind = OX_TOKEN_LONELY_STRING_OPEN;
        }
        vstr_cut_tail_bytes(&lex->vstr, n_found);
        // Only this piece is doubled: earlier ones are already in format syntax, and doubling them
        // again would show the extra braces in the result.
        if (has_fstring && !is_fstring) {
            escape_braces(&lex->vstr, piece_start);
        }

        // Stopping at a newline lets literals join on one line, or across lines inside brackets,
        // but not across the end of a statement.
        skip_whitespace(lex, true);
    } while (is_string_or_bytes(lex));

    // Marked only after the loop, so the text of the nested f-string is still consumed as an
    // ordinary string.
    if (nested_fstring) {
        lex->tok_kind = OX_TOKEN_INVALID;
    }
}

// Keyword spellings in strictly increasing byte order; entry i is token KW_FALSE + i.
static const char *const tok_kw[] = {
    "False", "None",   "True",   "__debug__", "and",      "as",     "assert", "async", "await",
    "break", "class",  "continue", "def",     "del",      "elif",   "else",   "except", "finally",
    "for",   "from",   "global", "if",        "import",   "in",     "is",     "lambda", "nonlocal",
    "not",   "or",     "pass",   "raise",     "return",   "try",    "while",  "with",   "yield",
};
// parse_name turns an index into a token by addition, so the table and the enum must agree in
// order as well as in length; this checks the length only.
static_assert(OX_ARRAY_SIZE(tok_kw) == OX_TOKEN_KW_YIELD - OX_TOKEN_KW_FALSE + 1);

// Operators: plain characters, each followed by its two-character continuations. `e`x: x
// completes the token here; `c`x: x extends it and the entries after it may extend it again.
static const char tok_enc[] = "()[]{},;~:e=<e=c<e=>e=c>e=*e=c*e=+e=-e=e>&e=|e=/e=c/e=%e=^e=@e==e=!.";

// clang-format off
static const uint8_t tok_enc_kind[] = {
    OX_TOKEN_DEL_PAREN_OPEN, OX_TOKEN_DEL_PAREN_CLOSE,
    OX_TOKEN_DEL_BRACKET_OPEN, OX_TOKEN_DEL_BRACKET_CLOSE,
    OX_TOKEN_DEL_BRACE_OPEN, OX_TOKEN_DEL_BRACE_CLOSE,
    OX_TOKEN_DEL_COMMA, OX_TOKEN_DEL_SEMICOLON, OX_TOKEN_OP_TILDE,
    OX_TOKEN_DEL_COLON, OX_TOKEN_OP_ASSIGN,
    OX_TOKEN_OP_LESS, OX_TOKEN_OP_LESS_EQUAL, OX_TOKEN_OP_DBL_LESS, OX_TOKEN_DEL_DBL_LESS_EQUAL,
    OX_TOKEN_OP_MORE, OX_TOKEN_OP_MORE_EQUAL, OX_TOKEN_OP_DBL_MORE, OX_TOKEN_DEL_DBL_MORE_EQUAL,
    OX_TOKEN_OP_STAR, OX_TOKEN_DEL_STAR_EQUAL, OX_TOKEN_OP_DBL_STAR, OX_TOKEN_DEL_DBL_STAR_EQUAL,
    OX_TOKEN_OP_PLUS, OX_TOKEN_DEL_PLUS_EQUAL,
    OX_TOKEN_OP_MINUS, OX_TOKEN_DEL_MINUS_EQUAL, OX_TOKEN_DEL_MINUS_MORE,
    OX_TOKEN_OP_AMPERSAND, OX_TOKEN_DEL_AMPERSAND_EQUAL,
    OX_TOKEN_OP_PIPE, OX_TOKEN_DEL_PIPE_EQUAL,
    OX_TOKEN_OP_SLASH, OX_TOKEN_DEL_SLASH_EQUAL, OX_TOKEN_OP_DBL_SLASH, OX_TOKEN_DEL_DBL_SLASH_EQUAL,
    OX_TOKEN_OP_PERCENT, OX_TOKEN_DEL_PERCENT_EQUAL,
    OX_TOKEN_OP_CARET, OX_TOKEN_DEL_CARET_EQUAL,
    OX_TOKEN_OP_AT, OX_TOKEN_DEL_AT_EQUAL,
    OX_TOKEN_DEL_EQUAL, OX_TOKEN_OP_DBL_EQUAL,
};
// clang-format on
static_assert(sizeof(tok_enc_kind) == 44);

// Takes the longest operator the table allows. entry counts plain characters and continuations
// alike, which keeps it in step with tok_enc_kind. For <<= the first < is entry 11; e= at 12
// fails, c< at 13 matches, and the e= after it at 14 completes the token.
static void parse_operator(ox_lexer_t *lex) {
    size_t entry = 0;
    const char *t = tok_enc;
    for (; *t != '\0'; ++t, ++entry) {
        if (*t == 'e' || *t == 'c') {
            ++t;  // a continuation: never matches a first character
        } else if (static_cast<unichar>(static_cast<uint8_t>(*t)) == CUR_CHAR(lex)) {
            break;
        }
    }
    if (*t == '\0') {
        // The unknown character is consumed, so the next call makes progress.
        next_char(lex);
        lex->tok_kind = OX_TOKEN_INVALID;
        return;
    }
    next_char(lex);
    // The exclamation mark and the period come last in tok_enc, at entries 44 and 45, past the end
    // of the 44 kinds. Both must be settled here, before the table is indexed.
    if (*t == '!') {
        if (is_char(lex, '=')) {
            next_char(lex);
            lex->tok_kind = OX_TOKEN_OP_NOT_EQUAL;
        } else {
            lex->tok_kind = OX_TOKEN_INVALID;
        }
        return;
    }
    if (*t == '.') {
        // Only three periods in a row form an ellipsis; two are lexed as two separate periods.
        if (is_char(lex, '.') && lex->chr1 == '.') {
            next_char(lex);
            next_char(lex);
            lex->tok_kind = OX_TOKEN_ELLIPSIS;
        } else {
            lex->tok_kind = OX_TOKEN_DEL_PERIOD;
        }
        return;
    }
    size_t selected = entry;
    for (++t; *t == 'e' || *t == 'c'; t += 2) {
        ++entry;
        bool match = static_cast<unichar>(static_cast<uint8_t>(t[1])) == CUR_CHAR(lex);
        // A failed e entry moves on to the next alternative, as for -> after -= has failed. A
        // failed c entry ends the search, because the entries after it only extend it.
        if (*t == 'e') {
            if (match) {
                next_char(lex);
                selected = entry;
                break;
            }
        } else if (match) {
            next_char(lex);
            selected = entry;
        } else {
            break;
        }
    }
    lex->tok_kind = static_cast<ox_token_kind_t>(tok_enc_kind[selected]);
    // One counter serves all three bracket kinds and exists for skip_whitespace, which treats
    // newlines as white space inside brackets. Whether the kinds pair up is not checked here.
    switch (lex->tok_kind) {
        case OX_TOKEN_DEL_PAREN_OPEN:
        case OX_TOKEN_DEL_BRACKET_OPEN:
        case OX_TOKEN_DEL_BRACE_OPEN:
            ++lex->nested_bracket_level;
            break;
        case OX_TOKEN_DEL_PAREN_CLOSE:
        case OX_TOKEN_DEL_BRACKET_CLOSE:
        case OX_TOKEN_DEL_BRACE_CLOSE:
            --lex->nested_bracket_level;
            break;
        default:
            break;
    }
}

static void parse_number(ox_lexer_t *lex) {
    lex->tok_kind = is_char(lex, '.') ? OX_TOKEN_FLOAT_OR_IMAG : OX_TOKEN_INTEGER;
    // Setting bit 0x20 makes an ASCII letter lower case, so 0X counts as 0x. The prefix matters
    // because e is also a hex digit: 0x1e+2 must give 0x1e, + and 2, not an exponent with a sign.
    unichar p = lex->chr1 | 0x20;
    bool prefixed = is_char(lex, '0') && (p == 'b' || p == 'o' || p == 'x');
    vstr_add_byte(&lex->vstr, static_cast<uint8_t>(CUR_CHAR(lex)));
    next_char(lex);
    for (;;) {
        unichar c = CUR_CHAR(lex);
        if (!prefixed && (c == 'e' || c == 'E')) {
            lex->tok_kind = OX_TOKEN_FLOAT_OR_IMAG;
            vstr_add_byte(&lex->vstr, 'e');
            next_char(lex);
            if (is_char_or(lex, '+', '-')) {
                vstr_add_byte(&lex->vstr, static_cast<uint8_t>(CUR_CHAR(lex)));
                next_char(lex);
            }
        } else if (unichar_isalpha(c) || unichar_isdigit(c) || c == '.') {
            if (c == '.' || c == 'j' || c == 'J') {
                lex->tok_kind = OX_TOKEN_FLOAT_OR_IMAG;
            }
            vstr_add_byte(&lex->vstr, static_cast<uint8_t>(c));
            next_char(lex);
        } else if (c == '_') {
            next_char(lex);
        } else {
            break;
        }
    }
}

static void parse_name(ox_lexer_t *lex) {
    while (is_tail_of_identifier(CUR_CHAR(lex))) {
        vstr_add_byte(&lex->vstr, static_cast<uint8_t>(CUR_CHAR(lex)));
        next_char(lex);
    }
    lex->tok_kind = OX_TOKEN_NAME;
    const char *s = lex->vstr.buf;
    size_t len = lex->vstr.len;
    // The scan relies on the sorted table and stops at the first keyword that sorts after the
    // name. For "format", "for" matches on three bytes but is shorter, so it sorts before; "from"
    // sorts after and ends the search.
    for (size_t i = 0; i < OX_ARRAY_SIZE(tok_kw); ++i) {
        size_t kw_len = strlen(tok_kw[i]);
        size_t n = len < kw_len ? len : kw_len;
        int cmp = memcmp(tok_kw[i], s, n);
        if (cmp == 0) {
            cmp = kw_len == len ? 0 : (kw_len < len ? -1 : 1);
        }
        if (cmp > 0) {
            break;
        }
        if (cmp == 0) {
            lex->tok_kind = static_cast<ox_token_kind_t>(OX_TOKEN_KW_FALSE + i);
            // __debug__ turns into True or False right here, according to the optimisation level,
            // so the parser sees a plain constant.
            if (lex->tok_kind == OX_TOKEN_KW___DEBUG__) {
                lex->tok_kind = OX_STATE_VM(ox_optimise_value) == 0 ? OX_TOKEN_KW_TRUE : OX_TOKEN_KW_FALSE;
            }
            break;
        }
    }
}

void ox_lexer_to_next(ox_lexer_t *lex) {
    // The previous token was the text of an f-string, so its call comes next. The list is closed,
    // the real window is saved and the first three characters are loaded, hence the index of 3.
    // Even without fields the text is ".format()", long enough for these reads.
    if (lex->fstring_args.len != 0 && lex->fstring_args_idx == 0) {
        vstr_add_byte(&lex->fstring_args, ')');
        lex->chr0_saved = lex->chr0;
        lex->chr1_saved = lex->chr1;
        lex->chr2_saved = lex->chr2;
        lex->chr0 = static_cast<uint8_t>(lex->fstring_args.buf[0]);
        lex->chr1 = static_cast<uint8_t>(lex->fstring_args.buf[1]);
        lex->chr2 = static_cast<uint8_t>(lex->fstring_args.buf[2]);
        lex->fstring_args_idx = 3;
    }

    // The text of the previous token is lost here, so a caller must have used or copied it before
    // asking for the next one.
    vstr_reset(&lex->vstr);
    bool had_newline = skip_whitespace(lex, true);
    lex->tok_line = lex->line;
    lex->tok_column = lex->column;

    // Pending indents and dedents go out one a call, after the NEWLINE that found them and before
    // the statement. With the stack at 0, 4, 8 and a line at column 0, emit_dent is -2: NEWLINE,
    // DEDENT, DEDENT, then the statement's first token.
    if (lex->emit_dent < 0) {
        lex->tok_kind = OX_TOKEN_DEDENT;
        ++lex->emit_dent;
    } else if (lex->emit_dent > 0) {
        lex->tok_kind = OX_TOKEN_INDENT;
        --lex->emit_dent;
    } else if (had_newline) {
        lex->tok_kind = OX_TOKEN_NEWLINE;
        // Blank lines and comment lines are skipped as well, so they give no tokens and do not
        // affect indentation; the column is that of the next real character. At the end of the
        // source it is 1, which closes every open block.
        skip_whitespace(lex, false);
        size_t indent = lex->column - 1;
        if (indent > indent_top(lex)) {
            indent_push(lex, indent);
            ++lex->emit_dent;
            // The base column counts as a level, so 99 nested indents pass and the next one,
            // making 101 entries, is refused.
            if (lex->num_indent_level > OX_LEXER_MAX_INDENT_LEVELS) {
                lex->tok_kind = OX_TOKEN_INVALID;
                lex->indent_too_deep = true;
                lex->tok_line = lex->line;
                lex->tok_column = lex->column;
            }
        } else if (indent < indent_top(lex)) {
            while (indent < indent_top(lex)) {
                --lex->num_indent_level;
                --lex->emit_dent;
            }
            // The indentation must equal one of the enclosing levels. With 0 and 8 on the stack, a
            // line indented by 4 pops the 8 and then differs from 0.
            if (indent != indent_top(lex)) {
                // Reported at the line whose indentation is wrong, not at the newline before it.
                lex->tok_kind = OX_TOKEN_DEDENT_MISMATCH;
                lex->tok_line = lex->line;
                lex->tok_column = lex->column;
            }
        }
    } else if (is_end(lex)) {
        lex->tok_kind = OX_TOKEN_END;
    } else if (is_string_or_bytes(lex)) {
        parse_string_literals(lex);
    } else if (is_head_of_identifier(CUR_CHAR(lex))) {
        parse_name(lex);
    } else if (unichar_isdigit(CUR_CHAR(lex)) || (is_char(lex, '.') && unichar_isdigit(lex->chr1))) {
        parse_number(lex);
    } else {
        parse_operator(lex);
    }
}

ox_lexer_t *ox_lexer_new(qstr src_name, ox_reader_t reader) {
    ox_lexer_t *lex = m_new<ox_lexer_t>(1);
    lex->source_name = src_name;
    // The reader is copied into the lexer, which is why the constructors below can pass a local
    // one; ox_lexer_free closes it.
    lex->reader = reader;
    lex->line = 1;
    lex->column = static_cast<size_t>(-2);  // three reads below bring it to 1
    lex->emit_dent = 0;
    lex->nested_bracket_level = 0;
    lex->alloc_indent_level = 10;
    lex->num_indent_level = 1;
    lex->indent_level = m_new<uint16_t>(lex->alloc_indent_level);
    lex->indent_level[0] = 0;
    vstr_init(&lex->vstr, 32);
    vstr_init(&lex->fstring_args, 0);
    lex->fstring_args_idx = 0;
    // The fields next_char looks at must be set before the first read. A zero chr0 is neither
    // newline nor tab, so each of the three reads adds exactly one to the column.
    lex->chr0 = lex->chr1 = lex->chr2 = 0;
    lex->chr0_saved = lex->chr1_saved = lex->chr2_saved = 0;

    next_char(lex);
    next_char(lex);
    next_char(lex);
    // A byte-order mark that some editors put at the start of a UTF-8 file is not source.
    if (lex->chr0 == 0xEF && lex->chr1 == 0xBB && lex->chr2 == 0xBF) {
        next_char(lex);
        next_char(lex);
        next_char(lex);
        lex->column = 1;
    }

    ox_lexer_to_next(lex);
    // An indented first statement must be reported as an unexpected indent.
    if (lex->tok_column != 1 && lex->tok_kind != OX_TOKEN_NEWLINE) {
        lex->tok_kind = OX_TOKEN_INDENT;
    }
    return lex;
}

ox_lexer_t *ox_lexer_new_from_str_len(qstr src_name, const char *str, size_t len, size_t free_len) {
    ox_reader_t reader;
    ox_reader_new_mem(&reader, reinterpret_cast<const uint8_t *>(str), len, free_len);
    return ox_lexer_new(src_name, reader);
}

ox_lexer_t *ox_lexer_new_from_file(qstr filename) {
    ox_reader_t reader;
    ox_reader_new_file(&reader, filename);
    return ox_lexer_new(filename, reader);
}

void ox_lexer_free(ox_lexer_t *lex) {
    if (lex == nullptr) {
        return;
    }
    // The reader and the buffers are reached through the lexer, so the lexer itself is freed last.
    lex->reader.close(lex->reader.data);
    vstr_clear(&lex->vstr);
    vstr_clear(&lex->fstring_args);
    m_free(lex->indent_level);
    m_free(lex);
}

// The prompt's continuation test.

static bool starts_with_compound_keyword(const char *input) {
    if (input[0] == '@') {
        return true;
    }
    static const char *const words[] = {"if", "while", "for", "try", "with", "def", "class", "async"};
    for (const char *w : words) {
        size_t n = strlen(w);
        if (strncmp(input, w, n) == 0) {
            unichar c = static_cast<uint8_t>(input[n]);
            // The keyword must be a whole word: "if(" counts, "iffy" does not. Reading input[n]
            // stays within the string, because the n bytes before it matched and none of them was
            // the terminator.
            if (c == '\0' || !unichar_isident(c)) {
                return true;
            }
        }
    }
    return false;
}

bool ox_repl_continue_with_input(const char *input) {
    // Besides answering for an empty line, this makes sure that a last character exists for the
    // test near the end.
    if (input[0] == '\0') {
        return false;
    }
    bool compound = starts_with_compound_keyword(input);

    enum { Q_NONE, Q_1_SINGLE, Q_1_DOUBLE, Q_3_SINGLE, Q_3_DOUBLE } quote = Q_NONE;
    int n_paren = 0, n_bracket = 0, n_brace = 0;
    const char *i = input;
    for (; *i != '\0'; ++i) {
        char c = *i;
        if (c == '\'' || c == '"') {
            bool dbl = c == '"';
            int single = dbl ? Q_1_DOUBLE : Q_1_SINGLE;
            int triple = dbl ? Q_3_DOUBLE : Q_3_SINGLE;
            // Three quotes open a triple-quoted string or close one of the same kind; the loop's
            // own step passes the third. Inside such a string a shorter run changes nothing.
            // Outside, "" opens and then closes a one-line string.
            if ((quote == Q_NONE || quote == triple) && i[1] == c && i[2] == c) {
                i += 2;
                quote = quote == triple ? Q_NONE : static_cast<decltype(quote)>(triple);
            } else if (quote == Q_NONE || quote == single) {
                quote = quote == single ? Q_NONE : static_cast<decltype(quote)>(single);
            }
        } else if (c == '\\' && (i[1] == '\'' || i[1] == '"' || i[1] == '\\')) {
            if (quote != Q_NONE) {
                ++i;
            }
        } else if (quote == Q_NONE) {
            switch (c) {
                case '(': ++n_paren; break;
                case ')': --n_paren; break;
                case '[': ++n_bracket; break;
                case ']': --n_bracket; break;
                case '{': ++n_brace; break;
                case '}': --n_brace; break;
                default: break;
            }
        }
    }
    if (quote == Q_3_SINGLE || quote == Q_3_DOUBLE) {
        return true;
    }
    // Open brackets ask for more only when no one-line string is left open. More lines could not
    // complete such a string, so the input goes on to the lexer, which reports it.
    if (quote == Q_NONE && (n_paren > 0 || n_bracket > 0 || n_brace > 0)) {
        return true;
    }
    char last = i[-1];
    if (last == '\\') {
        return true;
    }
    // A compound statement goes on until the input ends in a newline, which is how an empty last
    // line shows: "if x:\n  y" asks for more, "if x:\n  y\n" is complete.
    return compound && last != '\n';
}
