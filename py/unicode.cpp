// UTF-8 walking and checking, and the ASCII character classes.
#include "py/unicode.h"

// Class bits of the 128 ASCII codes.
enum : uint8_t {
    C_SPACE = 0x01,
    C_DIGIT = 0x02,
    C_XDIGIT = 0x04,
    C_UPPER = 0x08,
    C_LOWER = 0x10,
    C_IDENT = 0x20,
};

// Being constexpr, it runs once per code while the table is built. The bits add up: 'a' passes the
// hex and lower-case tests and gets C_XDIGIT | C_LOWER | C_IDENT, 0x34.
static constexpr uint8_t class_of(unsigned c) {
    uint8_t k = 0;
    if (c == ' ' || (c >= '\t' && c <= '\r')) {
        k |= C_SPACE;
    }
    if (c >= '0' && c <= '9') {
        k |= C_DIGIT | C_XDIGIT | C_IDENT;
    }
    if ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) {
        k |= C_XDIGIT;
    }
    if (c >= 'A' && c <= 'Z') {
        k |= C_UPPER | C_IDENT;
    }
    if (c >= 'a' && c <= 'z') {
        k |= C_LOWER | C_IDENT;
    }
    if (c == '_') {
        k |= C_IDENT;
    }
    return k;
}

struct ascii_table_t {
    uint8_t k[128];
    constexpr ascii_table_t() : k() {
        for (unsigned c = 0; c < 128; c++) {
            k[c] = class_of(c);
        }
    }
};
static constexpr ascii_table_t ascii_table;

// The range test must come first: the table has 128 entries, so a larger code point would index
// past it. Non-ASCII characters therefore have no class bits.
static inline bool has_class(unichar c, uint8_t bits) {
    return c < 128 && (ascii_table.k[c] & bits) != 0;
}

unichar utf8_get_char(const uint8_t *s) {
    unichar ord = *s++;
    if (ord < 0x80) {
        return ord;
    }
    // The lead byte's value bits: shift out the length marker bits.
    ord &= 0x7F;
    for (unichar mask = 0x40; ord & mask; mask >>= 1) {
        ord &= ~mask;
    }
    // For E2 82 AC the lead leaves 2, then 2 << 6 | 0x02 gives 0x82, and 0x82 << 6 | 0x2C gives
    // 0x20AC. The loop has no length limit, so a readable byte that is not a continuation must
    // follow the sequence.
    while (utf8_is_cont(*s)) {
        ord = (ord << 6) | (*s++ & 0x3F);
    }
    return ord;
}

const uint8_t *utf8_next_char(const uint8_t *s) {
    ++s;
    while (utf8_is_cont(*s)) {
        ++s;
    }
    return s;
}

size_t utf8_ptr_to_index(const uint8_t *start, const uint8_t *p) {
    size_t i = 0;
    // The byte at start is skipped and the one at p is read, so p must be readable. In C3 A9 78, p
    // = start + 2 gives 1; a p inside a character gives that character's index.
    while (++start <= p) {
        if (!utf8_is_cont(*start)) {
            ++i;
        }
    }
    return i;
}

size_t utf8_charlen(const uint8_t *s, size_t len) {
    size_t n = 0;
    for (size_t i = 0; i < len; i++) {
        n += !utf8_is_cont(s[i]);
    }
    return n;
}

bool utf8_check(const uint8_t *s, size_t len) {
    unsigned need = 0;
    for (size_t i = 0; i < len; i++) {
        uint8_t c = s[i];
        if (need > 0) {
            if (!utf8_is_cont(c)) {
                return false;
            }
            --need;
        } else if (c >= 0x80) {
            // Below 0xC0 is a continuation byte without a lead; above 0xF7 the marker would
            // announce more than four bytes.
            if (c < 0xC0 || c > 0xF7) {
                return false;
            }
            need = c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
        }
    }
    // A text cut inside a sequence fails here: E2 82 alone ends with need at 1.
    return need == 0;
}

bool unichar_isspace(unichar c) {
    return has_class(c, C_SPACE);
}
bool unichar_isalpha(unichar c) {
    return has_class(c, C_UPPER | C_LOWER);
}
bool unichar_isdigit(unichar c) {
    return has_class(c, C_DIGIT);
}
bool unichar_isxdigit(unichar c) {
    return has_class(c, C_XDIGIT);
}
// Digits pass too, so a true result does not mean that a name may start with c.
bool unichar_isident(unichar c) {
    return has_class(c, C_IDENT) || c >= 128;
}
bool unichar_isalnum(unichar c) {
    return has_class(c, C_DIGIT | C_UPPER | C_LOWER);
}
bool unichar_isupper(unichar c) {
    return has_class(c, C_UPPER);
}
bool unichar_islower(unichar c) {
    return has_class(c, C_LOWER);
}

unichar unichar_tolower(unichar c) {
    return unichar_isupper(c) ? c + 0x20 : c;
}
unichar unichar_toupper(unichar c) {
    return unichar_islower(c) ? c - 0x20 : c;
}

unsigned unichar_xdigit_value(unichar c) {
    // '0'..'9' are 0x30..0x39; letters of either case land on 10..15 after folding to lower.
    unsigned n = c - '0';
    // The subtraction is unsigned. For 'F' (0x46) n is 22, so the letter branch computes 0x66 -
    // 0x61 + 10 = 15.
    if (n > 9) {
        n = (c | 0x20) - 'a' + 10;
    }
    return n;
}
