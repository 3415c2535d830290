// Decimal text to float and complex values.
#include "py/parsenum.h"

#include <cmath>

#include "py/lexer.h"
#include "py/objcomplex.h"
#include "py/runtime.h"

// A digit is appended to the mantissa only while the mantissa is at most this, so that
// mantissa × 10 + 9 still fits 32 bits.
static constexpr uint32_t MANTISSA_LIMIT = 429496727;  // 0x19999997
// The collected exponent stops growing past this (× 10 + 9 still fits 31 bits).
static constexpr int EXPONENT_LIMIT = 107374180;

ox_float_t ox_decimal_exp(ox_float_t x, int n) {
    // The zero test matters for text like 0e99: 5^99 overflows to infinity in single precision,
    // and zero times infinity would give NaN.
    if (n == 0 || x == 0) {
        return x;
    }
    uint32_t bits = ox_float_to_bits(x);
    int field = static_cast<int>((bits >> 23) & 0xFF);
    // Adding n to the exponent field multiplies by 2^n without touching the fraction bits. Fields
    // 1 to 254 are the normal numbers; for 15 and n = -1 the field goes from 130 to 129, giving
    // 7.5, and the division by 5 below gives 1.5.
    if (field != 0 && field + n > 0 && field + n < 255) {
        bits = (bits & ~(0xFFu << 23)) | (static_cast<uint32_t>(field + n) << 23);
        x = ox_float_from_bits(bits);
    } else {
        // Subnormal input, or a power of two outside the normal range: the same exact step,
        // with overflow to infinity and gradual underflow done right.
        x = std::ldexp(x, n);
    }
    // Dividing by an exact power rounds once, whereas multiplying by an already rounded 5^n would
    // round twice. The table ends at 5^10 because 5^11 no longer fits the 24-bit significand.
    if (n >= -10 && n < 0) {
        static const ox_float_t pow5[11] = {1.f,     5.f,      25.f,      125.f,      625.f,      3125.f,
                                            15625.f, 78125.f, 390625.f, 1953125.f, 9765625.f};
        return x / pow5[-n];
    }
    return x * std::pow(5.0f, static_cast<ox_float_t>(n));
}

const char *ox_parse_float_internal(const char *str, size_t len, ox_float_t *result) {
    enum { PHASE_INT, PHASE_FRAC, PHASE_EXP } phase = PHASE_INT;
    const char *p = str;
    const char *end = str + len;
    uint32_t mantissa = 0;
    int exp_val = 0;
    bool exp_neg = false;
    int exp_extra = 0;
    // Zeros are only counted until a nonzero digit follows, so trailing ones use up no mantissa
    // room: 1000 stays mantissa 1 with three pending zeros.
    int pending_int_zeros = 0;
    int pending_frac_zeros = 0;

    for (; p < end; p++) {
        char c = *p;
        if (c >= '0' && c <= '9') {
            int dig = c - '0';
            if (phase == PHASE_EXP) {
                if (exp_val <= EXPONENT_LIMIT) {
                    exp_val = exp_val * 10 + dig;
                }
            } else if (dig == 0 || mantissa > MANTISSA_LIMIT) {
                // Once the mantissa is full, further digits of any value land here as well: in the
                // integer part each still raises the magnitude by ten, in the fraction it is
                // dropped.
                if (phase == PHASE_INT) {
                    pending_int_zeros++;
                } else {
                    pending_frac_zeros++;
                }
            } else {
                // Integer zeros must go in before fraction zeros to keep the digit order. For
                // 12345678901 the pending zero fills the mantissa to 1234567890, and the final 1
                // then only raises exp_extra.
                for (; pending_int_zeros > 0; pending_int_zeros--) {
                    if (mantissa <= MANTISSA_LIMIT) {
                        mantissa *= 10;
                    } else {
                        exp_extra++;
                    }
                }
                for (; pending_frac_zeros > 0; pending_frac_zeros--) {
                    if (mantissa <= MANTISSA_LIMIT) {
                        mantissa *= 10;
                        exp_extra--;
                    }
                }
                // Tested again because the zeros just inserted may have filled the mantissa.
                if (mantissa <= MANTISSA_LIMIT) {
                    mantissa = mantissa * 10 + static_cast<uint32_t>(dig);
                    if (phase == PHASE_FRAC) {
                        exp_extra--;
                    }
                } else if (phase == PHASE_INT) {
                    exp_extra++;
                }
            }
        } else if (c == '.' && phase == PHASE_INT) {
            phase = PHASE_FRAC;
        } else if ((c == 'e' || c == 'E') && phase != PHASE_EXP) {
            phase = PHASE_EXP;
            if (p + 1 < end && (p[1] == '+' || p[1] == '-')) {
                exp_neg = p[1] == '-';
                p++;
            }
            // p rests on the marker or its sign, so "1e" and "1e+" both end here, with *result
            // left unwritten.
            if (p + 1 >= end) {
                return nullptr;
            }
        } else if (c != '_') {
            break;
        }
    }

    // Leftover fraction zeros are ignored since they don't change the value. For 1200e-3 the
    // mantissa is 12 and the exponent -3 + 2 = -1, giving 1.2.
    int exponent = (exp_neg ? -exp_val : exp_val) + exp_extra + pending_int_zeros;
    *result = ox_decimal_exp(static_cast<ox_float_t>(mantissa), exponent);
    return p;
}

static bool is_space(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Matches a prefix only, so the caller must check what follows; word has to be lower-case letters
// for the case folding to work.
static bool match_nocase(const char *p, const char *end, const char *word) {
    for (; *word != 0; p++, word++) {
        if (p >= end || (*p | 0x20) != *word) {
            return false;
        }
    }
    return true;
}


// Text such as ".", "_" or "e5" is taken in by the float reader but holds no number.
static bool has_mantissa_digit(const char *p, const char *end) {
    // Stopping at the exponent marker keeps the 5 of "e5" from counting as a mantissa digit.
    for (; p < end && *p != 'e' && *p != 'E'; p++) {
        if (*p >= '0' && *p <= '9') {
            return true;
        }
    }
    return false;
}

void ox_parse_num_raise(ox_obj_t exc, ox_lexer_t *lex) {
    if (lex != nullptr) {
        // The type is changed in place, which keeps the exception's arguments.
        ox_obj_exception_get_native(exc)->base.type = &ox_type_SyntaxError;
        ox_obj_exception_add_traceback(exc, lex->source_name, lex->tok_line, OX_QSTRnull);
    }
    ox_raise_obj(exc);
}

OX_NORETURN static void raise_invalid(ox_lexer_t *lex) {
    ox_parse_num_raise(ox_obj_new_exception_msg(&ox_type_ValueError, OX_ERROR_TEXT("invalid syntax for number")), lex);
}

// Each pass of the loop reads one signed term, and a second pass happens only for complex text.
// "1+2j" stores 1 as real in the first pass, then returns with 2 as the imaginary part.
ox_obj_t ox_parse_num_decimal(const char *str, size_t len, bool allow_imag, bool force_complex, ox_lexer_t *lex) {
    const char *p = str;
    const char *end = str + len;
    ox_float_t real = 0;
    bool have_real = false;

    for (;;) {
        while (p < end && is_space(*p)) {
            p++;
        }
        bool neg = false;
        if (p < end && (*p == '+' || *p == '-')) {
            neg = *p == '-';
            p++;
        }
        const char *num_start = p;
        ox_float_t value;
        if (match_nocase(p, end, "inf")) {
            value = INFINITY;
            p += 3;
            if (match_nocase(p, end, "inity")) {
                p += 5;
            }
        } else if (match_nocase(p, end, "nan")) {
            value = NAN;
            p += 3;
        } else {
            p = ox_parse_float_internal(p, static_cast<size_t>(end - p), &value);
            // An unmoved p is let through here because a bare "j" is still possible; the later
            // test against num_start rejects the rest.
            if (p == nullptr || (p != num_start && !has_mantissa_digit(num_start, p))) {
                raise_invalid(lex);
            }
        }
        bool imag = false;
        if (allow_imag && p < end && (*p == 'j' || *p == 'J')) {
            // A bare "j" stands for 1j, so "1-j" has imaginary part -1.
            if (p == num_start) {
                value = 1;
            }
            imag = true;
            p++;
        }
        // Flipping the sign bit also turns zero into -0.0.
        if (neg) {
            value = ox_float_from_bits(ox_float_to_bits(value) ^ 0x80000000u);
        }
        // This has to follow the "j" step; empty text, a lone sign and words such as "abc" fail
        // here.
        if (p == num_start) {
            raise_invalid(lex);
        }
        while (p < end && is_space(*p)) {
            p++;
        }
        if (p == end) {
            // A second term must be imaginary, so "1+2" is refused even for complex.
            if (have_real && !imag) {
                raise_invalid(lex);
            }
            if (imag) {
                return ox_obj_new_complex(real, value);
            }
            if (force_complex) {
                return ox_obj_new_complex(value, 0);
            }
            return ox_obj_new_float(value);
        }
        // Text may remain only after a first, real term in complex mode; "1j+2" and "1.5x" with
        // force_complex off are both refused.
        if (!force_complex || have_real || imag) {
            raise_invalid(lex);
        }
        real = value;
        have_real = true;
    }
}

// With both flags off, a trailing "j" is left unread and raises the error.
ox_obj_t ox_parse_num_float(const char *str, size_t len, ox_lexer_t *lex) {
    return ox_parse_num_decimal(str, len, false, false, lex);
}
