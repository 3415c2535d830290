// The certificate bundle's index and the verification callback that searches it by issuer.
#include "py/oxconfig.h"
#if LUMORADRV_HAS_MBEDTLS
#include "ports/zephyr-lm/common-hal/ssl/crt_bundle.h"

#include <cstring>

#include <mbedtls/md.h>
#include <mbedtls/pk.h>

#include "genhdr/crt_bundle.generated.h"
#include "os/tls_credentials.h"
#include "py/gc.h"
#include "py/oxprint.h"

namespace {

// An entry is a two-byte name length, a two-byte key length, the name and then the key. The bundle
// starts with a two-byte count of entries.
constexpr size_t ENTRY_HEADER = 4;
constexpr unsigned MAX_ENTRIES = 200;
constexpr int ERR_INVALID = -22;
constexpr int ERR_TOO_MANY = -7;
constexpr int ERR_NO_MEMORY = -12;
constexpr int ERR_NOT_VERIFIED = -0x3000;  // MBEDTLS_ERR_X509_FATAL_ERROR
constexpr uint32_t FLAG_NOT_TRUSTED = 0x08;  // MBEDTLS_X509_BADCERT_NOT_TRUSTED
constexpr uint32_t FLAG_BAD_MD = 0x4000;     // MBEDTLS_X509_BADCERT_BAD_MD

// The pointers lead into the bundle itself, so its bytes must stay in place as long as the index
// is used.
struct crt_bundle_t {
    const uint8_t **crts;
    uint16_t num_certs;
};
crt_bundle_t s_crt_bundle;
mbedtls_x509_crt s_dummy_crt;

uint16_t read_u16(const uint8_t *p) {
    // The high byte comes first: 0x01 0x26 reads as 294.
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}
uint16_t name_len_of(const uint8_t *entry) {
    return read_u16(entry);
}
uint16_t key_len_of(const uint8_t *entry) {
    return read_u16(entry + 2);
}

void bundle_print(const char *text) {
    ox_printf(&ox_plat_print, "%s", text);
}

// Byte-wise order with a shorter name first, the order the bundle is sorted in; never reads
// past either name.
int compare_names(const uint8_t *a, size_t a_len, const uint8_t *b, size_t b_len) {
    int c = std::memcmp(a, b, a_len < b_len ? a_len : b_len);
    if (c != 0) {
        return c;
    }
    // Names that agree over the shorter length still differ if the lengths do: "AB" against "ABC"
    // gives -1.
    return a_len < b_len ? -1 : (a_len > b_len ? 1 : 0);
}

}  // namespace

int crt_bundle_init(const uint8_t *bundle, size_t size) {
    // Six bytes are the least accepted: the count and one entry header.
    if (bundle == nullptr || size <= 5) {
        bundle_print("x509-crt-bundle:Invalid certificate bundle\n");
        return ERR_INVALID;
    }
    uint16_t n = read_u16(bundle);
    if (n > MAX_ENTRIES) {
        return ERR_TOO_MANY;
    }
    // An empty bundle still gets one slot, because a null index means to crt_bundle_attach that
    // nothing is loaded.
    const uint8_t **crts = static_cast<const uint8_t **>(m_tracked_calloc(n ? n : 1, sizeof(const uint8_t *)));
    if (crts == nullptr) {
        bundle_print("x509-crt-bundle:Unable to allocate memory for bundle\n");
        return ERR_NO_MEMORY;
    }
    size_t pos = 2;
    // pos never passes size, so the subtractions cannot wrap, and the lengths are read only once
    // the header is known to fit. An entry at 2 with a 3-byte name and a 5-byte key takes 12
    // bytes, so the next starts at 14.
    for (uint16_t i = 0; i < n; ++i) {
        // Every entry must lie wholly inside the bundle: its header and its name and key.
        if (size - pos < ENTRY_HEADER ||
            size - pos - ENTRY_HEADER < static_cast<size_t>(name_len_of(bundle + pos)) + key_len_of(bundle + pos)) {
            bundle_print("x509-crt-bundle:Invalid certificate bundle\n");
            m_tracked_free(crts);
            return ERR_INVALID;
        }
        crts[i] = bundle + pos;
        pos += ENTRY_HEADER + name_len_of(bundle + pos) + key_len_of(bundle + pos);
    }
    // The old index goes only when the new one is complete; a failed call leaves it in use.
    if (s_crt_bundle.crts != nullptr) {
        m_tracked_free(s_crt_bundle.crts);
    }
    s_crt_bundle.crts = crts;
    s_crt_bundle.num_certs = n;
    return 0;
}

int crt_bundle_attach(mbedtls_ssl_config *conf) {
    // The index is built at the first call and shared by later ones until crt_bundle_reset.
    if (s_crt_bundle.crts == nullptr) {
        // A bundle the operating system provisions replaces the built-in one.
        size_t size = ssl_builtin_crt_bundle_size;
        const uint8_t *bundle = tls_credential_ca_bundle(&size);
        if (bundle == nullptr) {
            bundle = ssl_builtin_crt_bundle;
            size = ssl_builtin_crt_bundle_size;
        }
        int ret = crt_bundle_init(bundle, size);
        if (ret != 0) {
            return ret;
        }
    }
    if (conf != nullptr) {
        // mbedTLS refuses to verify without a CA chain, so it gets an empty certificate that
        // matches no issuer. The chain is then flagged as not trusted, and crt_verify_callback
        // makes the decision.
        mbedtls_x509_crt_init(&s_dummy_crt);
        mbedtls_ssl_conf_ca_chain(conf, &s_dummy_crt, nullptr);
        mbedtls_ssl_conf_verify(conf, crt_verify_callback, nullptr);
    }
    return 0;
}

// Hashes the signed part of crt with the algorithm crt names and checks its signature against the
// given public key. Returns 0 only when the signature fits, and frees the parsed key on every
// path.
int crt_check_signature(mbedtls_x509_crt *crt, const uint8_t *key, size_t key_len) {
    mbedtls_pk_context pubkey;
    mbedtls_pk_init(&pubkey);
    int ret = mbedtls_pk_parse_public_key(&pubkey, key, key_len);
    if (ret != 0) {
        ox_printf(&ox_plat_print, "x509-crt-bundle:PK parse failed with error %X\n", ret);
        mbedtls_pk_free(&pubkey);
        return ret;
    }
    unsigned char hash[MBEDTLS_MD_MAX_SIZE];
    const mbedtls_md_info_t *md_info = mbedtls_md_info_from_type(crt->sig_md);
    if (md_info == nullptr) {
        ret = MBEDTLS_ERR_MD_FEATURE_UNAVAILABLE;
        ox_printf(&ox_plat_print, "x509-crt-bundle:Internal mbedTLS error %X\n", ret);
        mbedtls_pk_free(&pubkey);
        return ret;
    }
    ret = mbedtls_md(md_info, crt->tbs.p, crt->tbs.len, hash);
    if (ret != 0) {
        ox_printf(&ox_plat_print, "x509-crt-bundle:Internal mbedTLS error %X\n", ret);
        mbedtls_pk_free(&pubkey);
        return ret;
    }
    ret = mbedtls_pk_verify_ext(crt->sig_pk, crt->sig_opts, &pubkey, crt->sig_md, hash,
                                mbedtls_md_get_size(md_info), crt->sig.p, crt->sig.len);
    if (ret != 0) {
        ox_printf(&ox_plat_print, "x509-crt-bundle:PK verify failed with error %X\n", ret);
    }
    mbedtls_pk_free(&pubkey);
    return ret;
}

int crt_verify_callback(void *context, mbedtls_x509_crt *crt, int depth, uint32_t *flags) {
    (void)context;
    (void)depth;
    // Only a certificate whose one fault is that nobody trusts its issuer is looked up. A
    // signature made with a forbidden hash is left flagged whatever the bundle says.
    if ((*flags & ~FLAG_BAD_MD) != FLAG_NOT_TRUSTED) {
        // Returning 0 accepts nothing by itself, since mbedTLS still refuses a certificate with
        // flags set: one both expired and untrusted (0x09) stays refused.
        return 0;
    }
    if (s_crt_bundle.crts == nullptr) {
        bundle_print("x509-crt-bundle:No certificates in bundle\n");
        return ERR_NOT_VERIFIED;
    }
    // The binary search relies on the bundle being sorted as compare_names orders. The indexes are
    // signed so that high can reach -1, for an empty bundle or a name before the first entry.
    int low = 0;
    int high = static_cast<int>(s_crt_bundle.num_certs) - 1;
    bool verified = false;
    while (high >= low) {
        int middle = low + (high - low) / 2;
        const uint8_t *entry = s_crt_bundle.crts[middle];
        size_t name_len = name_len_of(entry);
        const uint8_t *name = entry + ENTRY_HEADER;
        int cmp = compare_names(crt->issuer_raw.p, crt->issuer_raw.len, name, name_len);
        if (cmp == 0) {
            // A matching name only picks the key to try; the signature decides, and no further
            // entry is tried.
            verified = crt_check_signature(crt, name + name_len, key_len_of(entry)) == 0;
            break;
        }
        if (cmp < 0) {
            high = middle - 1;
        } else {
            low = middle + 1;
        }
    }
    // Flags of 0x08 become 0 and the certificate passes, while 0x4008 becomes 0x4000 and is still
    // refused.
    if (verified) {
        *flags &= FLAG_BAD_MD;
        return 0;
    }
    bundle_print("x509-crt-bundle:Failed to verify certificate\n");
    return ERR_NOT_VERIFIED;
}

void crt_bundle_reset(void) {
    // The index lives on the heap that is being torn down: forget it, do not free it.
    s_crt_bundle.crts = nullptr;
    // The next crt_bundle_attach finds no index and builds a new one.
    s_crt_bundle.num_certs = 0;
}

#endif  // LUMORADRV_HAS_MBEDTLS
