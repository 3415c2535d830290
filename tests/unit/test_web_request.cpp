// The web workflow's request-head parser and its path handling, fed as a client would send.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "supervisor/shared/web_workflow/file_service.h"
#include "supervisor/shared/web_workflow/request.h"

namespace {

// The parser gets this on every call and must match it whole: a changed last character, one extra
// character after it, or a scheme other than Basic each leave the request unauthenticated.
const char CREDENTIAL[] = "OnNlY3JldA==";  // base64 of ":secret"

// Feeds the head byte by byte; the parser's result for the last byte fed.
bool feed(web_request_t *r, const std::string &head) {
    // The tests pass in an uninitialised request or one used before, so the reset has to come
    // before the first byte.
    web_request_reset(r);
    bool ok = true;
    for (char c : head) {
        ok = web_request_feed(r, static_cast<uint8_t>(c), CREDENTIAL);
        // Feeding ends at the first refused byte or at the end of the head, so the flags the tests
        // read are those of that moment.
        if (!ok || r->done) {
            break;
        }
    }
    return ok;
}

// Header names match in any case: content-length is lower case here and capitalised in the refusal
// cases. The Accept value is in mixed case for the same reason.
TEST(WebRequest, ParsesTheHeadersItActsOn) {
    web_request_t r;
    ASSERT_TRUE(feed(&r,
                     "PUT /fs/code.py HTTP/1.1\r\nHost: 127.0.0.1:8080\r\nAuthorization: Basic OnNlY3JldA==\r\n"
                     "content-length: 1234\r\nExpect: 100-continue\r\nAccept: Application/JSON\r\n"
                     "Origin: http://localhost:3000\r\nX-Timestamp: 1700000000123\r\nX-Destination: /fs/b.py\r\n"
                     "Upgrade: websocket\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n"));
    EXPECT_TRUE(r.done);
    EXPECT_STREQ(r.method, "PUT");
    EXPECT_STREQ(r.path, "/fs/code.py");
    EXPECT_STREQ(r.host, "127.0.0.1:8080");
    EXPECT_TRUE(r.authenticated);
    EXPECT_EQ(r.content_length, 1234u);
    EXPECT_TRUE(r.expect);
    EXPECT_TRUE(r.json);
    EXPECT_STREQ(r.origin, "http://localhost:3000");
    // The milliseconds need more than 32 bits, so a narrower field would lose the high part.
    EXPECT_EQ(r.timestamp_ms, 1700000000123ull);
    EXPECT_STREQ(r.destination, "/fs/b.py");
    EXPECT_TRUE(r.websocket);
    EXPECT_STREQ(r.websocket_key, "dGhlIHNhbXBsZSBub25jZQ==");
    EXPECT_FALSE(r.redirect);
}

TEST(WebRequest, ResetForgetsEveryHeaderOfThePreviousRequest) {
    web_request_t r;
    ASSERT_TRUE(feed(&r, "MOVE /fs/a HTTP/1.1\r\nX-Destination: /fs/b\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n"));
    // The same request object is used again with a head that lacks X-Destination and
    // Sec-WebSocket-Key, so a value found afterwards could only be left over from the first.
    ASSERT_TRUE(feed(&r, "MOVE /fs/a HTTP/1.1\r\n\r\n"));
    EXPECT_STREQ(r.destination, "");
    EXPECT_STREQ(r.websocket_key, "");
    EXPECT_FALSE(r.authenticated);
}

// Each kind of refusal has its own flag. Bad credentials set none of the three: the head parses
// normally and only authenticated stays false. The length 4294967296 is 2^32, one more than an
// unsigned 32-bit value can hold.
TEST(WebRequest, RefusesWhatItCannotHoldOrRead) {
    struct Case {
        const char *what;
        std::string head;
        bool syntax_error, path_too_long, bad_length, authenticated;
    } cases[] = {
        {"HTTP/1.0", "GET / HTTP/1.0\r\n\r\n", true, false, false, false},
        {"no space after the colon", "GET / HTTP/1.1\r\nHost:x\r\n\r\n", true, false, false, false},
        {"a path of 300 bytes", "GET /" + std::string(300, 'a') + " HTTP/1.1\r\n\r\n", false, true, false, false},
        {"a length with a sign", "PUT /fs/a HTTP/1.1\r\nContent-Length: -1\r\n\r\n", false, false, true, false},
        {"a length beyond 32 bits", "PUT /fs/a HTTP/1.1\r\nContent-Length: 4294967296\r\n\r\n", false, false, true, false},
        {"a length with trailing text", "PUT /fs/a HTTP/1.1\r\nContent-Length: 12abc\r\n\r\n", false, false, true, false},
        {"a wrong password", "GET / HTTP/1.1\r\nAuthorization: Basic OnNlY3JldB==\r\n\r\n", false, false, false, false},
        {"the password as a prefix", "GET / HTTP/1.1\r\nAuthorization: Basic OnNlY3JldA==x\r\n\r\n", false, false, false,
         false},
        {"not Basic", "GET / HTTP/1.1\r\nAuthorization: Bearer OnNlY3JldA==\r\n\r\n", false, false, false, false},
    };
    for (const Case &c : cases) {
        web_request_t r;
        // The return value is dropped because the flags tell the cases apart.
        feed(&r, c.head);
        EXPECT_EQ(r.syntax_error, c.syntax_error) << c.what;
        EXPECT_EQ(r.path_too_long, c.path_too_long) << c.what;
        EXPECT_EQ(r.bad_content_length, c.bad_length) << c.what;
        EXPECT_EQ(r.authenticated, c.authenticated) << c.what;
        // A refused head must also end as done, or a caller waiting for done would keep reading.
        EXPECT_TRUE(r.done) << c.what;
    }
}

// The port is not part of the comparison, and the name must match to its end: the second host
// starts with the same twelve characters but goes on with "ly".
TEST(WebRequest, TheGenericHostNameIsARedirect) {
    web_request_t r;
    ASSERT_TRUE(feed(&r, "GET / HTTP/1.1\r\nHost: lumora.local:80\r\n\r\n"));
    EXPECT_TRUE(r.redirect);
    ASSERT_TRUE(feed(&r, "GET / HTTP/1.1\r\nHost: lumora.locally\r\n\r\n"));
    EXPECT_FALSE(r.redirect);
}

// Each escape becomes one byte, with hex digits in either case: %41 gives A and %6a gives j.
// Cut-off escapes and non-hex digits are refused, and so is %00, which would end the C string
// early.
TEST(WebPaths, PercentDecoding) {
    struct Case {
        const char *in;
        const char *out;  // null: refused
    } cases[] = {
        {"/a%20b.py", "/a b.py"}, {"/%41%6a", "/Aj"}, {"/plain", "/plain"}, {"/bad%2", nullptr},
        {"/bad%zz", nullptr},     {"/nul%00x", nullptr}, {"/end%", nullptr},
    };
    for (const Case &c : cases) {
        // Decoding happens in place, which works because three characters shrink to one. A string
        // literal could not be passed directly.
        char buf[64];
        strcpy(buf, c.in);
        bool ok = web_percent_decode(buf);
        EXPECT_EQ(ok, c.out != nullptr) << c.in;
        if (ok && c.out != nullptr) {
            EXPECT_STREQ(buf, c.out) << c.in;
        }
    }
}

// Each ".." removes the segment before it: /lib/sub/../../boot.py loses sub, then lib, and leaves
// /boot.py. In /lib/../../etc the second ".." finds nothing left to remove, so the path is
// refused. Empty and "." segments vanish, and a trailing slash goes except for the root itself.
TEST(WebPaths, NormalisingNeverClimbsAboveTheRoot) {
    struct Case {
        const char *in;
        const char *out;  // null: refused
    } cases[] = {
        {"/", "/"},
        {"//lib//x.py", "/lib/x.py"},
        {"/lib/./x.py", "/lib/x.py"},
        {"/lib/../code.py", "/code.py"},
        {"/lib/sub/../../boot.py", "/boot.py"},
        {"/..", nullptr},
        {"/lib/../../etc", nullptr},
        {"/lib/", "/lib"},
        {"/a/..", "/"},
    };
    for (const Case &c : cases) {
        char buf[64];
        strcpy(buf, c.in);
        bool ok = web_normalise_path(buf);
        EXPECT_EQ(ok, c.out != nullptr) << c.in;
        // The buffer is compared only after success; its content after a refusal is not checked.
        if (ok && c.out != nullptr) {
            EXPECT_STREQ(buf, c.out) << c.in;
        }
    }
}

}  // namespace
