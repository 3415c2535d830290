// Float to decimal text: digit plan, integer mantissa from one scaled float, read-back check
// and correction.
#include "py/formatfloat.h"

#include <cmath>

#include "py/parsenum.h"

namespace {

// Style bits of one request; STYLE_LOWER is the case bit of the format letter.
constexpr unsigned STYLE_EXP = 0x01;
constexpr unsigned STYLE_GEN = 0x02;
constexpr unsigned STYLE_FIXED = 0x04;
constexpr unsigned STYLE_LOWER = 0x20;

constexpr int MAX_DIGITS = 9;
constexpr int START_DIGITS = 6;

constexpr uint32_t pow10_table[10] = {
    1u, 10u, 100u, 1000u, 10000u, 100000u, 1000000u, 10000000u, 100000000u, 1000000000u,
};

struct text_t {
    char *buf;
    size_t size;
    size_t pos;
    void put(char c) {
        // The digit plan keeps every text shorter than the buffer; this holds it to that.
        ox_assert(pos + 1 < size);
        buf[pos++] = c;
    }
};

// Writes mantissa as n digits (its value is below 10^n unless rounding carried), followed by
// `trailing` zero positions. dec is the index of the digit after which the point goes, or −1
// when the caller has already written it.
void format_mantissa(text_t &out, uint32_t mantissa, int n, int fixed_limit, int trailing, int dec, int e,
                     unsigned style) {
    bool point_written = dec < 0;
    if (mantissa != 0 && mantissa >= pow10_table[n]) {
        if (style & STYLE_FIXED) {
            n++;
            if (dec >= 0) {
                dec++;
            }
        } else {
            mantissa /= 10;
            e++;
        }
    }
    if ((style & STYLE_GEN) && e != 0) {
        if (e >= -4 && e <= -1) {
            out.put('0');
            out.put('.');
            for (int i = 0; i < -e - 1; i++) {
                out.put('0');
            }
            for (int dropped = 0; dropped < -e && n > 1 && mantissa % 10 == 0; dropped++) {
                mantissa /= 10;
                n--;
            }
            dec = -1;
            point_written = true;
            e = 0;
        } else if (e > 0 && e < fixed_limit) {
            // Zeros up to the units position; positions past it are all zeros that the
            // general style strips, so they need not come on top.
            dec = e;
            if (e - n + 1 > trailing) {
                trailing = e - n + 1;
            }
            e = 0;
        }
    }

    char digits[10];
    for (int i = n - 1; i >= 0; i--) {
        digits[i] = static_cast<char>('0' + mantissa % 10);
        mantissa /= 10;
    }
    int total = n + trailing;
    for (int i = 0; i < total; i++) {
        if (dec >= 0 && i == dec + 1) {
            out.put('.');
            point_written = true;
        }
        out.put(i < n ? digits[i] : '0');
    }

    if ((style & STYLE_GEN) && point_written) {
        while (out.buf[out.pos - 1] == '0') {
            out.pos--;
        }
        if (out.buf[out.pos - 1] == '.') {
            out.pos--;
        }
    }

    if ((style & STYLE_EXP) || ((style & STYLE_GEN) && e != 0)) {
        out.put(static_cast<char>('E' | (style & STYLE_LOWER)));
        out.put(e < 0 ? '-' : '+');
        unsigned ae = static_cast<unsigned>(e < 0 ? -e : e);
        if (ae > 99) {
            out.put(static_cast<char>('0' + ae / 100));
        }
        out.put(static_cast<char>('0' + ae / 10 % 10));
        out.put(static_cast<char>('0' + ae % 10));
    }
}

// The 30 bits a float value keeps: two equal keys name the same boxed float.
uint32_t value_key(ox_float_t f) {
    return ox_float_to_bits(f) & ~3u;
}

}  // namespace

int ox_float_decimal_exponent(ox_float_t f) {
    if (f == 0) {
        return 0;
    }
    int bin = static_cast<int>((ox_float_to_bits(f) >> 23) & 0xFF) - 127;
    int e = static_cast<int>(static_cast<ox_float_t>(bin) * 0.30103f);
    while (ox_decimal_exp(1, e) > f) {
        e--;
    }
    while (ox_decimal_exp(1, e + 1) <= f) {
        e++;
    }
    return e;
}

size_t ox_format_float(ox_float_t f, char *buf, size_t buf_size, char fmt, int prec, char sign) {
    ox_assert(buf_size > 18);
    text_t out = {buf, buf_size, 0};
    bool is_nan = std::isnan(f);
    if (!is_nan && (ox_float_to_bits(f) & 0x80000000u)) {
        out.put('-');
        f = -f;
    } else if (sign != 0) {
        out.put(sign);
    }
    const size_t num_start = out.pos;
    const int avail = static_cast<int>(buf_size - out.pos);

    if (is_nan || std::isinf(f)) {
        bool upper = fmt == 'E' || fmt == 'F' || fmt == 'G';
        const char *word = is_nan ? (upper ? "NAN" : "nan") : (upper ? "INF" : "inf");
        for (; *word != 0; word++) {
            out.put(*word);
        }
        buf[out.pos] = 0;
        return out.pos;
    }

    unsigned style = (fmt | 0x20) == 'f' ? STYLE_FIXED : (fmt | 0x20) == 'g' ? STYLE_GEN : STYLE_EXP;
    style |= static_cast<unsigned>(fmt) & STYLE_LOWER;

    int fixed_limit;
    if (prec < 0) {
        prec = 6;
    }
    if (prec == OX_FLOAT_PREC_ROUND_TRIP) {
        prec = MAX_DIGITS;
        fixed_limit = 16;
    } else {
        fixed_limit = prec < avail - 3 ? prec : avail - 3;
    }

    const int e = ox_float_decimal_exponent(f);

    // The digit plan: max_digits significant digits, z zeros between "0." and them, extra
    // zero positions after them.
    int max_digits = 0;
    int z = 0;
    int dec = 0;
    int overhead = 7;
    bool zero_block = false;
    if (style & STYLE_FIXED) {
        if (e < 1 || prec + e + 2 <= avail) {
            int p = prec < avail - 3 ? prec : avail - 3;
            overhead = 3;
            if (e >= 0) {
                max_digits = e + 1 + p;
                dec = e;
            } else if (p > 2 && e <= -3) {
                z = (-e < p ? -e : p) - 2;
                max_digits = p - z;
                zero_block = true;
            } else {
                max_digits = p + 1;  // the first digit is the units 0
            }
        } else {
            style = (style & ~STYLE_FIXED) | STYLE_GEN;
            prec += 1;
        }
    }
    if (style & STYLE_EXP) {
        max_digits = prec + 1;
    } else if (style & STYLE_GEN) {
        max_digits = prec == 0 ? 1 : prec;
    }
    int extra = 0;
    if (max_digits > MAX_DIGITS) {
        extra = max_digits - MAX_DIGITS;
        max_digits = MAX_DIGITS;
        int room = avail - max_digits - overhead;
        if (extra > room) {
            extra = room > 0 ? room : 0;
        }
    }

    if (zero_block) {
        out.put('0');
        out.put('.');
        for (int i = 0; i < z; i++) {
            out.put('0');
        }
        dec = -1;
    }
    const size_t digits_start = out.pos;
    const uint32_t key = value_key(f);

    auto write = [&](uint32_t mantissa, int n) {
        out.pos = digits_start;
        format_mantissa(out, mantissa, n, fixed_limit, max_digits + extra - n, dec, e, style);
    };
    // Writes the mantissa and reads the text back; true when it names f.
    auto write_and_check = [&](uint32_t mantissa, int n, ox_float_t *back) {
        write(mantissa, n);
        ox_parse_float_internal(buf + num_start, out.pos - num_start, back);
        return value_key(*back) == key;
    };

    int n = max_digits < START_DIGITS ? max_digits : START_DIGITS;
    for (;;) {
        int s;
        if (f == 0) {
            s = 0;
        } else if ((style & STYLE_FIXED) && e < 0) {
            s = zero_block ? n + z : n - 1;
        } else {
            s = n - 1 - e;
        }
        // A scaled float holds about 7 exact digits: for more, scale to 6 or 7 and let the
        // correction find the last ones.
        uint32_t multiplier = 1;
        if (n > START_DIGITS && s > 1) {
            if (n == 7 || s == 2) {
                multiplier = 10;
                s -= 1;
            } else {
                multiplier = 100;
                s -= 2;
            }
        }
        uint32_t mantissa = static_cast<uint32_t>(ox_decimal_exp(f, s) + 0.5f) * multiplier;

        ox_float_t back;
        if (write_and_check(mantissa, n, &back)) {
            break;
        }
        uint32_t step = n <= START_DIGITS ? 1u : 1u << (3 * n - 18);
        uint32_t best = mantissa;
        ox_float_t best_diff = std::fabs(back - f);
        bool found = false;
        for (int round = 0; round < 12; round++) {
            if (back < f) {
                mantissa += step;
            } else {
                if (mantissa < step) {
                    break;
                }
                mantissa -= step;
            }
            if (write_and_check(mantissa, n, &back)) {
                found = true;
                break;
            }
            ox_float_t diff = std::fabs(back - f);
            if (diff < best_diff || (diff == best_diff && mantissa % 10 == 0)) {
                best = mantissa;
                best_diff = diff;
            }
            if (step == 1) {
                break;
            }
            step >>= 1;
        }
        if (found) {
            break;
        }
        if (n < max_digits) {
            n++;
            continue;
        }
        if (best != mantissa) {
            write(best, n);
        }
        break;
    }
    buf[out.pos] = 0;
    return out.pos;
}
