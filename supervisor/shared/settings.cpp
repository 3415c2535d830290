// The settings scanner and its typed readers.
#include "supervisor/shared/settings.h"

#include <cstring>


#include "py/messages.h"
#include "py/objint.h"
#include "py/objstr.h"
#include "py/oxprint.h"
#include "py/parsenum.h"

namespace {

// Where a value's text goes: a growable vstr, or a fixed buffer whose overflow only counts.
// Once something did not fit a fixed buffer nothing more is written to it, so what it holds
// is always the start of the text (never a gap where a long sequence was left out).
struct text_out_t {
    vstr_t *vstr;
    size_t len;      // for a fixed vstr: bytes the text needs, written or not
    size_t written;  // for a fixed vstr: bytes in the buffer
};

// The first test makes truncation permanent: once len has moved past written, even a single byte
// is refused. With 2 bytes free, a 3-byte sequence is only counted, and so is the plain byte after
// it.
bool fits(const text_out_t *out, size_t n) {
    return out->written == out->len && n <= out->vstr->alloc - out->written;
}

void out_byte(text_out_t *out, uint8_t b) {
    vstr_t *v = out->vstr;
    if (!v->fixed_buf) {
        vstr_add_byte(v, b);
        out->len = v->len;
        return;
    }
    if (fits(out, 1)) {
        v->buf[out->written++] = static_cast<char>(b);
    }
    out->len++;
}

// Encodes c as UTF-8, six bits to each continuation byte: 0x20AC becomes 0xE2 0x82 0xAC. The
// caller must keep c below 0x110000, as read_escape does, because nothing checks it here.
void out_code_point(text_out_t *out, uint32_t c) {
    uint8_t bytes[4];
    size_t n;
    if (c < 0x80) {
        bytes[0] = static_cast<uint8_t>(c);
        n = 1;
    } else if (c < 0x800) {
        bytes[0] = static_cast<uint8_t>(0xC0 | (c >> 6));
        bytes[1] = static_cast<uint8_t>(0x80 | (c & 0x3F));
        n = 2;
    } else if (c < 0x10000) {
        bytes[0] = static_cast<uint8_t>(0xE0 | (c >> 12));
        bytes[1] = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
        bytes[2] = static_cast<uint8_t>(0x80 | (c & 0x3F));
        n = 3;
    } else {
        bytes[0] = static_cast<uint8_t>(0xF0 | (c >> 18));
        bytes[1] = static_cast<uint8_t>(0x80 | ((c >> 12) & 0x3F));
        bytes[2] = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
        bytes[3] = static_cast<uint8_t>(0x80 | (c & 0x3F));
        n = 4;
    }
    // A sequence that does not fit whole is only counted.
    if (out->vstr->fixed_buf && !fits(out, n)) {
        out->len += n;
        return;
    }
    for (size_t i = 0; i < n; i++) {
        out_byte(out, bytes[i]);
    }
}

// For a fixed buffer the cut comes off the needed length first. With 3 bytes of room, "abc" and
// two spaces give len 5 and written 3; cutting 2 leaves 3 and 3, so the value counts as fitting.
// written is lowered only when some of the cut bytes had been stored.
void out_cut_tail(text_out_t *out, size_t n) {
    out->len -= n;
    if (!out->vstr->fixed_buf) {
        vstr_cut_tail_bytes(out->vstr, n);
    } else if (out->written > out->len) {
        out->written = out->len;
    }
}

// White space inside a line (a newline ends the line instead).
bool is_blank(uint8_t c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}

bool is_c_space(uint8_t c) {
    return is_blank(c) || c == '\n';
}

// Returns the first byte that is not blank, already consumed. A newline or 0 is returned too, so a
// caller does not run on into the next line.
uint8_t skip_blanks(settings_file_t *f) {
    uint8_t c;
    do {
        c = f->read_byte(f->context);
    } while (is_blank(c));
    return c;
}

int hex_digit(uint8_t c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// The C library's unsigned conversion in base 16 over text[0..n): leading white space, a
// sign, an optional 0x prefix, digits. Returns the bytes consumed (0 when there is no digit).
// A negative value wraps around as the conversion does, and saturates on overflow.
size_t convert_hex(const char *text, size_t n, uint32_t *value) {
    size_t i = 0;
    while (i < n && is_c_space(static_cast<uint8_t>(text[i]))) {
        i++;
    }
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        i++;
    }
    // The prefix counts only with a hex digit after it: "0x41" is consumed whole, while "0x" ends
    // after its 0 and returns 1.
    if (i + 1 < n && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
        i + 2 < n && hex_digit(static_cast<uint8_t>(text[i + 2])) >= 0) {
        i += 2;
    }
    size_t digits_start = i;
    uint64_t v = 0;
    while (i < n && hex_digit(static_cast<uint8_t>(text[i])) >= 0) {
        v = v * 16 + static_cast<uint64_t>(hex_digit(static_cast<uint8_t>(text[i])));
        if (v > 0xFFFFFFFFu) {
            v = 0x100000000u;  // saturated; stays out of range whatever follows
        }
        i++;
    }
    if (i == digits_start) {
        return 0;
    }
    uint32_t r = v > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(v);
    *value = negative && v <= 0xFFFFFFFFu ? static_cast<uint32_t>(0u - r) : r;
    return i;
}

// Finds the key's line and leaves the file just after its '='. Returns SETTINGS_OK or
// SETTINGS_ERR_NOT_FOUND.
settings_err_t find_key(settings_file_t *f, const char *key) {
    while (f->more(f->context)) {
        uint8_t c = skip_blanks(f);
        // A line that starts with '[' ends the search, so only keys above the first such line can
        // be found. Seeking to the end lets the loop condition finish the lookup as not found.
        if (c == '[' || c == 0) {
            f->seek_to_end(f->context);
            continue;
        }
        // The key is compared while the line is read, so no line buffer is needed. A key that is
        // only the start of a longer name fails at the '=' test: looking for AB in ABC=1 leaves c
        // at 'C'.
        const char *k = key;
        while (*k != '\0' && c == static_cast<uint8_t>(*k)) {
            k++;
            c = f->read_byte(f->context);
        }
        if (*k == '\0') {
            if (is_blank(c)) {
                c = skip_blanks(f);
            }
            if (c == '=') {
                return SETTINGS_OK;
            }
        }
        // c may already be the newline, and then nothing more is read; reading first would swallow
        // the following line.
        while (c != '\n' && c != 0) {
            c = f->read_byte(f->context);
        }
    }
    return SETTINGS_ERR_NOT_FOUND;
}

// c is the first byte after the blanks, already read. '#' ends the value even without a blank
// before it, so a#b yields a. A value that starts with '#' is empty yet SETTINGS_OK, and the typed
// parsers then reject the empty text.
settings_err_t read_bare_value(settings_file_t *f, uint8_t c, text_out_t *out) {
    if (c == '\n' || c == 0) {
        return SETTINGS_ERR_BAD_VALUE;
    }
    // Counts the blanks at the end of the text so far and falls back to 0 at the next other byte,
    // so spaces inside a value stay and only the last run is cut.
    size_t trailing = 0;
    while (c != '\n' && c != 0 && c != '#') {
        out_byte(out, c);
        trailing = (c == ' ' || c == '\t' || c == '\r') ? trailing + 1 : 0;
        c = f->read_byte(f->context);
    }
    out_cut_tail(out, trailing);
    return SETTINGS_OK;
}

settings_err_t read_escape(settings_file_t *f, text_out_t *out) {
    uint8_t c = f->read_byte(f->context);
    switch (c) {
        case '\n':
        case 0:
            return SETTINGS_ERR_BAD_VALUE;
        case 'b': out_byte(out, 0x08); return SETTINGS_OK;
        case 'f': out_byte(out, 0x0C); return SETTINGS_OK;
        case 'n': out_byte(out, 0x0A); return SETTINGS_OK;
        case 'r': out_byte(out, 0x0D); return SETTINGS_OK;
        case 't': out_byte(out, 0x09); return SETTINGS_OK;
        case 'v': out_byte(out, 0x0B); return SETTINGS_OK;
        case 'u':
        case 'U': {
            size_t n = c == 'u' ? 4 : 8;
            char digits[8];
            for (size_t i = 0; i < n; i++) {
                digits[i] = static_cast<char>(f->read_byte(f->context));
            }
            uint32_t code;
            if (convert_hex(digits, n, &code) != n) {
                return SETTINGS_ERR_BAD_VALUE;
            }
            if (code >= 0x110000) {
                return SETTINGS_ERR_UNICODE;
            }
            out_code_point(out, code);
            return SETTINGS_OK;
        }
        default:
            out_byte(out, c);
            return SETTINGS_OK;
    }
}

settings_err_t read_quoted_value(settings_file_t *f, text_out_t *out) {
    for (;;) {
        uint8_t c = f->read_byte(f->context);
        if (c == '\n' || c == 0) {
            return SETTINGS_ERR_BAD_VALUE;
        }
        if (c == '"') {
            break;
        }
        if (c == '\\') {
            settings_err_t err = read_escape(f, out);
            if (err != SETTINGS_OK) {
                return err;
            }
        } else {
            out_byte(out, c);
        }
    }
    uint8_t c = skip_blanks(f);
    // After the closing quote only blanks and a comment may follow: "a" # x is accepted, while "a"
    // b is a bad value even though a has already gone to out.
    return c == '\n' || c == 0 || c == '#' ? SETTINGS_OK : SETTINGS_ERR_BAD_VALUE;
}

// *quoted is set only once the key is found, so callers may read it only after SETTINGS_OK. After
// a successful open, each result passes through the one close call. On an error, out may hold part
// of a value.
settings_err_t scan(const char *key, text_out_t *out, bool *quoted) {
    settings_file_t f;
    if (settings_file_open == nullptr || !settings_file_open(&f)) {
        return SETTINGS_ERR_OPEN;
    }
    settings_err_t result = find_key(&f, key);
    if (result == SETTINGS_OK) {
        uint8_t c = skip_blanks(&f);
        *quoted = c == '"';
        result = *quoted ? read_quoted_value(&f, out) : read_bare_value(&f, c, out);
    }
    f.close(f.context);
    return result;
}

// A file that cannot be opened and a key that is not there stay silent, so a caller with a
// default, such as the safe-mode window, prints nothing for an absent setting.
void print_error(const char *key, settings_err_t result) {
    if (result != SETTINGS_ERR_UNICODE && result != SETTINGS_ERR_LENGTH && result != SETTINGS_ERR_BAD_VALUE) {
        return;
    }
    ox_cprintf(&ox_plat_print, OX_ERROR_TEXT("An error occurred while retrieving '%s':\n"), key);
    switch (result) {
        case SETTINGS_ERR_UNICODE:
            ox_cprintf(&ox_plat_print, OX_ERROR_TEXT("Invalid unicode escape"));
            break;
        case SETTINGS_ERR_LENGTH:
            ox_cprintf(&ox_plat_print, OX_ERROR_TEXT("Internal error"));
            break;
        default:
            ox_cprintf(&ox_plat_print, OX_ERROR_TEXT("Invalid format"));
            break;
    }
    ox_print_str(&ox_plat_print, "\n");
}

// A lookup into a fixed buffer of size bytes; the typed readers use small stack buffers. The
// terminator's byte is kept free, so a truncated text ends after its last whole sequence.
settings_err_t get_fixed(const char *key, char *buffer, size_t size, bool *quoted, size_t *len) {
    vstr_t vstr;
    vstr_init_fixed_buf(&vstr, size > 0 ? size - 1 : 0, buffer);
    text_out_t out = {&vstr, 0, 0};
    settings_err_t result = scan(key, &out, quoted);
    *len = out.len;
    // out.len is the full length needed, so text that was cut is noticed: size 16 takes 15 bytes,
    // and a 16-byte value gives 16 + 1 > 16.
    if (result == SETTINGS_OK && out.len + 1 > size) {
        result = SETTINGS_ERR_LENGTH;
    }
    // The terminator goes after what was stored, because out.len can lie past the buffer. It is
    // written on errors too; only a zero size leaves the buffer untouched.
    if (size > 0) {
        buffer[out.written] = '\0';
    }
    return result;
}

}  // namespace

settings_err_t settings_get_vstr(const char *key, vstr_t *vstr, bool *quoted) {
    // Both counts start at vstr->len, so the value is appended to the text already there. A fixed
    // vstr has its len updated even on an error, to cover the part that was stored.
    text_out_t out = {vstr, vstr->len, vstr->len};
    settings_err_t result = scan(key, &out, quoted);
    if (vstr->fixed_buf) {
        if (result == SETTINGS_OK && out.len > vstr->alloc) {
            result = SETTINGS_ERR_LENGTH;
        }
        vstr->len = out.written;
    }
    return result;
}

settings_err_t settings_get_raw_vstr(const char *key, vstr_t *vstr) {
    bool quoted;
    return settings_get_vstr(key, vstr, &quoted);
}

settings_err_t settings_get_buf_terminated(const char *key, char *buffer, size_t size, bool *quoted) {
    size_t len;
    return get_fixed(key, buffer, size, quoted, &len);
}

settings_err_t settings_get_str(const char *key, char *buffer, size_t size) {
    bool quoted;
    settings_err_t result = settings_get_buf_terminated(key, buffer, size, &quoted);
    // Strings must be quoted in the file: an unquoted abc is a bad value here, although buffer
    // already holds its text.
    if (result == SETTINGS_OK && !quoted) {
        result = SETTINGS_ERR_BAD_VALUE;
    }
    print_error(key, result);
    return result;
}

// The base is chosen as in C: 0x1F is 31, 010 is 8, and 08 fails because 8 is not an octal digit.
// White space may surround the number, but other text after it is refused. *value is written only
// on success.
settings_err_t settings_parse_int(const char *text, size_t len, ox_int_t *value) {
    size_t i = 0;
    while (i < len && is_c_space(static_cast<uint8_t>(text[i]))) {
        i++;
    }
    bool negative = false;
    if (i < len && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        i++;
    }
    unsigned base = 10;
    if (i + 1 < len && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    } else if (i < len && text[i] == '0') {
        // The 0 is not skipped, so it counts as a digit and a plain 0 parses. After 0x, by
        // contrast, at least one digit must follow.
        base = 8;
    }
    size_t digits_start = i;
    uint64_t v = 0;
    bool overflow = false;
    for (; i < len; i++) {
        int d = hex_digit(static_cast<uint8_t>(text[i]));
        if (d < 0 || static_cast<unsigned>(d) >= base) {
            break;
        }
        v = v * base + static_cast<unsigned>(d);
        // The flag stays set because v itself can wrap on a long text. The limit is 0x80000000 so
        // that -2147483648 passes; the check after the loop refuses the same digits without the
        // minus.
        overflow |= v > 0x80000000u;
    }
    if (i == digits_start) {
        return SETTINGS_ERR_BAD_VALUE;
    }
    while (i < len && is_c_space(static_cast<uint8_t>(text[i]))) {
        i++;
    }
    if (i != len || overflow || (!negative && v > 0x7FFFFFFFu)) {
        return SETTINGS_ERR_BAD_VALUE;
    }
    *value = negative ? static_cast<ox_int_t>(0u - static_cast<uint32_t>(v)) : static_cast<ox_int_t>(v);
    return SETTINGS_OK;
}

settings_err_t settings_parse_bool(const char *text, size_t len, bool *value) {
    if (len == 4 && std::memcmp(text, "true", 4) == 0) {
        *value = true;
        return SETTINGS_OK;
    }
    if (len == 5 && std::memcmp(text, "false", 5) == 0) {
        *value = false;
        return SETTINGS_OK;
    }
    return SETTINGS_ERR_BAD_VALUE;
}

settings_err_t settings_parse_float(const char *text, size_t len, ox_float_t *value) {
    size_t i = 0;
    bool negative = false;
    if (i < len && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        i++;
    }
    ox_float_t f;
    size_t rest = len - i;
    // Only lower-case inf and nan are taken, after an optional sign, and "infinity" fails on its
    // length. The length test must come first because memcmp reads three bytes.
    if (rest >= 3 && (std::memcmp(text + i, "inf", 3) == 0 || std::memcmp(text + i, "nan", 3) == 0)) {
        if (rest != 3) {
            return SETTINGS_ERR_BAD_VALUE;
        }
        f = text[i] == 'i' ? ox_float_from_bits(0x7F800000u) : ox_float_from_bits(OX_FLOAT_QUIET_NAN_BITS);
    } else {
        const char *end = ox_parse_float_internal(text + i, rest, &f);
        if (end == nullptr || end == text + i || end != text + len) {
            return SETTINGS_ERR_BAD_VALUE;
        }
    }
    *value = negative ? -f : f;
    return SETTINGS_OK;
}

namespace {

// An unquoted value read into a buffer of N bytes (terminator included) and parsed.
template <size_t N, typename T>
settings_err_t get_unquoted(const char *key, T *value, settings_err_t (*parse)(const char *, size_t, T *)) {
    char buf[N];
    bool quoted;
    size_t len;
    settings_err_t result = get_fixed(key, buf, sizeof buf, &quoted, &len);
    if (result == SETTINGS_OK) {
        // A quoted number is refused rather than converted. parse runs only after SETTINGS_OK,
        // when the whole text fitted and len lies within buf.
        result = quoted ? SETTINGS_ERR_BAD_VALUE : parse(buf, len, value);
    }
    return result;
}

}  // namespace

settings_err_t settings_get_int(const char *key, ox_int_t *value) {
    settings_err_t result = get_unquoted<16>(key, value, settings_parse_int);
    print_error(key, result);
    return result;
}

// A bad value is reported only through the result; unlike the integer and float readers, this one
// prints no message.
settings_err_t settings_get_bool(const char *key, bool *value) {
    return get_unquoted<16>(key, value, settings_parse_bool);
}

settings_err_t settings_get_float(const char *key, ox_float_t *value) {
    settings_err_t result = get_unquoted<48>(key, value, settings_parse_float);
    print_error(key, result);
    return result;
}

// The text decides the type: a quoted value becomes a string, otherwise boolean, integer and float
// are tried in that order. 10 becomes an integer; 1e3 stops the integer parser at the e and
// becomes a float; 3000000000 is too large for settings_parse_int and is tried as a float. *value
// is written only on SETTINGS_OK.
settings_err_t settings_get_obj(const char *key, ox_obj_t *value) {
    vstr_t vstr;
    vstr_init(&vstr, 16);
    bool quoted;
    settings_err_t result = settings_get_vstr(key, &vstr, &quoted);
    if (result != SETTINGS_OK) {
        vstr_clear(&vstr);
        return result;
    }
    if (quoted) {
        *value = ox_obj_new_str_from_vstr(&vstr);
        return SETTINGS_OK;
    }
    // The typed readers' buffer sizes limit what each kind may be: 16 bytes for booleans and
    // integers, 48 for floats (terminator included).
    bool b;
    ox_int_t i;
    ox_float_t f;
    if (vstr.len < 16 && settings_parse_bool(vstr.buf, vstr.len, &b) == SETTINGS_OK) {
        *value = ox_obj_new_bool(b);
    } else if (vstr.len < 16 && settings_parse_int(vstr.buf, vstr.len, &i) == SETTINGS_OK) {
        *value = ox_obj_new_int(i);
    } else if (vstr.len < 48 && settings_parse_float(vstr.buf, vstr.len, &f) == SETTINGS_OK) {
        *value = ox_obj_new_float(f);
    } else {
        result = SETTINGS_ERR_BAD_VALUE;
    }
    vstr_clear(&vstr);
    return result;
}
