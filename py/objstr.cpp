// The str and bytes types: construction and interning, access, indexing by code point,
// iteration, operators, printing in str/repr/JSON forms, and the text methods bytearray shares.
#include "py/objstr.h"

#include <cstring>

#include "py/gc.h"
#include "py/map.h"
#include "py/objarray.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objslice.h"
#include "py/objtuple.h"
#include "py/oxprint.h"
#include "py/runtime.h"
#include "py/sequence.h"
#include "py/unicode.h"

// Implements the immutable text types over one record of hash, length and data pointer; a str may
// instead be an interned qstr word with no record. Constructors funnel into a few builders that
// copy, adopt or share bytes, look for an interned twin of a str where they can, and set the hash
// once the bytes are final. Operators and methods fetch the bytes of self, check that the argument
// is of a matching kind, work on byte pointers, and convert to code points only where a position
// or length enters or leaves. One constant method table, cut into windows, serves the array types
// too.
const ox_obj_str_t ox_const_empty_bytes_obj = {{&ox_type_bytes}, 0, 0, reinterpret_cast<const uint8_t *>("")};

// A str comes in two forms, an interned word and a heap record, and the qstr test has to succeed
// before any code treats the value as a pointer. The type test is exact, so an instance of a str
// subclass is not a str here until ox_obj_native_value has unwrapped it.
static inline bool is_str(ox_obj_t o) {
    return ox_obj_is_qstr(o) || ox_obj_is_type(o, &ox_type_str);
}

// The empty value of a text type.
static ox_obj_t empty_of_type(const ox_obj_type_t *type) {
    // Each type has its own kind of empty value: the empty qstr for str, the one shared constant
    // for bytes, and a newly built object for anything else, which matters for bytearray because a
    // mutable value cannot be shared.
    if (type == &ox_type_str) {
        return OX_OBJ_NEW_QSTR(OX_QSTR_);
    }
    if (type == &ox_type_bytes) {
        return ox_const_empty_bytes;
    }
    return ox_obj_new_str_of_type(type, nullptr, 0);
}

// The bytes of self: str and bytes directly, anything else (bytearray) through its buffer.
static const uint8_t *get_data_len(ox_obj_t o, size_t *len) {
    // The returned pointer is borrowed from the object and is good only while the object keeps
    // that storage. For a bytearray it must not be held across anything that could resize it.
    if (ox_obj_is_str_or_bytes(o)) {
        return reinterpret_cast<const uint8_t *>(ox_obj_str_get_data_no_check(o, len));
    }
    ox_buffer_info_t info;
    ox_get_buffer_raise(o, &info, OX_BUFFER_READ);
    *len = info.len;
    return static_cast<const uint8_t *>(info.buf);
}

// A method's result when the text is unchanged: self for the immutable types, a copy for a
// bytearray (its caller must not get the same mutable object back).
static ox_obj_t unchanged_text(ox_obj_t self) {
    // The bytearray test is what keeps a method such as strip or replace from handing the receiver
    // back under a second name, where a later append through one name would show through the
    // other.
    if (!ox_obj_is_type(self, &ox_type_bytearray)) {
        return self;
    }
    size_t len;
    const uint8_t *data = get_data_len(self, &len);
    return ox_obj_new_bytearray(len, data);
}

// ---------------------------------------------------------------------------------------------
// Construction.

static void set_hash(ox_obj_str_t *s) {
    // Call this only when all len bytes are in place. The hash is stored, not recomputed on use,
    // so filling the buffer afterwards would leave a stale value that makes ox_obj_str_equal
    // reject equal texts.
    s->hash = qstr_compute_hash(s->data, s->len);
}

// With data null this only reserves len bytes and writes the terminator: the caller must fill
// s->data and then call set_hash, as text_repeat and the concatenation in ox_obj_str_binary_op do.
// The extra byte holds a terminating zero that len does not count. No UTF-8 check and no qstr
// lookup happen here.
ox_obj_t ox_obj_new_str_copy(const ox_obj_type_t *type, const uint8_t *data, size_t len) {
    auto *s = ox_obj_malloc<ox_obj_str_t>(type);
    auto *buf = static_cast<uint8_t *>(m_malloc_helper(len + 1, M_MALLOC_RAISE));
    s->len = len;
    s->data = buf;
    if (data != nullptr) {
        std::memcpy(buf, data, len);
        set_hash(s);
    }
    buf[len] = 0;
    return OX_OBJ_FROM_PTR(s);
}

// The text is neither copied nor checked: the new object points straight at it, so the caller's
// bytes must be valid UTF-8 and stay unchanged for as long as the str can be reached.
ox_obj_t ox_obj_new_str_static(const char *text, size_t len) {
    auto *s = ox_obj_malloc<ox_obj_str_t>(&ox_type_str);
    s->len = len;
    s->data = reinterpret_cast<const uint8_t *>(text);
    set_hash(s);
    return OX_OBJ_FROM_PTR(s);
}

// A str from bytes known to be valid UTF-8: the qstr word when the text is interned.
// The text is hashed once, for both the lookup and the new object.
static ox_obj_t new_str_no_check(const uint8_t *data, size_t len) {
    qstr_hash_t hash = qstr_compute_hash(data, len);
    // Looking in the intern table first gives already interned text its word form, which costs no
    // allocation and compares by word with other qstrs. On a miss the text is not added to the
    // table, so a heap str and a qstr with the same text can both exist if it is interned later.
    qstr q = qstr_find_strn_hashed(reinterpret_cast<const char *>(data), len, hash);
    if (q != 0) {
        return OX_OBJ_NEW_QSTR(q);
    }
    auto *s = ox_obj_malloc<ox_obj_str_t>(&ox_type_str);
    auto *buf = static_cast<uint8_t *>(m_malloc_helper(len + 1, M_MALLOC_RAISE));
    std::memcpy(buf, data, len);
    buf[len] = 0;
    s->len = len;
    s->data = buf;
    s->hash = hash;
    return OX_OBJ_FROM_PTR(s);
}

// The exception carries no message. Callers run this before they build an object, so a rejected
// text never becomes a str.
static void check_utf8(const uint8_t *data, size_t len) {
    if (!utf8_check(data, len)) {
        ox_raise_msg(&ox_type_UnicodeError, nullptr);
    }
}

ox_obj_t ox_obj_new_str(const char *data, size_t len) {
    check_utf8(reinterpret_cast<const uint8_t *>(data), len);
    return new_str_no_check(reinterpret_cast<const uint8_t *>(data), len);
}

// Interns the text, adding it when absent, whereas ox_obj_new_str only looks it up. Indexing and
// iteration use this for single characters, so walking a long text reuses one word per distinct
// character. There is no UTF-8 check: the caller vouches for the bytes.
ox_obj_t ox_obj_new_str_via_qstr(const char *data, size_t len) {
    return OX_OBJ_NEW_QSTR(qstr_from_strn(data, len));
}

ox_obj_t ox_obj_new_str_from_cstr(const char *s) {
    return ox_obj_new_str(s, std::strlen(s));
}

// Every empty result of this function is the same constant object, so no memory is taken for it.
// Callers may rely on the value being empty but must not write through its data pointer.
ox_obj_t ox_obj_new_bytes(const uint8_t *data, size_t len) {
    if (len == 0) {
        return ox_const_empty_bytes;
    }
    return ox_obj_new_str_copy(&ox_type_bytes, data, len);
}

ox_obj_t ox_obj_new_bytes_of_zeros(size_t len) {
    ox_obj_t o = ox_obj_new_str_copy(&ox_type_bytes, nullptr, len);
    set_hash(OX_OBJ_TO_PTR<ox_obj_str_t>(o));
    return o;
}

// Dispatches on the exact type. A type that is neither str nor bytearray gets a plain bytes
// object, so a subclass or an unrelated type passed here does not come back as its own kind. The
// str branch validates UTF-8; the other two accept any bytes.
ox_obj_t ox_obj_new_str_of_type(const ox_obj_type_t *type, const uint8_t *data, size_t len) {
    if (type == &ox_type_str) {
        return ox_obj_new_str(reinterpret_cast<const char *>(data), len);
    }
    if (type == &ox_type_bytearray) {
        return ox_obj_new_bytearray(len, data);
    }
    return ox_obj_new_str_copy(&ox_type_bytes, data, len);
}

// Consumes vstr: its buffer is adopted by the new object where possible, and the vstr is left with
// length zero on every return path. The str case does not validate, so the caller must know the
// bytes are UTF-8 or go through ox_obj_new_str_from_vstr.
ox_obj_t ox_obj_new_str_type_from_vstr(const ox_obj_type_t *type, vstr_t *vstr) {
    qstr_hash_t hash = 0;
    if (type == &ox_type_str) {
        hash = qstr_compute_hash(reinterpret_cast<const uint8_t *>(vstr->buf), vstr->len);
        qstr q = qstr_find_strn_hashed(vstr->buf, vstr->len, hash);
        if (q != 0) {
            // The interned word replaces the buffer, which is therefore released here. Zeroing
            // alloc and len leaves the vstr describing nothing, just as it does after an adoption.
            vstr_clear(vstr);
            vstr->alloc = 0;
            vstr->len = 0;
            return OX_OBJ_NEW_QSTR(q);
        }
    } else if (type == &ox_type_bytearray) {
        // The buffer becomes the bytearray's storage.
        ox_obj_t o = vstr->fixed_buf || vstr->len == 0
                         ? ox_obj_new_bytearray(vstr->len, vstr->buf)
                         : ox_obj_new_bytearray_by_ref(vstr->len, vstr->buf);
        // The bytearray may now own the buffer, so the vstr has to forget it. Otherwise a later
        // clear or append on the vstr would free or move storage that is in use. A fixed buffer
        // belongs to the caller and was copied, so its pointer stays.
        if (!vstr->fixed_buf) {
            vstr->buf = nullptr;
            vstr->alloc = 0;
        }
        vstr->len = 0;
        return o;
    } else if (type != &ox_type_bytes) {
        // Any other type falls back to bytes. ox_obj_bytes_fromhex passes in whatever class it was
        // called on, so a call through a subclass of bytes produces a plain bytes object.
        type = &ox_type_bytes;
    }
    if (vstr->fixed_buf) {
        // The caller's buffer cannot be adopted.
        ox_obj_t o = ox_obj_new_str_copy(type, reinterpret_cast<const uint8_t *>(vstr->buf), vstr->len);
        vstr->len = 0;
        return o;
    }
    auto *s = ox_obj_malloc<ox_obj_str_t>(type);
    char *buf = vstr->buf;
    // Trims or grows the buffer to exactly the text plus its terminator. A text of 5 bytes in a 16
    // byte buffer is reallocated to 6. The block may move, which is why buf and not vstr->buf is
    // used from here on.
    if (vstr->alloc != vstr->len + 1) {
        buf = static_cast<char *>(m_realloc(buf, vstr->len + 1));
    }
    buf[vstr->len] = 0;
    s->len = vstr->len;
    s->data = reinterpret_cast<const uint8_t *>(buf);
    // The str hash was already computed for the intern lookup above and the bytes have not changed
    // since, so only bytes objects need hashing at this point.
    if (type == &ox_type_str) {
        s->hash = hash;
    } else {
        set_hash(s);
    }
    // Ownership has passed to the new object. Clearing the pointer keeps any later use of the vstr
    // from freeing or writing bytes that are now part of an immutable value.
    vstr->buf = nullptr;
    vstr->alloc = 0;
    vstr->len = 0;
    return OX_OBJ_FROM_PTR(s);
}

// For buffers whose content came from elsewhere, such as an object's own printing code in
// str_make_new. The check precedes the adoption, so on failure the vstr still holds its buffer.
ox_obj_t ox_obj_new_str_from_vstr(vstr_t *vstr) {
    check_utf8(reinterpret_cast<const uint8_t *>(vstr->buf), vstr->len);
    return ox_obj_new_str_type_from_vstr(&ox_type_str, vstr);
}

// Skips the UTF-8 check of ox_obj_new_str_from_vstr, so it is only for text the caller built from
// valid pieces.
ox_obj_t ox_obj_new_str_from_utf8_vstr(vstr_t *vstr) {
    return ox_obj_new_str_type_from_vstr(&ox_type_str, vstr);
}

ox_obj_t ox_obj_new_bytes_from_vstr(vstr_t *vstr) {
    return ox_obj_new_str_type_from_vstr(&ox_type_bytes, vstr);
}

// A new object of type over another text's bytes (both immutable), keeping its hash.
static ox_obj_t new_str_sharing(const ox_obj_type_t *type, ox_obj_t src) {
    size_t len;
    const uint8_t *data = reinterpret_cast<const uint8_t *>(ox_obj_str_get_data_no_check(src, &len));
    auto *s = ox_obj_malloc<ox_obj_str_t>(type);
    s->len = len;
    s->data = data;
    // A qstr keeps its hash in the intern table and a heap object keeps it in its record. Zero in
    // the record means the hash has not been computed, so it is worked out here instead of being
    // passed on as unset.
    if (ox_obj_is_qstr(src)) {
        s->hash = qstr_hash(OX_OBJ_QSTR_VALUE(src));
    } else {
        s->hash = OX_OBJ_TO_PTR<ox_obj_str_t>(src)->hash;
        if (s->hash == 0) {
            set_hash(s);
        }
    }
    return OX_OBJ_FROM_PTR(s);
}

// ---------------------------------------------------------------------------------------------
// Access.

const char *ox_obj_str_get_data_no_check(ox_obj_t o, size_t *len) {
    // The caller must already know that o is a str or bytes object: a word that is not a qstr is
    // dereferenced without a check. Bytes objects are never qstrs, so they take the second path.
    if (ox_obj_is_qstr(o)) {
        return reinterpret_cast<const char *>(qstr_data(OX_OBJ_QSTR_VALUE(o), len));
    }
    auto *s = OX_OBJ_TO_PTR<ox_obj_str_t>(o);
    *len = s->len;
    return reinterpret_cast<const char *>(s->data);
}

// Names the kind that was wanted as the opposite of the kind received: a str argument yields
// "can't convert 'str' object to bytes implicitly", and anything else is reported as not
// convertible to str.
void ox_obj_str_bad_implicit_conversion(ox_obj_t self_in) {
    ox_raise_msg_varg(&ox_type_TypeError, OX_ERROR_TEXT("can't convert '%q' object to %q implicitly"),
                      ox_obj_get_type_qstr(self_in),
                      static_cast<qstr>(is_str(self_in) ? OX_QSTR_bytes : OX_QSTR_str));
}

const char *ox_obj_str_get_data(ox_obj_t o, size_t *len) {
    // Unwrapping first lets an instance of a str or bytes subclass pass as its underlying text.
    // The type check must come after it, because the unwrapped value is what the unchecked
    // accessor reads.
    o = ox_obj_native_value(o);
    if (!ox_obj_is_str_or_bytes(o)) {
        ox_obj_str_bad_implicit_conversion(o);
    }
    return ox_obj_str_get_data_no_check(o, len);
}

// The length is dropped, so the caller sees a C string that ends at the first zero byte. Text that
// may contain zero bytes needs ox_obj_str_get_data instead.
const char *ox_obj_str_get_str(ox_obj_t o) {
    size_t len;
    return ox_obj_str_get_data(o, &len);
}

qstr ox_obj_str_get_qstr(ox_obj_t o) {
    // A value that is already interned is returned without hashing or a table search. Other text
    // is added to the intern table when it is not there yet.
    if (ox_obj_is_qstr(o)) {
        return OX_OBJ_QSTR_VALUE(o);
    }
    size_t len;
    const char *data = ox_obj_str_get_data(o, &len);
    return qstr_from_strn(data, len);
}

// Both arguments must be qstrs or heap text records, since the other form is dereferenced
// unchecked. The function does not compare types, so callers keep str and bytes apart themselves.
bool ox_obj_str_equal(ox_obj_t a, ox_obj_t b) {
    // Interned text is unique, so two qstrs are equal exactly when their words are. This shortcut
    // does not hold for a mixed pair, because a heap str can spell the same text as a qstr.
    if (ox_obj_is_qstr(a) && ox_obj_is_qstr(b)) {
        return a == b;
    }
    size_t ha = ox_obj_is_qstr(a) ? qstr_hash(OX_OBJ_QSTR_VALUE(a)) : OX_OBJ_TO_PTR<ox_obj_str_t>(a)->hash;
    size_t hb = ox_obj_is_qstr(b) ? qstr_hash(OX_OBJ_QSTR_VALUE(b)) : OX_OBJ_TO_PTR<ox_obj_str_t>(b)->hash;
    // Differing hashes prove the texts differ without reading them. A zero hash means unknown and
    // proves nothing, so it must fall through to the byte comparison, as must equal hashes, which
    // two different texts can share.
    if (ha != 0 && hb != 0 && ha != hb) {
        return false;
    }
    size_t alen, blen;
    const char *ad = ox_obj_str_get_data_no_check(a, &alen);
    const char *bd = ox_obj_str_get_data_no_check(b, &blen);
    return alen == blen && std::memcmp(ad, bd, alen) == 0;
}

int ox_obj_str_get_buffer(ox_obj_t self, ox_buffer_info_t *bufinfo, unsigned flags) {
    // A nonzero result refuses the request. Writing has to be refused because the bytes may be
    // shared with the intern table or with another object, and the stored hash depends on them.
    // The const_cast below is harmless only as long as readers honour this.
    if (flags & OX_BUFFER_WRITE) {
        return 1;
    }
    size_t len;
    bufinfo->buf = const_cast<char *>(ox_obj_str_get_data_no_check(self, &len));
    bufinfo->len = len;
    bufinfo->typecode = 'B';
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Constructors.

// Argument checks of str() and bytes(): up to three positional arguments, no keywords.
static void check_text_ctor_args(size_t n_args, size_t n_kw) {
    ox_arg_check_num_sig(n_args, n_kw, OX_OBJ_FUN_MAKE_SIG(0, 3, false));
}

static ox_obj_t str_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    (void)type;
    check_text_ctor_args(n_args, n_kw);
    if (n_args == 0) {
        return OX_OBJ_NEW_QSTR(OX_QSTR_);
    }
    // With one argument this is conversion to text: a str comes back as the same object, and
    // anything else is printed in its PRINT_STR form into a growing buffer. With two or more
    // arguments it is decoding, so the argument count alone decides which of the two happens.
    if (n_args == 1) {
        if (is_str(args[0])) {
            return args[0];
        }
        vstr_t vstr;
        ox_print_t print;
        vstr_init_print(&vstr, 16, &print);
        ox_obj_print_helper(&print, args[0], PRINT_STR);
        // The checked variant is needed because the text was produced by the object's own printing
        // code, which need not have emitted valid UTF-8.
        return ox_obj_new_str_from_vstr(&vstr);
    }
    // The encoding and errors arguments are not examined: text is UTF-8.
    ox_obj_t data = ox_obj_native_value(args[0]);
    if (ox_obj_is_type(data, &ox_type_bytes)) {
        auto *b = OX_OBJ_TO_PTR<ox_obj_str_t>(data);
        // Validation must come before sharing, since new_str_sharing trusts its source. Once the
        // bytes pass, the str can point at the same storage without a copy, because neither object
        // ever changes it.
        check_utf8(b->data, b->len);
        qstr q = qstr_find_strn(reinterpret_cast<const char *>(b->data), b->len);
        if (q != 0) {
            return OX_OBJ_NEW_QSTR(q);
        }
        return new_str_sharing(&ox_type_str, data);
    }
    ox_buffer_info_t info;
    // Other sources may be mutable, so their bytes are copied by ox_obj_new_str and not shared.
    ox_get_buffer_raise(args[0], &info, OX_BUFFER_READ);
    return ox_obj_new_str(static_cast<const char *>(info.buf), info.len);
}

static ox_obj_t bytes_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    (void)type;
    check_text_ctor_args(n_args, n_kw);
    if (n_args == 0) {
        return ox_const_empty_bytes;
    }
    ox_obj_t text = ox_obj_native_value(args[0]);  // a str subclass's instance encodes as its text
    // The tests below run from the most specific source to the most general: text, a count, an
    // object with __bytes__, a readable buffer, then any iterable of integers. A str has to be
    // caught first, because it also offers a buffer and would otherwise be accepted without an
    // encoding.
    if (is_str(text)) {
        if (n_args < 2) {
            ox_raise_TypeError(OX_ERROR_TEXT("string argument without an encoding"));
        }
        return new_str_sharing(&ox_type_bytes, text);
    }
    // Extra arguments only make sense as an encoding for text, and text has been dealt with by
    // now.
    if (n_args > 1) {
        ox_raise_TypeError(OX_ERROR_TEXT("wrong number of arguments"));
    }
    if (ox_obj_is_small_int(args[0])) {
        ox_int_t n = OX_OBJ_SMALL_INT_VALUE(args[0]);
        if (n < 0) {
            ox_raise_ValueError(OX_ERROR_TEXT("negative count"));
        }
        // An integer is a length and not a byte value: bytes(3) has three bytes, not one byte of
        // value 3.
        return n == 0 ? ox_const_empty_bytes : ox_obj_new_bytes_of_zeros(n);
    }
    ox_obj_t dest[2];
    // dest[0] receives the method and dest[1] the object to bind, if there is one. That is why the
    // argument count is 1 when dest[1] is set and 0 otherwise. The result of __bytes__ is returned
    // as it is.
    ox_load_method_maybe(args[0], OX_QSTR___bytes__, dest);
    if (dest[0] != OX_OBJ_NULL) {
        return ox_call_function_n_kw(dest[0], dest[1] != OX_OBJ_NULL ? 1 : 0, 0, &dest[1]);
    }
    ox_buffer_info_t info;
    if (ox_get_buffer(args[0], &info, OX_BUFFER_READ)) {
        return ox_obj_new_bytes(static_cast<const uint8_t *>(info.buf), info.len);
    }
    vstr_t vstr;
    ox_obj_t len_in = ox_obj_len_maybe(args[0]);
    // The length only sizes the first allocation. The loop appends item by item, so an iterable
    // without a known length starts at 16 bytes and grows.
    vstr_init(&vstr, len_in != OX_OBJ_NULL ? OX_OBJ_SMALL_INT_VALUE(len_in) : 16);
    ox_obj_iter_buf_t iter_buf;
    ox_obj_t iterable = ox_getiter(args[0], &iter_buf);
    ox_obj_t item;
    while ((item = ox_iternext(iterable)) != OX_OBJ_STOP_ITERATION) {
        ox_int_t v = ox_obj_get_int(item);
        // The range test has to precede the cast to uint8_t, which would silently reduce 256 to 0
        // and -1 to 255.
        if (v < 0 || v > 255) {
            ox_raise_ValueError(OX_ERROR_TEXT("bytes value out of range"));
        }
        vstr_add_byte(&vstr, static_cast<uint8_t>(v));
    }
    return ox_obj_new_bytes_from_vstr(&vstr);
}

// ---------------------------------------------------------------------------------------------
// Printing.

static const char hex_digits[] = "0123456789abcdef";

// "\x", "\u" or "\U" and n hex digits of c.
static void print_escape(const ox_print_t *print, char kind, unichar c, int n) {
    // Ten bytes is the exact need of the longest form: the backslash, the kind letter and eight
    // digits for U. A larger n would overrun the array.
    char buf[10];
    buf[0] = '\\';
    buf[1] = kind;
    for (int i = 0; i < n; i++) {
        // Digits are taken from the most significant down. For c = 0xE9 and n = 2, i = 0 shifts by
        // 4 and gives e, then i = 1 shifts by 0 and gives 9, so the output is \xe9.
        buf[2 + i] = hex_digits[(c >> (4 * (n - 1 - i))) & 0xF];
    }
    ox_print_strn(print, buf, 2 + n);
}

// Walks the text once and writes it in runs: plain characters only advance s, and the run is
// flushed just before an escape and at the end. The result is a quoted literal whose control
// characters, separators and quote character are escaped.
void ox_str_print_quoted(const ox_print_t *print, const uint8_t *data, size_t len, bool is_bytes) {
    bool has_single = std::memchr(data, '\'', len) != nullptr;
    bool has_double = std::memchr(data, '"', len) != nullptr;
    // Double quotes are used only when the text has a single quote and no double quote, so it's
    // prints as "it's" with nothing escaped. A text holding both kinds gets single quotes, and its
    // single quotes are escaped.
    char quote = has_single && !has_double ? '"' : '\'';
    ox_print_strn(print, &quote, 1);
    const uint8_t *top = data + len;
    const uint8_t *run = data;  // start of bytes not yet written that print as themselves
    for (const uint8_t *s = data; s < top;) {
        const uint8_t *next = s + 1;
        unichar c = *s;
        // Only a str is decoded into code points. In bytes each value from 0x80 up stands alone
        // and is escaped as \x followed by two digits. The clamp to top keeps a sequence cut short
        // at the end from moving s past the data.
        if (!is_bytes && c >= 0x80) {
            next = utf8_next_char(s);
            if (next > top) {
                next = top;
            }
            c = utf8_get_char(s);
        }
        // Printable ASCII except the quote in use and the backslash passes as it is. For a str so
        // do code points above 0xA0, apart from the soft hyphen 0xAD, the invisible marks from
        // 0x2000 to 0x200F, the line and paragraph separators, and two noncharacters.
        bool plain = (c >= 0x20 && c < 0x7F && c != static_cast<unichar>(quote) && c != '\\') ||
                     (!is_bytes && c > 0xA0 && c != 0xAD && !(c >= 0x2000 && c <= 0x200F) && c != 0x2028 &&
                      c != 0x2029 && c != 0xFFFF && c != 0x1FFFF);
        if (plain) {
            s = next;
            continue;
        }
        ox_print_strn(print, reinterpret_cast<const char *>(run), s - run);
        if (c == static_cast<unichar>(quote) || c == '\\') {
            char esc[2] = {'\\', static_cast<char>(c)};
            ox_print_strn(print, esc, 2);
        } else if (c == '\n') {
            ox_print_strn(print, "\\n", 2);
        } else if (c == '\r') {
            ox_print_strn(print, "\\r", 2);
        } else if (c == '\t') {
            ox_print_strn(print, "\\t", 2);
        } else if (c < 0x100) {
            print_escape(print, 'x', c, 2);
        } else if (c < 0x10000) {
            print_escape(print, 'u', c, 4);
        } else {
            print_escape(print, 'U', c, 8);
        }
        s = next;
        run = s;
    }
    ox_print_strn(print, reinterpret_cast<const char *>(run), top - run);
    ox_print_strn(print, &quote, 1);
}

// Works byte by byte without decoding. In UTF-8 each byte of a multibyte character is 0x80 or
// more, so none can be mistaken for a quote, a backslash or a control character, and such
// characters go out unescaped.
void ox_str_print_json(const ox_print_t *print, const uint8_t *data, size_t len) {
    ox_print_strn(print, "\"", 1);
    const uint8_t *top = data + len;
    const uint8_t *run = data;
    for (const uint8_t *s = data; s < top; s++) {
        uint8_t c = *s;
        if (c >= 0x20 && c != '"' && c != '\\') {
            continue;
        }
        ox_print_strn(print, reinterpret_cast<const char *>(run), s - run);
        run = s + 1;
        if (c == '"' || c == '\\') {
            char esc[2] = {'\\', static_cast<char>(c)};
            ox_print_strn(print, esc, 2);
        } else if (c == '\n') {
            ox_print_strn(print, "\\n", 2);
        } else if (c == '\r') {
            ox_print_strn(print, "\\r", 2);
        } else if (c == '\t') {
            ox_print_strn(print, "\\t", 2);
        } else {
            print_escape(print, 'u', c, 4);
        }
    }
    ox_print_strn(print, reinterpret_cast<const char *>(run), top - run);
    ox_print_strn(print, "\"", 1);
}

static void str_print(const ox_print_t *print, ox_obj_t o, ox_print_kind_t kind) {
    size_t len;
    const uint8_t *data = reinterpret_cast<const uint8_t *>(ox_obj_str_get_data_no_check(o, &len));
    bool bytes = !is_str(o);
    // The order of the tests matters. Raw output of bytes and JSON output must be picked off
    // before the general bytes branch, which adds the b prefix and quotes. A str reaches the last
    // branch for the plain kinds and is written unchanged.
    if (kind == PRINT_RAW && bytes) {
        ox_print_strn(print, reinterpret_cast<const char *>(data), len);
    } else if (kind == PRINT_JSON) {
        ox_str_print_json(print, data, len);
    } else if (bytes) {
        ox_print_strn(print, "b", 1);
        ox_str_print_quoted(print, data, len, true);
    } else if (kind == PRINT_REPR) {
        ox_str_print_quoted(print, data, len, false);
    } else {
        ox_print_strn(print, reinterpret_cast<const char *>(data), len);
    }
}

// ---------------------------------------------------------------------------------------------
// Length, truth, hash.

static ox_obj_t str_unary_op(ox_unary_op_t op, ox_obj_t o) {
    size_t len;
    const uint8_t *data = reinterpret_cast<const uint8_t *>(ox_obj_str_get_data_no_check(o, &len));
    switch (op) {
        case OX_UNARY_OP_BOOL:
            return ox_obj_new_bool(len != 0);
        case OX_UNARY_OP_LEN:
            // The length of a str is counted in code points by scanning the text, so it takes time
            // proportional to the text. For bytes the stored length is the answer.
            return OX_OBJ_NEW_SMALL_INT(is_str(o) ? utf8_charlen(data, len) : len);
        case OX_UNARY_OP_HASH:
            return ox_obj_hash(o);
        default:
            // OX_OBJ_NULL reports that the operation is not supported here, which leaves the error
            // to the caller.
            return OX_OBJ_NULL;
    }
}

// ---------------------------------------------------------------------------------------------
// Indexing and slicing.

const uint8_t *str_index_to_ptr(const ox_obj_type_t *type, const uint8_t *data, size_t len, ox_obj_t index,
                                bool is_slice) {
    // Bytes and bytearray have one byte per position, so the pointer follows from arithmetic. The
    // rest of the function is for str, where positions are code points and have to be counted from
    // one end.
    if (type != &ox_type_str) {
        return data + ox_get_index(type, len, index, is_slice);
    }
    ox_int_t i;
    if (!ox_obj_get_int_maybe(index, &i)) {
        ox_raise_msg_varg(&ox_type_TypeError, OX_ERROR_TEXT("string indices must be integers, not %s"),
                          ox_obj_get_type_str(index));
    }
    const uint8_t *top = data + len;
    const uint8_t *s;
    if (i < 0) {
        // Backward from the end, counting lead bytes.
        for (s = top; i < 0; ++i) {
            if (s <= data) {
                // A slice bound before the beginning is clamped to the beginning, while a plain
                // index that far out is an error.
                if (is_slice) {
                    return data;
                }
                ox_raise_IndexError(OX_ERROR_TEXT("string index out of range"));
            }
            --s;
            while (s > data && utf8_is_cont(*s)) {
                --s;
            }
        }
        return s;
    }
    // Steps forward one character per count. In the bytes 61 C3 B1 62, index 2 moves s to offset 1
    // and then to offset 3. If the text runs out first, i stays above zero, which the range check
    // below uses.
    for (s = data; i > 0; --i) {
        if (s >= top) {
            break;
        }
        s = utf8_next_char(s);
        if (s > top) {
            s = top;
        }
    }
    if (is_slice) {
        return s < top ? s : top;
    }
    // Both conditions are needed: i > 0 means the text ended before the count did, and s >= top
    // with i at zero is the index equal to the length, which names no character.
    if (i > 0 || s >= top) {
        ox_raise_IndexError(OX_ERROR_TEXT("string index out of range"));
    }
    return s;
}

OX_NORETURN static void raise_slice_step() {
    ox_raise_msg(&ox_type_NotImplementedError, OX_ERROR_TEXT("only slices with step=1 (aka None) are supported"));
}

static ox_obj_t str_subscr(ox_obj_t self, ox_obj_t index, ox_obj_t value) {
    // OX_OBJ_SENTINEL marks a read. Any other value is a store or a delete, and these types are
    // immutable, so the request is declined.
    if (value != OX_OBJ_SENTINEL) {
        return OX_OBJ_NULL;
    }
    const ox_obj_type_t *type = ox_obj_get_type(self);
    size_t len;
    const uint8_t *data = reinterpret_cast<const uint8_t *>(ox_obj_str_get_data_no_check(self, &len));
    if (ox_obj_is_type(index, &ox_type_slice)) {
        auto *slice = OX_OBJ_TO_PTR<ox_obj_slice_t>(index);
        // A step is accepted only when it is omitted or the small integer 1. Everything after this
        // can then treat the result as one contiguous stretch of bytes.
        if (slice->step != ox_const_none && slice->step != OX_OBJ_NEW_SMALL_INT(1)) {
            raise_slice_step();
        }
        const uint8_t *start = data;
        const uint8_t *stop = data + len;
        if (slice->start != ox_const_none) {
            start = str_index_to_ptr(type, data, len, slice->start, true);
        }
        if (slice->stop != ox_const_none) {
            stop = str_index_to_ptr(type, data, len, slice->stop, true);
        }
        // Bounds that cross or meet select nothing. The test must come before the subtraction
        // below, which would otherwise turn a negative distance into a huge length.
        if (stop <= start) {
            return empty_of_type(type);
        }
        // A slice of the whole text returns the same object, which cannot be noticed through an
        // immutable value and saves the copy.
        if (start == data && stop == data + len) {
            return self;
        }
        if (type == &ox_type_str) {
            // Both pointers lie on character boundaries of a valid text, so the piece is valid as
            // well and the UTF-8 check can be skipped.
            return new_str_no_check(start, stop - start);
        }
        return ox_obj_new_bytes(start, stop - start);
    }
    const uint8_t *p = str_index_to_ptr(type, data, len, index, false);
    if (type != &ox_type_str) {
        // Indexing bytes gives the byte's integer value, whereas indexing a str gives a
        // one-character str below.
        return OX_OBJ_NEW_SMALL_INT(*p);
    }
    size_t n = utf8_seq_len(*p);
    // The length comes from the lead byte alone, so it is limited to the bytes that are left
    // before anything reads that many.
    if (n > static_cast<size_t>(data + len - p)) {
        n = data + len - p;
    }
    return ox_obj_new_str_via_qstr(reinterpret_cast<const char *>(p), n);
}

// ---------------------------------------------------------------------------------------------
// Iteration, in the caller's iterator buffer: buf[1] the text, buf[2] the byte offset.

static ox_obj_t str_it_iternext(ox_obj_t self) {
    // The iterator record is the caller's buffer reinterpreted. The offset in buf[2] is a raw
    // integer and not an object, and it always rests on the start of a character because it
    // advances by whole sequences.
    auto *it = OX_OBJ_TO_PTR<ox_obj_iter_buf_t>(self);
    size_t len;
    const uint8_t *data = reinterpret_cast<const uint8_t *>(ox_obj_str_get_data_no_check(it->buf[1], &len));
    size_t pos = it->buf[2];
    if (pos >= len) {
        return OX_OBJ_STOP_ITERATION;
    }
    size_t n = utf8_seq_len(data[pos]);
    if (n > len - pos) {
        n = len - pos;
    }
    it->buf[2] = pos + n;
    return ox_obj_new_str_via_qstr(reinterpret_cast<const char *>(data + pos), n);
}

static ox_obj_t bytes_it_iternext(ox_obj_t self) {
    auto *it = OX_OBJ_TO_PTR<ox_obj_iter_buf_t>(self);
    // The record can be read directly because a bytes object is never a qstr word, which is why
    // this iterator skips the general accessor used for str.
    auto *b = OX_OBJ_TO_PTR<ox_obj_str_t>(it->buf[1]);
    size_t pos = it->buf[2];
    if (pos >= b->len) {
        return OX_OBJ_STOP_ITERATION;
    }
    it->buf[2] = pos + 1;
    return OX_OBJ_NEW_SMALL_INT(b->data[pos]);
}

// Shared setup for both types; only the step function differs. It is stored in buf[0], the text in
// buf[1] and the start offset in buf[2], and the two step functions rely on this layout.
static ox_obj_t text_getiter(ox_obj_t self, ox_obj_iter_buf_t *iter_buf, ox_fun_1_t next) {
    // Without a caller's buffer the iterator is allocated. With one, it lives only as long as that
    // buffer, for instance for the duration of the loop in ox_obj_str_join.
    if (iter_buf == nullptr) {
        iter_buf = static_cast<ox_obj_iter_buf_t *>(m_malloc(sizeof(ox_obj_iter_buf_t)));
    }
    iter_buf->base.type = &ox_type_polymorph_iter;
    iter_buf->buf[0] = reinterpret_cast<ox_obj_t>(next);
    iter_buf->buf[1] = self;
    iter_buf->buf[2] = 0;
    return OX_OBJ_FROM_PTR(iter_buf);
}

static ox_obj_t str_getiter(ox_obj_t self, ox_obj_iter_buf_t *iter_buf) {
    return text_getiter(self, iter_buf, str_it_iternext);
}

static ox_obj_t bytes_getiter(ox_obj_t self, ox_obj_iter_buf_t *iter_buf) {
    return text_getiter(self, iter_buf, bytes_it_iternext);
}

// ---------------------------------------------------------------------------------------------
// Searching.

const uint8_t *find_subbytes(const uint8_t *haystack, size_t hlen, const uint8_t *needle, size_t nlen,
                             int direction) {
    // Besides answering early, this guards the subtraction below: hlen - nlen is unsigned and
    // would wrap to a huge value.
    if (hlen < nlen) {
        return nullptr;
    }
    size_t last = hlen - nlen;
    // Forward search returns the first match and backward search the last. An empty needle matches
    // at the first place tried, which is the start going forward and the end going backward.
    if (direction > 0) {
        for (size_t i = 0; i <= last; i++) {
            if (std::memcmp(haystack + i, needle, nlen) == 0) {
                return haystack + i;
            }
        }
    } else {
        // Counting down with an unsigned index needs the decrement inside the test: the body sees
        // last, last - 1 and so on to 0, and the loop ends before an index could wrap.
        for (size_t i = last + 1; i-- > 0;) {
            if (std::memcmp(haystack + i, needle, nlen) == 0) {
                return haystack + i;
            }
        }
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Operators.

// Text and bytes don't mix (bytes and bytearray do): the argument's bytes, or the
// implicit-conversion TypeError.
static const uint8_t *get_arg_data(const ox_obj_type_t *self_type, ox_obj_t arg, size_t *len) {
    // Unwrapping lets instances of text subclasses serve as arguments. The pointer returned is
    // borrowed from the argument, so it is valid only while the argument is.
    arg = ox_obj_native_value(arg);
    if (self_type == &ox_type_str) {
        if (!is_str(arg)) {
            ox_obj_str_bad_implicit_conversion(arg);
        }
        return reinterpret_cast<const uint8_t *>(ox_obj_str_get_data_no_check(arg, len));
    }
    if (is_str(arg)) {
        ox_obj_str_bad_implicit_conversion(arg);
    }
    ox_buffer_info_t info;
    if (!ox_get_buffer(arg, &info, OX_BUFFER_READ)) {
        ox_obj_str_bad_implicit_conversion(arg);
    }
    *len = info.len;
    return static_cast<const uint8_t *>(info.buf);
}

static ox_obj_t text_repeat(const ox_obj_type_t *type, const uint8_t *data, size_t len, ox_obj_t times) {
    ox_int_t n;
    // The sign is tested before the conversion to a machine integer, so a negative count too large
    // for ox_int_t still gives an empty result and not a conversion failure.
    if (ox_obj_is_type(times, &ox_type_int) && ox_obj_int_sign(times) < 0) {
        return empty_of_type(type);  // any negative count, however large, repeats nothing
    }
    if (!ox_obj_get_int_maybe(times, &n)) {
        // A count that is not an integer means the operation does not apply, which is signalled to
        // the caller and not raised here.
        return OX_OBJ_NULL;
    }
    if (n <= 0 || len == 0) {
        return empty_of_type(type);
    }
    // For len = 2 and n = 3 this reserves 6 bytes. The new object has no content or hash yet:
    // ox_seq_multiply fills the bytes first and set_hash follows.
    size_t total = ox_seq_multiply_len(len, n);
    ox_obj_t o = ox_obj_new_str_copy(type, nullptr, total);
    auto *s = OX_OBJ_TO_PTR<ox_obj_str_t>(o);
    ox_seq_multiply(data, 1, len, n, const_cast<uint8_t *>(s->data));
    set_hash(s);
    return o;
}

ox_obj_t ox_obj_str_binary_op(ox_binary_op_t op, ox_obj_t lhs, ox_obj_t rhs) {
    // Formatting accepts an argument of any kind, so it has to leave before the checks that
    // require both sides to be text.
    if (op == OX_BINARY_OP_MODULO) {
        return ox_obj_str_modulo_format(lhs, rhs);
    }
    const ox_obj_type_t *type = ox_obj_get_type(lhs);
    size_t llen;
    const uint8_t *ldata = reinterpret_cast<const uint8_t *>(ox_obj_str_get_data_no_check(lhs, &llen));
    // Equality deliberately sees rhs as it is. An instance of a str subclass is then not a str for
    // the kind check below, and the comparison returns OX_OBJ_NULL instead of deciding.
    if (op != OX_BINARY_OP_EQUAL) {
        rhs = ox_obj_native_value(rhs);  // a str subclass's instance is its text here
    }
    if (op == OX_BINARY_OP_MULTIPLY || op == OX_BINARY_OP_REVERSE_MULTIPLY) {
        return text_repeat(type, ldata, llen, rhs);
    }
    size_t rlen;
    const uint8_t *rdata;
    bool lhs_is_str = type == &ox_type_str;
    // Mixing str with anything else is an error for concatenation and containment only. For
    // equality and ordering it returns OX_OBJ_NULL, so this function neither raises nor claims an
    // answer.
    if (lhs_is_str != is_str(rhs)) {
        // Concatenation and `in` across text and bytes name the missing conversion.
        if (op == OX_BINARY_OP_CONTAINS || op == OX_BINARY_OP_ADD || op == OX_BINARY_OP_INPLACE_ADD) {
            ox_obj_str_bad_implicit_conversion(rhs);
        }
        return OX_OBJ_NULL;
    }
    if (lhs_is_str) {
        rdata = reinterpret_cast<const uint8_t *>(ox_obj_str_get_data_no_check(rhs, &rlen));
    } else {
        ox_buffer_info_t info;
        // For bytes on the left, the right side may be any object with a readable buffer. The
        // result of a concatenation still has the type of the left side.
        if (!ox_get_buffer(rhs, &info, OX_BUFFER_READ)) {
            return OX_OBJ_NULL;
        }
        rdata = static_cast<const uint8_t *>(info.buf);
        rlen = info.len;
    }
    switch (op) {
        case OX_BINARY_OP_ADD:
        case OX_BINARY_OP_INPLACE_ADD: {
            // The right side can stand in for the result only when its type matches: an empty
            // bytes plus a bytearray must still give bytes and must not expose the mutable object.
            if (llen == 0 && ox_obj_get_type(rhs) == type) {
                return rhs;
            }
            if (rlen == 0) {
                return lhs;
            }
            ox_obj_t o = ox_obj_new_str_copy(type, nullptr, llen + rlen);
            auto *s = OX_OBJ_TO_PTR<ox_obj_str_t>(o);
            auto *d = const_cast<uint8_t *>(s->data);
            // Left bytes go first, then the right bytes at offset llen. The hash is set last
            // because it covers both halves.
            std::memcpy(d, ldata, llen);
            std::memcpy(d + llen, rdata, rlen);
            set_hash(s);
            return o;
        }
        case OX_BINARY_OP_CONTAINS:
            return ox_obj_new_bool(find_subbytes(ldata, llen, rdata, rlen, 1) != nullptr);
        case OX_BINARY_OP_EQUAL:
            if (lhs_is_str) {
                return ox_obj_new_bool(ox_obj_str_equal(lhs, rhs));
            }
            return ox_obj_new_bool(llen == rlen && std::memcmp(ldata, rdata, llen) == 0);
        case OX_BINARY_OP_LESS:
        case OX_BINARY_OP_LESS_EQUAL:
        case OX_BINARY_OP_MORE:
        case OX_BINARY_OP_MORE_EQUAL:
            return ox_obj_new_bool(ox_seq_cmp_bytes(op, ldata, llen, rdata, rlen));
        default:
            return OX_OBJ_NULL;
    }
}

// ---------------------------------------------------------------------------------------------
// Methods. Each takes self first; positions are code points for str, bytes otherwise.

// The [start, end) window of self given by optional slice-bound arguments (None = open).
struct text_window_t {
    const uint8_t *data;  // whole text
    const uint8_t *start;
    const uint8_t *end;
    bool past_end;  // the start lies beyond the text: not even the empty text is found there
};

// A window that holds no position at all (an empty window still holds one).
static bool window_is_void(const text_window_t &w) {
    // An empty window still holds the empty text at its one position, so "abc".find("", 2, 2)
    // gives 2. With bounds crossed, as in "abc".find("", 2, 1), no position exists and the answer
    // is -1.
    return w.past_end || w.end < w.start;
}

static text_window_t get_window(const ox_obj_type_t *type, const uint8_t *data, size_t len, size_t n_args,
                                const ox_obj_t *args, size_t first) {
    text_window_t w = {data, data, data + len, false};
    if (n_args > first && args[first] != ox_const_none) {
        w.start = str_index_to_ptr(type, data, len, args[first], true);
        // Clamped to the end: tell a start at the end from one beyond it.
        ox_int_t i;
        // str_index_to_ptr clamps slice bounds, so the pointer alone cannot show an overrun. For
        // "abc", a start of 3 is not above the 3 units and the window is empty but usable, while a
        // start of 4 sets past_end. A negative start can never lie beyond the end, so only i > 0
        // is examined.
        if (w.start == data + len && ox_obj_get_int_maybe(args[first], &i) && i > 0) {
            size_t units = type == &ox_type_str ? utf8_charlen(data, len) : len;
            w.past_end = static_cast<size_t>(i) > units;
        }
    }
    if (n_args > first + 1 && args[first + 1] != ox_const_none) {
        w.end = str_index_to_ptr(type, data, len, args[first + 1], true);
    }
    return w;
}

// Position of p in self's units: code points for str, bytes otherwise.
static size_t unit_index(const ox_obj_type_t *type, const uint8_t *data, const uint8_t *p) {
    // Counts the characters before p, since users see code point positions. In the bytes 61 C3 B1
    // 62, a match at byte offset 3 is reported as position 2.
    return type == &ox_type_str ? utf8_charlen(data, p - data) : static_cast<size_t>(p - data);
}

// Common body of the four search methods: direction picks the first or last match, and is_index
// decides whether a miss raises or returns -1. The argument's kind is checked before the window is
// looked at, so a wrong type raises even for a void window.
static ox_obj_t str_finder(size_t n_args, const ox_obj_t *args, int direction, bool is_index) {
    const ox_obj_type_t *type = ox_obj_get_type(args[0]);
    size_t hlen, nlen;
    const uint8_t *h = get_data_len(args[0], &hlen);
    const uint8_t *n = get_arg_data(type, args[1], &nlen);
    text_window_t w = get_window(type, h, hlen, n_args, args, 2);
    const uint8_t *p = nullptr;
    if (!window_is_void(w)) {
        p = find_subbytes(w.start, w.end - w.start, n, nlen, direction);
    }
    if (p == nullptr) {
        if (is_index) {
            ox_raise_ValueError(OX_ERROR_TEXT("substring not found"));
        }
        return OX_OBJ_NEW_SMALL_INT(-1);
    }
    // The position is measured from the start of the whole text and not from the window, so it can
    // be used as an index into self.
    return OX_OBJ_NEW_SMALL_INT(unit_index(type, h, p));
}

ox_obj_t ox_obj_str_find(size_t n_args, const ox_obj_t *args) {
    return str_finder(n_args, args, 1, false);
}
ox_obj_t ox_obj_str_rfind(size_t n_args, const ox_obj_t *args) {
    return str_finder(n_args, args, -1, false);
}
ox_obj_t ox_obj_str_index(size_t n_args, const ox_obj_t *args) {
    return str_finder(n_args, args, 1, true);
}
ox_obj_t ox_obj_str_rindex(size_t n_args, const ox_obj_t *args) {
    return str_finder(n_args, args, -1, true);
}

// A new value of self's kind holding len bytes of a valid piece of self.
static ox_obj_t new_piece(const ox_obj_type_t *type, const uint8_t *data, size_t len) {
    // A str piece skips validation, so callers must cut only at character boundaries. Searching
    // for a valid separator does this by itself, because its first byte cannot match a
    // continuation byte.
    if (type == &ox_type_str) {
        return new_str_no_check(data, len);
    }
    return ox_obj_new_str_of_type(type, data, len);
}

static bool is_bytes_like(ox_obj_t o) {
    return (ox_obj_is_str_or_bytes(o) && !is_str(o)) || ox_obj_get_type(o)->name == OX_QSTR_bytearray;
}

ox_obj_t ox_obj_str_join(ox_obj_t self, ox_obj_t iterable) {
    const ox_obj_type_t *type = ox_obj_get_type(self);
    size_t sep_len;
    const uint8_t *sep = get_data_len(self, &sep_len);
    const ox_obj_type_t *it_type = ox_obj_get_type(iterable);
    // The items are walked more than once, first to add up lengths and then to copy, and a general
    // iterator can be consumed only once. Anything but an exact list or tuple is therefore
    // collected into a list first.
    if (it_type != &ox_type_list && it_type != &ox_type_tuple) {
        ox_obj_t list = ox_obj_new_list(0, nullptr);
        ox_obj_iter_buf_t iter_buf;
        ox_obj_t it = ox_getiter(iterable, &iter_buf);
        ox_obj_t item;
        while ((item = ox_iternext(it)) != OX_OBJ_STOP_ITERATION) {
            ox_obj_list_append(list, item);
        }
        iterable = list;
    }
    size_t n;
    ox_obj_t *items;
    ox_obj_get_array(iterable, &n, &items);
    for (size_t i = 0; i < n; i++) {
        // Only when an unwrapped item is found is a copy of the items made, so that the caller's
        // list or tuple is not altered. Replacement starts at i because the earlier items were
        // already found to need no unwrapping.
        if (ox_obj_native_value(items[i]) != items[i]) {
            // Items of str subclasses join as their text: a copy holds the texts.
            ox_obj_t texts = ox_obj_new_list(n, items);
            ox_obj_get_array(texts, &n, &items);
            for (size_t j = i; j < n; j++) {
                items[j] = ox_obj_native_value(items[j]);
            }
            break;
        }
    }
    bool want_str = type == &ox_type_str;
    size_t total = 0;
    for (size_t i = 0; i < n; i++) {
        // Kinds are checked before the bytes are fetched, and all items are checked before
        // anything is built. A str joins only str items, and the other types join only bytes-like
        // ones.
        if (want_str ? !is_str(items[i]) : !is_bytes_like(items[i])) {
            ox_raise_TypeError(OX_ERROR_TEXT("join expects a list of str/bytes objects consistent with self object"));
        }
        size_t l;
        get_data_len(items[i], &l);
        // Separators stand between items, so the first item adds none. Three one-byte items with a
        // two-byte separator give 1 + 3 + 3 = 7.
        total += l + (i > 0 ? sep_len : 0);
    }
    // A single item needs no separator and can be the result itself if its type already matches
    // that of self. If it is a bytearray, unchanged_text makes the copy that keeps the two objects
    // apart.
    if (n == 1 && ox_obj_get_type(items[0]) == type) {
        return unchanged_text(items[0]);
    }
    vstr_t vstr;
    // The buffer is sized to the exact total from the first pass, so the copy loop does no bounds
    // checks. Both passes must count separators and items in the same way.
    vstr_init_len(&vstr, total);
    char *d = vstr.buf;
    for (size_t i = 0; i < n; i++) {
        if (i > 0) {
            std::memcpy(d, sep, sep_len);
            d += sep_len;
        }
        size_t l;
        const uint8_t *p = get_data_len(items[i], &l);
        std::memcpy(d, p, l);
        d += l;
    }
    return ox_obj_new_str_type_from_vstr(type, &vstr);
}

// Returns the separator, None when it is omitted, and stores the limit. A limit of -1 means
// unlimited, and the callers count down only from a positive value, so they must test against zero
// and not for being positive.
static ox_obj_t get_maxsplit(size_t n_args, const ox_obj_t *args, ox_int_t *maxsplit) {
    *maxsplit = -1;
    if (n_args > 2) {
        *maxsplit = ox_obj_get_int(args[2]);
    }
    return n_args > 1 ? args[1] : ox_const_none;
}

ox_obj_t ox_obj_str_split(size_t n_args, const ox_obj_t *args) {
    const ox_obj_type_t *type = ox_obj_get_type(args[0]);
    size_t len;
    const uint8_t *s = get_data_len(args[0], &len);
    const uint8_t *top = s + len;
    ox_int_t splits;
    ox_obj_t sep_in = get_maxsplit(n_args, args, &splits);
    ox_obj_t res = ox_obj_new_list(0, nullptr);
    if (sep_in == ox_const_none) {
        // Without a separator, runs of whitespace count as one and leading whitespace is dropped,
        // so empty pieces never arise and a blank text gives an empty list.
        while (s < top && unichar_isspace(*s)) {
            s++;
        }
        while (s < top && splits != 0) {
            const uint8_t *start = s;
            while (s < top && !unichar_isspace(*s)) {
                s++;
            }
            ox_obj_list_append(res, new_piece(type, start, s - start));
            while (s < top && unichar_isspace(*s)) {
                s++;
            }
            if (splits > 0) {
                splits--;
            }
        }
        // Reached with text left only when the limit ran out. The remainder is kept whole,
        // including trailing whitespace: " a  b c " with a limit of 1 gives "a" and "b c ".
        if (s < top) {
            ox_obj_list_append(res, new_piece(type, s, top - s));
        }
        return res;
    }
    size_t sep_len;
    const uint8_t *sep = get_arg_data(type, sep_in, &sep_len);
    // An empty separator would match at s on each round without moving s forward, so the loop
    // below would never end.
    if (sep_len == 0) {
        ox_raise_ValueError(OX_ERROR_TEXT("empty separator"));
    }
    for (;;) {
        // Once the limit is used up, the search is skipped and the rest becomes the last piece. A
        // piece is appended in every case, so an empty text gives a list with one empty piece,
        // unlike whitespace splitting.
        const uint8_t *p = splits == 0 ? nullptr : find_subbytes(s, top - s, sep, sep_len, 1);
        if (p == nullptr) {
            ox_obj_list_append(res, new_piece(type, s, top - s));
            return res;
        }
        ox_obj_list_append(res, new_piece(type, s, p - s));
        s = p + sep_len;
        if (splits > 0) {
            splits--;
        }
    }
}

ox_obj_t ox_obj_str_rsplit(size_t n_args, const ox_obj_t *args) {
    ox_int_t splits;
    ox_obj_t sep_in = get_maxsplit(n_args, args, &splits);
    // Without a limit, the direction makes no difference to the pieces, so the forward version
    // does the work. From here on splits is zero or more.
    if (splits < 0) {
        return ox_obj_str_split(n_args, args);
    }
    if (sep_in == ox_const_none) {
        ox_raise_msg(&ox_type_NotImplementedError, OX_ERROR_TEXT("rsplit(None,n)"));
    }
    const ox_obj_type_t *type = ox_obj_get_type(args[0]);
    size_t len, sep_len;
    const uint8_t *data = get_data_len(args[0], &len);
    const uint8_t *sep = get_arg_data(type, sep_in, &sep_len);
    if (sep_len == 0) {
        ox_raise_ValueError(OX_ERROR_TEXT("empty separator"));
    }
    // Pieces are collected from the right, then the list is reversed in place.
    ox_obj_t res = ox_obj_new_list(0, nullptr);
    const uint8_t *end = data + len;
    for (;;) {
        // With "a,b,c" and a limit of 1, the last comma yields "c" and end moves to that comma.
        // The limit is then zero, so "a,b" is added as the final piece, and the reversal puts the
        // two in text order.
        const uint8_t *p = splits == 0 ? nullptr : find_subbytes(data, end - data, sep, sep_len, -1);
        if (p == nullptr) {
            ox_obj_list_append(res, new_piece(type, data, end - data));
            break;
        }
        ox_obj_list_append(res, new_piece(type, p + sep_len, end - p - sep_len));
        end = p;
        splits--;
    }
    auto *list = OX_OBJ_TO_PTR<ox_obj_list_t>(res);
    // The loop above adds at least one piece before it ends, so len - 1 cannot wrap around.
    for (size_t i = 0, j = list->len - 1; i < j; i++, j--) {
        ox_obj_t t = list->items[i];
        list->items[i] = list->items[j];
        list->items[j] = t;
    }
    return res;
}

ox_obj_t ox_obj_str_splitlines(size_t n_args, const ox_obj_t *args, ox_map_t *kw_args) {
    static const ox_arg_t allowed[] = {
        {OX_QSTR_keepends, OX_ARG_BOOL, {.u_bool = false}},
    };
    ox_arg_val_t vals[1];
    // Self is skipped by passing args + 1 and one argument fewer, so the table describes only what
    // follows it.
    ox_arg_parse_all(n_args - 1, args + 1, kw_args, OX_ARRAY_SIZE(allowed), allowed, vals);
    bool keepends = vals[0].u_bool;
    const ox_obj_type_t *type = ox_obj_get_type(args[0]);
    size_t len;
    const uint8_t *s = get_data_len(args[0], &len);
    const uint8_t *top = s + len;
    ox_obj_t res = ox_obj_new_list(0, nullptr);
    while (s < top) {
        const uint8_t *e = s;
        while (e < top && *e != '\n' && *e != '\r') {
            e++;
        }
        size_t ending = 0;
        if (e < top) {
            // A carriage return followed by a line feed is one ending of two bytes. The check that
            // e + 1 is inside the text protects the look at the next byte.
            ending = (*e == '\r' && e + 1 < top && e[1] == '\n') ? 2 : 1;
        }
        ox_obj_list_append(res, new_piece(type, s, (e - s) + (keepends ? ending : 0)));
        // The ending is consumed whether or not it was kept. Since the loop stops at the end of
        // the text, a final newline produces no extra empty line: "a\r\nb\n" gives "a" and "b".
        s = e + ending;
    }
    return res;
}

// The values are bits, so STRIP_BOTH contains the other two and str_uni_strip can test each side
// with a mask.
enum strip_kind_t { STRIP_LEFT = 1, STRIP_RIGHT = 2, STRIP_BOTH = 3 };

// Whether the unit at p of n bytes (one byte, or one code point of a str) is among chars.
static bool in_strip_set(const uint8_t *chars, size_t chars_len, const uint8_t *p, size_t n, bool by_char) {
    for (size_t i = 0; i < chars_len;) {
        // For a str the set is stepped through by whole characters, so a byte inside one character
        // of the set can never match part of another. A sequence cut short at the end of the set
        // is rejected by the bounds test before the comparison.
        size_t m = by_char ? utf8_seq_len(chars[i]) : 1;
        if (m == n && i + n <= chars_len && std::memcmp(chars + i, p, n) == 0) {
            return true;
        }
        i += m;
    }
    return false;
}

static ox_obj_t str_uni_strip(strip_kind_t kind, size_t n_args, const ox_obj_t *args) {
    static const uint8_t whitespace[] = " \t\n\r\v\f";
    const ox_obj_type_t *type = ox_obj_get_type(args[0]);
    bool by_char = type == &ox_type_str;
    // The size excludes the terminating zero of the literal; counting it would make strip remove
    // zero bytes too. An explicit empty set gives chars_len 0, which matches nothing and leaves
    // the text unchanged.
    size_t len, chars_len = sizeof(whitespace) - 1;
    const uint8_t *data = get_data_len(args[0], &len);
    const uint8_t *chars = whitespace;
    if (n_args > 1 && args[1] != ox_const_none) {
        chars = get_arg_data(type, args[1], &chars_len);
    }
    const uint8_t *start = data;
    const uint8_t *end = data + len;
    if (kind & STRIP_LEFT) {
        while (start < end) {
            size_t n = by_char ? utf8_seq_len(*start) : 1;
            if (n > static_cast<size_t>(end - start) || !in_strip_set(chars, chars_len, start, n, by_char)) {
                break;
            }
            start += n;
        }
    }
    if (kind & STRIP_RIGHT) {
        while (end > start) {
            // Goes back one byte and, for a str, on to the lead byte, so that a whole character is
            // compared and removed. The bound is start and not data, so the right side never eats
            // into what the left side already removed.
            const uint8_t *p = end - 1;
            while (by_char && p > start && utf8_is_cont(*p)) {
                p--;
            }
            if (!in_strip_set(chars, chars_len, p, end - p, by_char)) {
                break;
            }
            end = p;
        }
    }
    if (start == data && end == data + len) {
        return unchanged_text(args[0]);
    }
    if (start == end) {
        return empty_of_type(type);
    }
    return new_piece(type, start, end - start);
}

static ox_obj_t str_strip(size_t n_args, const ox_obj_t *args) {
    return str_uni_strip(STRIP_BOTH, n_args, args);
}
static ox_obj_t str_lstrip(size_t n_args, const ox_obj_t *args) {
    return str_uni_strip(STRIP_LEFT, n_args, args);
}
static ox_obj_t str_rstrip(size_t n_args, const ox_obj_t *args) {
    return str_uni_strip(STRIP_RIGHT, n_args, args);
}

// Bytes of the unit (code point for str, byte otherwise) at p, never past top.
static size_t unit_len(bool by_char, const uint8_t *p, const uint8_t *top) {
    // Used by replace when it steps through a text unit by unit. The limit keeps a sequence cut
    // short at the end from being copied beyond the text.
    size_t n = by_char ? utf8_seq_len(*p) : 1;
    return n > static_cast<size_t>(top - p) ? top - p : n;
}

// Counts the replacements first, allocates the exact size and then copies. Both passes must find
// the same matches, so they search from the same start with the same step, and the limit is
// applied in the first pass only.
ox_obj_t ox_obj_str_replace(size_t n_args, const ox_obj_t *args) {
    const ox_obj_type_t *type = ox_obj_get_type(args[0]);
    bool by_char = type == &ox_type_str;
    ox_int_t max_rep = -1;
    if (n_args > 3) {
        max_rep = ox_obj_get_int(args[3]);
        if (max_rep == 0) {
            return unchanged_text(args[0]);
        }
    }
    size_t len, old_len, new_len;
    const uint8_t *data = get_data_len(args[0], &len);
    const uint8_t *old = get_arg_data(type, args[1], &old_len);
    const uint8_t *repl = get_arg_data(type, args[2], &new_len);
    const uint8_t *top = data + len;

    // First pass: how many replacements.
    size_t n_rep = 0;
    if (old_len == 0) {
        // Before every unit and at the end: for a str the units are code points, so that
        // the result stays valid UTF-8.
        n_rep = (by_char ? utf8_charlen(data, len) : len) + 1;
        if (max_rep > 0 && n_rep > static_cast<size_t>(max_rep)) {
            n_rep = max_rep;
        }
    } else {
        // The search resumes after each match, so matches never overlap. A negative limit means no
        // limit, and it has to be tested before the cast to size_t.
        for (const uint8_t *s = data; max_rep < 0 || n_rep < static_cast<size_t>(max_rep); n_rep++) {
            const uint8_t *p = find_subbytes(s, top - s, old, old_len, 1);
            if (p == nullptr) {
                break;
            }
            s = p + old_len;
        }
    }
    if (n_rep == 0) {
        return unchanged_text(args[0]);
    }
    size_t grow = ox_seq_multiply_len(new_len, n_rep);
    // Subtracting first cannot go below zero, since the matches are separate stretches of the
    // text. Replacing X by yy in "aXbX" gives 4 - 2 + 4 = 6 bytes.
    size_t total = len - n_rep * old_len + grow;

    // Second pass: copy.
    vstr_t vstr;
    vstr_init_len(&vstr, total);
    uint8_t *d = reinterpret_cast<uint8_t *>(vstr.buf);
    const uint8_t *s = data;
    for (size_t i = 0; i < n_rep; i++) {
        // The empty pattern puts the replacement before each unit. "ab" with "-" has n_rep = 3:
        // the first two rounds write "-a" and "-b", and the third finds s at the end and writes
        // only "-".
        if (old_len == 0) {
            std::memcpy(d, repl, new_len);
            d += new_len;
            if (s < top) {
                size_t n = unit_len(by_char, s, top);
                std::memcpy(d, s, n);
                d += n;
                s += n;
            }
        } else {
            // The result needs no null test, because the first pass already found this match with
            // the same search.
            const uint8_t *p = find_subbytes(s, top - s, old, old_len, 1);
            std::memcpy(d, s, p - s);
            d += p - s;
            std::memcpy(d, repl, new_len);
            d += new_len;
            s = p + old_len;
        }
    }
    // Copies what follows the last replacement, including any matches left alone because of the
    // limit.
    std::memcpy(d, s, top - s);
    return ox_obj_new_str_type_from_vstr(type, &vstr);
}

ox_obj_t ox_obj_str_count(size_t n_args, const ox_obj_t *args) {
    const ox_obj_type_t *type = ox_obj_get_type(args[0]);
    size_t hlen, nlen;
    const uint8_t *h = get_data_len(args[0], &hlen);
    const uint8_t *n = get_arg_data(type, args[1], &nlen);
    text_window_t w = get_window(type, h, hlen, n_args, args, 2);
    if (window_is_void(w)) {
        return OX_OBJ_NEW_SMALL_INT(0);
    }
    size_t span = w.end - w.start;
    // An empty pattern is found before each unit and at the end, so "ab" gives 3 and an empty
    // window gives 1. This case must be separate, because the loop below would not move forward on
    // a match of length zero.
    if (nlen == 0) {
        return OX_OBJ_NEW_SMALL_INT((type == &ox_type_str ? utf8_charlen(w.start, span) : span) + 1);
    }
    size_t count = 0;
    for (const uint8_t *s = w.start; s + nlen <= w.end;) {
        if (std::memcmp(s, n, nlen) == 0) {
            count++;
            // Skipping the whole match makes the count non-overlapping: "aaaa" holds "aa" twice.
            // After a mismatch, stepping by one byte is enough even for a str, as a valid pattern
            // cannot match in the middle of a character.
            s += nlen;
        } else {
            s++;
        }
    }
    return OX_OBJ_NEW_SMALL_INT(count);
}

static ox_obj_t str_xpartition(ox_obj_t self, ox_obj_t arg, int direction) {
    const ox_obj_type_t *type = ox_obj_get_type(self);
    size_t len, sep_len;
    const uint8_t *data = get_data_len(self, &len);
    const uint8_t *sep = get_arg_data(type, arg, &sep_len);
    if (sep_len == 0) {
        ox_raise_ValueError(OX_ERROR_TEXT("empty separator"));
    }
    ox_obj_t empty = empty_of_type(type);
    ox_obj_t result[3] = {empty, empty, empty};
    const uint8_t *p = find_subbytes(data, len, sep, sep_len, direction);
    if (p == nullptr) {
        // Without a match the whole text goes to the end where the search started: first for
        // partition, last for rpartition. The other two entries stay empty.
        result[direction > 0 ? 0 : 2] = self;
    } else {
        // With a match the direction decides which separator splits the text: "a,b,c" gives "a"
        // and "b,c" for partition, but "a,b" and "c" for rpartition.
        result[0] = new_piece(type, data, p - data);
        result[1] = arg;
        result[2] = new_piece(type, p + sep_len, data + len - p - sep_len);
    }
    return ox_obj_new_tuple(3, result);
}

static ox_obj_t str_partition(ox_obj_t self, ox_obj_t arg) {
    return str_xpartition(self, arg, 1);
}
static ox_obj_t str_rpartition(ox_obj_t self, ox_obj_t arg) {
    return str_xpartition(self, arg, -1);
}

static ox_obj_t str_center(ox_obj_t self, ox_obj_t width_in) {
    const ox_obj_type_t *type = ox_obj_get_type(self);
    size_t len;
    const uint8_t *data = get_data_len(self, &len);
    ox_int_t width = ox_obj_get_int(width_in);
    // The length is cast to the signed type so that a negative width compares as smaller and
    // returns the text unchanged. It also ensures that the subtraction below cannot wrap.
    if (width <= static_cast<ox_int_t>(len)) {
        return unchanged_text(self);
    }
    // The division rounds down, so an odd space goes to the right: "abc" in a width of 6 gets one
    // space before it and two after.
    size_t left = (width - len) / 2;
    vstr_t vstr;
    vstr_init_len(&vstr, width);
    std::memset(vstr.buf, ' ', width);
    std::memcpy(vstr.buf + left, data, len);
    return ox_obj_new_str_type_from_vstr(type, &vstr);
}

// Maps one byte to one byte, so the result has the same length as the source and a single
// allocation suffices. A new object is built even if nothing changes.
static ox_obj_t str_caseconv(unichar (*op)(unichar), ox_obj_t self) {
    const ox_obj_type_t *type = ox_obj_get_type(self);
    size_t len;
    const uint8_t *data = get_data_len(self, &len);
    vstr_t vstr;
    vstr_init_len(&vstr, len);
    for (size_t i = 0; i < len; i++) {
        vstr.buf[i] = static_cast<char>(op(data[i]));
    }
    return ox_obj_new_str_type_from_vstr(type, &vstr);
}

static ox_obj_t str_lower(ox_obj_t self) {
    return str_caseconv(unichar_tolower, self);
}
static ox_obj_t str_upper(ox_obj_t self) {
    return str_caseconv(unichar_toupper, self);
}

static ox_obj_t str_uni_istype(bool (*f)(unichar), ox_obj_t self) {
    size_t len;
    const uint8_t *data = get_data_len(self, &len);
    // An empty text fails every one of these tests. Without this line the last loop would run zero
    // times and report true.
    if (len == 0) {
        return ox_const_false;
    }
    // Case tests differ from the others in that characters without case are ignored: "A1" counts
    // as upper, while "1" alone does not because no letter was seen.
    if (f == unichar_isupper || f == unichar_islower) {
        // Letters must all have the case; other bytes do not count, but one letter must exist.
        bool any = false;
        for (size_t i = 0; i < len; i++) {
            if (unichar_isalpha(data[i])) {
                if (!f(data[i])) {
                    return ox_const_false;
                }
                any = true;
            }
        }
        return ox_obj_new_bool(any);
    }
    for (size_t i = 0; i < len; i++) {
        if (!f(data[i])) {
            return ox_const_false;
        }
    }
    return ox_const_true;
}

static ox_obj_t str_isspace(ox_obj_t self) {
    return str_uni_istype(unichar_isspace, self);
}
static ox_obj_t str_isalpha(ox_obj_t self) {
    return str_uni_istype(unichar_isalpha, self);
}
static ox_obj_t str_isdigit(ox_obj_t self) {
    return str_uni_istype(unichar_isdigit, self);
}
static ox_obj_t str_isupper(ox_obj_t self) {
    return str_uni_istype(unichar_isupper, self);
}
static ox_obj_t str_islower(ox_obj_t self) {
    return str_uni_istype(unichar_islower, self);
}

// The candidate is one text or a tuple of texts, any of which may match. Pointing cands at args[1]
// lets one loop serve both, with a count of 1 for the plain case.
static ox_obj_t str_startendswith(size_t n_args, const ox_obj_t *args, bool ends) {
    const ox_obj_type_t *type = ox_obj_get_type(args[0]);
    size_t len;
    const uint8_t *data = get_data_len(args[0], &len);
    text_window_t w = get_window(type, data, len, n_args, args, 2);
    size_t n_cand = 1;
    ox_obj_t *cands = const_cast<ox_obj_t *>(&args[1]);
    if (ox_obj_is_type(args[1], &ox_type_tuple)) {
        ox_obj_tuple_get(args[1], &n_cand, &cands);
    }
    for (size_t i = 0; i < n_cand; i++) {
        size_t plen;
        // The type check comes before the window test, so a candidate of the wrong kind raises
        // even when the window is void. Candidates after a match are not looked at.
        const uint8_t *prefix = get_arg_data(type, cands[i], &plen);
        if (window_is_void(w) || plen > static_cast<size_t>(w.end - w.start)) {
            continue;
        }
        // The length test above guarantees that the candidate fits, so w.end - plen cannot fall
        // before the window's start.
        const uint8_t *at = ends ? w.end - plen : w.start;
        if (std::memcmp(at, prefix, plen) == 0) {
            return ox_const_true;
        }
    }
    return ox_const_false;
}

static ox_obj_t str_startswith(size_t n_args, const ox_obj_t *args) {
    return str_startendswith(n_args, args, false);
}
static ox_obj_t str_endswith(size_t n_args, const ox_obj_t *args) {
    return str_startendswith(n_args, args, true);
}

static ox_obj_t str_encode(size_t n_args, const ox_obj_t *args) {
    (void)n_args;
    // The encoded form is the UTF-8 the str already holds, so the new bytes object points at the
    // same storage. The encoding and errors arguments are not read.
    return new_str_sharing(&ox_type_bytes, args[0]);
}

ox_obj_t ox_obj_bytes_decode(size_t n_args, const ox_obj_t *args) {
    // Two arguments are always passed on, because str_make_new decodes only with more than one;
    // with a single argument it would return the printed form of the bytes object.
    ox_obj_t ctor_args[2] = {args[0], n_args > 1 ? args[1] : OX_OBJ_NEW_QSTR(OX_QSTR_utf_hyphen_8)};
    return str_make_new(&ox_type_str, 2, 0, ctor_args);
}

ox_obj_t ox_obj_bytes_hex(size_t n_args, const ox_obj_t *args) {
    ox_buffer_info_t info;
    ox_get_buffer_raise(args[0], &info, OX_BUFFER_READ);
    // Leaving early for empty input also protects the size computed below, where 0 * 3 - 1 would
    // wrap around.
    if (info.len == 0) {
        return OX_OBJ_NEW_QSTR(OX_QSTR_);
    }
    char sep = 0;
    if (n_args > 1) {
        size_t sep_len;
        const char *s = ox_obj_str_get_data(args[1], &sep_len);
        if (sep_len > 0) {
            sep = s[0];
        }
    }
    // Each byte takes two digits, plus a separator between neighbours: three bytes take 6
    // characters, or 3 * 3 - 1 = 8 with a separator.
    size_t total = ox_seq_multiply_len(sep != 0 ? 3 : 2, info.len) - (sep != 0 ? 1 : 0);
    vstr_t vstr;
    vstr_init_len(&vstr, total);
    char *d = vstr.buf;
    const auto *b = static_cast<const uint8_t *>(info.buf);
    for (size_t i = 0; i < info.len; i++) {
        if (i > 0 && sep != 0) {
            *d++ = sep;
        }
        *d++ = hex_digits[b[i] >> 4];
        *d++ = hex_digits[b[i] & 0xF];
    }
    return ox_obj_new_str_type_from_vstr(&ox_type_str, &vstr);
}

ox_obj_t ox_obj_bytes_fromhex(ox_obj_t type_in, ox_obj_t data) {
    size_t len;
    const uint8_t *s = get_data_len(data, &len);
    const uint8_t *top = s + len;
    vstr_t vstr;
    // Two digits make one byte, so half the input length is the most that can be needed;
    // whitespace only makes the result shorter.
    vstr_init(&vstr, len / 2);
    while (s < top) {
        if (unichar_isspace(*s)) {
            s++;
            continue;
        }
        // Whitespace may stand between pairs but not inside one: "0a 1f" gives two bytes, while "0
        // a1f" raises. The bounds test comes first so that a lone last digit raises and s[1] is
        // not read.
        if (s + 1 >= top || !unichar_isxdigit(s[0]) || !unichar_isxdigit(s[1])) {
            ox_raise_ValueError(OX_ERROR_TEXT("non-hex digit"));
        }
        vstr_add_byte(&vstr, static_cast<uint8_t>(unichar_xdigit_value(s[0]) << 4 | unichar_xdigit_value(s[1])));
        s += 2;
    }
    // type_in is the class the method was called on, supplied by the classmethod wrapper below, so
    // the same function builds both bytes and bytearray results.
    return ox_obj_new_str_type_from_vstr(OX_OBJ_TO_PTR<const ox_obj_type_t>(type_in), &vstr);
}

// ---------------------------------------------------------------------------------------------
// The shared method table and its windows.

static OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(bytes_hex_obj, 1, 2, ox_obj_bytes_hex);
static OX_DEFINE_CONST_FUN_OBJ_2(bytes_fromhex_obj, ox_obj_bytes_fromhex);
// A constant classmethod record, equivalent to what calling classmethod on the function would
// create. The wrapper makes the lookup bind the class in place of an instance, which is where
// fromhex gets its first argument.
static const ox_obj_static_class_method_t bytes_fromhex_classmethod_obj = {{&ox_type_classmethod},
                                                                           OX_ROM_PTR(&bytes_fromhex_obj)};
static OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(bytes_decode_obj, 1, 3, ox_obj_bytes_decode);
static OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_find_obj, 2, 4, ox_obj_str_find);
static OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_rfind_obj, 2, 4, ox_obj_str_rfind);
static OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_index_obj, 2, 4, ox_obj_str_index);
static OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_rindex_obj, 2, 4, ox_obj_str_rindex);
static OX_DEFINE_CONST_FUN_OBJ_2(str_join_obj, ox_obj_str_join);
static OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_split_obj, 1, 3, ox_obj_str_split);
static OX_DEFINE_CONST_FUN_OBJ_KW(str_splitlines_obj, 1, ox_obj_str_splitlines);
static OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_rsplit_obj, 1, 3, ox_obj_str_rsplit);
static OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_startswith_obj, 2, 4, str_startswith);
static OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_endswith_obj, 2, 4, str_endswith);
static OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_strip_obj, 1, 2, str_strip);
static OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_lstrip_obj, 1, 2, str_lstrip);
static OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_rstrip_obj, 1, 2, str_rstrip);
static OX_DEFINE_CONST_FUN_OBJ_KW(str_format_obj, 1, ox_obj_str_format);
static OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_replace_obj, 3, 4, ox_obj_str_replace);
static OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_count_obj, 2, 4, ox_obj_str_count);
static OX_DEFINE_CONST_FUN_OBJ_2(str_partition_obj, str_partition);
static OX_DEFINE_CONST_FUN_OBJ_2(str_rpartition_obj, str_rpartition);
static OX_DEFINE_CONST_FUN_OBJ_2(str_center_obj, str_center);
static OX_DEFINE_CONST_FUN_OBJ_1(str_lower_obj, str_lower);
static OX_DEFINE_CONST_FUN_OBJ_1(str_upper_obj, str_upper);
static OX_DEFINE_CONST_FUN_OBJ_1(str_isspace_obj, str_isspace);
static OX_DEFINE_CONST_FUN_OBJ_1(str_isalpha_obj, str_isalpha);
static OX_DEFINE_CONST_FUN_OBJ_1(str_isdigit_obj, str_isdigit);
static OX_DEFINE_CONST_FUN_OBJ_1(str_isupper_obj, str_isupper);
static OX_DEFINE_CONST_FUN_OBJ_1(str_islower_obj, str_islower);
static OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_encode_obj, 1, 3, str_encode);

// One table, four windows: array [0, 2), bytearray [0, 31), bytes [2, 31), str [5, 32).
// append and extend belong to the array types.
static const ox_map_elem_t text_methods_table[] = {
    {OX_ROM_QSTR(OX_QSTR_append), OX_ROM_PTR(&ox_array_append_obj)},
    {OX_ROM_QSTR(OX_QSTR_extend), OX_ROM_PTR(&ox_array_extend_obj)},
    {OX_ROM_QSTR(OX_QSTR_hex), OX_ROM_PTR(&bytes_hex_obj)},
    {OX_ROM_QSTR(OX_QSTR_fromhex), OX_ROM_PTR(&bytes_fromhex_classmethod_obj)},
    {OX_ROM_QSTR(OX_QSTR_decode), OX_ROM_PTR(&bytes_decode_obj)},
    {OX_ROM_QSTR(OX_QSTR_find), OX_ROM_PTR(&str_find_obj)},
    {OX_ROM_QSTR(OX_QSTR_rfind), OX_ROM_PTR(&str_rfind_obj)},
    {OX_ROM_QSTR(OX_QSTR_index), OX_ROM_PTR(&str_index_obj)},
    {OX_ROM_QSTR(OX_QSTR_rindex), OX_ROM_PTR(&str_rindex_obj)},
    {OX_ROM_QSTR(OX_QSTR_join), OX_ROM_PTR(&str_join_obj)},
    {OX_ROM_QSTR(OX_QSTR_split), OX_ROM_PTR(&str_split_obj)},
    {OX_ROM_QSTR(OX_QSTR_splitlines), OX_ROM_PTR(&str_splitlines_obj)},
    {OX_ROM_QSTR(OX_QSTR_rsplit), OX_ROM_PTR(&str_rsplit_obj)},
    {OX_ROM_QSTR(OX_QSTR_startswith), OX_ROM_PTR(&str_startswith_obj)},
    {OX_ROM_QSTR(OX_QSTR_endswith), OX_ROM_PTR(&str_endswith_obj)},
    {OX_ROM_QSTR(OX_QSTR_strip), OX_ROM_PTR(&str_strip_obj)},
    {OX_ROM_QSTR(OX_QSTR_lstrip), OX_ROM_PTR(&str_lstrip_obj)},
    {OX_ROM_QSTR(OX_QSTR_rstrip), OX_ROM_PTR(&str_rstrip_obj)},
    {OX_ROM_QSTR(OX_QSTR_format), OX_ROM_PTR(&str_format_obj)},
    {OX_ROM_QSTR(OX_QSTR_replace), OX_ROM_PTR(&str_replace_obj)},
    {OX_ROM_QSTR(OX_QSTR_count), OX_ROM_PTR(&str_count_obj)},
    {OX_ROM_QSTR(OX_QSTR_partition), OX_ROM_PTR(&str_partition_obj)},
    {OX_ROM_QSTR(OX_QSTR_rpartition), OX_ROM_PTR(&str_rpartition_obj)},
    {OX_ROM_QSTR(OX_QSTR_center), OX_ROM_PTR(&str_center_obj)},
    {OX_ROM_QSTR(OX_QSTR_lower), OX_ROM_PTR(&str_lower_obj)},
    {OX_ROM_QSTR(OX_QSTR_upper), OX_ROM_PTR(&str_upper_obj)},
    {OX_ROM_QSTR(OX_QSTR_isspace), OX_ROM_PTR(&str_isspace_obj)},
    {OX_ROM_QSTR(OX_QSTR_isalpha), OX_ROM_PTR(&str_isalpha_obj)},
    {OX_ROM_QSTR(OX_QSTR_isdigit), OX_ROM_PTR(&str_isdigit_obj)},
    {OX_ROM_QSTR(OX_QSTR_isupper), OX_ROM_PTR(&str_isupper_obj)},
    {OX_ROM_QSTR(OX_QSTR_islower), OX_ROM_PTR(&str_islower_obj)},
    {OX_ROM_QSTR(OX_QSTR_encode), OX_ROM_PTR(&str_encode_obj)},
};
// The windows below select entries by position, so inserting, removing or moving an entry changes
// which methods each type has. This check catches a changed count but not a changed order.
static_assert(OX_ARRAY_SIZE(text_methods_table) == 32);

// Defines a constant dict over count entries of the shared table beginning at first, with no copy.
// The const_cast only satisfies the field's type: the table is constant and must never be written
// through such a dict.
#define TEXT_METHODS_WINDOW(name, first, count) \
    const ox_obj_dict_t name = { \
        {&ox_type_dict}, {1, 1, 1, (count), (count), const_cast<ox_map_elem_t *>(text_methods_table + (first))}}

TEXT_METHODS_WINDOW(ox_obj_array_locals_dict, 0, 2);
TEXT_METHODS_WINDOW(ox_obj_bytearray_locals_dict, 0, 31);
static TEXT_METHODS_WINDOW(bytes_locals_dict, 2, 29);
// Starts at find, which leaves out hex, fromhex and decode, and runs through the last entry,
// encode. The bytes window stops one entry earlier, so only str has encode.
static TEXT_METHODS_WINDOW(str_locals_dict, 5, 27);

// The type record that connects the functions above to the runtime. str and bytes share printing,
// operators, subscription and buffer access, whose code tells the two apart itself, and they
// differ in constructor, iterator, method window and flags.
OX_DEFINE_CONST_OBJ_TYPE(ox_type_str, OX_QSTR_str, OX_TYPE_FLAG_JSON, (make_new, str_make_new), (print, str_print),
                         (unary_op, str_unary_op), (binary_op, ox_obj_str_binary_op), (subscr, str_subscr),
                         (getiter, str_getiter), (buffer, ox_obj_str_get_buffer),
                         (locals_dict, const_cast<ox_obj_dict_t *>(&str_locals_dict)));

OX_DEFINE_CONST_OBJ_TYPE(ox_type_bytes, OX_QSTR_bytes, OX_TYPE_FLAG_NONE, (make_new, bytes_make_new),
                         (print, str_print), (unary_op, str_unary_op), (binary_op, ox_obj_str_binary_op),
                         (subscr, str_subscr), (getiter, bytes_getiter), (buffer, ox_obj_str_get_buffer),
                         (locals_dict, const_cast<ox_obj_dict_t *>(&bytes_locals_dict)));
