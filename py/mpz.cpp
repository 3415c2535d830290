// Arbitrary-precision integer arithmetic on 16-bit digits (schoolbook methods).
#include "py/mpz.h"

#include <cmath>
#include <cstring>

#include "py/gc.h"
#include "supervisor/shared/background_callback.h"

// ---------------------------------------------------------------------------------------------
// Magnitudes: digit arrays, least significant first. Lengths passed in are normalised unless
// stated otherwise.

// Copies n digits; an empty number may have no digit array at all.
static void dig_move(mpz_dig_t *dst, const mpz_dig_t *src, size_t n) {
    if (n != 0) {
        std::memmove(dst, src, n * sizeof(mpz_dig_t));
    }
}

static size_t mpn_norm(const mpz_dig_t *dig, size_t len) {
    while (len > 0 && dig[len - 1] == 0) {
        --len;
    }
    return len;
}

static int mpn_cmp(const mpz_dig_t *a, size_t alen, const mpz_dig_t *b, size_t blen) {
    if (alen != blen) {
        return alen < blen ? -1 : 1;
    }
    for (size_t i = alen; i-- > 0;) {
        if (a[i] != b[i]) {
            return a[i] < b[i] ? -1 : 1;
        }
    }
    return 0;
}

// Two adjacent digits as one 32-bit value, low digit first. A pair may be only 2-byte aligned
// (rows of a product start at any digit): one word access where the processor allows that,
// two digit accesses on Thumb-1, which does not.
#if defined(__thumb__) && !defined(__thumb2__)
static inline uint32_t dig_pair(const mpz_dig_t *d) {
    return d[0] | (static_cast<uint32_t>(d[1]) << MPZ_DIG_SIZE);
}
static inline void set_dig_pair(mpz_dig_t *d, uint32_t v) {
    d[0] = static_cast<mpz_dig_t>(v);
    d[1] = static_cast<mpz_dig_t>(v >> MPZ_DIG_SIZE);
}
#else
static inline uint32_t dig_pair(const mpz_dig_t *d) {
    uint32_t v;
    std::memcpy(&v, d, sizeof v);
    return v;
}
static inline void set_dig_pair(mpz_dig_t *d, uint32_t v) {
    std::memcpy(d, &v, sizeof v);
}
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "digit pairs assume the low digit first");
#endif

// r = a + b with alen >= blen; r has room for alen + 1 digits and may be a or b. Two digits
// per step while both have them.
static size_t mpn_add(mpz_dig_t *r, const mpz_dig_t *a, size_t alen, const mpz_dig_t *b, size_t blen) {
    mpz_dbl_dig_t carry = 0;
    size_t i = 0;
    for (; i + 1 < blen; i += 2) {
        uint32_t sum;
        bool over = __builtin_add_overflow(dig_pair(a + i), dig_pair(b + i), &sum);
        over |= __builtin_add_overflow(sum, carry, &sum);
        set_dig_pair(r + i, sum);
        carry = over;
    }
    for (; i < blen; i++) {
        carry += static_cast<mpz_dbl_dig_t>(a[i]) + b[i];
        r[i] = static_cast<mpz_dig_t>(carry);
        carry >>= MPZ_DIG_SIZE;
    }
    for (; i < alen; i++) {
        carry += a[i];
        r[i] = static_cast<mpz_dig_t>(carry);
        carry >>= MPZ_DIG_SIZE;
    }
    r[i] = static_cast<mpz_dig_t>(carry);
    return mpn_norm(r, alen + 1);
}

// r = a - b with |a| >= |b|; r may be a or b.
static size_t mpn_sub(mpz_dig_t *r, const mpz_dig_t *a, size_t alen, const mpz_dig_t *b, size_t blen) {
    uint32_t borrow = 0;
    size_t i = 0;
    for (; i + 1 < blen; i += 2) {
        int64_t d = static_cast<int64_t>(dig_pair(a + i)) - dig_pair(b + i) - borrow;
        borrow = d < 0;
        set_dig_pair(r + i, static_cast<uint32_t>(d));
    }
    for (; i < blen; i++) {
        int32_t d = static_cast<int32_t>(a[i]) - b[i] - static_cast<int32_t>(borrow);
        borrow = d < 0;
        r[i] = static_cast<mpz_dig_t>(d);
    }
    for (; i < alen; i++) {
        int32_t d = static_cast<int32_t>(a[i]) - static_cast<int32_t>(borrow);
        borrow = d < 0;
        r[i] = static_cast<mpz_dig_t>(d);
    }
    return mpn_norm(r, alen);
}

// r = a << n (bits); r has room for alen + n / 16 + 1 digits and may be a.
static size_t mpn_shl(mpz_dig_t *r, const mpz_dig_t *a, size_t alen, size_t n) {
    if (alen == 0) {
        return 0;
    }
    size_t nd = n / MPZ_DIG_SIZE;
    unsigned nb = n % MPZ_DIG_SIZE;
    // From the top down, so that r may overlap a.
    r[alen + nd] = nb == 0 ? 0 : static_cast<mpz_dig_t>(a[alen - 1] >> (MPZ_DIG_SIZE - nb));
    for (size_t i = alen; i-- > 1;) {
        mpz_dbl_dig_t w = (static_cast<mpz_dbl_dig_t>(a[i]) << MPZ_DIG_SIZE) | a[i - 1];
        r[i + nd] = static_cast<mpz_dig_t>(w >> (MPZ_DIG_SIZE - nb));
    }
    r[nd] = static_cast<mpz_dig_t>(static_cast<mpz_dbl_dig_t>(a[0]) << nb);
    for (size_t i = 0; i < nd; i++) {
        r[i] = 0;
    }
    return mpn_norm(r, alen + nd + 1);
}

// r = a >> n (bits); r may be a. Sets *lost when any 1-bit was shifted out.
static size_t mpn_shr(mpz_dig_t *r, const mpz_dig_t *a, size_t alen, size_t n, bool *lost) {
    size_t nd = n / MPZ_DIG_SIZE;
    unsigned nb = n % MPZ_DIG_SIZE;
    bool l = false;
    for (size_t i = 0; i < nd && i < alen; i++) {
        l |= a[i] != 0;
    }
    if (nd >= alen) {
        *lost = l;
        return 0;
    }
    l |= (a[nd] & ((1u << nb) - 1)) != 0;
    size_t rlen = alen - nd;
    for (size_t i = 0; i < rlen; i++) {
        mpz_dbl_dig_t w = a[i + nd];
        if (i + nd + 1 < alen) {
            w |= static_cast<mpz_dbl_dig_t>(a[i + nd + 1]) << MPZ_DIG_SIZE;
        }
        r[i] = static_cast<mpz_dig_t>(w >> nb);
    }
    *lost = l;
    return mpn_norm(r, rlen);
}

// r = a * m + add for a single digit m; r has room for alen + 1 digits and may be a.
static size_t mpn_mul_dig_add(mpz_dig_t *r, const mpz_dig_t *a, size_t alen, mpz_dig_t m, mpz_dig_t add) {
    mpz_dbl_dig_t carry = add;
    for (size_t i = 0; i < alen; i++) {
        carry += static_cast<mpz_dbl_dig_t>(a[i]) * m;
        r[i] = static_cast<mpz_dig_t>(carry);
        carry >>= MPZ_DIG_SIZE;
    }
    r[alen] = static_cast<mpz_dig_t>(carry);
    return mpn_norm(r, alen + 1);
}

// Whether the processor multiplies 32 by 32 bits into 64 in one instruction; where it does,
// products are formed from digit pairs, a quarter of the multiplications.
#if defined(__thumb__) && !defined(__thumb2__)
constexpr bool MPZ_PAIR_MUL = false;
#else
constexpr bool MPZ_PAIR_MUL = true;
#endif

// r = a * b; r has room for alen + blen digits, is distinct from a and b.
static size_t mpn_mul(mpz_dig_t *r, const mpz_dig_t *a, size_t alen, const mpz_dig_t *b, size_t blen) {
    std::memset(r, 0, (alen + blen) * sizeof(mpz_dig_t));
    size_t j = 0;
    if (MPZ_PAIR_MUL) {
        // Two digits of b per row: the row's sum stays below 2^(16 (alen + j + 2)), so its
        // last carry fills the two digits above it, which no earlier row has written.
        for (; j + 1 < blen; j += 2) {
            uint64_t m = dig_pair(b + j);
            uint64_t carry = 0;
            size_t i = 0;
            for (; i + 1 < alen; i += 2) {
                carry += dig_pair(a + i) * m + dig_pair(r + i + j);
                set_dig_pair(r + i + j, static_cast<uint32_t>(carry));
                carry >>= 32;
            }
            if (i < alen) {
                carry += a[i] * m + r[i + j];
                r[i + j] = static_cast<mpz_dig_t>(carry);
                carry >>= MPZ_DIG_SIZE;
            }
            set_dig_pair(r + alen + j, static_cast<uint32_t>(carry));
            background_callback_run_all();
        }
    }
    for (; j < blen; j++) {
        mpz_dbl_dig_t carry = 0;
        mpz_dbl_dig_t m = b[j];
        for (size_t i = 0; i < alen; i++) {
            carry += static_cast<mpz_dbl_dig_t>(a[i]) * m + r[i + j];
            r[i + j] = static_cast<mpz_dig_t>(carry);
            carry >>= MPZ_DIG_SIZE;
        }
        r[alen + j] = static_cast<mpz_dig_t>(carry);
        background_callback_run_all();
    }
    return mpn_norm(r, alen + blen);
}

// a = a / d for a single non-zero digit; returns the remainder. Length is updated.
static mpz_dig_t mpn_div_dig(mpz_dig_t *a, size_t *alen, mpz_dig_t d) {
    mpz_dbl_dig_t rem = 0;
    for (size_t i = *alen; i-- > 0;) {
        rem = (rem << MPZ_DIG_SIZE) | a[i];
        a[i] = static_cast<mpz_dig_t>(rem / d);
        rem %= d;
    }
    *alen = mpn_norm(a, *alen);
    return static_cast<mpz_dig_t>(rem);
}

static unsigned dig_clz(mpz_dig_t d) {
    unsigned n = 0;
    while (!(d & 0x8000u)) {
        d = static_cast<mpz_dig_t>(d << 1);
        ++n;
    }
    return n;
}

// Long division of magnitudes, |num| > |den| > 0 and denlen >= 2 (single digits use
// mpn_div_dig). num has room for numlen + 1 digits and becomes the remainder; den is
// normalised in place and restored; quo receives numlen - denlen + 1 digits.
static void mpn_div(mpz_dig_t *num, size_t *numlen, mpz_dig_t *den, size_t denlen, mpz_dig_t *quo, size_t *quolen) {
    // Shift both so that the divisor's top digit has its high bit set: the estimate from the
    // top two remainder digits is then at most 2 above the true quotient digit.
    unsigned s = dig_clz(den[denlen - 1]);
    bool lost;
    mpn_shl(den, den, denlen, s);
    size_t nl = *numlen;
    num[nl] = 0;
    mpn_shl(num, num, nl, s);
    mpz_dbl_dig_t dtop = den[denlen - 1];
    mpz_dbl_dig_t dnext = den[denlen - 2];
    size_t qlen = nl - denlen + 1;
    for (size_t j = qlen; j-- > 0;) {
        mpz_dbl_dig_t top = (static_cast<mpz_dbl_dig_t>(num[j + denlen]) << MPZ_DIG_SIZE) | num[j + denlen - 1];
        mpz_dbl_dig_t qhat = top / dtop;
        if (qhat > MPZ_DIG_MASK) {
            qhat = MPZ_DIG_MASK;
        }
        mpz_dbl_dig_t rhat = top - qhat * dtop;
        while (rhat <= MPZ_DIG_MASK && qhat * dnext > ((rhat << MPZ_DIG_SIZE) | num[j + denlen - 2])) {
            --qhat;
            rhat += dtop;
        }
        // Multiply and subtract qhat * den from num[j .. j + denlen].
        mpz_dbl_dig_t carry = 0;
        int32_t borrow = 0;
        size_t i = 0;
        // Two digits per step: qhat * pair + carry stays below 2^48, so the carry out of a
        // pair is below 2^16 as it is out of a single digit.
        for (; i + 1 < denlen; i += 2) {
            uint64_t prod = static_cast<uint64_t>(qhat) * dig_pair(den + i) + carry;
            int64_t diff = static_cast<int64_t>(dig_pair(num + i + j)) - static_cast<uint32_t>(prod) - borrow;
            carry = static_cast<mpz_dbl_dig_t>(prod >> 32);
            borrow = diff < 0;
            set_dig_pair(num + i + j, static_cast<uint32_t>(diff));
        }
        for (; i < denlen; i++) {
            carry += qhat * den[i];
            int32_t d = static_cast<int32_t>(num[i + j]) - static_cast<int32_t>(carry & MPZ_DIG_MASK) - borrow;
            carry >>= MPZ_DIG_SIZE;
            borrow = d < 0;
            num[i + j] = static_cast<mpz_dig_t>(d);
        }
        int32_t d = static_cast<int32_t>(num[j + denlen]) - static_cast<int32_t>(carry) - borrow;
        num[j + denlen] = static_cast<mpz_dig_t>(d);
        // While the partial remainder is negative, add the divisor back.
        while (d < 0) {
            --qhat;
            mpz_dbl_dig_t c = 0;
            for (size_t i = 0; i < denlen; i++) {
                c += static_cast<mpz_dbl_dig_t>(num[i + j]) + den[i];
                num[i + j] = static_cast<mpz_dig_t>(c);
                c >>= MPZ_DIG_SIZE;
            }
            d += static_cast<int32_t>(c);
            num[j + denlen] = static_cast<mpz_dig_t>(num[j + denlen] + c);
            if (d >= 0) {
                break;
            }
        }
        quo[j] = static_cast<mpz_dig_t>(qhat);
    }
    *quolen = mpn_norm(quo, qlen);
    *numlen = mpn_shr(num, num, mpn_norm(num, denlen), s, &lost);
    mpn_shr(den, den, denlen, s, &lost);
}

// ---------------------------------------------------------------------------------------------
// Records.

static void mpz_need_dig(mpz_t *z, size_t n) {
    if (n < 2) {
        n = 2;
    }
    if (z->alloc >= n) {
        return;
    }
    ox_assert(!z->fixed_dig);
    if (z->dig == nullptr) {
        z->dig = static_cast<mpz_dig_t *>(m_malloc_helper(n * sizeof(mpz_dig_t), M_MALLOC_RAISE));
    } else {
        z->dig = static_cast<mpz_dig_t *>(m_realloc(z->dig, n * sizeof(mpz_dig_t)));
    }
    z->alloc = n;
}

// A temporary heap copy of a magnitude, for operations whose destination is an operand.
static mpz_dig_t *dig_copy(const mpz_dig_t *dig, size_t len, size_t room) {
    auto *d = static_cast<mpz_dig_t *>(m_malloc_helper((room < 1 ? 1 : room) * sizeof(mpz_dig_t), M_MALLOC_RAISE));
    dig_move(d, dig, len);
    return d;
}

void mpz_init_zero(mpz_t *z) {
    z->neg = 0;
    z->fixed_dig = 0;
    z->alloc = 0;
    z->len = 0;
    z->dig = nullptr;
}

void mpz_init_from_int(mpz_t *z, ox_int_t val) {
    mpz_init_zero(z);
    mpz_set_from_int(z, val);
}

void mpz_init_fixed_from_int(mpz_t *z, mpz_dig_t *dig, size_t dig_alloc, ox_int_t val) {
    z->neg = 0;
    z->fixed_dig = 1;
    z->alloc = dig_alloc;
    z->len = 0;
    z->dig = dig;
    mpz_set_from_int(z, val);
}

void mpz_deinit(mpz_t *z) {
    if (z != nullptr && !z->fixed_dig && z->dig != nullptr) {
        m_free(z->dig);
        z->dig = nullptr;
        z->alloc = 0;
    }
}

mpz_t *mpz_clone(const mpz_t *src) {
    auto *z = static_cast<mpz_t *>(m_malloc(sizeof(mpz_t)));
    mpz_init_zero(z);
    mpz_set(z, src);
    return z;
}

void mpz_free(mpz_t *z) {
    if (z != nullptr) {
        mpz_deinit(z);
        m_free(z);
    }
}

void mpz_set(mpz_t *dest, const mpz_t *src) {
    if (dest == src) {
        return;
    }
    mpz_need_dig(dest, src->len);
    dest->neg = src->neg;
    dest->len = src->len;
    dig_move(dest->dig, src->dig, src->len);
}

static void set_from_magnitude(mpz_t *z, unsigned long long mag, bool neg) {
    mpz_need_dig(z, MPZ_NUM_DIG_FOR_LL);
    size_t n = 0;
    while (mag != 0) {
        ox_assert(n < z->alloc);
        z->dig[n++] = static_cast<mpz_dig_t>(mag);
        mag >>= MPZ_DIG_SIZE;
    }
    z->len = n;
    z->neg = neg && n != 0;
}

void mpz_set_from_int(mpz_t *z, ox_int_t val) {
    // A small integer fits the two digits of a fixed buffer: do not ask for four.
    uint32_t mag = val < 0 ? 0u - static_cast<uint32_t>(val) : static_cast<uint32_t>(val);
    mpz_need_dig(z, MPZ_NUM_DIG_FOR_INT);
    z->dig[0] = static_cast<mpz_dig_t>(mag);
    z->dig[1] = static_cast<mpz_dig_t>(mag >> MPZ_DIG_SIZE);
    z->len = mpn_norm(z->dig, 2);
    z->neg = val < 0;
}

void mpz_set_from_ll(mpz_t *z, long long val, bool is_signed) {
    unsigned long long mag = static_cast<unsigned long long>(val);
    bool neg = is_signed && val < 0;
    if (neg) {
        mag = 0ull - mag;
    }
    set_from_magnitude(z, mag, neg);
}

void mpz_set_from_float(mpz_t *z, ox_float_t src) {
    z->len = 0;
    z->neg = 0;
    if (!std::isfinite(src) || std::fabs(src) < 1.0f) {
        return;
    }
    int e;
    ox_float_t m = std::frexp(std::fabs(src), &e);
    uint32_t sig = static_cast<uint32_t>(std::ldexp(m, 24));  // exact: 24-bit significand
    int shift = e - 24;
    set_from_magnitude(z, sig, false);
    if (shift > 0) {
        mpz_shl_inpl(z, z, static_cast<size_t>(shift));
    } else if (shift < 0) {
        bool lost;
        z->len = mpn_shr(z->dig, z->dig, z->len, static_cast<size_t>(-shift), &lost);
    }
    z->neg = src < 0 && z->len != 0;
}

static int digit_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    c = static_cast<char>(c | 0x20);
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 10;
    }
    return 99;
}

size_t mpz_set_from_str(mpz_t *z, const char *str, size_t len, bool neg, unsigned base) {
    z->len = 0;
    z->neg = 0;
    // Room for the whole text up front: each digit adds at most 6 bits (base 36).
    unsigned bits_per_char = 1;
    while ((1u << bits_per_char) < base) {
        ++bits_per_char;
    }
    mpz_need_dig(z, len * bits_per_char / MPZ_DIG_SIZE + 1);
    // Several characters are gathered into one digit (up to base^k <= 65535) and multiplied in
    // together: a k-th of the passes over the number.
    mpz_dbl_dig_t chunk = 0;
    mpz_dbl_dig_t scale = 1;
    size_t i = 0;
    for (; i < len; i++) {
        if (str[i] == '_') {
            continue;
        }
        int v = digit_value(str[i]);
        if (v >= static_cast<int>(base)) {
            break;
        }
        chunk = chunk * base + static_cast<mpz_dbl_dig_t>(v);
        scale *= base;
        if (scale * base > MPZ_DIG_MASK) {
            mpz_need_dig(z, z->len + 1);
            z->len = mpn_mul_dig_add(z->dig, z->dig, z->len, static_cast<mpz_dig_t>(scale), static_cast<mpz_dig_t>(chunk));
            chunk = 0;
            scale = 1;
        }
    }
    if (scale > 1) {
        mpz_need_dig(z, z->len + 1);
        z->len = mpn_mul_dig_add(z->dig, z->dig, z->len, static_cast<mpz_dig_t>(scale), static_cast<mpz_dig_t>(chunk));
    }
    z->neg = neg && z->len != 0;
    return i;
}

void mpz_set_from_bytes(mpz_t *z, bool big_endian, size_t len, const uint8_t *buf) {
    mpz_need_dig(z, (len + 1) / 2);
    size_t n = (len + 1) / 2;
    for (size_t i = 0; i < n; i++) {
        z->dig[i] = 0;
    }
    for (size_t i = 0; i < len; i++) {
        uint8_t b = big_endian ? buf[len - 1 - i] : buf[i];
        z->dig[i / 2] = static_cast<mpz_dig_t>(z->dig[i / 2] | (b << (8 * (i % 2))));
    }
    z->len = mpn_norm(z->dig, n);
    z->neg = 0;
}

// ---------------------------------------------------------------------------------------------
// Queries.

bool mpz_is_odd(const mpz_t *z) {
    return z->len > 0 && (z->dig[0] & 1);
}

int mpz_cmp(const mpz_t *lhs, const mpz_t *rhs) {
    if (lhs->neg != rhs->neg) {
        return lhs->neg ? -1 : 1;
    }
    int c = mpn_cmp(lhs->dig, lhs->len, rhs->dig, rhs->len);
    return lhs->neg ? -c : c;
}

size_t mpz_bit_length(const mpz_t *z) {
    if (z->len == 0) {
        return 0;
    }
    return z->len * MPZ_DIG_SIZE - dig_clz(z->dig[z->len - 1]);
}

ox_int_t mpz_hash(const mpz_t *z) {
    uint32_t h = 0;
    for (size_t i = z->len; i-- > 0;) {
        h = (h << MPZ_DIG_SIZE) | z->dig[i];
    }
    if (z->neg) {
        h = 0u - h;
    }
    return static_cast<ox_int_t>(h);
}

bool mpz_as_int_checked(const mpz_t *z, ox_int_t *value) {
    if (z->len > 2) {
        return false;
    }
    uint32_t mag = 0;
    for (size_t i = z->len; i-- > 0;) {
        mag = (mag << MPZ_DIG_SIZE) | z->dig[i];
    }
    if (mag > 0x7FFFFFFFu) {
        return false;
    }
    *value = z->neg ? -static_cast<ox_int_t>(mag) : static_cast<ox_int_t>(mag);
    return true;
}

bool mpz_as_uint_checked(const mpz_t *z, ox_uint_t *value) {
    if (z->neg || z->len > 2) {
        return false;
    }
    uint32_t mag = 0;
    for (size_t i = z->len; i-- > 0;) {
        mag = (mag << MPZ_DIG_SIZE) | z->dig[i];
    }
    *value = mag;
    return true;
}

bool mpz_as_ll_checked(const mpz_t *z, long long *value) {
    if (z->len > 4) {
        return false;
    }
    unsigned long long mag = 0;
    for (size_t i = z->len; i-- > 0;) {
        mag = (mag << MPZ_DIG_SIZE) | z->dig[i];
    }
    if (mag > 0x7FFFFFFFFFFFFFFFull) {
        return false;
    }
    *value = z->neg ? -static_cast<long long>(mag) : static_cast<long long>(mag);
    return true;
}

// Bits [lo, lo + n) of a magnitude, n <= 32.
static uint32_t mpn_bits(const mpz_dig_t *dig, size_t len, size_t lo, unsigned n) {
    uint32_t r = 0;
    for (unsigned k = 0; k < n; k++) {
        size_t bit = lo + k;
        size_t d = bit / MPZ_DIG_SIZE;
        if (d < len && ((dig[d] >> (bit % MPZ_DIG_SIZE)) & 1)) {
            r |= 1u << k;
        }
    }
    return r;
}

// True when any bit below `lo` is set.
static bool mpn_any_below(const mpz_dig_t *dig, size_t len, size_t lo) {
    size_t d = lo / MPZ_DIG_SIZE;
    for (size_t i = 0; i < d && i < len; i++) {
        if (dig[i] != 0) {
            return true;
        }
    }
    return d < len && (dig[d] & ((1u << (lo % MPZ_DIG_SIZE)) - 1)) != 0;
}

// The float nearest to (|mag| + sticky·ε) · 2^-scale, where `sticky` says that the true value
// lies strictly above the integer |mag| (by less than one unit). Rounds once, ties to even,
// honouring the reduced precision of subnormals.
static ox_float_t round_to_float(const mpz_dig_t *dig, size_t len, bool sticky, long scale, bool neg) {
    ox_float_t r;
    if (len == 0) {
        r = 0.0f;
    } else {
        long nbits = static_cast<long>(len * MPZ_DIG_SIZE - dig_clz(dig[len - 1]));
        long e = nbits - 1 - scale;  // value in [2^e, 2^(e+1))
        if (e > 128) {
            r = INFINITY;
        } else {
            long prec = e >= -126 ? 24 : 24 - (-126 - e);
            if (prec < 0) {
                r = 0.0f;
            } else {
                long drop = nbits - prec;
                uint32_t m;
                if (drop <= 0) {
                    m = mpn_bits(dig, len, 0, static_cast<unsigned>(nbits)) << (-drop);
                } else {
                    m = mpn_bits(dig, len, static_cast<size_t>(drop), static_cast<unsigned>(prec));
                    bool half = mpn_bits(dig, len, static_cast<size_t>(drop - 1), 1) != 0;
                    bool rest = sticky || mpn_any_below(dig, len, static_cast<size_t>(drop - 1));
                    if (half && (rest || (m & 1))) {
                        ++m;
                    }
                }
                r = std::ldexp(static_cast<ox_float_t>(m), static_cast<int>(drop - scale));
            }
        }
    }
    return neg ? -r : r;
}

ox_float_t mpz_as_float(const mpz_t *z) {
    return round_to_float(z->dig, z->len, false, 0, z->neg);
}

ox_float_t mpz_true_divide(const mpz_t *lhs, const mpz_t *rhs) {
    bool neg = lhs->neg != rhs->neg;
    if (lhs->len == 0) {
        return neg ? -0.0f : 0.0f;
    }
    // Scale so that the integer quotient has at least 26 bits (24 of significand, a rounding
    // bit, one spare); the remainder then only matters as a sticky bit.
    long na = static_cast<long>(mpz_bit_length(lhs));
    long nb = static_cast<long>(mpz_bit_length(rhs));
    long k = 26 + nb - na;
    mpz_t num, den, quo, rem;
    mpz_init_zero(&num);
    mpz_init_zero(&den);
    mpz_init_zero(&quo);
    mpz_init_zero(&rem);
    mpz_abs_inpl(&num, lhs);
    mpz_abs_inpl(&den, rhs);
    if (k > 0) {
        mpz_shl_inpl(&num, &num, static_cast<size_t>(k));
    } else if (k < 0) {
        mpz_shl_inpl(&den, &den, static_cast<size_t>(-k));
    }
    mpz_divmod_inpl(&quo, &rem, &num, &den);
    ox_float_t r = round_to_float(quo.dig, quo.len, rem.len != 0, k, neg);
    mpz_deinit(&num);
    mpz_deinit(&den);
    mpz_deinit(&quo);
    mpz_deinit(&rem);
    return r;
}

int mpz_cmp_float(const mpz_t *z, ox_float_t f) {
    if (f == 0.0f) {
        return z->len == 0 ? 0 : (z->neg ? -1 : 1);
    }
    bool fneg = f < 0;
    if (z->len == 0 || (z->neg != 0) != fneg) {
        return fneg ? 1 : -1;
    }
    // Same signs: compare |z| with the integral part of |f|, then the fraction decides ties.
    ox_float_t af = std::fabs(f);
    ox_float_t ip = std::trunc(af);
    // A finite float's integral part has at most 128 bits: stack digits hold it with room for
    // the shift that builds it.
    mpz_dig_t fdig[10];
    mpz_t fi;
    mpz_init_fixed_from_int(&fi, fdig, OX_ARRAY_SIZE(fdig), 0);
    mpz_set_from_float(&fi, ip);
    int c = mpn_cmp(z->dig, z->len, fi.dig, fi.len);
    if (c == 0 && af != ip) {
        c = -1;
    }
    return fneg ? -c : c;
}

void mpz_as_bytes(const mpz_t *z, bool big_endian, bool as_signed, size_t len, uint8_t *buf) {
    (void)as_signed;
    uint32_t carry = z->neg ? 1 : 0;
    for (size_t i = 0; i < len; i++) {
        size_t d = i / 2;
        uint32_t b = d < z->len ? (z->dig[d] >> (8 * (i % 2))) & 0xFF : 0;
        if (z->neg) {
            b = (~b & 0xFF) + carry;
            carry = b >> 8;
            b &= 0xFF;
        }
        buf[big_endian ? len - 1 - i : i] = static_cast<uint8_t>(b);
    }
}

// ---------------------------------------------------------------------------------------------
// Arithmetic.

void mpz_abs_inpl(mpz_t *dest, const mpz_t *z) {
    mpz_set(dest, z);
    dest->neg = 0;
}

void mpz_neg_inpl(mpz_t *dest, const mpz_t *z) {
    mpz_set(dest, z);
    dest->neg = dest->len != 0 && !z->neg;
}

void mpz_not_inpl(mpz_t *dest, const mpz_t *z) {
    // ~x = -(x + 1): for x >= 0 the magnitude grows by one and turns negative; for x < 0 the
    // result is |x| - 1, non-negative.
    mpz_dig_t one = 1;
    if (z->len == 0) {
        mpz_need_dig(dest, 1);
        dest->dig[0] = 1;
        dest->len = 1;
        dest->neg = 1;
        return;
    }
    if (z->neg) {
        mpz_need_dig(dest, z->len);
        dest->len = mpn_sub(dest->dig, z->dig, z->len, &one, 1);
        dest->neg = 0;
    } else {
        mpz_need_dig(dest, z->len + 1);
        dest->len = mpn_add(dest->dig, z->dig, z->len, &one, 1);
        dest->neg = 1;
    }
}

void mpz_shl_inpl(mpz_t *dest, const mpz_t *lhs, size_t rhs) {
    if (lhs->len == 0) {
        dest->len = 0;
        dest->neg = 0;
        return;
    }
    bool neg = lhs->neg;
    size_t len = lhs->len;
    mpz_need_dig(dest, len + rhs / MPZ_DIG_SIZE + 1);
    dest->len = mpn_shl(dest->dig, lhs->dig, len, rhs);
    dest->neg = neg;
}

void mpz_shr_inpl(mpz_t *dest, const mpz_t *lhs, size_t rhs) {
    bool neg = lhs->neg;
    size_t len = lhs->len;
    mpz_need_dig(dest, len + 1);
    bool lost;
    dest->len = mpn_shr(dest->dig, lhs->dig, len, rhs, &lost);
    if (neg && lost) {
        mpz_dig_t one = 1;
        dest->len = mpn_add(dest->dig, dest->dig, dest->len, &one, 1);
    }
    dest->neg = neg && dest->len != 0;
}

// dest = lhs + (negate_rhs ? -rhs : rhs).
static void add_sub(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs, bool negate_rhs) {
    bool lneg = lhs->neg;
    bool rneg = (rhs->neg != 0) != negate_rhs;
    if (rhs->len == 0) {
        rneg = false;
    }
    const mpz_t *a = lhs;
    const mpz_t *b = rhs;
    bool aneg = lneg, bneg = rneg;
    if (mpn_cmp(a->dig, a->len, b->dig, b->len) < 0) {
        const mpz_t *t = a;
        a = b;
        b = t;
        aneg = rneg;
        bneg = lneg;
    }
    // Grow first: dest may be a or b, and its digits may move.
    size_t alen = a->len, blen = b->len;
    mpz_need_dig(dest, alen + 1);
    if (aneg == bneg) {
        dest->len = mpn_add(dest->dig, a->dig, alen, b->dig, blen);
    } else {
        dest->len = mpn_sub(dest->dig, a->dig, alen, b->dig, blen);
    }
    dest->neg = aneg && dest->len != 0;
}

void mpz_add_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) {
    add_sub(dest, lhs, rhs, false);
}

void mpz_sub_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) {
    add_sub(dest, lhs, rhs, true);
}

enum class bitop { AND, OR, XOR };

// Two's complement digit by digit: a negative operand's digits are complemented with a carry
// chain starting at 1, and so is a negative result's. One digit past the longer operand holds
// the sign extension, which is enough for every carry to settle.
static void bitwise(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs, bitop op) {
    bool lneg = lhs->neg, rneg = rhs->neg;
    bool neg = op == bitop::AND ? (lneg && rneg) : op == bitop::OR ? (lneg || rneg) : (lneg != rneg);
    size_t llen = lhs->len, rlen = rhs->len;
    size_t n = (llen > rlen ? llen : rlen) + 1;
    // An operand's digits may move when dest is grown: work from copies in that case.
    mpz_dig_t *ldig = lhs->dig, *rdig = rhs->dig;
    mpz_dig_t *lcopy = nullptr, *rcopy = nullptr;
    if (dest == lhs || dest == rhs) {
        lcopy = ldig = dig_copy(lhs->dig, llen, llen);
        rcopy = rdig = dig_copy(rhs->dig, rlen, rlen);
    }
    mpz_need_dig(dest, n);
    uint32_t lc = 1, rc = 1, dc = 1;
    for (size_t i = 0; i < n; i++) {
        uint32_t a = i < llen ? ldig[i] : 0;
        uint32_t b = i < rlen ? rdig[i] : 0;
        if (lneg) {
            a = (~a & MPZ_DIG_MASK) + lc;
            lc = a >> MPZ_DIG_SIZE;
            a &= MPZ_DIG_MASK;
        }
        if (rneg) {
            b = (~b & MPZ_DIG_MASK) + rc;
            rc = b >> MPZ_DIG_SIZE;
            b &= MPZ_DIG_MASK;
        }
        uint32_t r = op == bitop::AND ? (a & b) : op == bitop::OR ? (a | b) : (a ^ b);
        if (neg) {
            r = (~r & MPZ_DIG_MASK) + dc;
            dc = r >> MPZ_DIG_SIZE;
            r &= MPZ_DIG_MASK;
        }
        dest->dig[i] = static_cast<mpz_dig_t>(r);
    }
    dest->len = mpn_norm(dest->dig, n);
    dest->neg = neg && dest->len != 0;
    if (lcopy != nullptr) {
        m_free(lcopy);
        m_free(rcopy);
    }
}

void mpz_and_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) {
    bitwise(dest, lhs, rhs, bitop::AND);
}

void mpz_or_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) {
    bitwise(dest, lhs, rhs, bitop::OR);
}

void mpz_xor_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) {
    bitwise(dest, lhs, rhs, bitop::XOR);
}

void mpz_mul_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) {
    if (lhs->len == 0 || rhs->len == 0) {
        dest->len = 0;
        dest->neg = 0;
        return;
    }
    bool neg = lhs->neg != rhs->neg;
    size_t n = lhs->len + rhs->len;
    if (dest == lhs || dest == rhs) {
        // The product cannot be formed over an operand: build it aside and move it in.
        auto *r = static_cast<mpz_dig_t *>(m_malloc_helper(n * sizeof(mpz_dig_t), M_MALLOC_RAISE));
        size_t len = mpn_mul(r, lhs->dig, lhs->len, rhs->dig, rhs->len);
        if (dest->fixed_dig) {
            ox_assert(len <= dest->alloc);
            dig_move(dest->dig, r, len);
            m_free(r);
        } else {
            if (dest->dig != nullptr) {
                m_free(dest->dig);
            }
            dest->dig = r;
            dest->alloc = n;
        }
        dest->len = len;
    } else {
        mpz_need_dig(dest, n);
        dest->len = mpn_mul(dest->dig, lhs->dig, lhs->len, rhs->dig, rhs->len);
    }
    dest->neg = neg;
}

void mpz_pow_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) {
    mpz_t base, exp;
    mpz_init_zero(&base);
    mpz_init_zero(&exp);
    mpz_set(&base, lhs);
    mpz_set(&exp, rhs);
    mpz_set_from_int(dest, 1);
    while (exp.len != 0) {
        if (mpz_is_odd(&exp)) {
            mpz_mul_inpl(dest, dest, &base);
        }
        mpz_shr_inpl(&exp, &exp, 1);
        if (exp.len == 0) {
            break;
        }
        mpz_mul_inpl(&base, &base, &base);
    }
    mpz_deinit(&base);
    mpz_deinit(&exp);
}

void mpz_pow3_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs, const mpz_t *mod) {
    mpz_t base, exp, m, acc;
    mpz_init_zero(&base);
    mpz_init_zero(&exp);
    mpz_init_zero(&m);
    mpz_init_from_int(&acc, 1);
    mpz_set(&m, mod);
    mpz_set(&exp, rhs);
    mpz_divmod_inpl(nullptr, &base, lhs, &m);
    while (exp.len != 0) {
        if (mpz_is_odd(&exp)) {
            mpz_mul_inpl(&acc, &acc, &base);
            mpz_divmod_inpl(nullptr, &acc, &acc, &m);
        }
        mpz_shr_inpl(&exp, &exp, 1);
        if (exp.len == 0) {
            break;
        }
        mpz_mul_inpl(&base, &base, &base);
        mpz_divmod_inpl(nullptr, &base, &base, &m);
    }
    // Only x ** 0 skips the reductions: 1 mod ±1 is 0, and 1 mod m < 0 is m + 1.
    mpz_divmod_inpl(nullptr, &acc, &acc, &m);
    mpz_set(dest, &acc);
    mpz_deinit(&base);
    mpz_deinit(&exp);
    mpz_deinit(&m);
    mpz_deinit(&acc);
}

// Division by a single digit: the quotient is formed in its own buffer, which then becomes the
// destination's, and the remainder is a small integer; no other copies.
static void divmod_by_digit(mpz_t *dest_quo, mpz_t *dest_rem, const mpz_t *lhs, const mpz_t *rhs) {
    bool lneg = lhs->neg, rneg = rhs->neg;
    mpz_dig_t d = rhs->dig[0];
    mpz_t quo;
    mpz_init_zero(&quo);
    mpz_need_dig(&quo, lhs->len + 1);
    dig_move(quo.dig, lhs->dig, lhs->len);
    quo.len = lhs->len;
    mpz_dbl_dig_t r = mpn_div_dig(quo.dig, &quo.len, d);
    if (lneg != rneg && r != 0) {
        mpz_dig_t one = 1;
        quo.len = mpn_add(quo.dig, quo.dig, quo.len, &one, 1);
        r = d - r;
    }
    quo.neg = lneg != rneg && quo.len != 0;
    if (dest_quo != nullptr) {
        if (dest_quo->fixed_dig) {
            mpz_set(dest_quo, &quo);
        } else {
            mpz_deinit(dest_quo);
            *dest_quo = quo;
            quo.dig = nullptr;
        }
    }
    mpz_deinit(&quo);
    if (dest_rem != nullptr) {
        mpz_set_from_int(dest_rem, rneg ? -static_cast<ox_int_t>(r) : static_cast<ox_int_t>(r));
    }
}

void mpz_divmod_inpl(mpz_t *dest_quo, mpz_t *dest_rem, const mpz_t *lhs, const mpz_t *rhs) {
    ox_assert(rhs->len != 0);
    if (rhs->len == 1 && dest_quo != rhs && dest_rem != lhs) {
        divmod_by_digit(dest_quo, dest_rem, lhs, rhs);
        return;
    }
    bool lneg = lhs->neg, rneg = rhs->neg;
    // Work on private copies: either destination may be an operand.
    mpz_t quo, rem, den;
    mpz_init_zero(&quo);
    mpz_init_zero(&rem);
    mpz_init_zero(&den);
    mpz_need_dig(&rem, lhs->len + 1);
    dig_move(rem.dig, lhs->dig, lhs->len);
    rem.len = lhs->len;
    mpz_need_dig(&den, rhs->len + 1);
    dig_move(den.dig, rhs->dig, rhs->len);
    den.len = rhs->len;

    int c = mpn_cmp(rem.dig, rem.len, den.dig, den.len);
    if (c < 0) {
        mpz_need_dig(&rem, den.len);
        quo.len = 0;
    } else if (c == 0) {
        mpz_need_dig(&quo, 1);
        quo.dig[0] = 1;
        quo.len = 1;
        rem.len = 0;
    } else if (den.len == 1) {
        mpz_need_dig(&quo, rem.len);
        dig_move(quo.dig, rem.dig, rem.len);
        quo.len = rem.len;
        mpz_dig_t r = mpn_div_dig(quo.dig, &quo.len, den.dig[0]);
        rem.dig[0] = r;
        rem.len = r != 0;
    } else {
        mpz_need_dig(&quo, rem.len - den.len + 1);
        mpn_div(rem.dig, &rem.len, den.dig, den.len, quo.dig, &quo.len);
    }

    // Floor semantics: with different signs, a non-zero remainder moves the quotient one
    // further from zero and the remainder to the divisor's side.
    if (lneg != rneg && rem.len != 0) {
        mpz_dig_t one = 1;
        mpz_need_dig(&quo, quo.len + 1);
        quo.len = mpn_add(quo.dig, quo.dig, quo.len, &one, 1);
        rem.len = mpn_sub(rem.dig, den.dig, den.len, rem.dig, rem.len);
    }
    quo.neg = lneg != rneg && quo.len != 0;
    rem.neg = rneg && rem.len != 0;
    if (dest_quo != nullptr) {
        mpz_set(dest_quo, &quo);
    }
    if (dest_rem != nullptr) {
        mpz_set(dest_rem, &rem);
    }
    mpz_deinit(&quo);
    mpz_deinit(&rem);
    mpz_deinit(&den);
}

// ---------------------------------------------------------------------------------------------
// Text.

static unsigned log2_floor(unsigned base) {
    unsigned n = 0;
    while (base > 1) {
        base >>= 1;
        ++n;
    }
    return n;
}

size_t mpz_as_str_size(const mpz_t *z, unsigned base, const char *prefix, char comma) {
    size_t digits = mpz_bit_length(z) / log2_floor(base) + 1;
    size_t seps = comma ? digits / (base == 10 ? 3 : 4) : 0;
    return digits + seps + (prefix != nullptr ? std::strlen(prefix) : 0) + 3;
}

size_t mpz_as_str_inpl(const mpz_t *z, unsigned base, const char *prefix, char base_char, char comma, char *str) {
    size_t size = mpz_as_str_size(z, base, prefix, comma);
    char *end = str + size;
    char *p = end;
    *--p = '\0';
    char *last_digit = p;
    unsigned group = base == 10 ? 3 : 4;
    if (z->len == 0) {
        *--p = '0';
    } else {
        // Small values are divided in place on the stack, so printing them never allocates.
        mpz_dig_t stack_work[4];
        mpz_dig_t *work = stack_work;
        if (z->len <= OX_ARRAY_SIZE(stack_work)) {
            dig_move(work, z->dig, z->len);
        } else {
            work = dig_copy(z->dig, z->len, z->len);
        }
        // One division by base^k (the largest power a digit holds) gives k characters: a
        // k-th of the passes over the number.
        unsigned per_chunk = 1;
        mpz_dbl_dig_t scale = base;
        while (scale * base <= MPZ_DIG_MASK) {
            scale *= base;
            ++per_chunk;
        }
        size_t len = z->len;
        unsigned count = 0;
        while (len != 0) {
            unsigned chunk = mpn_div_dig(work, &len, static_cast<mpz_dig_t>(scale));
            // Every chunk but the most significant one has all its characters, zeros included.
            for (unsigned k = 0; k < per_chunk && (len != 0 || chunk != 0); k++) {
                unsigned d = chunk % base;
                chunk /= base;
                if (comma && count != 0 && count % group == 0) {
                    *--p = comma;
                }
                *--p = static_cast<char>(d < 10 ? '0' + d : base_char + d - 10);
                ++count;
            }
        }
        if (work != stack_work) {
            m_free(work);
        }
    }
    if (prefix != nullptr) {
        size_t pl = std::strlen(prefix);
        p -= pl;
        std::memcpy(p, prefix, pl);
    }
    if (z->neg) {
        *--p = '-';
    }
    size_t n = last_digit - p;
    std::memmove(str, p, n + 1);
    return n;
}
