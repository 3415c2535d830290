// The AES block cipher (128-, 192- and 256-bit keys) and the ECB, CBC and CTR modes over a
// context that keeps the chaining or counter block between calls. Nothing here raises or
// allocates; callers check lengths (ECB: one block; CBC: whole blocks).
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t AES_BLOCK_SIZE = 16;

enum aes_mode_t : uint8_t {
    AES_MODE_ECB = 1,
    AES_MODE_CBC = 2,
    AES_MODE_CTR = 6,
};

struct aes_context_t {
    uint8_t round_key[240];  // (rounds + 1) × 16 bytes
    uint8_t rounds;          // 10, 12 or 14
    uint8_t key_words;       // 4, 6 or 8
    uint8_t iv[AES_BLOCK_SIZE];  // CBC: the last ciphertext block; CTR: the next counter block
};

// Expands key (16, 24 or 32 bytes) and sets the chaining block to iv, or zeros when iv is null.
// False for any other key length (the context is then cleared).
bool aes_init(aes_context_t *ctx, const uint8_t *key, size_t key_len, const uint8_t *iv);

void aes_encrypt_block(const aes_context_t *ctx, uint8_t block[AES_BLOCK_SIZE]);
void aes_decrypt_block(const aes_context_t *ctx, uint8_t block[AES_BLOCK_SIZE]);

// In place over len bytes: CBC takes a multiple of 16 and continues the chain of earlier calls;
// CTR takes any length, starts a fresh key-stream block at every call and after every 16
// bytes, and is its own inverse.
void aes_cbc_encrypt(aes_context_t *ctx, uint8_t *data, size_t len);
void aes_cbc_decrypt(aes_context_t *ctx, uint8_t *data, size_t len);
void aes_ctr_xcrypt(aes_context_t *ctx, uint8_t *data, size_t len);
