// Hash records over the PSA hash operations. The digest is taken from a clone, so the running
// hash can go on after it.
#include "shared-module/hashlib/Hash.h"

#if LUMORADRV_HAS_MBEDTLS

#include <cstring>

namespace {

// The library's state must be set up once before its first operation; doing it again is a
// no-op on its side.
bool crypto_ready() {
    static bool ready;
    if (!ready) {
        ready = psa_crypto_init() == PSA_SUCCESS;
    }
    return ready;
}

}  // namespace

uint32_t shared_module_hashlib_algorithm(const char *name, size_t len) {
    if (len == 4 && std::memcmp(name, "sha1", 4) == 0) {
        return PSA_ALG_SHA_1;
    }
    if (len == 6 && std::memcmp(name, "sha256", 6) == 0) {
        return PSA_ALG_SHA_256;
    }
    return 0;
}

bool shared_module_hashlib_hash_init(hashlib_hash_obj_t *self, uint32_t alg) {
    self->hash_alg = alg;
    self->op = PSA_HASH_OPERATION_INIT;
    return crypto_ready() && psa_hash_setup(&self->op, alg) == PSA_SUCCESS;
}

void shared_module_hashlib_hash_update(hashlib_hash_obj_t *self, const uint8_t *data, size_t len) {
    psa_hash_update(&self->op, data, len);
}

size_t shared_module_hashlib_hash_digest_size(const hashlib_hash_obj_t *self) {
    return PSA_HASH_LENGTH(self->hash_alg);
}

void shared_module_hashlib_hash_digest(hashlib_hash_obj_t *self, uint8_t *out) {
    psa_hash_operation_t copy = PSA_HASH_OPERATION_INIT;
    size_t got = 0;
    if (psa_hash_clone(&self->op, &copy) != PSA_SUCCESS ||
        psa_hash_finish(&copy, out, HASHLIB_MAX_DIGEST_SIZE, &got) != PSA_SUCCESS) {
        psa_hash_abort(&copy);
        std::memset(out, 0, shared_module_hashlib_hash_digest_size(self));
    }
}

bool shared_module_hashlib_hash_copy(hashlib_hash_obj_t *self, hashlib_hash_obj_t *copy) {
    copy->hash_alg = self->hash_alg;
    copy->op = PSA_HASH_OPERATION_INIT;
    return psa_hash_clone(&self->op, &copy->op) == PSA_SUCCESS;
}

bool shared_module_hashlib_digest(uint32_t alg, const uint8_t *data, size_t len, uint8_t *out) {
    size_t got = 0;
    return crypto_ready() && psa_hash_compute(alg, data, len, out, HASHLIB_MAX_DIGEST_SIZE, &got) == PSA_SUCCESS;
}

#else

uint32_t shared_module_hashlib_algorithm(const char *, size_t) {
    return 0;
}

bool shared_module_hashlib_digest(uint32_t, const uint8_t *, size_t, uint8_t *) {
    return false;
}

#endif
