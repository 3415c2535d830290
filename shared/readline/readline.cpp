// The prompt's line editor.
#include "shared/readline/readline.h"

#include <cstring>

#include "py/gc.h"
#include "py/nlr.h"
#include "py/oxprint.h"
#include "py/oxstate.h"
#include "py/repl.h"
#include "shared/readline/term_text.h"
#include "supervisor/shared/serial.h"

namespace {

enum : int {
    ESEQ_NONE = 0,
    ESEQ_ESC = 1,
    ESEQ_ESC_BRACKET = 2,
    ESEQ_ESC_BRACKET_DIGIT = 3,
    ESEQ_ESC_O = 4,
};

constexpr int AUTO_INDENT_ENABLED = 0x01;
constexpr int AUTO_INDENT_JUST_ADDED = 0x02;
constexpr int HIST_SIZE = ORVIX_READLINE_HIST_SIZE;

struct readline_t {
    vstr_t *line;
    size_t orig_line_len;
    int escape_seq;
    int hist_cur;
    size_t cursor_pos;
    int utf8_cont_chars;
    size_t utf8_start;  // where the character being typed starts
    char escape_seq_buf[1];
    int auto_indent_state;
    const char *prompt;
};
readline_t rl;

const char **history() {
    return OX_STATE_VM(readline_hist);
}

void out(const char *s, size_t n) {
    ox_hal_stdout_tx_strn(s, n);
}

void out_str(const char *s) {
    ox_hal_stdout_tx_str(s);
}

void move_cursor_back(size_t n) {
    if (n == 0) {
        return;
    }
    if (n <= 4) {
        out("\b\b\b\b", n);
        return;
    }
    char buf[16];
    size_t len = 0;
    buf[len++] = 0x1B;
    buf[len++] = '[';
    char digits[12];
    size_t d = 0;
    for (size_t v = n; v > 0; v /= 10) {
        digits[d++] = static_cast<char>('0' + v % 10);
    }
    while (d > 0) {
        buf[len++] = digits[--d];
    }
    buf[len++] = 'D';
    out(buf, len);
}

void erase_line_from_cursor() {
    out_str("\x1b[K");
}

bool is_continuation(uint8_t b) {
    return (b & 0xC0) == 0x80;
}

// The terminal's cursor moves by columns: a wide character (CJK, emoji) takes two, a
// combining mark none.
size_t columns(const char *buf, size_t len) {
    return term_text_columns(buf, len);
}

// Redraws from the cursor after an edit that left the line `columns_before` columns wide.
void redraw_from_cursor(size_t columns_before) {
    const char *buf = rl.line->buf;
    size_t total = columns(buf + rl.orig_line_len, rl.line->len - rl.orig_line_len);
    if (total < columns_before) {
        erase_line_from_cursor();
    }
    size_t tail_bytes = rl.line->len - rl.cursor_pos;
    out(buf + rl.cursor_pos, tail_bytes);
    move_cursor_back(columns(buf + rl.cursor_pos, tail_bytes));
}

size_t line_columns() {
    return columns(rl.line->buf + rl.orig_line_len, rl.line->len - rl.orig_line_len);
}

// Moves the terminal and buffer cursor to the start of the line.
void cursor_home() {
    move_cursor_back(columns(rl.line->buf + rl.orig_line_len, rl.cursor_pos - rl.orig_line_len));
    rl.cursor_pos = rl.orig_line_len;
}

void cursor_end() {
    out(rl.line->buf + rl.cursor_pos, rl.line->len - rl.cursor_pos);
    rl.cursor_pos = rl.line->len;
}

// The arrow keys move by whole characters, so the buffer cursor never stands inside a UTF-8
// sequence (where typing would split it) and stays in step with the terminal's column.
size_t char_start_before(size_t pos) {
    do {
        pos--;
    } while (pos > rl.orig_line_len && is_continuation(static_cast<uint8_t>(rl.line->buf[pos])));
    return pos;
}

size_t char_end_after(size_t pos) {
    do {
        pos++;
    } while (pos < rl.line->len && is_continuation(static_cast<uint8_t>(rl.line->buf[pos])));
    return pos;
}

bool zero_width_at(size_t pos) {
    return columns(rl.line->buf + pos, char_end_after(pos) - pos) == 0;
}

// A character and the combining marks after it are one step of the cursor and one deletion:
// the terminal draws them in one cell.
size_t cluster_start_before(size_t pos) {
    size_t p = char_start_before(pos);
    while (p > rl.orig_line_len && zero_width_at(p)) {
        p = char_start_before(p);
    }
    return p;
}

size_t cluster_end_after(size_t pos) {
    size_t p = char_end_after(pos);
    while (p < rl.line->len && zero_width_at(p)) {
        p = char_end_after(p);
    }
    return p;
}

void cursor_left() {
    if (rl.cursor_pos <= rl.orig_line_len) {
        return;
    }
    size_t end = rl.cursor_pos;
    rl.cursor_pos = cluster_start_before(end);
    move_cursor_back(columns(rl.line->buf + rl.cursor_pos, end - rl.cursor_pos));
}

void cursor_right() {
    if (rl.cursor_pos >= rl.line->len) {
        return;
    }
    size_t end = cluster_end_after(rl.cursor_pos);
    out(rl.line->buf + rl.cursor_pos, end - rl.cursor_pos);
    rl.cursor_pos = end;
}

// Replaces the text after orig_line_len by s (history), cursor at the end.
void replace_line(const char *s) {
    size_t before = line_columns();
    cursor_home();
    rl.line->len = rl.orig_line_len;
    vstr_add_str(rl.line, s);
    rl.cursor_pos = rl.line->len;
    out(rl.line->buf + rl.orig_line_len, rl.line->len - rl.orig_line_len);
    size_t after = line_columns();
    if (after < before) {
        erase_line_from_cursor();
    }
}

void insert_at_cursor(const char *s, size_t n) {
    size_t before = line_columns();
    for (size_t i = 0; i < n; i++) {
        vstr_ins_byte(rl.line, rl.cursor_pos + i, static_cast<uint8_t>(s[i]));
    }
    out(s, n);
    rl.cursor_pos += n;
    redraw_from_cursor(before);
}

// Deletes the character at pos (with its continuation bytes).
void delete_char_at(size_t pos) {
    vstr_cut_out_bytes(rl.line, pos, cluster_end_after(pos) - pos);
}

void backspace() {
    if (rl.cursor_pos <= rl.orig_line_len) {
        return;
    }
    size_t before = line_columns();
    size_t start = rl.orig_line_len;
    bool all_spaces = true;
    for (size_t i = start; i < rl.cursor_pos; i++) {
        if (rl.line->buf[i] != ' ') {
            all_spaces = false;
            break;
        }
    }
    size_t n_columns;
    size_t from;
    if (all_spaces && rl.cursor_pos - start > 3) {
        from = rl.cursor_pos - 4;  // one indent level
        n_columns = 4;
        vstr_cut_out_bytes(rl.line, from, 4);
    } else {
        from = cluster_start_before(rl.cursor_pos);
        n_columns = columns(rl.line->buf + from, rl.cursor_pos - from);
        vstr_cut_out_bytes(rl.line, from, rl.cursor_pos - from);
    }
    move_cursor_back(n_columns);
    rl.cursor_pos = from;
    redraw_from_cursor(before);
}

void tab() {
    size_t start = rl.orig_line_len;
    if (rl.cursor_pos > start && (rl.line->buf[rl.cursor_pos - 1] == ' ' || rl.line->buf[rl.cursor_pos - 1] == '\t')) {
        insert_at_cursor("    ", 4);
        return;
    }
    const char *completion = nullptr;
    vstr_null_terminated_str(rl.line);
    // The list of candidates comes with bare newlines: the console's line ends keep its
    // columns at the left edge.
    ptrdiff_t n = ox_repl_autocomplete(rl.line->buf + start, rl.cursor_pos - start, &ox_plat_print, &completion);
    if (n == 0) {
        return;
    }
    if (n < 0) {
        // A list was printed: show the prompt and the line again.
        out_str(rl.prompt);
        out(rl.line->buf + start, rl.cursor_pos - start);
        redraw_from_cursor(0);
        return;
    }
    insert_at_cursor(completion, static_cast<size_t>(n));
}

void history_older() {
    if (rl.hist_cur < HIST_SIZE - 1 && history()[rl.hist_cur + 1] != nullptr) {
        rl.hist_cur++;
        replace_line(history()[rl.hist_cur]);
    }
}

void history_newer() {
    if (rl.hist_cur >= 0) {
        rl.hist_cur--;
        replace_line(rl.hist_cur >= 0 ? history()[rl.hist_cur] : "");
    }
}

// Keys of an escape sequence; returns after setting the next escape state.
void escape_key(int c) {
    if (rl.escape_seq == ESEQ_ESC) {
        rl.escape_seq = c == '[' ? ESEQ_ESC_BRACKET : c == 'O' ? ESEQ_ESC_O : ESEQ_NONE;
        return;
    }
    if (rl.escape_seq == ESEQ_ESC_BRACKET) {
        rl.escape_seq = ESEQ_NONE;
        if (c >= '0' && c <= '9') {
            rl.escape_seq_buf[0] = static_cast<char>(c);
            rl.escape_seq = ESEQ_ESC_BRACKET_DIGIT;
        } else if (c == 'A') {
            history_older();
        } else if (c == 'B') {
            history_newer();
        } else if (c == 'C') {
            cursor_right();
        } else if (c == 'D') {
            cursor_left();
        } else if (c == 'H') {
            cursor_home();
        } else if (c == 'F') {
            cursor_end();
        }
        return;
    }
    if (rl.escape_seq == ESEQ_ESC_BRACKET_DIGIT) {
        if (c >= 0x20 && c <= 0x3F) {
            // More parameters (Ctrl-arrows send ESC [ 1 ; 5 D, F5 ESC [ 1 5 ~): the key is not
            // one of ours, but the sequence runs on to its final byte and must not be typed.
            rl.escape_seq_buf[0] = 0;
            return;
        }
        rl.escape_seq = ESEQ_NONE;
        if (c != '~') {
            return;
        }
        char d = rl.escape_seq_buf[0];
        if (d == '1' || d == '7') {
            cursor_home();
        } else if (d == '4' || d == '8') {
            cursor_end();
        } else if (d == '3' && rl.cursor_pos < rl.line->len) {
            size_t before = line_columns();
            delete_char_at(rl.cursor_pos);
            redraw_from_cursor(before);
        }
        return;
    }
    // ESEQ_ESC_O
    rl.escape_seq = ESEQ_NONE;
    if (c == 'H') {
        cursor_home();
    } else if (c == 'F') {
        cursor_end();
    }
}

// Draws the character whose bytes were typed just before the cursor, and what follows it.
void draw_typed_char() {
    size_t start = rl.cursor_pos - 1;
    while (start > rl.orig_line_len && is_continuation(static_cast<uint8_t>(rl.line->buf[start]))) {
        start--;
    }
    out(rl.line->buf + start, rl.cursor_pos - start);
    redraw_from_cursor(0);
}

// Drops the bytes of a character that was typed only in part: they are not drawn yet, and kept
// they would read as some other character.
void drop_partial_char() {
    vstr_cut_out_bytes(rl.line, rl.utf8_start, rl.cursor_pos - rl.utf8_start);
    rl.cursor_pos = rl.utf8_start;
    rl.utf8_cont_chars = 0;
}

// A printable byte (or part of a UTF-8 character) typed at the cursor. Bytes that do not make
// a well-formed character (a stray continuation byte, an impossible lead byte, an overlong
// form, a surrogate) are dropped.
void typed_byte(int c) {
    uint8_t b = static_cast<uint8_t>(c);
    if (is_continuation(b) && rl.utf8_cont_chars > 0) {
        if (rl.cursor_pos == rl.utf8_start + 1 &&
            !term_utf8_second_ok(static_cast<uint8_t>(rl.line->buf[rl.utf8_start]), b)) {
            drop_partial_char();
            return;
        }
        vstr_ins_byte(rl.line, rl.cursor_pos, b);
        rl.cursor_pos++;
        if (--rl.utf8_cont_chars == 0) {
            draw_typed_char();  // the whole character is in
        }
        return;
    }
    int tail = term_utf8_tail_len(b);
    if (tail < 0) {
        return;
    }
    if (tail > 0) {
        rl.utf8_cont_chars = tail;
        rl.utf8_start = rl.cursor_pos;
        vstr_ins_byte(rl.line, rl.cursor_pos, b);
        rl.cursor_pos++;
        return;
    }
    rl.utf8_cont_chars = 0;
    char ch = static_cast<char>(b);
    insert_at_cursor(&ch, 1);
}

void drop_partial_char_if_any() {
    if (rl.utf8_cont_chars > 0) {
        drop_partial_char();
    }
}

void auto_indent() {
    if (!(rl.auto_indent_state & AUTO_INDENT_ENABLED)) {
        return;
    }
    vstr_t *line = rl.line;
    if (line->len < 2 || line->buf[line->len - 1] != '\n') {
        return;
    }
    // The last complete line and its leading spaces.
    size_t i = line->len - 1;
    while (i > 0 && line->buf[i - 1] != '\n') {
        i--;
    }
    size_t j = i;
    while (j < line->len && line->buf[j] == ' ') {
        j++;
    }
    size_t spaces = j - i;
    if (j == line->len - 1 && i > 0) {
        // Only spaces: an empty line ends the block if the line before was empty too.
        size_t k = i - 1;
        while (k > 0 && line->buf[k - 1] != '\n') {
            k--;
        }
        size_t m = k;
        while (m < i - 1 && line->buf[m] == ' ') {
            m++;
        }
        if (m == i - 1) {
            return;
        }
    }
    size_t levels = spaces / 4;
    if (line->buf[line->len - 2] == ':') {
        levels++;
    }
    for (size_t n = 0; n < levels; n++) {
        vstr_add_strn(line, "    ", 4);
        out("    ", 4);
        rl.cursor_pos += 4;
        rl.auto_indent_state |= AUTO_INDENT_JUST_ADDED;
    }
}

}  // namespace

void readline_init0(void) {
    for (int i = 0; i < HIST_SIZE; i++) {
        history()[i] = nullptr;
    }
}

void readline_push_history(const char *line) {
    if (line[0] == '\0' || (history()[0] != nullptr && std::strcmp(history()[0], line) == 0)) {
        return;
    }
    size_t n = std::strlen(line) + 1;
    char *copy = static_cast<char *>(gc_alloc(n, 0));
    if (copy == nullptr) {
        return;
    }
    std::memcpy(copy, line, n);
    for (int i = HIST_SIZE - 1; i > 0; i--) {
        history()[i] = history()[i - 1];
    }
    history()[0] = copy;
}

void readline_init(vstr_t *line, const char *prompt) {
    rl.line = line;
    rl.orig_line_len = line->len;
    rl.escape_seq = ESEQ_NONE;
    rl.escape_seq_buf[0] = 0;
    rl.hist_cur = -1;
    rl.cursor_pos = rl.orig_line_len;
    rl.utf8_cont_chars = 0;
    rl.prompt = prompt;
    out_str(prompt);
    if (line->len == 0) {
        rl.auto_indent_state = AUTO_INDENT_ENABLED;
    }
    auto_indent();
}

int readline_process_char(int c) {
    bool just_added = rl.auto_indent_state & AUTO_INDENT_JUST_ADDED;
    int result = -1;
    if (rl.utf8_cont_chars > 0 && !(rl.escape_seq == ESEQ_NONE && is_continuation(static_cast<uint8_t>(c)))) {
        // Another key cuts a character short: what came of it is no character and goes; the
        // key acts on the line as it stands.
        drop_partial_char();
    }
    if (rl.escape_seq != ESEQ_NONE) {
        escape_key(c);
    } else if (c >= 1 && c <= 5 && rl.line->len == rl.orig_line_len) {
        return c;
    } else if (c == CHAR_CTRL_A) {
        cursor_home();
    } else if (c == CHAR_CTRL_C) {
        return CHAR_CTRL_C;
    } else if (c == CHAR_CTRL_E) {
        cursor_end();
    } else if (c == 8 || c == 127) {
        backspace();
    } else if (c == 9) {
        if (just_added) {
            rl.auto_indent_state = 0;  // a pasted tab: keep the text's own indentation
        } else {
            tab();
        }
    } else if (c == 12) {
        out_str("\x1b[;H\x1b[2J");
        out_str(rl.prompt);
        out(rl.line->buf + rl.orig_line_len, rl.cursor_pos - rl.orig_line_len);
        redraw_from_cursor(0);
    } else if (c == 13) {
        out_str("\r\n");
        vstr_null_terminated_str(rl.line);
        readline_push_history(rl.line->buf + rl.orig_line_len);
        result = 0;
    } else if (c == 27) {
        rl.escape_seq = ESEQ_ESC;
    } else if (c >= 32) {
        if (c == ' ' && just_added) {
            // A space right after an auto-indent: the text brings its own indentation, so
            // three of the four added spaces go and the typed space stands for the last one.
            vstr_cut_out_bytes(rl.line, rl.cursor_pos - 3, 3);
            rl.cursor_pos -= 3;
            move_cursor_back(3);
            erase_line_from_cursor();
            rl.auto_indent_state = 0;
        } else {
            typed_byte(c);
        }
    }
    rl.auto_indent_state &= ~AUTO_INDENT_JUST_ADDED;
    return result;
}

namespace {

// Input from a pipe or a file: the prompt, then bytes up to a newline (a CR before it goes) or
// the end of the input, with no echo and no editing. Only well-formed UTF-8 is kept.
int read_plain_line(vstr_t *line, const char *prompt) {
    out_str(prompt);
    size_t start = line->len;
    int c;
    while ((c = ox_hal_stdin_rx_chr()) != '\n') {
        if (c == OX_HAL_STDIN_END) {
            if (line->len == start) {
                return CHAR_CTRL_D;
            }
            break;  // a last line without a newline is still a line
        }
        vstr_add_byte(line, static_cast<uint8_t>(c));
    }
    if (line->len > start && line->buf[line->len - 1] == '\r') {
        line->len--;
    }
    term_utf8_drop_invalid(line->buf, start, &line->len);
    return 0;
}

}  // namespace

int readline(vstr_t *line, const char *prompt) {
    if (!serial_input_is_interactive()) {
        return read_plain_line(line, prompt);
    }
    serial_line_editing(true);
    nlr_buf_t nlr;
    if (nlr_push(&nlr) != 0) {
        serial_line_editing(false);  // Ctrl-C from elsewhere, a reload: the terminal as it was
        nlr_jump(nlr.ret_val);
    }
    readline_init(line, prompt);
    int r;
    for (;;) {
        int c = ox_hal_stdin_rx_chr();
        if (c == OX_HAL_STDIN_END) {
            // The terminal is gone: the line as it stands, or the end on an empty one.
            drop_partial_char_if_any();
            r = rl.line->len == rl.orig_line_len ? CHAR_CTRL_D : 0;
            break;
        }
        r = readline_process_char(c);
        if (r >= 0) {
            break;
        }
    }
    nlr_pop();
    serial_line_editing(false);
    return r;
}
