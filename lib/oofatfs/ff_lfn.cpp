// FAT engine: names — UTF-8/UTF-16 conversion, upper case, code page 437, short names,
// long-name entries.
#include "lib/oofatfs/ff_internal.h"

// Code page 437, bytes 0x80..0xFF as UTF-16.
static const WCHAR cp437_high[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

WCHAR ff_oem2uni(BYTE c) { return c < 0x80 ? c : cp437_high[c - 0x80]; }

BYTE ff_uni2oem(WCHAR c) {
    if (c < 0x80) return (BYTE)c;
    for (UINT i = 0; i < 128; i++) {
        if (cp437_high[i] == c) return (BYTE)(0x80 + i);
    }
    return 0;
}

// Lower-to-upper case ranges of the Basic Multilingual Plane. kind 0: subtract delta from
// every character of [lo, hi]; kind 1: pairs (upper, lower) alternate, the lower one is the
// one whose parity differs from lo's.
struct CaseRange {
    WCHAR lo, hi;
    BYTE kind;
    WORD delta;
};
static const CaseRange case_ranges[] = {
    {0x0061, 0x007A, 0, 32}, {0x00E0, 0x00F6, 0, 32}, {0x00F8, 0x00FE, 0, 32},
    {0x0100, 0x012F, 1, 0}, {0x0132, 0x0137, 1, 0}, {0x0139, 0x0148, 1, 0}, {0x014A, 0x0177, 1, 0},
    {0x0179, 0x017E, 1, 0}, {0x01CD, 0x01DC, 1, 0}, {0x01DE, 0x01EF, 1, 0}, {0x01F8, 0x021F, 1, 0},
    {0x0222, 0x0233, 1, 0}, {0x0246, 0x024F, 1, 0},
    {0x03AD, 0x03AF, 0, 37}, {0x03B1, 0x03C1, 0, 32}, {0x03C3, 0x03CB, 0, 32}, {0x03CD, 0x03CE, 0, 63},
    {0x03D8, 0x03EF, 1, 0},
    {0x0430, 0x044F, 0, 32}, {0x0450, 0x045F, 0, 80}, {0x0460, 0x0481, 1, 0}, {0x048A, 0x04BF, 1, 0},
    {0x04C1, 0x04CE, 1, 0}, {0x04D0, 0x052F, 1, 0}, {0x0561, 0x0586, 0, 48},
    {0x1E00, 0x1E95, 1, 0}, {0x1EA0, 0x1EFF, 1, 0},
    {0x2170, 0x217F, 0, 16}, {0x24D0, 0x24E9, 0, 26}, {0x2C30, 0x2C5E, 0, 48}, {0x2D00, 0x2D25, 0, 7264},
    {0xFF41, 0xFF5A, 0, 32},
};

WCHAR ff_wtoupper(WCHAR c) {
    if (c < 0x61) return c;
    switch (c) {
    case 0x00FF: return 0x0178;
    case 0x03AC: return 0x0386;
    case 0x03C2: return 0x03A3;
    case 0x03CC: return 0x038C;
    case 0x04CF: return 0x04C0;
    default: break;
    }
    for (const CaseRange& r : case_ranges) {
        if (c < r.lo) break;
        if (c > r.hi) continue;
        if (r.kind == 0) return (WCHAR)(c - r.delta);
        return ((c ^ r.lo) & 1) ? (WCHAR)(c - 1) : c;
    }
    return c;
}

WCHAR ff_wtolower(WCHAR c) {
    if (c >= 'A' && c <= 'Z') return (WCHAR)(c + 32);
    if (c < 0x80) return c;
    if (c == 0x0178) return 0x00FF;
    // The lower-case form is the character whose upper case is c.
    for (const CaseRange& r : case_ranges) {
        WCHAR cand = r.kind == 0 ? (WCHAR)(c + r.delta) : (WCHAR)(c + 1);
        if (cand >= r.lo && cand <= r.hi && ff_wtoupper(cand) == c) return cand;
    }
    return c;
}

DWORD ff_utf8_next(const TCHAR** p) {
    const BYTE* s = (const BYTE*)*p;
    DWORD c = *s++;
    UINT extra;
    if (c < 0x80) extra = 0;
    else if ((c & 0xE0) == 0xC0) { c &= 0x1F; extra = 1; }
    else if ((c & 0xF0) == 0xE0) { c &= 0x0F; extra = 2; }
    else if ((c & 0xF8) == 0xF0) { c &= 0x07; extra = 3; }
    else return 0xFFFFFFFF;
    for (UINT i = 0; i < extra; i++) {
        if ((*s & 0xC0) != 0x80) return 0xFFFFFFFF;
        c = (c << 6) | (*s++ & 0x3F);
    }
    // Overlong forms, surrogates and values past the last code point are refused.
    static const DWORD min_for[4] = {0, 0x80, 0x800, 0x10000};
    if (c < min_for[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0xFFFFFFFF;
    *p = (const TCHAR*)s;
    return c;
}

UINT ff_utf16_to_utf8(const WCHAR** src, TCHAR* dst, UINT room) {
    const WCHAR* s = *src;
    DWORD c = *s++;
    if (c >= 0xD800 && c <= 0xDBFF && *s >= 0xDC00 && *s <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (*s++ - 0xDC00);
    } else if (c >= 0xD800 && c <= 0xDFFF) {
        c = 0xFFFD; // a lone surrogate on disk
    }
    UINT n = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    if (n > room) return 0;
    BYTE* d = (BYTE*)dst;
    switch (n) {
    case 1: d[0] = (BYTE)c; break;
    case 2: d[0] = (BYTE)(0xC0 | (c >> 6)); d[1] = (BYTE)(0x80 | (c & 0x3F)); break;
    case 3:
        d[0] = (BYTE)(0xE0 | (c >> 12)); d[1] = (BYTE)(0x80 | ((c >> 6) & 0x3F)); d[2] = (BYTE)(0x80 | (c & 0x3F));
        break;
    default:
        d[0] = (BYTE)(0xF0 | (c >> 18)); d[1] = (BYTE)(0x80 | ((c >> 12) & 0x3F));
        d[2] = (BYTE)(0x80 | ((c >> 6) & 0x3F)); d[3] = (BYTE)(0x80 | (c & 0x3F));
        break;
    }
    *src = s;
    return n;
}

UINT ff_lfn_len(const WCHAR* s) {
    UINT n = 0;
    while (s[n]) n++;
    return n;
}

static bool is_illegal(DWORD c) {
    if (c < 0x20 || c == 0x7F) return true;
    for (const char* p = "*:<>|\"?"; *p; p++) {
        if ((DWORD)*p == c) return true;
    }
    return false;
}

FRESULT name_parse(FF_DIR* dp, const TCHAR** path) {
    WCHAR* lfn = ff_lfnbuf;
    const TCHAR* p = *path;
    UINT di = 0;
    for (;;) {
        if ((BYTE)*p == 0) break;
        if (*p == '/' || *p == '\\') {
            while (*p == '/' || *p == '\\') p++;
            break;
        }
        DWORD uc = ff_utf8_next(&p);
        if (uc == 0xFFFFFFFF || is_illegal(uc)) return FR_INVALID_NAME;
        if (uc >= 0x10000) {
            if (di + 2 > FF_MAX_LFN) return FR_INVALID_NAME;
            uc -= 0x10000;
            lfn[di++] = (WCHAR)(0xD800 + (uc >> 10));
            lfn[di++] = (WCHAR)(0xDC00 + (uc & 0x3FF));
        } else {
            if (di + 1 > FF_MAX_LFN) return FR_INVALID_NAME;
            lfn[di++] = (WCHAR)uc;
        }
    }
    *path = p;
    BYTE cf = (BYTE)*p == 0 ? NAME_LAST : 0;
    BYTE* fn = dp->fn;
    bytes_fill(fn, ' ', 11);

    if ((di == 1 && lfn[0] == '.') || (di == 2 && lfn[0] == '.' && lfn[1] == '.')) {
        lfn[di] = 0;
        for (UINT i = 0; i < di; i++) fn[i] = '.';
        fn[11] = cf | NAME_DOT;
        return FR_OK;
    }
    // Trailing dots and spaces are not part of a FAT name.
    while (di > 0 && (lfn[di - 1] == ' ' || lfn[di - 1] == '.')) di--;
    lfn[di] = 0;
    if (di == 0) return FR_INVALID_NAME;

    UINT si = 0;
    while (si < di && (lfn[si] == ' ' || lfn[si] == '.')) si++;
    if (si > 0) cf |= NAME_LOSSY | NAME_NEEDS_LFN;
    int lastdot = -1;
    for (UINT k = si; k < di; k++) {
        if (lfn[k] == '.') lastdot = (int)k;
    }
    UINT i = 0, ni = 8;
    BYTE cases = 0; // 1 body upper, 2 body lower, 4 ext upper, 8 ext lower
    bool in_ext = false;
    for (UINT k = si; k < di; k++) {
        WCHAR w = lfn[k];
        if ((int)k == lastdot) {
            i = 8;
            ni = 11;
            in_ext = true;
            continue;
        }
        if (w == ' ' || w == '.') {
            cf |= NAME_LOSSY | NAME_NEEDS_LFN;
            continue;
        }
        if (i >= ni) {
            cf |= NAME_LOSSY | NAME_NEEDS_LFN;
            if (in_ext || lastdot < 0) break;
            k = (UINT)lastdot - 1; // rest of the body is dropped
            continue;
        }
        BYTE o;
        if (w >= 0x80) {
            cf |= NAME_NEEDS_LFN; // keep the exact characters in a long name
            o = ff_uni2oem(ff_wtoupper(w));
            if (o == 0) {
                o = '_';
                cf |= NAME_LOSSY;
            }
        } else if (w == '+' || w == ',' || w == ';' || w == '=' || w == '[' || w == ']') {
            o = '_';
            cf |= NAME_LOSSY | NAME_NEEDS_LFN;
        } else {
            o = (BYTE)w;
            if (o >= 'A' && o <= 'Z') cases |= in_ext ? 4 : 1;
            if (o >= 'a' && o <= 'z') {
                cases |= in_ext ? 8 : 2;
                o -= 0x20;
            }
        }
        if (i == 0 && o == ENTRY_DELETED) o = ENTRY_E5_ESCAPE;
        fn[i++] = o;
    }
    if (fn[0] == ' ') cf |= NAME_LOSSY | NAME_NEEDS_LFN;
    if ((cases & 3) == 3 || (cases & 12) == 12) cf |= NAME_NEEDS_LFN;
    if (!(cf & NAME_NEEDS_LFN)) {
        if (cases & 2) cf |= NAME_BODY_LOWER;
        if (cases & 8) cf |= NAME_EXT_LOWER;
    }
    fn[11] = cf;
    return FR_OK;
}

BYTE sfn_checksum(const BYTE* sfn) {
    BYTE sum = 0;
    for (UINT n = 0; n < 11; n++) sum = (BYTE)(((sum & 1) << 7) + (sum >> 1) + sfn[n]);
    return sum;
}

// Where the 13 UTF-16 units of a long-name entry sit.
static const BYTE lfn_unit_offsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};

bool lfn_matches(const WCHAR* lfnbuf, const BYTE* dir) {
    if (load16(dir + LDIR_FstClusLO) != 0) return false;
    UINT i = ((dir[LDIR_Ord] & 0x3F) - 1) * 13;
    WCHAR wc = 1;
    for (UINT s = 0; s < 13; s++) {
        WCHAR uc = load16(dir + lfn_unit_offsets[s]);
        if (wc != 0) {
            if (i >= FF_MAX_LFN + 1 || ff_wtoupper(uc) != ff_wtoupper(lfnbuf[i])) return false;
            i++;
            wc = uc;
        } else if (uc != 0xFFFF) {
            return false;
        }
    }
    if ((dir[LDIR_Ord] & 0x40) && wc != 0 && lfnbuf[i] != 0) return false;
    return true;
}

bool lfn_collect(WCHAR* lfnbuf, const BYTE* dir) {
    if (load16(dir + LDIR_FstClusLO) != 0) return false;
    UINT i = ((dir[LDIR_Ord] & 0x3F) - 1) * 13;
    WCHAR wc = 1;
    for (UINT s = 0; s < 13; s++) {
        WCHAR uc = load16(dir + lfn_unit_offsets[s]);
        if (wc != 0) {
            if (i >= FF_MAX_LFN + 1) return false;
            lfnbuf[i++] = wc = uc;
        } else if (uc != 0xFFFF) {
            return false;
        }
    }
    if ((dir[LDIR_Ord] & 0x40) && wc != 0) {
        if (i >= FF_MAX_LFN + 1) return false;
        lfnbuf[i] = 0;
    }
    return true;
}

void lfn_store(const WCHAR* lfn, BYTE* dir, BYTE ord, BYTE sum) {
    dir[LDIR_Chksum] = sum;
    dir[LDIR_Attr] = AM_LFN;
    dir[LDIR_Type] = 0;
    store16(dir + LDIR_FstClusLO, 0);
    UINT i = (ord - 1) * 13;
    WCHAR wc = 0;
    for (UINT s = 0; s < 13; s++) {
        if (wc != 0xFFFF) wc = lfn[i++];
        store16(dir + lfn_unit_offsets[s], wc);
        if (wc == 0) wc = 0xFFFF;
    }
    if (wc == 0xFFFF || lfn[i] == 0) ord |= 0x40;
    dir[LDIR_Ord] = ord;
}

void make_numbered_sfn(BYTE* dst, const BYTE* src, const WCHAR* lfn, UINT seq) {
    bytes_copy(dst, src, 11);
    if (seq > 5) {
        // Past a few plain numbers, mix the long name in so that the tail rarely collides.
        DWORD sreg = seq;
        while (*lfn) {
            WCHAR wc = *lfn++;
            for (UINT i = 0; i < 16; i++) {
                sreg = (sreg << 1) + (wc & 1);
                wc >>= 1;
                if (sreg & 0x10000) sreg ^= 0x11021;
            }
        }
        seq = (UINT)sreg;
    }
    BYTE ns[8];
    UINT i = 7;
    do {
        BYTE c = (BYTE)((seq % 16) + '0');
        seq /= 16;
        if (c > '9') c += 7;
        ns[i--] = c;
    } while (i && seq);
    ns[i] = '~';
    UINT j = 0;
    while (j < i && dst[j] != ' ') j++;
    do {
        dst[j++] = (i < 8) ? ns[i++] : ' ';
    } while (j < 8);
}
