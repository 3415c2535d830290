// One HTTP/1.1 request head, parsed a byte at a time into fixed fields.
//
// The parser keeps no buffer beyond the record: method, path and header fields have fixed
// room. A field that does not fit is not cut silently: the record says so (path_too_long,
// destination_too_long) and the reply refuses the request. Every field that a header sets is
// cleared when the record is reset, so nothing of one request leaks into the next. Main thread.
#pragma once

#include <cstddef>
#include <cstdint>

enum web_request_state_t : uint8_t {
    STATE_METHOD = 0,
    STATE_PATH = 1,
    STATE_VERSION = 2,
    STATE_HEADER_KEY = 3,
    STATE_HEADER_VALUE = 4,
    STATE_BODY = 5,
};

struct web_request_t {
    web_request_state_t state;
    char method[8];
    char path[256];
    char destination[256];
    char header_key[64];
    char header_value[256];
    char origin[64];
    char host[64];
    uint32_t content_length;
    uint32_t offset;
    uint64_t timestamp_ms;
    bool redirect;
    bool done;
    bool in_progress;
    bool authenticated;
    bool expect;
    bool json;
    bool websocket;
    bool new_socket;
    uint32_t websocket_version;
    char websocket_key[25];
    // What the fixed fields could not hold, or could not read.
    bool path_too_long;
    bool destination_too_long;
    bool header_too_long;  // Origin or Host longer than their room
    bool bad_content_length;  // not all digits, or beyond 32 bits
    bool syntax_error;  // the head is malformed; no reply step runs for it
    bool value_space_pending;  // a header name has ended; its value starts after one space
};

// The generic local host name whose requests are answered as missing.
#define WEB_WORKFLOW_REDIRECT_HOST "lumora.local"

// Makes the record ready for the next request.
void web_request_reset(web_request_t *request);
// Feeds one byte of the head. credential is the expected text after "Basic " in an
// Authorization header (compared in constant time). False on a syntax error (syntax_error is
// then set); done is set when the blank line after the headers has arrived.
bool web_request_feed(web_request_t *request, uint8_t byte, const char *credential);
