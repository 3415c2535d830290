// User-facing message texts. Every such text of the firmware is written as
// OX_ERROR_TEXT("...") at its point of use; this is the one way a message enters the system,
// so that the build can find every message and store it in one form.
//
// The build (tools/gen_messages.py) compresses all of them into genhdr/messages.generated.h.
// A compressed record is a length byte n (expanded bytes, no terminator), then a bit stream of
// canonical Huffman codes, most significant bit first. OX_ERROR_TEXT("literal") is resolved at
// compile time to its record; a literal the generator did not see does not compile, and the
// plain texts never reach the firmware. Expanding needs a buffer of decompress_length() bytes
// (at most 256).
//
// Until the generated header exists in a build, messages are plain NUL-terminated texts and
// the functions below copy them; callers are written the same way for both forms.
#pragma once

#include <cstddef>
#include <cstdint>

#if __has_include("genhdr/messages.generated.h")
#define OX_MESSAGES_COMPRESSED (1)

struct ox_message_key_t {
    uint32_t hash;  // FNV-1a of the text
    uint32_t offset;  // of the record in ox_messages_data
    const char *text;
};

#include "genhdr/messages.generated.h"

typedef const uint8_t *ox_rom_error_text_t;

consteval uint32_t ox_message_hash(const char *text) {
    uint32_t h = 0x811C9DC5u;
    for (const char *p = text; *p != 0; ++p) {
        h = (h ^ static_cast<uint8_t>(*p)) * 0x01000193u;
    }
    return h;
}

consteval bool ox_message_text_equal(const char *a, const char *b) {
    while (*a != 0 && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

// Not constexpr: reaching it in the lookup below makes the build fail at the use of the text.
void OX_ERROR_TEXT_is_not_in_the_generated_message_table();

consteval ox_rom_error_text_t ox_message_find(const char *text) {
    uint32_t h = ox_message_hash(text);
    size_t lo = 0;
    size_t hi = ox_messages_count;
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        if (ox_messages_keys[mid].hash < h) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    for (; lo < ox_messages_count && ox_messages_keys[lo].hash == h; ++lo) {
        if (ox_message_text_equal(ox_messages_keys[lo].text, text)) {
            return &ox_messages_data[ox_messages_keys[lo].offset];
        }
    }
    OX_ERROR_TEXT_is_not_in_the_generated_message_table();
    return nullptr;
}

#define OX_ERROR_TEXT(text) (ox_message_find(text))

#else
typedef const char *ox_rom_error_text_t;

#define OX_ERROR_TEXT(text) (static_cast<ox_rom_error_text_t>(text))
#endif

// The decoder's tables, so that a decoder can be run over tables other than the firmware's.
struct ox_message_tables_t {
    const uint8_t *lengths;  // 13 entries: [k] = number of codes of k + 1 bits
    const uint8_t *values;  // symbols in canonical code order
    const uint8_t *wlencount;  // 10 entries: number of words of 2..11 symbols
    const uint8_t *words;  // the words, grouped by length
};

// Bytes needed to expand the message: its length plus the terminator.
size_t decompress_length(ox_rom_error_text_t compressed);
// Expands the message into buffer (decompress_length bytes) and returns it, NUL-terminated.
char *decompress(ox_rom_error_text_t compressed, char *buffer);
// Expands a record (length byte, bit stream) with the given tables.
char *decompress_with(const ox_message_tables_t *tables, const uint8_t *compressed, char *buffer);
// Prints the expanded message on the console.
void serial_write_compressed(ox_rom_error_text_t compressed);
