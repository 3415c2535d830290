// Print sinks, padding, integer and float printing, and the formatted printer.
#include "py/oxprint.h"

#include <cstring>

#include "py/formatfloat.h"
#include "py/gc.h"
#include "py/misc.h"
#include "py/obj.h"
#include "py/objint.h"
#include "py/qstr.h"
#include "supervisor/shared/serial.h"


// Turns text, integers, floats and formatted messages into byte runs handed to a sink, a function
// pointer with its data. Numbers are mostly built backwards from the end of a stack buffer, then
// go through the padding form of ox_print_strn, which picks a fill pattern and writes left pad,
// text and right pad. ox_vprintf splits a format into literal runs and directives and passes
// flags, fill, width and precision down to these helpers. The int results are counts of bytes
// written and are summed on the way up. The console sink here ignores its data pointer.
static void plat_print_strn(void *, const char *str, size_t len) {
    ox_hal_stdout_tx_strn_cooked(str, len);
}

const ox_print_t ox_plat_print = {nullptr, plat_print_strn};

void ox_print_strn(const ox_print_t *print, const char *str, size_t len) {
    if (len != 0) {
        print->print_strn(print->data, str, len);
    }
}

int ox_print_str(const ox_print_t *print, const char *str) {
    size_t len = std::strlen(str);
    ox_print_strn(print, str, len);
    return static_cast<int>(len);
}

void ox_print_int(const ox_print_t *print, long value) {
    ox_printf(print, "%d", static_cast<int>(value));
}

// ---------------------------------------------------------------------------------------------
// Padding.

static const char pad_spaces[] = "                ";
// The zero pad (16 bytes), and from offset 12 "0000_", from offset 17 "000,": pieces of a
// separator cycle read past the cycle's end into these bytes, which continue the pattern.
static const char pad_common[] = "0000000000000000_000,00";
// ox_print_strn takes fixed offsets and lengths into both strings, so a change to either text has
// to be matched there.
static_assert(sizeof pad_spaces == 17 && sizeof pad_common == 24);

// Restarts at src for each piece, so src_len has to cover whole repeats of the pattern. A zero or
// negative n writes nothing.
static void print_pad(const ox_print_t *print, const char *src, int src_len, int n) {
    while (n > 0) {
        int piece = n < src_len ? n : src_len;
        print->print_strn(print->data, src, piece);
        n -= piece;
    }
}

int ox_print_strn(const ox_print_t *print, const char *str, size_t len, unsigned flags, char fill, int width) {
    // Negative when the text is wider than the field; both pads then stay 0 and the text is
    // written whole.
    int pad = width - static_cast<int>(len);
    int left = 0;
    int right = 0;
    const char *src = pad_spaces;
    int src_len = 16;
    if (pad > 0) {
        // The shift drops the nine flag bits and leaves the separator character, 0 when there is
        // none.
        char sep = static_cast<char>(flags >> OX_PRINT_FLAG_SEP_SHIFT);
        if (fill == 0 || fill == ' ') {
            // spaces
        } else if (fill == '0' && sep == 0) {
            src = pad_common;
        } else if (fill == '0') {
            // One cycle is a digit group plus its separator: four digits and '_', or three digits
            // and ','.
            int cycle = sep == '_' ? 5 : 4;
            src = pad_common + (sep == '_' ? 12 : 17);
            src_len = cycle;
            // The output never starts with a separator.
            if (width % cycle == 0) {
                // A width that is a multiple of the cycle would put a separator first, so the
                // field grows by one: "1" with ',' and width 8 becomes "0,000,001", nine
                // characters.
                ++width;
                ++pad;
            }
            // Picks the phase so that the pattern lines up with the digits on its right. For "1"
            // with ',' and width 6 the remainder is 2, the start moves on by 1 and the cycle reads
            // "00,0"; five pad bytes give "00,00" and the result is "00,001".
            src += (cycle - 1) - width % cycle;
        } else {
            // Points at this call's own parameter, which lives until both pads are written; the
            // sink is called once per fill byte.
            src = &fill;
            src_len = 1;
        }
        if (flags & OX_PRINT_FLAG_CENTER_ADJUST) {
            // An odd pad puts the extra character on the right: 5 splits into 2 and 3.
            left = pad / 2;
            right = pad - left;
        } else if (flags & OX_PRINT_FLAG_LEFT_ADJUST) {
            right = pad;
        } else {
            left = pad;
        }
    }
    print_pad(print, src, src_len, left);
    ox_print_strn(print, str, len);
    print_pad(print, src, src_len, right);
    return left + static_cast<int>(len) + right;
}

// ---------------------------------------------------------------------------------------------
// Integers.

// Writes the digits of u backwards ending at end, with sep every `group` digits; returns the
// start.
static char *format_digits(char *end, uint32_t u, unsigned base, char base_char, char sep, int group) {
    char *p = end;
    int n = 0;
    // The body runs before the test, so 0 still gives one digit. A separator goes in only when
    // another digit follows, so it cannot lead: 1234567 in groups of 3 gives "1,234,567". No NUL
    // is written; callers take the length from end minus the result.
    do {
        if (sep != 0 && n != 0 && n % group == 0) {
            *--p = sep;
        }
        // Digits from 10 up count on from base_char: 11 with 'a' gives 'b'.
        unsigned d = u % base;
        *--p = static_cast<char>(d < 10 ? '0' + d : base_char - 10 + d);
        u /= base;
        ++n;
    } while (u != 0);
    return p;
}

// Builds sign, base prefix and digits either as one text, padded as a whole, or as separate pieces
// when padding belongs between the prefix and the digits. An unsupported base writes nothing and
// returns 0.
int ox_print_ox_int(const ox_print_t *print, uintptr_t x, int base, int base_char, unsigned flags, char fill,
                    int width, int prec) {
    if (base != 2 && base != 8 && base != 10 && base != 16) {
        return 0;
    }
    if (!ox_obj_is_small_int(x) && !ox_obj_is_type(x, &ox_type_int)) {
        x = OX_OBJ_NEW_SMALL_INT(ox_obj_get_int(x));
    }
    // With zero fill and right alignment, precision and width both ask for leading zeros, so the
    // larger becomes the width: width 4 and precision 6 give width 6. Clearing prec then skips the
    // precision layout further down.
    if (!(flags & (OX_PRINT_FLAG_LEFT_ADJUST | OX_PRINT_FLAG_CENTER_ADJUST)) && fill == '0') {
        if (prec > width) {
            width = prec;
        }
        prec = 0;
    }
    char sep = static_cast<char>(flags >> OX_PRINT_FLAG_SEP_SHIFT);
    int group = base == 10 ? 3 : 4;

    bool neg = ox_obj_int_sign(x) < 0;

    // Room for a sign, '0', a letter and the NUL. A minus is not stored here, because it comes
    // with the digits.
    char prefix[4];
    char *pp = prefix;
    if (!neg) {
        if (flags & OX_PRINT_FLAG_SHOW_SIGN) {
            *pp++ = '+';
        } else if (flags & OX_PRINT_FLAG_SPACE_SIGN) {
            *pp++ = ' ';
        }
    }
    // Marks where the sign ends, so that the sign and the base prefix can be written apart.
    const char *base_prefix = pp;
    if (flags & OX_PRINT_FLAG_SHOW_PREFIX) {
        char letter = base == 2 ? 'b' : base == 8 ? 'o' : base == 16 ? 'x' : 0;
        // Octal without its letter flag gets a bare '0'. Adding base_char - 'a' turns 'x' into 'X'
        // for upper case.
        if (letter != 0 && (base != 8 || (flags & OX_PRINT_FLAG_SHOW_OCTAL_LETTER))) {
            *pp++ = '0';
            *pp++ = static_cast<char>(base_char - 'a' + letter);
        } else if (base == 8) {
            *pp++ = '0';
        }
    }
    *pp = 0;

    // Precision zeros must stand between the sign or prefix and the digits, so this layout is
    // forced.
    if (prec > 1) {
        flags |= OX_PRINT_FLAG_PAD_AFTER_SIGN;
    }
    bool after_sign = (flags & OX_PRINT_FLAG_PAD_AFTER_SIGN) != 0;
    // When padding follows the sign, the digits are formatted bare and the prefix is written
    // separately below; otherwise it is part of the text, so that spaces land in front of it.
    const char *text_prefix = after_sign ? "" : prefix;

    // A small value in base 2 with separators needs 31 + 7 + 4 bytes; big values may move to
    // the heap.
    char stack_buf[48];
    char *buf = stack_buf;
    size_t buf_size = sizeof stack_buf;
    char *text;
    size_t text_len;
    if (ox_obj_is_small_int(x)) {
        ox_int_t v = OX_OBJ_SMALL_INT_VALUE(x);
        // Negating in unsigned arithmetic avoids signed overflow for the most negative value.
        uint32_t u = neg ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
        char *end = stack_buf + sizeof stack_buf;
        text = format_digits(end, u, base, static_cast<char>(base_char), sep, group);
        size_t plen = std::strlen(text_prefix);
        // The prefix goes directly before the digits, and the minus before that: -255 in base 16
        // with a prefix reads "-0xff".
        text -= plen;
        std::memcpy(text, text_prefix, plen);
        if (neg) {
            *--text = '-';
        }
        text_len = end - text;
    } else {
        text = ox_obj_int_formatted(&buf, &buf_size, &text_len, x, base, text_prefix, static_cast<char>(base_char),
                                    sep);
    }

    int written = 0;
    if (!after_sign) {
        written = ox_print_strn(print, text, text_len, flags, fill, width);
    } else {
        char sign = 0;
        // A minus is taken off the digits and written first; for other values the sign, if one was
        // asked for, is the first prefix character.
        if (text[0] == '-') {
            sign = '-';
            ++text;
            --text_len;
        } else if (base_prefix != prefix) {
            sign = prefix[0];
        }
        size_t blen = std::strlen(base_prefix);
        int spaces_after = 0;
        if (prec > 1) {
            // The size of the number with its precision zeros, sign and prefix, without outer
            // spaces. For -42 with precision 4 and width 10 it is 5, so five spaces are written
            // and then "-0042".
            int body = (static_cast<int>(text_len) > prec ? static_cast<int>(text_len) : prec) + (sign ? 1 : 0) +
                       static_cast<int>(blen);
            if (body < width) {
                if (flags & OX_PRINT_FLAG_LEFT_ADJUST) {
                    spaces_after = width - body;
                } else {
                    print_pad(print, pad_spaces, 16, width - body);
                    written += width - body;
                }
            }
            // The outer spaces are settled by now; what is left is zeros on the left of the
            // digits, so left alignment must go. The new width covers just sign, prefix and
            // precision.
            flags &= ~OX_PRINT_FLAG_LEFT_ADJUST;
            fill = '0';
            width = prec + (sign ? 1 : 0) + static_cast<int>(blen);
        }
        if (sign != 0) {
            print->print_strn(print->data, &sign, 1);
            ++written;
            // width counted the whole field; taking off the sign here and the prefix below leaves
            // the room for the digits.
            --width;
        }
        ox_print_strn(print, base_prefix, blen);
        written += static_cast<int>(blen);
        width -= static_cast<int>(blen);
        written += ox_print_strn(print, text, text_len, flags, fill, width);
        print_pad(print, pad_spaces, 16, spaces_after);
        written += spaces_after;
    }
    // ox_obj_int_formatted may have replaced the stack buffer with a heap block, which belongs to
    // this function.
    if (buf != stack_buf) {
        m_free(buf);
    }
    return written;
}

// ---------------------------------------------------------------------------------------------
// Floats.

int ox_print_float(const ox_print_t *print, float f, char fmt, unsigned flags, char fill, int width, int prec) {
    // 33 bytes for the number, then room for ".0" and "%".
    char buf[33 + 3];
    char sign = (flags & OX_PRINT_FLAG_SHOW_SIGN) ? '+' : (flags & OX_PRINT_FLAG_SPACE_SIGN) ? ' ' : 0;
    // The formatter is told 33 bytes, so the suffixes below still fit behind whatever it writes.
    int len = static_cast<int>(ox_format_float(f, buf, 33, fmt, prec, sign));
    // Text with a point or an exponent already reads as a float, and the 'n' test keeps "inf" and
    // "nan" as they are; 1 becomes "1.0".
    if ((flags & OX_PRINT_FLAG_ALWAYS_POINT) && std::memchr(buf, '.', len) == nullptr &&
        std::memchr(buf, 'e', len) == nullptr && std::memchr(buf, 'n', len) == nullptr) {
        buf[len++] = '.';
        buf[len++] = '0';
    }
    if (flags & OX_PRINT_FLAG_ADD_PERCENT) {
        buf[len++] = '%';
    }
    // '+', '-' and space sort below '0', so this detects a sign. It is written first and uses one
    // column: -1.5 with zero fill and width 8 gives "-00001.5".
    if ((flags & OX_PRINT_FLAG_PAD_AFTER_SIGN) && len > 0 && buf[0] < '0') {
        print->print_strn(print->data, buf, 1);
        return 1 + ox_print_strn(print, buf + 1, len - 1, flags, fill, width - 1);
    }
    return ox_print_strn(print, buf, len, flags, fill, width);
}

// ---------------------------------------------------------------------------------------------
// Formatted printing.

// Unsigned or signed machine word; the sign is written apart when the padding goes after it.
static int print_word(const ox_print_t *print, uint32_t u, char sign, unsigned base, char base_char, unsigned flags,
                      char fill, int width) {
    // Enough for the ten digits of 4294967295 and a sign; a smaller base such as 2 would not fit.
    char buf[12];
    char *end = buf + sizeof buf;
    char *p = format_digits(end, u, base, base_char, 0, 3);
    if (sign == 0) {
        return ox_print_strn(print, p, end - p, flags, fill, width);
    }
    // The sign goes out before the zeros and takes one column: %05d with -42 prints "-0042".
    if (flags & OX_PRINT_FLAG_PAD_AFTER_SIGN) {
        print->print_strn(print->data, &sign, 1);
        return 1 + ox_print_strn(print, p, end - p, flags, fill, width - 1);
    }
    *--p = sign;
    return ox_print_strn(print, p, end - p, flags, fill, width);
}

static int print_cut(const ox_print_t *print, const char *s, size_t len, int prec, unsigned flags, char fill,
                     int width) {
    // A negative prec means no limit. The cut comes before padding: precision 3 and width 5 turn
    // "hello" into two spaces and "hel".
    if (prec >= 0 && static_cast<size_t>(prec) < len) {
        len = prec;
    }
    return ox_print_strn(print, s, len, flags, fill, width);
}

// Kept out of line so that the expansion buffer is on the stack only while it is used.
static __attribute__((noinline)) int print_message(const ox_print_t *print, ox_rom_error_text_t msg, int prec,
                                                   unsigned flags, char fill, int width) {
#if defined(OX_MESSAGES_COMPRESSED)
    char buf[256];
    decompress(msg, buf);
    return print_cut(print, buf, decompress_length(msg) - 1, prec, flags, fill, width);
#else
    return print_cut(print, msg, std::strlen(msg), prec, flags, fill, width);
#endif
}

// Each round writes the literal run up to the next '%', then parses and prints one directive.
// Arguments are fetched in directive order, so their types must match the format exactly.
int ox_vprintf(const ox_print_t *print, const char *fmt, va_list args) {
    int chrs = 0;
    for (;;) {
        const char *f = fmt;
        while (*f != 0 && *f != '%') {
            ++f;
        }
        if (f > fmt) {
            print->print_strn(print->data, fmt, f - fmt);
            chrs += f - fmt;
        }
        // f[1] is read only when *f is '%', so the test stays inside the string. A lone '%' at the
        // end prints nothing.
        if (*f == 0 || f[1] == 0) {
            return chrs;
        }
        ++f;

        unsigned flags = 0;
        char fill = ' ';
        // Flags may come in any order. A leading 0 is taken here as a flag, so %05d means zero
        // fill and width 5.
        for (;; ++f) {
            if (*f == '-') {
                flags |= OX_PRINT_FLAG_LEFT_ADJUST;
            } else if (*f == '+') {
                flags |= OX_PRINT_FLAG_SHOW_SIGN;
            } else if (*f == ' ') {
                flags |= OX_PRINT_FLAG_SPACE_SIGN;
            } else if (*f == '0') {
                flags |= OX_PRINT_FLAG_PAD_AFTER_SIGN;
                fill = '0';
            } else {
                break;
            }
        }
        int width = 0;
        for (; *f >= '0' && *f <= '9'; ++f) {
            width = width * 10 + (*f - '0');
        }
        // -1 stands for no precision, which differs from 0: a bare '.' or a negative '*' argument
        // gives 0 and cuts a string to nothing.
        int prec = -1;
        if (*f == '.') {
            ++f;
            if (*f == '*') {
                ++f;
                // The '*' argument is fetched before the value, so callers pass the precision
                // first.
                prec = va_arg(args, int);
            } else {
                prec = 0;
                for (; *f >= '0' && *f <= '9'; ++f) {
                    prec = prec * 10 + (*f - '0');
                }
            }
            if (prec < 0) {
                prec = 0;
            }
        }
        // The l changes nothing in how the argument is fetched: %ld still reads an int, so it
        // suits platforms where long and int have the same size.
        if (*f == 'l') {
            ++f;
        }
        if (*f == 0) {
            return chrs;
        }
        switch (*f) {
            case '%':
                print->print_strn(print->data, "%", 1);
                ++chrs;
                break;
            case 'd': {
                int v = va_arg(args, int);
                char sign = v < 0                                ? '-'
                            : (flags & OX_PRINT_FLAG_SHOW_SIGN)  ? '+'
                            : (flags & OX_PRINT_FLAG_SPACE_SIGN) ? ' '
                                                                 : 0;
                // The magnitude is taken in unsigned arithmetic, so the lowest int gives
                // 2147483648 instead of overflowing.
                uint32_t u = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
                chrs += print_word(print, u, sign, 10, 'a', flags, fill, width);
                break;
            }
            case 'u':
                chrs += print_word(print, va_arg(args, unsigned), 0, 10, 'a', flags, fill, width);
                break;
            case 'x':
            case 'X':
                chrs += print_word(print, va_arg(args, unsigned), 0, 16, *f == 'x' ? 'a' : 'A', flags, fill, width);
                break;
            case 'p':
            case 'P': {
                uintptr_t p = reinterpret_cast<uintptr_t>(va_arg(args, void *));
                chrs += ox_print_strn(print, "0x", 2, flags, fill, width);
                chrs += print_word(print, p, 0, 16, *f == 'p' ? 'a' : 'A', 0, ' ', 0);
                break;
            }
            case 'c': {
                char c = static_cast<char>(va_arg(args, int));
                chrs += ox_print_strn(print, &c, 1, flags, fill, width);
                break;
            }
            case 's': {
                const char *s = va_arg(args, const char *);
                if (s == nullptr) {
                    s = "(null)";
                }
                chrs += print_cut(print, s, std::strlen(s), prec, flags, fill, width);
                break;
            }
            case 'q': {
                size_t len;
                // The length comes from the qstr itself, not from a search for a NUL.
                const uint8_t *d = qstr_data(va_arg(args, qstr), &len);
                chrs += print_cut(print, reinterpret_cast<const char *>(d), len, prec, flags, fill, width);
                break;
            }
            case 'S':
                chrs += print_message(print, va_arg(args, ox_rom_error_text_t), prec, flags, fill, width);
                break;
            case 'b':
                // A bool passed through variable arguments arrives as an int, just as a float
                // arrives as a double below.
                chrs += va_arg(args, int) ? ox_print_strn(print, "true", 4, flags, fill, width)
                                          : ox_print_strn(print, "false", 5, flags, fill, width);
                break;
            case 'e':
            case 'E':
            case 'f':
            case 'F':
            case 'g':
            case 'G':
                chrs += ox_print_float(print, static_cast<float>(va_arg(args, double)), *f, flags, fill, width, prec);
                break;
            default:
                // Every format is a constant of the firmware.
                ox_fatal_error("bad format directive", __FILE__, __LINE__);
        }
        // Literal text resumes right after the conversion letter.
        fmt = f + 1;
    }
}

int ox_printf(const ox_print_t *print, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n = ox_vprintf(print, fmt, ap);
    va_end(ap);
    return n;
}

int ox_vcprintf(const ox_print_t *print, ox_rom_error_text_t message, va_list args) {
#if defined(OX_MESSAGES_COMPRESSED)
    // The expanded text is the format itself, so the buffer must stay alive until ox_vprintf
    // returns.
    char buf[256];
    return ox_vprintf(print, decompress(message, buf), args);
#else
    return ox_vprintf(print, message, args);
#endif
}

int ox_cprintf(const ox_print_t *print, ox_rom_error_text_t message, ...) {
    va_list ap;
    va_start(ap, message);
    int n = ox_vcprintf(print, message, ap);
    va_end(ap);
    return n;
}
