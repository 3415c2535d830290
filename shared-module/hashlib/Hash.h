// SHA-1 and SHA-256 through the operating system's crypto library (its PSA hash interface).
// Used by the hashlib module and by the web workflow's WebSocket handshake. None of these
// functions raises or allocates; the record holds no resource, so it needs no finaliser.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/oxconfig.h"

constexpr size_t HASHLIB_MAX_DIGEST_SIZE = 32;

// The algorithm for a name, "sha1" or "sha256" exactly; 0 for any other name.
uint32_t shared_module_hashlib_algorithm(const char *name, size_t len);
// One whole digest of data into out (room for HASHLIB_MAX_DIGEST_SIZE bytes); false when the
// library refuses. A build without mbedTLS knows no algorithm and refuses every digest.
bool shared_module_hashlib_digest(uint32_t alg, const uint8_t *data, size_t len, uint8_t *out);

#if LUMORADRV_HAS_MBEDTLS

#include <psa/crypto.h>

#include "py/obj.h"

struct hashlib_hash_obj_t {
    ox_obj_base_t base;
    uint32_t hash_alg;  // PSA_ALG_SHA_1 or PSA_ALG_SHA_256
    psa_hash_operation_t op;
};

// Starts a hash of alg (from shared_module_hashlib_algorithm); false when the library refuses.
bool shared_module_hashlib_hash_init(hashlib_hash_obj_t *self, uint32_t alg);
void shared_module_hashlib_hash_update(hashlib_hash_obj_t *self, const uint8_t *data, size_t len);
// The digest of everything added so far, into out (digest_size bytes); the hash goes on.
void shared_module_hashlib_hash_digest(hashlib_hash_obj_t *self, uint8_t *out);
size_t shared_module_hashlib_hash_digest_size(const hashlib_hash_obj_t *self);
// Makes copy an independent hash in the same state as self; false when the library refuses.
bool shared_module_hashlib_hash_copy(hashlib_hash_obj_t *self, hashlib_hash_obj_t *copy);

#endif
