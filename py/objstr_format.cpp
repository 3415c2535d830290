// `%` formatting of str and bytes, and str.format with its format mini-language. Numbers
// are printed by the integer and float printers; this file parses and chooses flags.
#include <cstring>

#include "py/map.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/oxprint.h"
#include "py/runtime.h"
#include "py/unicode.h"

// Default digits after the point for e, f, g and %.
static constexpr int DEFAULT_FLOAT_PREC = 6;

// Accepts both forms of a str, the interned word and the object. The type test is exact, so an
// instance of a Python subclass does not pass unless the caller has first taken its native part,
// as formattable_value does.
static bool is_str(ox_obj_t o) {
    return ox_obj_is_qstr(o) || ox_obj_is_type(o, &ox_type_str);
}

// True and False are objects of their own, neither small ints nor of type int, so they are named
// here. This sends them down the integer paths of both formatters.
static bool is_int(ox_obj_t o) {
    return ox_obj_is_small_int(o) || ox_obj_is_type(o, &ox_type_int) || o == ox_const_true ||
           o == ox_const_false;
}

// A width or precision written in digits; a count too large for any text stays at the limit
// instead of wrapping (the padding then fails as the allocation it is).
static constexpr int MAX_COUNT = 0x3FFFFFFF;

// Moves *s past the digits so that the caller goes on parsing at the next option. Without digits
// it returns 0 and leaves *s where it was, which is how `%.f` comes to mean precision 0.
static int read_count(const char **s, const char *end) {
    int n = 0;
    for (; *s < end && unichar_isdigit(**s); (*s)++) {
        // The test comes before the multiplication, so n * 10 + 9 cannot exceed the limit: the
        // largest n let through is 107374181, giving at most 1073741819. Once at MAX_COUNT, n
        // stays there while the remaining digits are still consumed.
        n = n > (MAX_COUNT - 9) / 10 ? MAX_COUNT : n * 10 + (**s - '0');
    }
    return n;
}

// Bytes of the first max_chars code points of a str text (all of it if shorter).
static size_t utf8_prefix_len(const char *data, size_t len, size_t max_chars) {
    const auto *s = reinterpret_cast<const uint8_t *>(data);
    size_t i = 0;
    for (; i < len; i++) {
        // A character is counted at its first byte, and the loop stops at the first byte of the
        // one after the last wanted. For bytes C3 A9 61 and max_chars 1, C3 uses up the count, A9
        // is passed as a continuation, and 61 ends the loop with i = 2.
        if (!utf8_is_cont(s[i])) {
            if (max_chars == 0) {
                break;
            }
            --max_chars;
        }
    }
    return i;
}

// Pads (and with prec >= 0 truncates) a text; precision counts code points for a str result
// so that the cut never falls inside a character.
static void print_text(const ox_print_t *print, const char *data, size_t len, int prec, bool utf8,
                       unsigned flags, char fill, int width) {
    // A text has at least as many bytes as code points, so a precision of len or more can cut
    // nothing and the scan is skipped. The test for a negative prec must come first, since the
    // cast would turn -1 into a huge count.
    if (prec >= 0 && static_cast<size_t>(prec) < len) {
        len = utf8 ? utf8_prefix_len(data, len, prec) : static_cast<size_t>(prec);
    }
    ox_print_strn(print, data, len, flags, fill, width);
}

// One character of code c: UTF-8 in str results, one byte in bytes results.
static void print_char(const ox_print_t *print, unichar c, bool utf8, unsigned flags, char fill, int width) {
    // Four bytes hold the longest UTF-8 sequence, that of a code point up to 0x10FFFF; the range
    // check below runs before anything is encoded.
    char buf[4];
    size_t n = 1;
    if (utf8 && c > 0x10FFFF) {
        // Beyond the last code point no UTF-8 sequence exists.
        ox_raise_msg(&ox_type_OverflowError, OX_ERROR_TEXT("%c arg not in range(0x110000)"));
    }
    // Below 0x80 the UTF-8 form is the byte itself, so the encoder is needed just from 0x80 up. A
    // bytes result takes the plain branch for every value.
    if (utf8 && c >= 0x80) {
        VSTR_FIXED(v, 4);
        vstr_add_char(&v, c);
        std::memcpy(buf, v.buf, v.len);
        n = v.len;
    } else {
        buf[0] = static_cast<char>(c);
    }
    ox_print_strn(print, buf, n, flags, fill, width);
}

// A value printed in str or repr form into a temporary vstr.
static void print_to_vstr(vstr_t *vstr, ox_obj_t o, ox_print_kind_t kind) {
    // The printer p is needed only during this call, but the vstr passes to the caller, who must
    // either clear it or hand its buffer to a new object.
    ox_print_t p;
    vstr_init_print(vstr, 16, &p);
    ox_obj_print_helper(&p, o, kind);
}

// ---------------------------------------------------------------------------------------------
// `%` formatting.

OX_NORETURN static void raise_incomplete_format() {
    ox_raise_ValueError(OX_ERROR_TEXT("incomplete format"));
}

OX_NORETURN static void raise_need_more_args() {
    ox_raise_TypeError(OX_ERROR_TEXT("format string needs more arguments"));
}

// Walks the pattern once, copying literal runs and turning each `%` item into printed text in one
// vstr. Positional values come from args through arg_i, and `%(key)` values come from dict. Both
// str and bytes patterns use this path; is_bytes decides how characters are encoded, how precision
// counts, and which type is returned.
ox_obj_t ox_obj_str_modulo_format(ox_obj_t pattern, ox_obj_t args_in) {
    bool is_bytes = !is_str(pattern);
    size_t plen;
    const char *str = ox_obj_str_get_data_no_check(pattern, &plen);
    const char *const start_str = str;
    const char *const top = str + plen;

    // A right operand that is not a tuple is a single argument, so args points at the parameter
    // itself. This also stays in force for a dict, which lets `'%s' % d` print the whole dict.
    size_t n_args = 1;
    ox_obj_t *args = &args_in;
    ox_obj_t dict = OX_OBJ_NULL;
    const ox_obj_type_t *args_type = ox_obj_get_type(args_in);
    // Besides tuple itself, a type that iterates with tuple's own getiter is unpacked as a tuple.
    // The stream flag is tested before the slots are compared.
    if (args_type == &ox_type_tuple ||
        (OX_OBJ_TYPE_HAS_SLOT(args_type, iter) && !(args_type->flags & OX_TYPE_FLAG_ITER_STREAM) &&
         OX_OBJ_TYPE_GET_ITER_SLOT(args_type, getiter) == OX_OBJ_TYPE_GET_ITER_SLOT(&ox_type_tuple, getiter))) {
        ox_obj_tuple_get(args_in, &n_args, &args);
    } else if (ox_obj_is_dict_or_ordereddict(args_in)) {
        dict = args_in;
    } else if (ox_obj_type_is_instance_type(args_type)) {
        // An instance of a Python subclass of tuple or dict counts as its native part.
        ox_obj_t native = ox_obj_cast_to_native_base(args_in, &ox_type_tuple);
        if (native != OX_OBJ_NULL) {
            ox_obj_tuple_get(native, &n_args, &args);
        } else {
            // If the instance has no dict part either, dict stays null and the instance remains
            // the one argument set up above.
            dict = ox_obj_cast_to_native_base(args_in, &ox_type_dict);
        }
    }

    vstr_t vstr;
    ox_print_t print;
    vstr_init_print(&vstr, plen + 16, &print);
    size_t arg_i = 0;

    for (; str < top; str++) {
        if (*str != '%') {
            // A literal run is appended in one piece. The loop stops on a `%` or at the end, so
            // after the break test str is known to stand on a `%`.
            const char *run = str;
            while (str < top && *str != '%') {
                str++;
            }
            vstr_add_strn(&vstr, run, str - run);
            if (str >= top) {
                break;
            }
        }
        if (++str >= top) {
            raise_incomplete_format();
        }
        if (*str == '%') {
            // `%%` is recognised only when the two signs are adjacent, before any key, flag or
            // width is read. It uses no argument.
            vstr_add_byte(&vstr, '%');
            continue;
        }

        ox_obj_t arg = OX_OBJ_NULL;
        if (*str == '(') {
            if (dict == OX_OBJ_NULL) {
                ox_raise_TypeError(OX_ERROR_TEXT("format needs a dict"));
            }
            // The key is the text up to the first `)`, so a key cannot itself contain one. It is
            // looked up as a str, also when the pattern is bytes.
            const char *key = ++str;
            while (str < top && *str != ')') {
                str++;
            }
            if (str >= top) {
                ox_raise_ValueError(OX_ERROR_TEXT("incomplete format key"));
            }
            ox_obj_t k = ox_obj_new_str_via_qstr(key, str - key);
            ox_map_elem_t *e = ox_map_lookup(&OX_OBJ_TO_PTR<ox_obj_dict_t>(dict)->map, k, OX_MAP_LOOKUP);
            if (e == nullptr) {
                ox_raise_obj(ox_obj_new_exception_arg1(&ox_type_KeyError, k));
            }
            // A value found by key leaves arg_i alone, and the non-null arg keeps the positional
            // fetch further down from running.
            arg = e->value;
            str++;
        }

        unsigned flags = 0;
        char fill = ' ';
        // Flags may come in any order and may repeat. A `0` is taken here as a flag, so the width
        // starts at the first other digit: `%05d` gives fill '0' and width 5.
        for (; str < top; str++) {
            if (*str == '-') {
                flags |= OX_PRINT_FLAG_LEFT_ADJUST;
            } else if (*str == '+') {
                flags |= OX_PRINT_FLAG_SHOW_SIGN;
            } else if (*str == ' ') {
                flags |= OX_PRINT_FLAG_SPACE_SIGN;
            } else if (*str == '#') {
                flags |= OX_PRINT_FLAG_SHOW_PREFIX;
            } else if (*str == '0') {
                flags |= OX_PRINT_FLAG_PAD_AFTER_SIGN;
                fill = '0';
            } else {
                break;
            }
        }
        if (flags & OX_PRINT_FLAG_LEFT_ADJUST) {
            // Left adjustment pads with spaces on the right whatever the `0` flag says.
            flags &= ~OX_PRINT_FLAG_PAD_AFTER_SIGN;
            fill = ' ';
        }

        int width = 0;
        if (str < top && *str == '*') {
            // Width and precision given as `*` are taken from the arguments before the value:
            // `'%*d' % (5, 42)` reads width 5 from args[0], then 42 from args[1].
            if (arg_i >= n_args) {
                raise_need_more_args();
            }
            width = ox_obj_get_int(args[arg_i++]);
            str++;
            if (width < 0) {
                // A negative width from the arguments left-adjusts.
                width = width < -MAX_COUNT ? MAX_COUNT : -width;
                flags = (flags | OX_PRINT_FLAG_LEFT_ADJUST) & ~OX_PRINT_FLAG_PAD_AFTER_SIGN;
                fill = ' ';
            }
        } else {
            width = read_count(&str, top);
        }
        // -1 means that no precision was written, which differs from an explicit 0: `%s` prints
        // the whole text while `%.0s` prints none of it.
        int prec = -1;
        if (str < top && *str == '.') {
            prec = 0;
            if (++str < top && *str == '*') {
                if (arg_i >= n_args) {
                    raise_need_more_args();
                }
                prec = ox_obj_get_int(args[arg_i++]);
                str++;
                if (prec < 0) {
                    prec = 0;
                }
            } else {
                prec = read_count(&str, top);
            }
        }
        // The flags, width and precision loops all stop at top, so this one test covers a pattern
        // that ends anywhere before its conversion letter, such as `%-5`.
        if (str >= top) {
            raise_incomplete_format();
        }
        if (arg == OX_OBJ_NULL) {
            if (arg_i >= n_args) {
                raise_need_more_args();
            }
            arg = args[arg_i++];
        }

        switch (*str) {
            case 'c':
                if (is_str(arg)) {
                    size_t l;
                    const char *s = ox_obj_str_get_data_no_check(arg, &l);
                    // A str argument must be exactly one code point, not one byte, so a multi-byte
                    // character is accepted whole and an empty str is refused.
                    if (utf8_charlen(reinterpret_cast<const uint8_t *>(s), l) != 1) {
                        ox_raise_TypeError(OX_ERROR_TEXT("%c needs int or char"));
                    }
                    ox_print_strn(&print, s, l, flags, ' ', width);
                } else if (is_int(arg)) {
                    print_char(&print, static_cast<unichar>(ox_obj_get_int(arg)), !is_bytes, flags, ' ', width);
                } else {
                    ox_raise_TypeError(OX_ERROR_TEXT("%c needs int or char"));
                }
                break;

            case 'd':
            case 'i':
            case 'u':
                // A float is turned into an integer object first, since the integer printer is
                // what follows. The `o` and `x` cases hand their argument over as it is.
                if (ox_obj_is_float(arg)) {
                    arg = ox_obj_new_int_from_float(ox_obj_float_get(arg));
                }
                ox_print_ox_int(&print, arg, 10, 'a', flags, fill, width, prec);
                break;

            case 'e':
            case 'E':
            case 'f':
            case 'F':
            case 'g':
            case 'G':
                ox_print_float(&print, ox_obj_get_float(arg), *str, flags, fill, width,
                               prec < 0 ? DEFAULT_FLOAT_PREC : prec);
                break;

            case 'o':
                // `#` alone asks for a prefix; the second flag selects the form with the octal
                // letter.
                if (flags & OX_PRINT_FLAG_SHOW_PREFIX) {
                    flags |= OX_PRINT_FLAG_SHOW_OCTAL_LETTER;
                }
                ox_print_ox_int(&print, arg, 8, 'a', flags, fill, width, prec);
                break;

            case 'x':
            case 'X':
                // The letter passed is the one the digits above 9 start from. The subtraction
                // keeps the case: 'x' (120) - 23 is 'a' (97), and 'X' (88) - 23 is 'A' (65).
                ox_print_ox_int(&print, arg, 16, *str - ('x' - 'a'), flags, fill, width, prec);
                break;

            case 'r':
            case 's': {
                // A bytes argument to `%s` in a bytes pattern contributes its raw bytes. Going
                // through the printer below would insert its printed form instead, as `%r` does.
                if (is_bytes && *str == 's' && ox_obj_is_type(arg, &ox_type_bytes)) {
                    size_t l;
                    const char *s = ox_obj_str_get_data_no_check(arg, &l);
                    print_text(&print, s, l, prec, false, flags, ' ', width);
                    break;
                }
                vstr_t text;
                print_to_vstr(&text, arg, *str == 'r' ? PRINT_REPR : PRINT_STR);
                // The value is printed in full first, since precision and padding apply to the
                // finished text and its length must be known.
                print_text(&print, text.buf, text.len, prec, !is_bytes, flags, ' ', width);
                vstr_clear(&text);
                break;
            }

            default:
                // The position counts bytes from the start of the pattern, which is why start_str
                // was kept: `'ab%y'` reports index 3. The cast to uint8_t keeps a byte above 0x7F
                // from being sign-extended in the hex number.
                ox_raise_msg_varg(&ox_type_ValueError,
                                  OX_ERROR_TEXT("unsupported format character '%c' (0x%x) at index %d"), *str,
                                  static_cast<unsigned>(static_cast<uint8_t>(*str)),
                                  static_cast<int>(str - start_str));
        }
    }

    // Positional arguments must be used up exactly: `'%d' % (1, 2)` ends with arg_i 1 and n_args 2
    // and fails, while `'abc' % ()` passes with 0 and 0. A dict is exempt, as its entries need not
    // all be named.
    if (dict == OX_OBJ_NULL && arg_i != n_args) {
        ox_raise_TypeError(OX_ERROR_TEXT("not all arguments converted during string formatting"));
    }
    if (is_bytes) {
        return ox_obj_new_bytes_from_vstr(&vstr);
    }
    return ox_obj_new_str_from_utf8_vstr(&vstr);
}

// ---------------------------------------------------------------------------------------------
// str.format.

OX_NORETURN static void raise_unmatched(char brace) {
    ox_raise_msg_varg(&ox_type_ValueError, OX_ERROR_TEXT("unmatched '%c' in format"), brace);
}

OX_NORETURN static void raise_unknown_code(char type, ox_obj_t arg) {
    ox_raise_msg_varg(&ox_type_ValueError, OX_ERROR_TEXT("unknown format code '%c' for object of type '%q'"), type,
                      ox_obj_get_type_qstr(arg));
}

static bool is_align(char c) {
    return c == '<' || c == '>' || c == '=' || c == '^';
}

// The argument a field names: automatic index, manual index or keyword.
static ox_obj_t format_field_arg(const char *name, const char *name_end, int *arg_i, size_t n_args,
                                 const ox_obj_t *args, ox_map_t *kwargs) {
    // The whole name is scanned before it is interpreted, so `{0.x}` and `{a[1]}` are refused
    // instead of being read as index 0 or as an odd keyword.
    for (const char *p = name; p < name_end; p++) {
        if (*p == '.' || *p == '[') {
            ox_raise_msg(&ox_type_NotImplementedError, OX_ERROR_TEXT("attributes not supported"));
        }
    }
    size_t index;
    if (name == name_end) {
        // *arg_i carries the numbering mode between fields: 1 means no positional field seen yet,
        // above 1 means automatic numbering has begun, and 0 means manual. Keyword fields leave it
        // alone, so they mix with either mode.
        if (*arg_i == 0) {
            ox_raise_ValueError(OX_ERROR_TEXT("can't switch from manual field specification to automatic field numbering"));
        }
        index = (*arg_i)++;
    } else if (unichar_isdigit(*name)) {
        if (*arg_i > 1) {
            ox_raise_ValueError(OX_ERROR_TEXT("can't switch from automatic field numbering to manual field specification"));
        }
        *arg_i = 0;
        size_t n = 0;
        for (const char *p = name; p < name_end && unichar_isdigit(*p); p++) {
            n = n * 10 + (*p - '0');
            // Stopping once n passes n_args keeps a long digit string from overflowing; the index
            // is already out of range by then and the check below raises IndexError.
            if (n > n_args) {
                break;
            }
        }
        // args[0] is the format string, so field 0 is args[1].
        index = n + 1;
    } else {
        ox_obj_t key = ox_obj_new_str_via_qstr(name, name_end - name);
        ox_map_elem_t *e = kwargs == nullptr ? nullptr : ox_map_lookup(kwargs, key, OX_MAP_LOOKUP);
        if (e == nullptr) {
            ox_raise_obj(ox_obj_new_exception_arg1(&ox_type_KeyError, key));
        }
        return e->value;
    }
    if (index >= n_args) {
        ox_raise_msg_varg(&ox_type_IndexError, OX_ERROR_TEXT("%q index out of range"), static_cast<qstr>(OX_QSTR_tuple));
    }
    return args[index];
}

// Formats arg by a field's format text, whose nested fields are already replaced.
// The value a field's format options apply to: an instance of a Python subclass of int,
// float or str is formatted as its native part.
static ox_obj_t formattable_value(ox_obj_t arg) {
    if (!ox_obj_is_instance(arg)) {
        return arg;
    }
    static const ox_obj_type_t *const bases[] = {&ox_type_int, &ox_type_float, &ox_type_str};
    for (const ox_obj_type_t *base : bases) {
        ox_obj_t native = ox_obj_cast_to_native_base(arg, base);
        if (native != OX_OBJ_NULL) {
            return native;
        }
    }
    return arg;
}

// Reads the options in a fixed order: fill and alignment, sign, `#`, `0`, width, separator,
// precision, type. Any of them may be absent. The kind of the value then selects integer, float or
// text printing, and a value of another kind ends in an exception.
static void format_with_field_format(const ox_print_t *print, ox_obj_t arg, const char *s, const char *end) {
    arg = formattable_value(arg);
    char fill = 0;
    char align = 0;
    char sign = 0;
    unsigned flags = 0;
    bool zero = false;
    // The second character is tested first, so that an alignment sign can itself be the fill:
    // `<<5` is fill '<' and alignment '<', whereas in `<5` the second character is a digit and '<'
    // is the alignment.
    if (end - s >= 2 && is_align(s[1])) {
        fill = s[0];
        align = s[1];
        s += 2;
    } else if (s < end && is_align(*s)) {
        align = *s++;
    }
    if (s < end && (*s == '+' || *s == '-' || *s == ' ')) {
        sign = *s++;
    }
    if (s < end && *s == '#') {
        flags |= OX_PRINT_FLAG_SHOW_PREFIX;
        s++;
    }
    if (s < end && *s == '0') {
        zero = true;
        s++;
    }
    int width = -1;
    if (s < end && unichar_isdigit(*s)) {
        width = read_count(&s, end);
    }
    if (s < end && (*s == ',' || *s == '_')) {
        flags |= OX_PRINT_FLAG_SEP(*s);
        s++;
    }
    int prec = -1;
    if (s < end && *s == '.') {
        s++;
        prec = read_count(&s, end);
    }
    char type = 0;
    // strchr also finds the terminating NUL of its string, so a NUL byte in the format text has to
    // be excluded by hand; it then falls to the leftover check below.
    if (s < end && std::strchr("bcdeEfFgGnosxX%", *s) != nullptr && *s != 0) {
        type = *s++;
    }
    if (s < end) {
        ox_raise_ValueError(OX_ERROR_TEXT("invalid format specifier"));
    }

    bool numeric = is_int(arg) || ox_obj_is_float(arg);
    // `0` is a shorthand that yields to explicit choices. For 42, `05` becomes fill '0' with
    // alignment '=', while `<05` keeps '<'. A text gets the zero fill but keeps its own default
    // alignment.
    if (zero) {
        if (fill == 0) {
            fill = '0';
        }
        if (align == 0 && numeric) {
            align = '=';
        }
    }
    if (fill == 0) {
        fill = ' ';
    }
    if (align == 0) {
        align = numeric ? '>' : '<';
    }
    switch (align) {
        case '<':
            flags |= OX_PRINT_FLAG_LEFT_ADJUST;
            break;
        case '=':
            flags |= OX_PRINT_FLAG_PAD_AFTER_SIGN;
            break;
        case '^':
            flags |= OX_PRINT_FLAG_CENTER_ADJUST;
            break;
        // '>' sets no flag, since right alignment is what the printers do without one.
        default:
            break;
    }
    if (sign == '+') {
        flags |= OX_PRINT_FLAG_SHOW_SIGN;
    } else if (sign == ' ') {
        flags |= OX_PRINT_FLAG_SPACE_SIGN;
    }
    // An explicit '-' sets no flag above but still counts as a sign here, so `-s` and `-c` are
    // refused like `+s` and `+c`.
    if (sign != 0) {
        if (type == 's') {
            ox_raise_ValueError(OX_ERROR_TEXT("sign not allowed in string format specifier"));
        }
        if (type == 'c') {
            ox_raise_ValueError(OX_ERROR_TEXT("sign not allowed with integer format specifier 'c'"));
        }
    }

    if (is_int(arg)) {
        int base = 10;
        char base_char = 'a';
        switch (type) {
            case 0:
            case 'd':
            case 'n':
                break;
            case 'x':
                base = 16;
                break;
            case 'X':
                base = 16;
                base_char = 'A';
                break;
            case 'b':
                base = 2;
                break;
            case 'o':
                base = 8;
                if (flags & OX_PRINT_FLAG_SHOW_PREFIX) {
                    flags |= OX_PRINT_FLAG_SHOW_OCTAL_LETTER;
                }
                break;
            case 'c':
                // Only the alignment bits are passed on, because the sign, prefix and separator
                // options have no meaning for a single character.
                print_char(print, static_cast<unichar>(ox_obj_get_int(arg)), true, flags & (OX_PRINT_FLAG_LEFT_ADJUST | OX_PRINT_FLAG_CENTER_ADJUST),
                           fill, width);
                return;
            case 'e':
            case 'E':
            case 'f':
            case 'F':
            case 'g':
            case 'G':
            case '%':
                // An integer with a float code is converted and joins the float path with type
                // unchanged, so both kinds share one switch and one print call.
                arg = ox_obj_new_float(ox_obj_get_float(arg));
                goto as_float;
            default:
                raise_unknown_code(type, arg);
        }
        ox_print_ox_int(print, arg, base, base_char, flags, fill, width, 0);
        return;
    }

    if (ox_obj_is_float(arg)) {
    as_float:
        ox_float_t f = ox_obj_float_get(arg);
        switch (type) {
            case 0:
            case 'n':
                type = 'g';
                break;
            case '%':
                // The value is scaled and printed as `f` with a percent sign: 0.25 under `.1%`
                // becomes 25 with one digit after the point. The flag leaves the sign to the
                // printer, so that padding can take it into account.
                type = 'f';
                f *= 100.0f;
                flags |= OX_PRINT_FLAG_ADD_PERCENT;
                break;
            case 'e':
            case 'E':
            case 'f':
            case 'F':
            case 'g':
            case 'G':
                break;
            default:
                raise_unknown_code(type, arg);
        }
        ox_print_float(print, f, type, flags, fill, width, prec < 0 ? DEFAULT_FLOAT_PREC : prec);
        return;
    }

    // A numeric value has returned by now, and `0` chooses '=' for numbers alone, so an '=' seen
    // here was written in the format text.
    if (align == '=') {
        ox_raise_ValueError(OX_ERROR_TEXT("'=' alignment not allowed in string format specifier"));
    }
    if (type != 0 && type != 's') {
        raise_unknown_code(type, arg);
    }
    // Values such as lists or None arrive here when they are given a non-empty format. A field
    // that converts with `!r` or `!s` passes, since the conversion has already made a str.
    if (!is_str(arg)) {
        ox_obj_str_bad_implicit_conversion(arg);
    }
    size_t len;
    const char *data = ox_obj_str_get_data_no_check(arg, &len);
    print_text(print, data, len, prec, true, flags & (OX_PRINT_FLAG_LEFT_ADJUST | OX_PRINT_FLAG_CENTER_ADJUST), fill, width);
}

void ox_obj_str_format_helper(vstr_t *result, const char *str, const char *top, int *arg_i, size_t n_args,
                              const ox_obj_t *args, ox_map_t *kwargs) {
    // A format text may contain fields whose own formats contain fields, and each level is a
    // nested call, so the depth is set by the input and the stack must be checked.
    ox_cstack_check();
    // The printer writes into the same vstr as the literal runs, which keeps text and values in
    // order.
    ox_print_t print = {result, vstr_print_strn};
    for (; str < top; str++) {
        if (*str == '}') {
            if (++str < top && *str == '}') {
                vstr_add_byte(result, '}');
                continue;
            }
            raise_unmatched('}');
        }
        if (*str != '{') {
            const char *run = str;
            // Looks one character ahead and stops on the last one of the run, because the loop's
            // own str++ then steps to the brace. The other branches likewise leave str on the last
            // character they used.
            while (str + 1 < top && str[1] != '{' && str[1] != '}') {
                str++;
            }
            vstr_add_strn(result, run, str + 1 - run);
            continue;
        }
        // If the text ends right after `{`, the name scan below finds nothing and the end check
        // reports the unmatched brace.
        if (++str < top && *str == '{') {
            vstr_add_byte(result, '{');
            continue;
        }

        const char *name = str;
        while (str < top && *str != '}' && *str != '!' && *str != ':') {
            str++;
        }
        const char *name_end = str;
        char conv = 0;
        if (str < top && *str == '!') {
            if (++str >= top) {
                raise_unmatched('{');
            }
            conv = *str++;
            if (conv != 'r' && conv != 's') {
                ox_raise_ValueError(OX_ERROR_TEXT("bad conversion specifier"));
            }
            if (str >= top) {
                raise_unmatched('{');
            }
            if (*str != ':' && *str != '}') {
                ox_raise_ValueError(OX_ERROR_TEXT("expected ':' after format specifier"));
            }
        }
        const char *field_fmt = nullptr;
        const char *field_fmt_end = nullptr;
        if (str < top && *str == ':') {
            field_fmt = ++str;
            // Depth starts at 1 for the field's own brace, so inner fields are skipped over: in
            // `{:{w}}` it goes to 2, back to 1 at the first `}`, and to 0 at the last, which ends
            // the format text.
            for (int depth = 1; str < top; str++) {
                if (*str == '{') {
                    depth++;
                } else if (*str == '}' && --depth == 0) {
                    break;
                }
            }
            field_fmt_end = str;
        }
        if (str >= top) {
            raise_unmatched('{');
        }

        // The value is fetched before the nested fields are expanded, which fixes the automatic
        // numbering: `'{:{}}'.format(7, 10)` takes 7 as the value and 10 as the width.
        ox_obj_t arg = format_field_arg(name, name_end, arg_i, n_args, args, kwargs);
        if (conv != 0) {
            vstr_t text;
            print_to_vstr(&text, arg, conv == 'r' ? PRINT_REPR : PRINT_STR);
            // The new str takes over the buffer of text, so there is no clear here. From now on
            // the value is formatted as text: 42 with `!r:5` is left-aligned by default.
            arg = ox_obj_new_str_from_utf8_vstr(&text);
        }
        // `{}` and `{:}` act alike and print a value of any type; the limit to numbers and str
        // applies only once there is format text.
        if (field_fmt == nullptr || field_fmt == field_fmt_end) {
            ox_obj_print_helper(&print, arg, PRINT_STR);
            continue;
        }
        vstr_t field_fmt_vstr;
        vstr_init(&field_fmt_vstr, field_fmt_end - field_fmt);
        // The nested fields share arg_i and the arguments, so numbering continues across levels.
        // The expanded text must outlive the next call, which parses it in place, and is freed
        // after that.
        ox_obj_str_format_helper(&field_fmt_vstr, field_fmt, field_fmt_end, arg_i, n_args, args, kwargs);
        format_with_field_format(&print, arg, field_fmt_vstr.buf, field_fmt_vstr.buf + field_fmt_vstr.len);
        vstr_clear(&field_fmt_vstr);
    }
}

ox_obj_t ox_obj_str_format(size_t n_args, const ox_obj_t *args, ox_map_t *kwargs) {
    size_t len;
    const char *str = ox_obj_str_get_data(args[0], &len);
    vstr_t vstr;
    vstr_init(&vstr, len + 16);
    // Starts at 1 to skip the format string in args[0]; this is also the value that means no
    // numbering mode has been chosen.
    int arg_i = 1;
    ox_obj_str_format_helper(&vstr, str, str + len, &arg_i, n_args, args, kwargs);
    return ox_obj_new_str_from_utf8_vstr(&vstr);
}
