// UTF-8 helpers and the ASCII character classes used by str, bytes and the lexer.
//
// Texts are walked structurally: a lead byte is anything that is not a continuation byte
// (0x80..0xBF). Overlong forms and surrogates are not rejected.
#pragma once

#include <cstddef>
#include <cstdint>

typedef uint32_t unichar;

inline bool utf8_is_cont(uint8_t b) {
    return (b & 0xC0) == 0x80;
}
// Bytes of the sequence a lead byte starts (1 for ASCII and for stray bytes).
inline size_t utf8_seq_len(uint8_t lead) {
    if (lead < 0xC0) {
        return 1;
    }
    if (lead < 0xE0) {
        return 2;
    }
    if (lead < 0xF0) {
        return 3;
    }
    return 4;
}

unichar utf8_get_char(const uint8_t *s);
const uint8_t *utf8_next_char(const uint8_t *s);
// Code points from start up to p.
size_t utf8_ptr_to_index(const uint8_t *start, const uint8_t *p);
// Code points in len bytes: the bytes that are not continuation bytes.
size_t utf8_charlen(const uint8_t *s, size_t len);
bool utf8_check(const uint8_t *s, size_t len);

bool unichar_isspace(unichar c);
bool unichar_isalpha(unichar c);
bool unichar_isdigit(unichar c);
bool unichar_isxdigit(unichar c);
bool unichar_isident(unichar c);
bool unichar_isalnum(unichar c);
bool unichar_isupper(unichar c);
bool unichar_islower(unichar c);
unichar unichar_tolower(unichar c);
unichar unichar_toupper(unichar c);
// Value of a hexadecimal digit (any case); only meaningful when unichar_isxdigit(c).
unsigned unichar_xdigit_value(unichar c);
