// The certificate bundle: the roots that server certificates are verified against by default.
//
// The bundle is one read-only block (the built-in one, made at build time from the system's
// CA store, or one the operating system provisions in its place): u16 n, then n entries of u16 name_len,
// u16 key_len, the authority's subject name (raw DER) and its public key (DER
// SubjectPublicKeyInfo), all big-endian and sorted by name bytes. The index built over it is
// n pointers into the block, allocated on the current program's heap: it belongs to that
// program run and crt_bundle_reset must drop it before the heap goes. Interpreter thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include <mbedtls/ssl.h>
#include <mbedtls/x509_crt.h>

// Builds the index over bundle (kept by pointer, not copied). 0, or -22 for a malformed
// bundle, -7 for more than 200 entries, -12 when the index cannot be allocated; on failure
// any earlier index is kept.
int crt_bundle_init(const uint8_t *bundle, size_t size);
// Makes conf verify peers against the bundle (the index is built from the installed bundle
// on first use): an empty CA chain, so every chain ends untrusted at its top, and the
// verification callback, which looks that top up in the bundle. 0 or crt_bundle_init's error.
int crt_bundle_attach(mbedtls_ssl_config *conf);
// The verification callback: clears the flags of a certificate whose issuer is in the bundle
// and whose signature that issuer's key verifies.
int crt_verify_callback(void *context, mbedtls_x509_crt *crt, int depth, uint32_t *flags);
// 0 when key (DER, key_len bytes) verifies crt's signature; else the mbedTLS error.
int crt_check_signature(mbedtls_x509_crt *crt, const uint8_t *key, size_t key_len);
// Forgets the index (its memory belongs to the heap that is being torn down).
void crt_bundle_reset(void);

