// The request-head parser.
#include "supervisor/shared/web_workflow/request.h"

#include <cstring>

namespace {

const char VERSION_LINE[] = "HTTP/1.1\r";

bool equals_ignoring_case(const char *a, const char *b) {
    for (; *a != '\0' && *b != '\0'; a++, b++) {
        char ca = (*a >= 'A' && *a <= 'Z') ? static_cast<char>(*a + 32) : *a;
        char cb = (*b >= 'A' && *b <= 'Z') ? static_cast<char>(*b + 32) : *b;
        if (ca != cb) {
            return false;
        }
    }
    return *a == '\0' && *b == '\0';
}

// Equal texts, in time that depends only on the lengths (a password is compared).
bool equals_constant_time(const char *given, const char *expected) {
    size_t given_len = strlen(given);
    size_t expected_len = strlen(expected);
    unsigned char diff = given_len == expected_len ? 0 : 1;
    for (size_t i = 0; i < given_len; i++) {
        unsigned char e = i < expected_len ? static_cast<unsigned char>(expected[i]) : 0;
        diff |= static_cast<unsigned char>(given[i]) ^ e;
    }
    return diff == 0;
}

// Digits only, within 64 bits (or 32 when narrow); false otherwise.
bool parse_unsigned(const char *text, uint64_t limit, uint64_t *out) {
    if (*text == '\0') {
        return false;
    }
    uint64_t value = 0;
    for (; *text != '\0'; text++) {
        if (*text < '0' || *text > '9') {
            return false;
        }
        unsigned digit = static_cast<unsigned>(*text - '0');
        if (value > (limit - digit) / 10) {
            return false;
        }
        value = value * 10 + digit;
    }
    *out = value;
    return true;
}

// Copies value into a field of size room; false when it does not fit.
bool copy_field(char *field, size_t room, const char *value) {
    size_t len = strlen(value);
    if (len >= room) {
        field[0] = '\0';
        return false;
    }
    memcpy(field, value, len + 1);
    return true;
}

void act_on_header(web_request_t *r, const char *credential) {
    const char *key = r->header_key;
    const char *value = r->header_value;
    if (equals_ignoring_case(key, "Authorization")) {
        r->authenticated = strncmp(value, "Basic ", 6) == 0 && equals_constant_time(value + 6, credential);
    } else if (equals_ignoring_case(key, "Host")) {
        size_t n = strlen(WEB_WORKFLOW_REDIRECT_HOST);
        r->redirect = strncmp(value, WEB_WORKFLOW_REDIRECT_HOST, n) == 0 && (value[n] == '\0' || value[n] == ':');
        if (!copy_field(r->host, sizeof(r->host), value)) {
            r->header_too_long = true;
        }
    } else if (equals_ignoring_case(key, "Content-Length")) {
        uint64_t length;
        if (parse_unsigned(value, UINT32_MAX, &length)) {
            r->content_length = static_cast<uint32_t>(length);
        } else {
            r->bad_content_length = true;
        }
    } else if (equals_ignoring_case(key, "Expect")) {
        r->expect = strcmp(value, "100-continue") == 0;
    } else if (equals_ignoring_case(key, "Accept")) {
        r->json = equals_ignoring_case(value, "application/json");
    } else if (equals_ignoring_case(key, "Origin")) {
        if (!copy_field(r->origin, sizeof(r->origin), value)) {
            r->header_too_long = true;
        }
    } else if (equals_ignoring_case(key, "X-Timestamp")) {
        uint64_t stamp;
        if (parse_unsigned(value, UINT64_MAX, &stamp)) {
            r->timestamp_ms = stamp;
        }
    } else if (equals_ignoring_case(key, "Upgrade")) {
        r->websocket = strcmp(value, "websocket") == 0;
    } else if (equals_ignoring_case(key, "Sec-WebSocket-Version")) {
        uint64_t version;
        if (parse_unsigned(value, UINT32_MAX, &version)) {
            r->websocket_version = static_cast<uint32_t>(version);
        }
    } else if (equals_ignoring_case(key, "Sec-WebSocket-Key")) {
        if (strlen(value) == 24) {
            memcpy(r->websocket_key, value, 25);
        }
    } else if (equals_ignoring_case(key, "X-Destination")) {
        if (!copy_field(r->destination, sizeof(r->destination), value)) {
            r->destination_too_long = true;
        }
    }
}

bool syntax_error(web_request_t *r) {
    r->syntax_error = true;
    r->done = true;
    return false;
}

}  // namespace

void web_request_reset(web_request_t *request) {
    memset(request, 0, sizeof(*request));
    request->state = STATE_METHOD;
}

bool web_request_feed(web_request_t *r, uint8_t byte, const char *credential) {
    char c = static_cast<char>(byte);
    switch (r->state) {
        case STATE_METHOD:
            if (c == ' ') {
                r->method[r->offset < sizeof(r->method) ? r->offset : sizeof(r->method) - 1] = '\0';
                r->offset = 0;
                r->state = STATE_PATH;
            } else if (r->offset < sizeof(r->method) - 1) {
                r->method[r->offset++] = c;
            } else {
                // Longer than any method served: keep the record from naming a real one.
                r->method[0] = '\0';
                r->offset = sizeof(r->method);
            }
            return true;
        case STATE_PATH:
            if (c == ' ') {
                r->path[r->offset] = '\0';
                r->offset = 0;
                r->state = STATE_VERSION;
            } else if (r->offset < sizeof(r->path) - 1) {
                r->path[r->offset++] = c;
            } else {
                r->path_too_long = true;
            }
            return true;
        case STATE_VERSION:
            if (c != VERSION_LINE[r->offset]) {
                return syntax_error(r);
            }
            if (++r->offset == sizeof(VERSION_LINE) - 1) {
                r->offset = 0;
                r->state = STATE_HEADER_KEY;
            }
            return true;
        case STATE_HEADER_KEY:
            if (c == '\r') {
                r->state = STATE_BODY;
            } else if (c == '\n') {
                // the end of the previous line
            } else if (c == ':') {
                r->header_key[r->offset] = '\0';
                r->offset = 0;
                r->state = STATE_HEADER_VALUE;
                r->value_space_pending = true;
            } else if (r->offset < sizeof(r->header_key) - 1) {
                r->header_key[r->offset++] = c;
            }
            return true;
        case STATE_HEADER_VALUE:
            if (r->value_space_pending) {
                // The colon is followed by one space, which is not part of the value.
                if (c != ' ') {
                    return syntax_error(r);
                }
                r->value_space_pending = false;
                return true;
            }
            if (c == '\r') {
                r->header_value[r->offset] = '\0';
                r->offset = 0;
                r->state = STATE_HEADER_KEY;
                act_on_header(r, credential);
            } else if (r->offset < sizeof(r->header_value) - 1) {
                r->header_value[r->offset++] = c;
            }
            return true;
        case STATE_BODY:
            r->done = true;
            return true;
    }
    return true;
}
