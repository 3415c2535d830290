// What the line editor needs to know about UTF-8 text on a terminal: which byte sequences are
// characters at all, and how many columns each character takes.
#pragma once

#include <cstddef>
#include <cstdint>

// Continuation bytes a lead byte announces (0 for ASCII); -1 for a byte that cannot start a
// character: a continuation byte, 0xC0 and 0xC1 (only ever overlong), 0xF5 and above.
int term_utf8_tail_len(uint8_t lead);
// Whether `second` may follow `lead`: a continuation byte that makes no overlong form, no
// surrogate and nothing past U+10FFFF.
bool term_utf8_second_ok(uint8_t lead, uint8_t second);
// Removes from buf[from..*len) every byte that is not part of a well-formed character;
// returns how many went.
size_t term_utf8_drop_invalid(char *buf, size_t from, size_t *len);

// Terminal columns of one character: 2 for East Asian wide and full-width characters and
// emoji, 0 for combining marks and joiners, else 1.
unsigned term_char_width(uint32_t code_point);
// Columns of the well-formed UTF-8 text buf[0..len).
size_t term_text_columns(const char *buf, size_t len);
