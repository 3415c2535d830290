// Expanding compressed messages.
#include "py/messages.h"

#include <cstring>

#include "py/oxprint.h"
#include "py/qstr.h"

namespace {

// Turns a message record back into NUL-terminated text, or copies plain text when the build has no
// generated tables. The main loop pulls one symbol at a time from a bit reader and passes it on as
// a character, a dictionary word or an interned string. All output goes through one bounded
// writer, whose fill count also decides when decoding ends.
constexpr unsigned kEscape = 1;
constexpr unsigned kWordFirst = 128;
constexpr unsigned kWordLast = 212;
constexpr unsigned kQstrBits = 11;
constexpr unsigned kWordMinLen = 2;
constexpr unsigned kWordGroups = 10;

struct bit_reader_t {
    const uint8_t *p;
    uint8_t mask;

    unsigned next() {
        unsigned bit = (*p & mask) != 0;
        mask >>= 1;
        if (mask == 0) {
            ++p;
            mask = 0x80;
        }
        return bit;
    }
};

// Writes stop at the end of the text, so a damaged record cannot overrun the buffer.
struct text_writer_t {
    char *buf;
    size_t len;
    size_t n;

    void byte(uint8_t b) {
        if (len < n) {
            buf[len++] = static_cast<char>(b);
        }
    }
    // Symbols are single bytes, so two UTF-8 bytes always suffice: 0xE9 becomes C3 A9.
    void code_point(unsigned c) {
        if (c < 0x80) {
            byte(static_cast<uint8_t>(c));
        } else {
            byte(static_cast<uint8_t>(0xC0 | (c >> 6)));
            byte(static_cast<uint8_t>(0x80 | (c & 0x3F)));
        }
    }
};

// At each length, limit is one past the last code and index counts the symbols up to that length.
// With lengths[1] = 2 and lengths[2] = 3, bits 101 give code 5 against limit 7 and index 5, so
// values[3]. lengths[0] is never read.
unsigned decode_symbol(const ox_message_tables_t *t, bit_reader_t *bits) {
    unsigned code = 0;
    unsigned limit = 0;
    unsigned index = 0;
    for (unsigned len = 1;; ++len) {
        code = code * 2 + bits->next();
        if (code < limit) {
            break;
        }
        limit = limit * 2 + t->lengths[len];
        index += t->lengths[len];
    }
    return t->values[index + code - limit];
}

void put_symbol(const ox_message_tables_t *t, text_writer_t *out, unsigned symbol) {
    if (symbol < kWordFirst || symbol > kWordLast) {
        out->code_point(symbol);
        return;
    }
    // Walks the length groups: with five 2-character words, symbol 135 starts as w = 7, skips 10
    // bytes and becomes word 2 of the next group.
    unsigned w = symbol - kWordFirst;
    const uint8_t *group = t->words;
    for (unsigned g = 0; g < kWordGroups; ++g) {
        unsigned len = kWordMinLen + g;
        unsigned count = t->wlencount[g];
        if (w < count) {
            // Word bytes are characters; words never contain words.
            for (const uint8_t *p = group + w * len; p != group + (w + 1) * len; ++p) {
                out->code_point(*p);
            }
            return;
        }
        w -= count;
        group += count * len;
    }
}

}  // namespace

char *decompress_with(const ox_message_tables_t *tables, const uint8_t *compressed, char *buffer) {
    text_writer_t out = {buffer, 0, compressed[0]};
    bit_reader_t bits = {compressed + 1, 0x80};
    // The stream has no end symbol; the byte count stops the loop, so padding bits are never
    // decoded.
    while (out.len < out.n) {
        unsigned symbol = decode_symbol(tables, &bits);
        if (symbol == kEscape) {
            qstr q = 0;
            for (unsigned i = 0; i < kQstrBits; ++i) {
                q = q * 2 + bits.next();
            }
            size_t qlen;
            const uint8_t *qtext = qstr_data(q, &qlen);
            for (size_t i = 0; i < qlen; ++i) {
                // Interned text is copied byte for byte; code_point would encode its non-ASCII
                // bytes a second time.
                out.byte(qtext[i]);
            }
        } else {
            put_symbol(tables, &out, symbol);
        }
    }
    buffer[out.len] = 0;
    return buffer;
}

#if defined(OX_MESSAGES_COMPRESSED)

// The order must follow ox_message_tables_t: its fields share one type, so a swap would still
// compile.
static const ox_message_tables_t firmware_tables = {
    ox_messages_lengths, ox_messages_values, ox_messages_wlencount, ox_messages_words,
};

size_t decompress_length(ox_rom_error_text_t compressed) {
    return static_cast<size_t>(compressed[0]) + 1;
}

char *decompress(ox_rom_error_text_t compressed, char *buffer) {
    return decompress_with(&firmware_tables, compressed, buffer);
}

#else

size_t decompress_length(ox_rom_error_text_t compressed) {
    return std::strlen(compressed) + 1;
}

char *decompress(ox_rom_error_text_t compressed, char *buffer) {
    return static_cast<char *>(std::memcpy(buffer, compressed, std::strlen(compressed) + 1));
}

#endif

void serial_write_compressed(ox_rom_error_text_t compressed) {
    ox_printf(&ox_plat_print, "%S", compressed);
}
