// Writing HTTP replies straight to a connection: raw sends, strings, the CORS headers, the
// fixed replies, the built-in assets and chunked JSON bodies. Nothing is buffered or
// allocated; a connection that fails or goes away simply stops receiving. Main thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ports/zephyr-lm/common-hal/socketpool/Socket.h"
#include "supervisor/shared/web_workflow/request.h"

// Formats into out (room bytes, always terminated; what does not fit is dropped).
void web_format(char *out, size_t room, const char *format, ...);

// Sends all bytes while the connection lasts; with flush the last bytes leave at once.
void web_workflow_send_raw(socketpool_socket_obj_t *socket, bool flush, const void *buffer, size_t length);
void web_send_str(socketpool_socket_obj_t *socket, const char *text, bool flush);

// Access-Control-Allow-Credentials, Vary and Access-Control-Allow-Origin (the request's
// origin, or *).
void web_send_cors(socketpool_socket_obj_t *socket, const web_request_t *request);

enum web_fixed_reply_t : uint8_t {
    WEB_REPLY_CREATED,             // 201
    WEB_REPLY_NO_CONTENT,          // 204
    WEB_REPLY_BAD_REQUEST,         // 400
    WEB_REPLY_UNAUTHORIZED,        // 401
    WEB_REPLY_FORBIDDEN,           // 403
    WEB_REPLY_MISSING,             // 404
    WEB_REPLY_METHOD_NOT_ALLOWED,  // 405
    WEB_REPLY_CONFLICT,            // 409, with the "USB storage active." body
    WEB_REPLY_PRECONDITION_FAILED, // 412
    WEB_REPLY_PAYLOAD_TOO_LARGE,   // 413
    WEB_REPLY_URI_TOO_LONG,        // 414
    WEB_REPLY_EXPECTATION_FAILED,  // 417
    WEB_REPLY_SERVER_ERROR,        // 500
};
// A reply with no body (but the conflict's): status line, length, CORS headers.
void web_send_fixed(socketpool_socket_obj_t *socket, const web_request_t *request, web_fixed_reply_t reply);
// The access-control reply to OPTIONS.
void web_send_options(socketpool_socket_obj_t *socket, const web_request_t *request);

struct web_asset_t {
    const char *route;
    const char *content_type;
    const uint8_t *data;  // gzip-compressed
    size_t length;
};
// The built-in page or script for route, or null.
const web_asset_t *web_find_asset(const char *route);
void web_send_asset(socketpool_socket_obj_t *socket, const web_asset_t *asset);

// Chunked JSON bodies: the head, chunks (printed pieces are one chunk each, flushed), the end.
void web_chunked_start(socketpool_socket_obj_t *socket, const web_request_t *request);
void web_send_chunk(socketpool_socket_obj_t *socket, const char *data, size_t length, bool flush);
void web_chunked_printf(socketpool_socket_obj_t *socket, const char *format, ...);
// A JSON string (quotes included) with every character that needs it escaped.
void web_chunked_json_string(socketpool_socket_obj_t *socket, const char *text);
void web_chunked_end(socketpool_socket_obj_t *socket);
