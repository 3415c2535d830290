// UTF-8 well-formedness and terminal widths for the line editor.
#include "shared/readline/term_text.h"

namespace {

bool is_continuation(uint8_t b) {
    return (b & 0xC0) == 0x80;
}

struct range_t {
    uint32_t first, last;
};

// Zero-width: combining marks, zero-width space and joiners, variation selectors.
constexpr range_t ZERO_WIDTH[] = {
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x0610, 0x061A}, {0x064B, 0x065F},
    {0x0E31, 0x0E31}, {0x0E34, 0x0E3A}, {0x0E47, 0x0E4E}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF},
    {0x200B, 0x200F}, {0x20D0, 0x20FF}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}, {0xE0100, 0xE01EF},
};

// Two columns: East Asian wide and full-width blocks, and the emoji blocks.
constexpr range_t WIDE[] = {
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x23E9, 0x23EC},   {0x23F0, 0x23F3},   {0x25FD, 0x25FE},
    {0x2614, 0x2615},   {0x2648, 0x2653},   {0x267F, 0x267F},   {0x2693, 0x2693},   {0x26A1, 0x26A1},
    {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},   {0x26CE, 0x26CE},   {0x26D4, 0x26D4},
    {0x26EA, 0x26EA},   {0x26F2, 0x26F5},   {0x26FA, 0x26FD},   {0x2705, 0x2705},   {0x270A, 0x270B},
    {0x2728, 0x2728},   {0x274C, 0x274C},   {0x2753, 0x2755},   {0x2757, 0x2757},   {0x2795, 0x2797},
    {0x27B0, 0x27B0},   {0x27BF, 0x27BF},   {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},
    {0x2E80, 0x303E},   {0x3041, 0x33FF},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},
    {0xA960, 0xA97F},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE10, 0xFE19},   {0xFE30, 0xFE6F},
    {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x16FE0, 0x16FE4}, {0x17000, 0x18CFF}, {0x1B000, 0x1B2FF},
    {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF}, {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F1E6, 0x1F1FF},
    {0x1F200, 0x1F251}, {0x1F300, 0x1F64F}, {0x1F680, 0x1F6FF}, {0x1F7E0, 0x1F7EB}, {0x1F90C, 0x1F9FF},
    {0x1FA70, 0x1FAFF}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
};

// Binary search over inclusive ranges. The table must stay in ascending order without overlaps: a
// range added out of place can be missed, and can hide its neighbours as well.
template <size_t N>
bool in_ranges(const range_t (&table)[N], uint32_t c) {
    size_t lo = 0, hi = N;
    // The candidates are lo up to but not including hi, so a miss below sets hi to mid while a
    // miss above must step past mid, or the loop could repeat forever.
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        if (c < table[mid].first) {
            hi = mid;
        } else if (c > table[mid].last) {
            lo = mid + 1;
        } else {
            return true;
        }
    }
    return false;
}

}  // namespace

int term_utf8_tail_len(uint8_t lead) {
    if (lead < 0x80) {
        return 0;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        return 1;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        return 2;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        return 3;
    }
    return -1;
}

bool term_utf8_second_ok(uint8_t lead, uint8_t second) {
    if (!is_continuation(second)) {
        return false;
    }
    switch (lead) {
        // For example, E0 9F BF would spell U+07FF, which already fits in two bytes.
        case 0xE0: return second >= 0xA0;  // shorter forms are overlong
        case 0xED: return second < 0xA0;   // surrogates
        case 0xF0: return second >= 0x90;  // overlong
        case 0xF4: return second < 0x90;   // past U+10FFFF
        default: return true;
    }
}

// Compacts the kept characters in place. out never runs ahead of i, so no byte is overwritten
// before it is read. From 41 E4 B8 42, the E4 and the B8 are dropped one at a time, leaving 41 42
// and a return value of 2.
size_t term_utf8_drop_invalid(char *buf, size_t from, size_t *len) {
    size_t out = from;
    size_t i = from;
    while (i < *len) {
        uint8_t lead = static_cast<uint8_t>(buf[i]);
        int tail = term_utf8_tail_len(lead);
        size_t n = 1;
        // Checked before any tail byte is read: a character cut off by the end of the text fails
        // here, and testing tail first keeps -1 out of the unsigned sum.
        bool ok = tail >= 0 && i + static_cast<size_t>(tail) < *len;
        if (ok && tail > 0) {
            ok = term_utf8_second_ok(lead, static_cast<uint8_t>(buf[i + 1]));
            for (int k = 2; ok && k <= tail; k++) {
                ok = is_continuation(static_cast<uint8_t>(buf[i + k]));
            }
        }
        if (ok) {
            n = static_cast<size_t>(tail) + 1;
            for (size_t k = 0; k < n; k++) {
                buf[out++] = buf[i + k];
            }
        }
        i += n;  // a bad sequence goes byte by byte: what follows its lead may start a character
    }
    size_t dropped = *len - out;
    *len = out;
    return dropped;
}

unsigned term_char_width(uint32_t c) {
    // Both tables start at or above U+0300, so ASCII and Latin text skips the searches. Control
    // characters count as one column too.
    if (c < 0x300) {
        return 1;
    }
    if (in_ranges(ZERO_WIDTH, c)) {
        return 0;
    }
    return in_ranges(WIDE, c) ? 2 : 1;
}

size_t term_text_columns(const char *buf, size_t len) {
    size_t columns = 0;
    for (size_t i = 0; i < len;) {
        uint8_t lead = static_cast<uint8_t>(buf[i]);
        int tail = term_utf8_tail_len(lead);
        // A byte that cannot start a character adds no column, but i still advances by one so the
        // loop ends.
        if (tail <= 0) {
            columns += tail == 0 ? 1 : 0;
            i++;
            continue;
        }
        // The mask keeps the lead's payload: five bits for one tail byte, four for two, three for
        // three. E4 B8 AD gives 4, then 0x138, then 0x4E2D, which is two columns wide.
        uint32_t c = lead & (0x3F >> tail);
        size_t k = 1;
        // Stops early at the end of the text or at a byte that is no continuation. That byte is
        // then read as a new lead, and the bits gathered so far are measured as they are.
        for (; k <= static_cast<size_t>(tail) && i + k < len && is_continuation(static_cast<uint8_t>(buf[i + k])); k++) {
            c = (c << 6) | (static_cast<uint8_t>(buf[i + k]) & 0x3F);
        }
        columns += term_char_width(c);
        i += k;
    }
    return columns;
}
