// The DEFLATE decoder: stored, fixed and dynamic Huffman blocks over an LSB-first bit reader,
// then the container's checks. Code-set rules: an over-subscribed set is refused; an
// incomplete one is accepted only for literal/length and distance codes that have a single
// code of one bit (or, for distances, none at all), as encoders produce for tiny blocks.
#include "lib/inflate/inflate.h"

#include <cstring>

namespace {

// DEFLATE limits codes to 15 bits. A length must never exceed this, because it indexes count and
// offset in build and has to fit the low four bits of a fast table entry.
constexpr unsigned MAX_BITS = 15;
constexpr uint32_t FAST_MASK = (1u << INFLATE_FAST_BITS) - 1;

// Reads bits from the input, LSB first. Past the end of the input it feeds zero bytes and
// counts them, so a decoder can run ahead freely and ask afterwards whether it consumed any.
struct bit_reader {
    // The low count bits of bits are input already fetched but not consumed, with the next one in
    // bit 0. pos is the next byte to fetch, so it usually runs ahead of what has been decoded.
    const uint8_t *in;
    size_t len;
    size_t pos;
    uint32_t bits;
    unsigned count;
    size_t padding;  // zero bytes fed after the end
};

// Callers ask for at most 16 bits, so count ends at 23 or less and the shift stays inside the
// 32-bit buffer.
inline void need(bit_reader &r, unsigned n) {
    while (r.count < n) {
        uint32_t byte = 0;
        if (r.pos < r.len) {
            byte = r.in[r.pos++];
        } else {
            r.padding++;
        }
        r.bits |= byte << r.count;
        r.count += 8;
    }
}

inline void drop(bit_reader &r, unsigned n) {
    r.bits >>= n;
    r.count -= n;
}

inline uint32_t take(bit_reader &r, unsigned n) {
    if (n == 0) {
        return 0;
    }
    need(r, n);
    uint32_t v = r.bits & ((1u << n) - 1);
    drop(r, n);
    return v;
}

// True once a bit past the end of the input has been consumed.
inline bool overrun(const bit_reader &r) {
    // Padding bytes enter last, so they are the topmost ones buffered. With 2 padding bytes and 17
    // bits left, both are still whole; with 15 bits left only one is, so a bit of the other was
    // consumed.
    return r.padding > r.count / 8;
}

// Skips to a byte boundary and hands the whole buffered bytes back to the input, so the next
// byte can be read directly at r.pos. Only when not overrun.
void align_to_byte(bit_reader &r) {
    // Only whole bytes remain after this, and those that were padding never came from the input.
    // For example, 19 buffered bits with 1 padding byte lose 3 bits, leaving 2 bytes, and pos
    // steps back by 1. After an overrun the subtraction would move pos forward instead.
    drop(r, r.count % 8);
    r.pos -= r.count / 8 - r.padding;
    r.bits = 0;
    r.count = 0;
    r.padding = 0;
}

// Builds the code from per-symbol lengths. Returns the number of unused code points at the
// longest length (0 for a complete code), or -1 for an over-subscribed one; *codes is the
// number of symbols with a code.
int build(inflate_huffman_t *h, const uint8_t *lengths, unsigned n, unsigned *codes) {
    std::memset(h->count, 0, sizeof h->count);
    for (unsigned s = 0; s < n; s++) {
        h->count[lengths[s]]++;
    }
    *codes = n - h->count[0];
    h->count[0] = 0;
    // left counts the code points still free at each length: it doubles with every extra bit and
    // shrinks by the codes used. Lengths 1, 2, 2 give 2-1=1, then 2-2=0, a complete code. A
    // negative value returns before symbol and fast are touched.
    int left = 1;
    for (unsigned len = 1; len <= MAX_BITS; len++) {
        left <<= 1;
        left -= h->count[len];
        if (left < 0) {
            return -1;
        }
    }
    // offset[len] is where symbols of that length start in h->symbol, which ends up sorted by
    // length and then by symbol value. Lengths {2, 1, 2} give the order 1, 0, 2. The extra element
    // takes the loop's last write, at MAX_BITS + 1.
    uint16_t offset[MAX_BITS + 2];
    offset[1] = 0;
    for (unsigned len = 1; len <= MAX_BITS; len++) {
        offset[len + 1] = static_cast<uint16_t>(offset[len] + h->count[len]);
    }
    for (unsigned s = 0; s < n; s++) {
        if (lengths[s] != 0) {
            h->symbol[offset[lengths[s]]++] = static_cast<uint16_t>(s);
        }
    }
    // Short codes go into the table at every index whose low bits are the code reversed.
    std::memset(h->fast, 0, sizeof h->fast);
    unsigned code = 0, index = 0;
    for (unsigned len = 1; len <= INFLATE_FAST_BITS; len++) {
        for (unsigned k = 0; k < h->count[len]; k++, code++) {
            // Huffman codes arrive first bit first, while the reader puts the first bit lowest, so
            // the code is mirrored to serve as an index. The three-bit code 110 becomes 011, which
            // fills entries 3, 11, 19 and so on up to FAST_MASK, whatever bits follow it.
            unsigned reversed = 0;
            for (unsigned b = 0; b < len; b++) {
                reversed |= ((code >> b) & 1u) << (len - 1 - b);
            }
            // The symbol sits above a four-bit length. The length is at least 1, so an entry is
            // never zero, and decode can take zero to mean that no short code matches.
            uint16_t entry = static_cast<uint16_t>(h->symbol[index++] << 4 | len);
            for (unsigned at = reversed; at <= FAST_MASK; at += 1u << len) {
                h->fast[at] = entry;
            }
        }
        code <<= 1;
    }
    return left;
}

// left and codes come from the build call that filled h. The single-code exception requires that
// code to be one bit long; none_ok admits an empty set, which a block without matches can have for
// its distances.
bool acceptable(int left, unsigned codes, const inflate_huffman_t &h, bool none_ok) {
    if (left < 0) {
        return false;
    }
    return left == 0 || (codes == 1 && h.count[1] == 1) || (codes == 0 && none_ok);
}

// The next symbol, or -1 for a bit pattern that is no code of h.
inline int decode(bit_reader &r, const inflate_huffman_t &h) {
    // Asks for the longest possible code even if the real one is shorter. Near the end this may
    // pull in padding, which is harmless until overrun shows it was consumed.
    need(r, MAX_BITS);
    uint16_t entry = h.fast[r.bits & FAST_MASK];
    if (entry != 0) {
        drop(r, entry & 15u);
        return entry >> 4;
    }
    // The slow path extends the code one bit at a time. first is the lowest code of the current
    // length and index the place of its symbol in h.symbol. With lengths 1, 2, 2 and the bits 1,
    // 0, length 1 fails (1-1 is not below 0), then code 2 lies in the range starting at first 2,
    // giving symbol[1].
    int code = 0, first = 0, index = 0;
    uint32_t bits = r.bits;
    for (unsigned len = 1; len <= MAX_BITS; len++) {
        code |= static_cast<int>(bits & 1u);
        bits >>= 1;
        int count = h.count[len];
        if (code - count < first) {
            drop(r, len);
            return h.symbol[index + (code - first)];
        }
        index += count;
        first += count;
        first <<= 1;
        code <<= 1;
    }
    return -1;
}

// Indexed by symbol minus 257; the extra bits read from the stream are added to the base. Symbol
// 266 is index 9: base 13 with one extra bit, so a length of 13 or 14.
constexpr uint16_t LENGTH_BASE[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t LENGTH_EXTRA[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t DIST_BASE[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t DIST_EXTRA[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which a dynamic block sends the lengths of its code-length code. The block may stop
// early, and the entries it leaves out count as zero.
constexpr uint8_t CODE_LENGTH_ORDER[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Makes room for more bytes beyond out->len. The buffer may be replaced by grow, so pointers into
// out->buf have to be taken after this call.
inline bool reserve(inflate_output_t *out, size_t more) {
    size_t needed = out->len + more;
    return needed <= out->cap || out->grow(out, needed);
}

int inflate_codes(bit_reader &r, inflate_output_t *out, const inflate_huffman_t &lengths,
                  const inflate_huffman_t &distances) {
    for (;;) {
        int sym = decode(r, lengths);
        if (sym < 256) {
            if (sym < 0) {
                return INFLATE_DATA_ERROR;
            }
            if (out->len == out->cap && !out->grow(out, out->len + 1)) {
                return INFLATE_NO_MEMORY;
            }
            out->buf[out->len++] = static_cast<uint8_t>(sym);
        } else if (sym == 256) {
            return overrun(r) ? INFLATE_DATA_ERROR : INFLATE_OK;
        } else {
            sym -= 257;
            // The fixed code also defines symbols 286 and 287, which have no length and would
            // index past the tables.
            if (sym >= 29) {
                return INFLATE_DATA_ERROR;
            }
            size_t len = LENGTH_BASE[sym] + take(r, LENGTH_EXTRA[sym]);
            int dsym = decode(r, distances);
            if (dsym < 0 || dsym >= 30) {
                return INFLATE_DATA_ERROR;
            }
            size_t dist = DIST_BASE[dsym] + take(r, DIST_EXTRA[dsym]);
            // All output so far serves as the window, across block boundaries, so a match may
            // start anywhere in it but not before its first byte.
            if (dist > out->len || overrun(r)) {
                return INFLATE_DATA_ERROR;
            }
            if (!reserve(out, len)) {
                return INFLATE_NO_MEMORY;
            }
            uint8_t *to = out->buf + out->len;
            const uint8_t *from = to - dist;
            // Copies forward byte by byte because source and target may overlap: distance 1 with
            // length 5 repeats the last byte five times, each step reading what the previous one
            // wrote. A block copy would break such runs.
            for (size_t i = 0; i < len; i++) {
                to[i] = from[i];
            }
            out->len += len;
        }
        // Checked after every symbol, since the reader never runs out: without this, truncated
        // input could go on decoding zero padding and growing the output.
        if (overrun(r)) {
            return INFLATE_DATA_ERROR;
        }
    }
}

int inflate_stored(bit_reader &r, inflate_output_t *out) {
    drop(r, r.count % 8);
    uint32_t len = take(r, 16);
    uint32_t nlen = take(r, 16);
    // The second field must be the bitwise complement of the first: a length of 5 is 0x0005
    // followed by 0xFFFA.
    if (overrun(r) || len != (~nlen & 0xFFFFu)) {
        return INFLATE_DATA_ERROR;
    }
    // The payload is copied straight from r.in, so pos has to name the first byte after the header
    // with nothing left in the bit buffer.
    align_to_byte(r);
    if (r.len - r.pos < len) {
        return INFLATE_DATA_ERROR;
    }
    if (len == 0) {
        return INFLATE_OK;
    }
    if (!reserve(out, len)) {
        return INFLATE_NO_MEMORY;
    }
    std::memcpy(out->buf + out->len, r.in + r.pos, len);
    out->len += len;
    r.pos += len;
    return INFLATE_OK;
}

int inflate_fixed(bit_reader &r, inflate_output_t *out, inflate_work_t *work) {
    uint8_t lengths[288];
    // These lengths form a complete code, so the result of build needs no check. The tables are
    // rebuilt for each fixed block because dynamic blocks use the same work area.
    std::memset(lengths, 8, 144);
    std::memset(lengths + 144, 9, 112);
    std::memset(lengths + 256, 7, 24);
    std::memset(lengths + 280, 8, 8);
    unsigned codes;
    build(&work->lengths, lengths, 288, &codes);
    // All 32 five-bit codes, so that the two unused ones decode and are then refused.
    std::memset(lengths, 5, 32);
    build(&work->distances, lengths, 32, &codes);
    return inflate_codes(r, out, work->lengths, work->distances);
}

int inflate_dynamic(bit_reader &r, inflate_output_t *out, inflate_work_t *work) {
    unsigned nlen = take(r, 5) + 257;
    unsigned ndist = take(r, 5) + 1;
    unsigned ncode = take(r, 4) + 4;
    // The five-bit fields can encode up to 288 and 32. Refusing the excess here keeps nlen + ndist
    // within the lengths array.
    if (nlen > 286 || ndist > 30) {
        return INFLATE_DATA_ERROR;
    }
    uint8_t lengths[286 + 30];
    std::memset(lengths, 0, 19);
    for (unsigned i = 0; i < ncode; i++) {
        lengths[CODE_LENGTH_ORDER[i]] = static_cast<uint8_t>(take(r, 3));
    }
    unsigned codes;
    // work->lengths holds the code-length code for now and is rebuilt as the literal/length code
    // once all lengths are read. Here only a complete code is accepted.
    if (overrun(r) || build(&work->lengths, lengths, 19, &codes) != 0) {
        return INFLATE_DATA_ERROR;
    }
    // Both sets of lengths form one sequence, so a repeat may cross from one to the other. With
    // nlen 257, a repeat of 3 at position 255 also sets the first distance length.
    unsigned total = nlen + ndist;
    for (unsigned at = 0; at < total;) {
        int sym = decode(r, work->lengths);
        if (sym < 0 || overrun(r)) {
            return INFLATE_DATA_ERROR;
        }
        if (sym < 16) {
            lengths[at++] = static_cast<uint8_t>(sym);
            continue;
        }
        uint8_t value = 0;
        unsigned repeat;
        if (sym == 16) {
            if (at == 0) {
                return INFLATE_DATA_ERROR;
            }
            value = lengths[at - 1];
            repeat = 3 + take(r, 2);
        } else if (sym == 17) {
            repeat = 3 + take(r, 3);
        } else {
            repeat = 11 + take(r, 7);
        }
        // Guards the memset below: a repeat may end exactly at total but not run past it.
        if (at + repeat > total) {
            return INFLATE_DATA_ERROR;
        }
        std::memset(lengths + at, value, repeat);
        at += repeat;
    }
    if (lengths[256] == 0) {
        return INFLATE_DATA_ERROR;  // no end-of-block code
    }
    int left = build(&work->lengths, lengths, nlen, &codes);
    if (!acceptable(left, codes, work->lengths, false)) {
        return INFLATE_DATA_ERROR;
    }
    left = build(&work->distances, lengths + nlen, ndist, &codes);
    if (!acceptable(left, codes, work->distances, true)) {
        return INFLATE_DATA_ERROR;
    }
    return inflate_codes(r, out, work->lengths, work->distances);
}

// Each block starts with a last-block bit and a two-bit type. Output and reader carry over from
// block to block, and the loop ends at the first failure or after the block marked last.
int inflate_blocks(bit_reader &r, inflate_output_t *out, inflate_work_t *work) {
    for (;;) {
        uint32_t last = take(r, 1);
        uint32_t type = take(r, 2);
        if (overrun(r)) {
            return INFLATE_DATA_ERROR;
        }
        int status;
        switch (type) {
            case 0:
                status = inflate_stored(r, out);
                break;
            case 1:
                status = inflate_fixed(r, out, work);
                break;
            case 2:
                status = inflate_dynamic(r, out, work);
                break;
            default:
                return INFLATE_DATA_ERROR;
        }
        if (status != INFLATE_OK || last != 0) {
            return status;
        }
    }
}

uint32_t read_be32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}

uint32_t read_le32(const uint8_t *p) {
    return static_cast<uint32_t>(p[3]) << 24 | static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[0];
}

// The offset of the DEFLATE data after a gzip header, or 0 when the header is malformed.
size_t gzip_header_end(const uint8_t *in, size_t len) {
    constexpr uint8_t FHCRC = 2, FEXTRA = 4, FNAME = 8, FCOMMENT = 16, RESERVED = 0xE0;
    if (len < 10 || in[0] != 0x1F || in[1] != 0x8B || in[2] != 8 || (in[3] & RESERVED) != 0) {
        return 0;
    }
    uint8_t flags = in[3];
    size_t at = 10;
    if (flags & FEXTRA) {
        if (len - at < 2) {
            return 0;
        }
        size_t extra = in[at] | static_cast<size_t>(in[at + 1]) << 8;
        at += 2;
        if (len - at < extra) {
            return 0;
        }
        at += extra;
    }
    constexpr uint8_t TEXT_FIELDS[] = {FNAME, FCOMMENT};
    for (uint8_t field : TEXT_FIELDS) {
        if (flags & field) {
            const void *end = std::memchr(in + at, 0, len - at);
            if (end == nullptr) {
                return 0;
            }
            at = static_cast<size_t>(static_cast<const uint8_t *>(end) - in) + 1;
        }
    }
    // The header check is the low 16 bits of the CRC-32 over every header byte before it, stored
    // low byte first.
    if (flags & FHCRC) {
        if (len - at < 2 || (inflate_crc32(0, in, at) & 0xFFFFu) != (in[at] | static_cast<uint32_t>(in[at + 1]) << 8)) {
            return 0;
        }
        at += 2;
    }
    return at;
}

// Computed at compile time: entry n is the CRC remainder of the byte n, worked out bit by bit from
// the low end, so that inflate_crc32 can handle a whole byte per step.
struct crc_table_t {
    uint32_t v[256];
    constexpr crc_table_t() : v() {
        for (uint32_t n = 0; n < 256; n++) {
            uint32_t c = n;
            for (int k = 0; k < 8; k++) {
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            }
            v[n] = c;
        }
    }
};
constexpr crc_table_t CRC_TABLE;

}  // namespace

// adler is the running value, 1 for a new stream; passing a previous result continues it. Both
// sums are reduced once per chunk rather than per byte.
uint32_t inflate_adler32(uint32_t adler, const uint8_t *data, size_t len) {
    constexpr uint32_t MOD = 65521;
    uint32_t a = adler & 0xFFFF, b = adler >> 16;
    while (len > 0) {
        size_t n = len < 5552 ? len : 5552;  // the most bytes before b can overflow 32 bits
        len -= n;
        while (n-- > 0) {
            a += *data++;
            b += a;
        }
        a %= MOD;
        b %= MOD;
    }
    return b << 16 | a;
}

// Starts from 0. The inversion on entry undoes the one on exit, so a result can be passed back in
// to continue over more data.
uint32_t inflate_crc32(uint32_t crc, const uint8_t *data, size_t len) {
    crc = ~crc;
    for (size_t i = 0; i < len; i++) {
        crc = CRC_TABLE.v[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    }
    return ~crc;
}

int inflate_decompress(inflate_format_t format, const uint8_t *in, size_t in_len, inflate_output_t *out,
                       inflate_work_t *work) {
    size_t start = 0;
    if (format == INFLATE_ZLIB) {
        if (in_len < 2) {
            return INFLATE_DATA_ERROR;
        }
        uint8_t cmf = in[0], flg = in[1];
        bool dictionary = (flg & 0x20) != 0;
        // Requires method 8, a window size code of at most 7, no preset dictionary, and a header
        // divisible by 31. For 0x78 0x9C that is 120 * 256 + 156 = 30876 = 31 * 996.
        if ((cmf & 15) != 8 || (cmf >> 4) > 7 || dictionary || (cmf * 256u + flg) % 31 != 0) {
            return INFLATE_DATA_ERROR;
        }
        start = 2;
    } else if (format == INFLATE_GZIP) {
        start = gzip_header_end(in, in_len);
        if (start == 0) {
            return INFLATE_DATA_ERROR;
        }
    }
    bit_reader r = {in, in_len, start, 0, 0, 0};
    // The output may already hold bytes from before this call; the checksum covers only those
    // added after this point.
    size_t first = out->len;
    int status = inflate_blocks(r, out, work);
    if (status != INFLATE_OK || format == INFLATE_RAW) {
        return status;
    }
    // Decoding looks ahead, so bytes of the trailer may already be in the bit buffer; they are
    // handed back before it is read.
    align_to_byte(r);
    // Taken only after decoding, since grow may have replaced the buffer on the way.
    const uint8_t *produced = out->buf + first;
    size_t produced_len = out->len - first;
    if (format == INFLATE_ZLIB) {
        if (in_len - r.pos < 4) {
            return INFLATE_DATA_ERROR;
        }
        // The zlib trailer is big-endian, the gzip one below little-endian. On a mismatch the
        // decoded bytes stay in out, and the separate status tells this from malformed data.
        return read_be32(in + r.pos) == inflate_adler32(1, produced, produced_len) ? INFLATE_OK
                                                                                  : INFLATE_CHECKSUM_ERROR;
    }
    // The length field is read past but not compared: the CRC already covers the data.
    if (in_len - r.pos < 8) {
        return INFLATE_DATA_ERROR;
    }
    return read_le32(in + r.pos) == inflate_crc32(0, produced, produced_len) ? INFLATE_OK : INFLATE_CHECKSUM_ERROR;
}
