// AES (the FIPS-197 cipher), byte by byte over the S-box; rounds are written out so the
// compiler can keep the state in registers.
#include "shared-module/aesio/aes.h"

#include <cstring>

namespace {

// Encrypts and decrypts 16-byte blocks in place with AES, and builds the CBC and CTR modes on top.
// aes_init has to succeed first: it expands the key into the round keys that the block functions
// read. Those functions leave the context alone, whereas the mode functions also advance ctx->iv,
// so consecutive calls continue one message and a context can't be shared between messages without
// a new IV. CTR uses the encrypting direction both ways.
constexpr uint8_t SBOX[256] = {
    0x63, 0x7c, 0x77, 0x7b, 0xf2, 0x6b, 0x6f, 0xc5, 0x30, 0x01, 0x67, 0x2b, 0xfe, 0xd7, 0xab, 0x76,
    0xca, 0x82, 0xc9, 0x7d, 0xfa, 0x59, 0x47, 0xf0, 0xad, 0xd4, 0xa2, 0xaf, 0x9c, 0xa4, 0x72, 0xc0,
    0xb7, 0xfd, 0x93, 0x26, 0x36, 0x3f, 0xf7, 0xcc, 0x34, 0xa5, 0xe5, 0xf1, 0x71, 0xd8, 0x31, 0x15,
    0x04, 0xc7, 0x23, 0xc3, 0x18, 0x96, 0x05, 0x9a, 0x07, 0x12, 0x80, 0xe2, 0xeb, 0x27, 0xb2, 0x75,
    0x09, 0x83, 0x2c, 0x1a, 0x1b, 0x6e, 0x5a, 0xa0, 0x52, 0x3b, 0xd6, 0xb3, 0x29, 0xe3, 0x2f, 0x84,
    0x53, 0xd1, 0x00, 0xed, 0x20, 0xfc, 0xb1, 0x5b, 0x6a, 0xcb, 0xbe, 0x39, 0x4a, 0x4c, 0x58, 0xcf,
    0xd0, 0xef, 0xaa, 0xfb, 0x43, 0x4d, 0x33, 0x85, 0x45, 0xf9, 0x02, 0x7f, 0x50, 0x3c, 0x9f, 0xa8,
    0x51, 0xa3, 0x40, 0x8f, 0x92, 0x9d, 0x38, 0xf5, 0xbc, 0xb6, 0xda, 0x21, 0x10, 0xff, 0xf3, 0xd2,
    0xcd, 0x0c, 0x13, 0xec, 0x5f, 0x97, 0x44, 0x17, 0xc4, 0xa7, 0x7e, 0x3d, 0x64, 0x5d, 0x19, 0x73,
    0x60, 0x81, 0x4f, 0xdc, 0x22, 0x2a, 0x90, 0x88, 0x46, 0xee, 0xb8, 0x14, 0xde, 0x5e, 0x0b, 0xdb,
    0xe0, 0x32, 0x3a, 0x0a, 0x49, 0x06, 0x24, 0x5c, 0xc2, 0xd3, 0xac, 0x62, 0x91, 0x95, 0xe4, 0x79,
    0xe7, 0xc8, 0x37, 0x6d, 0x8d, 0xd5, 0x4e, 0xa9, 0x6c, 0x56, 0xf4, 0xea, 0x65, 0x7a, 0xae, 0x08,
    0xba, 0x78, 0x25, 0x2e, 0x1c, 0xa6, 0xb4, 0xc6, 0xe8, 0xdd, 0x74, 0x1f, 0x4b, 0xbd, 0x8b, 0x8a,
    0x70, 0x3e, 0xb5, 0x66, 0x48, 0x03, 0xf6, 0x0e, 0x61, 0x35, 0x57, 0xb9, 0x86, 0xc1, 0x1d, 0x9e,
    0xe1, 0xf8, 0x98, 0x11, 0x69, 0xd9, 0x8e, 0x94, 0x9b, 0x1e, 0x87, 0xe9, 0xce, 0x55, 0x28, 0xdf,
    0x8c, 0xa1, 0x89, 0x0d, 0xbf, 0xe6, 0x42, 0x68, 0x41, 0x99, 0x2d, 0x0f, 0xb0, 0x54, 0xbb, 0x16,
};

// The inverse S-box, derived from SBOX at compile time.
struct inverse_sbox_t {
    // Indexed by S-box output: SBOX[0] is 0x63, so v[0x63] is 0. SBOX holds each byte value once,
    // so the loop fills every entry.
    uint8_t v[256];
    constexpr inverse_sbox_t() : v() {
        for (int i = 0; i < 256; i++) {
            v[SBOX[i]] = static_cast<uint8_t>(i);
        }
    }
};
constexpr inverse_sbox_t INV_SBOX;

// Doubles x in the AES field. When the top bit falls out, 0x1b folds it back: 0x57 gives 0xae, and
// 0xae gives 0x5c ^ 0x1b = 0x47.
constexpr uint8_t xtime(uint8_t x) {
    return static_cast<uint8_t>((x << 1) ^ ((x & 0x80) ? 0x1b : 0));
}

// Field multiplication by shift and xor: x doubles for each bit of y and is added where the bit is
// set. For mul(2, 9), bits 0 and 3 give 0x02 ^ 0x10 = 0x12. The loop runs until y is used up, so
// the small constant belongs in y.
uint8_t mul(uint8_t x, uint8_t y) {
    uint8_t r = 0;
    while (y != 0) {
        if (y & 1) {
            r ^= x;
        }
        x = xtime(x);
        y >>= 1;
    }
    return r;
}

// Xor undoes itself, so encryption and decryption share this step.
void add_round_key(uint8_t *s, const uint8_t *k) {
    for (int i = 0; i < 16; i++) {
        s[i] ^= k[i];
    }
}

// The state is column-major: byte r + 4c is row r of column c.
void sub_bytes_shift_rows(uint8_t *s) {
    // Row shifting takes bytes from other columns, so the result is gathered apart; writing into s
    // directly would destroy bytes still to be read.
    uint8_t t[16];
    for (int c = 0; c < 4; c++) {
        for (int r = 0; r < 4; r++) {
            // Row r moves left by r columns, wrapping at four: t[1] comes from s[5], and t[13]
            // from s[1].
            t[r + 4 * c] = SBOX[s[r + 4 * ((c + r) & 3)]];
        }
    }
    std::memcpy(s, t, 16);
}

void inv_sub_bytes_shift_rows(uint8_t *s) {
    uint8_t t[16];
    for (int c = 0; c < 4; c++) {
        for (int r = 0; r < 4; r++) {
            // Swaps the index roles of the forward step, so s[1] returns to t[5].
            t[r + 4 * ((c + r) & 3)] = INV_SBOX.v[s[r + 4 * c]];
        }
    }
    std::memcpy(s, t, 16);
}

void mix_columns(uint8_t *s) {
    for (int c = 0; c < 4; c++) {
        uint8_t *col = s + 4 * c;
        // All four bytes are copied first because each output depends on all of the old ones.
        uint8_t a0 = col[0], a1 = col[1], a2 = col[2], a3 = col[3];
        uint8_t all = a0 ^ a1 ^ a2 ^ a3;
        // a0 ^ all leaves a1 ^ a2 ^ a3; adding the doubled a0 ^ a1 gives 2*a0 ^ 3*a1 ^ a2 ^ a3,
        // the AES matrix row, with a single doubling.
        col[0] = a0 ^ all ^ xtime(a0 ^ a1);
        col[1] = a1 ^ all ^ xtime(a1 ^ a2);
        col[2] = a2 ^ all ^ xtime(a2 ^ a3);
        col[3] = a3 ^ all ^ xtime(a3 ^ a0);
    }
}

void inv_mix_columns(uint8_t *s) {
    for (int c = 0; c < 4; c++) {
        uint8_t *col = s + 4 * c;
        uint8_t a0 = col[0], a1 = col[1], a2 = col[2], a3 = col[3];
        // The factors 14, 11, 13 and 9 form the inverse matrix, rotated one place per row.
        col[0] = mul(a0, 14) ^ mul(a1, 11) ^ mul(a2, 13) ^ mul(a3, 9);
        col[1] = mul(a0, 9) ^ mul(a1, 14) ^ mul(a2, 11) ^ mul(a3, 13);
        col[2] = mul(a0, 13) ^ mul(a1, 9) ^ mul(a2, 14) ^ mul(a3, 11);
        col[3] = mul(a0, 11) ^ mul(a1, 13) ^ mul(a2, 9) ^ mul(a3, 14);
    }
}

}  // namespace

bool aes_init(aes_context_t *ctx, const uint8_t *key, size_t key_len, const uint8_t *iv) {
    // Clearing comes before the length check, so a refused key leaves a zeroed context, and a null
    // iv leaves an all-zero IV.
    std::memset(ctx, 0, sizeof *ctx);
    if (key_len != 16 && key_len != 24 && key_len != 32) {
        return false;
    }
    size_t nk = key_len / 4;
    ctx->key_words = static_cast<uint8_t>(nk);
    // Keys of 16, 24 and 32 bytes give 10, 12 and 14 rounds.
    ctx->rounds = static_cast<uint8_t>(nk + 6);
    // One round key more than there are rounds, for the key added before round 1: 10 rounds need
    // 44 words, 14 need 60.
    size_t total_words = 4 * (ctx->rounds + 1u);
    std::memcpy(ctx->round_key, key, key_len);
    uint8_t rcon = 1;
    for (size_t i = nk; i < total_words; i++) {
        uint8_t t[4];
        std::memcpy(t, ctx->round_key + 4 * (i - 1), 4);
        if (i % nk == 0) {
            // Saved because t[0] is overwritten before t[3] needs it in the rotation.
            uint8_t first = t[0];
            t[0] = static_cast<uint8_t>(SBOX[t[1]] ^ rcon);
            t[1] = SBOX[t[2]];
            t[2] = SBOX[t[3]];
            t[3] = SBOX[first];
            rcon = xtime(rcon);
        } else if (nk > 6 && i % nk == 4) {
            // Applies to 32-byte keys only, halfway through each group of eight words, such as
            // word 12.
            for (uint8_t &b : t) {
                b = SBOX[b];
            }
        }
        for (int j = 0; j < 4; j++) {
            ctx->round_key[4 * i + j] = ctx->round_key[4 * (i - nk) + j] ^ t[j];
        }
    }
    if (iv != nullptr) {
        std::memcpy(ctx->iv, iv, AES_BLOCK_SIZE);
    }
    return true;
}

void aes_encrypt_block(const aes_context_t *ctx, uint8_t *block) {
    add_round_key(block, ctx->round_key);
    for (unsigned round = 1; round < ctx->rounds; round++) {
        sub_bytes_shift_rows(block);
        mix_columns(block);
        add_round_key(block, ctx->round_key + 16 * round);
    }
    // The last round has no column mixing, which is why it stands outside the loop.
    sub_bytes_shift_rows(block);
    add_round_key(block, ctx->round_key + 16 * ctx->rounds);
}

void aes_decrypt_block(const aes_context_t *ctx, uint8_t *block) {
    add_round_key(block, ctx->round_key + 16 * ctx->rounds);
    for (unsigned round = ctx->rounds - 1u; round > 0; round--) {
        inv_sub_bytes_shift_rows(block);
        // Encryption mixes the columns before adding the key, so the key must come off before the
        // mixing is undone.
        add_round_key(block, ctx->round_key + 16 * round);
        inv_mix_columns(block);
    }
    inv_sub_bytes_shift_rows(block);
    add_round_key(block, ctx->round_key);
}

void aes_cbc_encrypt(aes_context_t *ctx, uint8_t *data, size_t len) {
    // Only whole blocks are processed: with len 20, the last 4 bytes stay as they were.
    for (size_t at = 0; at + AES_BLOCK_SIZE <= len; at += AES_BLOCK_SIZE) {
        uint8_t *block = data + at;
        for (size_t i = 0; i < AES_BLOCK_SIZE; i++) {
            block[i] ^= ctx->iv[i];
        }
        aes_encrypt_block(ctx, block);
        std::memcpy(ctx->iv, block, AES_BLOCK_SIZE);
    }
}

void aes_cbc_decrypt(aes_context_t *ctx, uint8_t *data, size_t len) {
    for (size_t at = 0; at + AES_BLOCK_SIZE <= len; at += AES_BLOCK_SIZE) {
        uint8_t *block = data + at;
        // Decryption overwrites the block, yet its ciphertext is needed as the chaining value for
        // the next one.
        uint8_t cipher[AES_BLOCK_SIZE];
        std::memcpy(cipher, block, AES_BLOCK_SIZE);
        aes_decrypt_block(ctx, block);
        for (size_t i = 0; i < AES_BLOCK_SIZE; i++) {
            block[i] ^= ctx->iv[i];
        }
        std::memcpy(ctx->iv, cipher, AES_BLOCK_SIZE);
    }
}

void aes_ctr_xcrypt(aes_context_t *ctx, uint8_t *data, size_t len) {
    uint8_t stream[AES_BLOCK_SIZE];
    for (size_t i = 0; i < len; i++) {
        // Counting restarts at 0 in each call, so data split over several calls must be split at
        // multiples of 16.
        size_t k = i % AES_BLOCK_SIZE;
        if (k == 0) {
            std::memcpy(stream, ctx->iv, AES_BLOCK_SIZE);
            aes_encrypt_block(ctx, stream);
            // Increments the IV as a big-endian counter, carrying left only while a byte wraps to
            // 0: an ending of 00 ff becomes 01 00.
            for (int b = AES_BLOCK_SIZE - 1; b >= 0 && ++ctx->iv[b] == 0; b--) {
            }
        }
        data[i] ^= stream[k];
    }
}
