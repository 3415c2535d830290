// The certificate bundle's index over malformed input, and the verification callback's flag
// rules and bounds (the successful verifications run against real servers in the integration
// tests).
#include <gtest/gtest.h>

#include <vector>

#include "heap_fixture.h"
#include "ports/zephyr-lm/common-hal/ssl/crt_bundle.h"

namespace {

using Bytes = std::vector<uint8_t>;

void put_u16(Bytes &b, unsigned v) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}

Bytes entry(const Bytes &name, const Bytes &key) {
    Bytes e;
    put_u16(e, static_cast<unsigned>(name.size()));
    put_u16(e, static_cast<unsigned>(key.size()));
    e.insert(e.end(), name.begin(), name.end());
    e.insert(e.end(), key.begin(), key.end());
    return e;
}

Bytes bundle_of(unsigned n, const std::vector<Bytes> &entries) {
    Bytes b;
    put_u16(b, n);
    for (const Bytes &e : entries) {
        b.insert(b.end(), e.begin(), e.end());
    }
    return b;
}

class CrtBundleTest : public HeapTest {
protected:
    void TearDown() override {
        crt_bundle_reset();
        HeapTest::TearDown();
    }
    // A certificate record with only the fields the callback reads.
    mbedtls_x509_crt crt_with_issuer(Bytes &issuer) {
        mbedtls_x509_crt crt;
        mbedtls_x509_crt_init(&crt);
        crt.issuer_raw.p = issuer.data();
        crt.issuer_raw.len = issuer.size();
        return crt;
    }
};

TEST_F(CrtBundleTest, MalformedBundlesAreRefused) {
    const Bytes name = {0x30, 0x03, 0x31, 0x01, 0x41};
    const Bytes key = {0x30, 0x02, 0x05, 0x00};
    Bytes truncated_key = bundle_of(1, {entry(name, key)});
    truncated_key.pop_back();
    Bytes header_only = bundle_of(2, {entry(name, key)});
    header_only.push_back(0);
    header_only.push_back(9);
    Bytes huge_lengths = bundle_of(1, {});
    put_u16(huge_lengths, 0xFFFF);
    put_u16(huge_lengths, 0xFFFF);
    struct Case {
        const char *what;
        Bytes bundle;
        int result;
    } cases[] = {
        {"too short", {0, 1, 0, 0, 0}, -22},
        {"more than 200 entries", bundle_of(201, {entry(name, key)}), -7},
        {"an entry's key runs past the end", truncated_key, -22},
        {"a header cut short", header_only, -22},
        {"lengths far past the end", huge_lengths, -22},
        {"fewer entries than counted", bundle_of(3, {entry(name, key)}), -22},
        {"well formed", bundle_of(1, {entry(name, key)}), 0},
        {"empty", bundle_of(0, {Bytes(4, 0)}), 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(crt_bundle_init(c.bundle.data(), c.bundle.size()), c.result) << c.what;
    }
}

TEST_F(CrtBundleTest, OnlyAnUntrustedIssuerIsLookedUp) {
    const Bytes name = {0x30, 0x03, 0x31, 0x01, 0x41};
    Bytes bundle = bundle_of(1, {entry(name, {0x30, 0x02, 0x05, 0x00})});
    ASSERT_EQ(crt_bundle_init(bundle.data(), bundle.size()), 0);
    Bytes issuer = name;
    mbedtls_x509_crt crt = crt_with_issuer(issuer);
    // Another fault besides the untrusted issuer: left as it is, for mbedTLS to refuse.
    const uint32_t both = MBEDTLS_X509_BADCERT_NOT_TRUSTED | MBEDTLS_X509_BADCERT_CN_MISMATCH;
    uint32_t flags = both;
    EXPECT_EQ(crt_verify_callback(nullptr, &crt, 0, &flags), 0);
    EXPECT_EQ(flags, both);
    // The issuer is found but its key does not verify (here it does not even parse).
    flags = MBEDTLS_X509_BADCERT_NOT_TRUSTED | MBEDTLS_X509_BADCERT_BAD_MD;
    EXPECT_EQ(crt_verify_callback(nullptr, &crt, 0, &flags), -0x3000);
    EXPECT_NE(flags & MBEDTLS_X509_BADCERT_BAD_MD, 0u);
}

TEST_F(CrtBundleTest, IssuerSearchStaysWithinBothNames) {
    // Names that share a prefix with the issuer, longer and shorter: no match, and (under the
    // sanitizer build) no read past either name.
    const Bytes a = {0x30, 0x02, 0x41, 0x41};
    const Bytes b = {0x30, 0x04, 0x41, 0x41, 0x41, 0x41};
    const Bytes c = {0x30, 0x06, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41};
    Bytes bundle = bundle_of(3, {entry(a, {1}), entry(b, {1}), entry(c, {1})});
    ASSERT_EQ(crt_bundle_init(bundle.data(), bundle.size()), 0);
    for (Bytes issuer : {Bytes{0x30}, Bytes{0x30, 0x03, 0x41, 0x41, 0x41}, Bytes{0x30, 0x08, 0x42}}) {
        mbedtls_x509_crt crt = crt_with_issuer(issuer);
        uint32_t flags = MBEDTLS_X509_BADCERT_NOT_TRUSTED;
        EXPECT_EQ(crt_verify_callback(nullptr, &crt, 0, &flags), -0x3000);
        EXPECT_EQ(flags, static_cast<uint32_t>(MBEDTLS_X509_BADCERT_NOT_TRUSTED));
    }
    Bytes empty = bundle_of(0, {Bytes(4, 0)});
    ASSERT_EQ(crt_bundle_init(empty.data(), empty.size()), 0);
    Bytes issuer = a;
    mbedtls_x509_crt crt = crt_with_issuer(issuer);
    uint32_t flags = MBEDTLS_X509_BADCERT_NOT_TRUSTED;
    EXPECT_EQ(crt_verify_callback(nullptr, &crt, 0, &flags), -0x3000);
}

TEST_F(CrtBundleTest, NoIndexMeansNothingIsTrusted) {
    crt_bundle_reset();
    Bytes issuer = {0x30, 0x00};
    mbedtls_x509_crt crt = crt_with_issuer(issuer);
    uint32_t flags = MBEDTLS_X509_BADCERT_NOT_TRUSTED;
    EXPECT_EQ(crt_verify_callback(nullptr, &crt, 0, &flags), -0x3000);
}

}  // namespace
