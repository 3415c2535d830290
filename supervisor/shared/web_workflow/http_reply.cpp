// The reply pieces of the web workflow.
#include "supervisor/shared/web_workflow/http_reply.h"

#include <cstdarg>
#include <cstring>

#include "genhdr/web_assets.generated.h"
#include "os/net/net_errno.h"
#include "py/oxprint.h"
#include "supervisor/port.h"

namespace {

bool set_nodelay(socketpool_socket_obj_t *socket, int on) {
    return common_hal_socketpool_socket_setsockopt(socket, SOCKETPOOL_IPPROTO_TCP, SOCKETPOOL_TCP_NODELAY, &on,
                                                   sizeof(on)) == 0;
}

const char *const STATUS_LINES[] = {
    "HTTP/1.1 201 Created\r\n",
    "HTTP/1.1 204 No Content\r\n",
    "HTTP/1.1 400 Bad Request\r\n",
    "HTTP/1.1 401 Unauthorized\r\n",
    "HTTP/1.1 403 Forbidden\r\n",
    "HTTP/1.1 404 Not Found\r\n",
    "HTTP/1.1 405 Method Not Allowed\r\n",
    "HTTP/1.1 409 Conflict\r\n",
    "HTTP/1.1 412 Precondition Failed\r\n",
    "HTTP/1.1 413 Payload Too Large\r\n",
    "HTTP/1.1 414 URI Too Long\r\n",
    "HTTP/1.1 417 Expectation Failed\r\n",
    "HTTP/1.1 500 Internal Server Error\r\n",
};

struct bounded_sink_t {
    char *out;
    size_t room;
    size_t len;
};

void bounded_print_strn(void *data, const char *text, size_t length) {
    auto *sink = static_cast<bounded_sink_t *>(data);
    size_t take = sink->room - 1 - sink->len < length ? sink->room - 1 - sink->len : length;
    memcpy(sink->out + sink->len, text, take);
    sink->len += take;
    sink->out[sink->len] = '\0';
}

struct chunk_sink_t {
    socketpool_socket_obj_t *socket;
};

void chunk_print_strn(void *data, const char *text, size_t length) {
    auto *sink = static_cast<chunk_sink_t *>(data);
    web_send_chunk(sink->socket, text, length, true);
}

}  // namespace

void web_format(char *out, size_t room, const char *format, ...) {
    bounded_sink_t sink = {out, room, 0};
    out[0] = '\0';
    ox_print_t print = {&sink, bounded_print_strn};
    va_list args;
    va_start(args, format);
    ox_vprintf(&print, format, args);
    va_end(args);
}

void web_workflow_send_raw(socketpool_socket_obj_t *socket, bool flush, const void *buffer, size_t length) {
    bool nodelay = flush && set_nodelay(socket, 1);
    const uint8_t *p = static_cast<const uint8_t *>(buffer);
    while (length > 0 && common_hal_socketpool_socket_get_connected(socket)) {
        int sent = socketpool_socket_send(socket, p, static_cast<uint32_t>(length));
        if (sent > 0) {
            p += sent;
            length -= static_cast<size_t>(sent);
            if (length > 0) {
                port_task_sleep_ms(4);
            }
        } else if (sent == -NET_EAGAIN) {
            port_task_sleep_ms(1);
        } else {
            break;
        }
    }
    if (nodelay) {
        set_nodelay(socket, 0);
    }
}

void web_send_str(socketpool_socket_obj_t *socket, const char *text, bool flush) {
    web_workflow_send_raw(socket, flush, text, strlen(text));
}

void web_send_cors(socketpool_socket_obj_t *socket, const web_request_t *request) {
    web_send_str(socket, "Access-Control-Allow-Credentials: true\r\n", false);
    web_send_str(socket, "Vary: Origin, Accept, Upgrade\r\n", false);
    web_send_str(socket, "Access-Control-Allow-Origin: ", false);
    web_send_str(socket, request->origin[0] != '\0' ? request->origin : "*", false);
    web_send_str(socket, "\r\n", false);
}

void web_send_fixed(socketpool_socket_obj_t *socket, const web_request_t *request, web_fixed_reply_t reply) {
    web_send_str(socket, STATUS_LINES[reply], false);
    if (reply == WEB_REPLY_CONFLICT) {
        web_send_str(socket, "Content-Length: 19\r\n", false);
        web_send_cors(socket, request);
        web_send_str(socket, "\r\nUSB storage active.", true);
        return;
    }
    web_send_str(socket, "Content-Length: 0\r\n", false);
    if (reply == WEB_REPLY_UNAUTHORIZED) {
        web_send_str(socket, "WWW-Authenticate: Basic realm=\"Lumora\"\r\n", false);
    }
    web_send_cors(socket, request);
    web_send_str(socket, "\r\n", true);
}

void web_send_options(socketpool_socket_obj_t *socket, const web_request_t *request) {
    web_send_str(socket, "HTTP/1.1 204 No Content\r\n", false);
    web_send_str(socket, "Content-Length: 0\r\n", false);
    web_send_str(socket, "Access-Control-Expose-Headers: Access-Control-Allow-Methods\r\n", false);
    web_send_str(socket, "Access-Control-Allow-Headers: X-Timestamp, X-Destination, Content-Type, Authorization\r\n",
                 false);
    web_send_str(socket, "Access-Control-Allow-Methods:GET, OPTIONS, PUT, DELETE, MOVE\r\n", false);
    web_send_cors(socket, request);
    web_send_str(socket, "\r\n", true);
}

const web_asset_t *web_find_asset(const char *route) {
    for (const web_asset_t &asset : web_assets) {
        if (strcmp(asset.route, route) == 0) {
            return &asset;
        }
    }
    return nullptr;
}

void web_send_asset(socketpool_socket_obj_t *socket, const web_asset_t *asset) {
    char length[12];
    web_format(length, sizeof(length), "%u", static_cast<unsigned>(asset->length));
    web_send_str(socket, "HTTP/1.1 200 OK\r\n", false);
    web_send_str(socket, "Content-Encoding: gzip\r\n", false);
    web_send_str(socket, "Content-Length: ", false);
    web_send_str(socket, length, false);
    web_send_str(socket, "\r\n", false);
    web_send_str(socket, "Content-Type: ", false);
    web_send_str(socket, asset->content_type, false);
    web_send_str(socket, "\r\n", false);
    web_send_str(socket, "Cache-Control: max-age=31536000\r\n", false);
    web_send_str(socket, "Vary: Accept\r\n", false);
    web_send_str(socket, "\r\n", false);
    web_workflow_send_raw(socket, true, asset->data, asset->length);
}

void web_chunked_start(socketpool_socket_obj_t *socket, const web_request_t *request) {
    web_send_str(socket, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Type: application/json\r\n", false);
    web_send_cors(socket, request);
    web_send_str(socket, "\r\n", false);
}

void web_send_chunk(socketpool_socket_obj_t *socket, const char *data, size_t length, bool flush) {
    if (length == 0) {
        return;  // an empty chunk would end the body
    }
    char head[12];
    static const char HEX[] = "0123456789ABCDEF";
    char digits[9];
    int n = 0;
    size_t v = length;
    do {
        digits[n++] = HEX[v & 0xF];
        v >>= 4;
    } while (v != 0);
    int at = 0;
    while (n > 0) {
        head[at++] = digits[--n];
    }
    head[at++] = '\r';
    head[at++] = '\n';
    web_workflow_send_raw(socket, false, head, static_cast<size_t>(at));
    web_workflow_send_raw(socket, false, data, length);
    web_workflow_send_raw(socket, flush, "\r\n", 2);
}

void web_chunked_printf(socketpool_socket_obj_t *socket, const char *format, ...) {
    chunk_sink_t sink = {socket};
    ox_print_t print = {&sink, chunk_print_strn};
    va_list args;
    va_start(args, format);
    ox_vprintf(&print, format, args);
    va_end(args);
}

void web_chunked_json_string(socketpool_socket_obj_t *socket, const char *text) {
    // Built into a bounded buffer, flushed when full: names are at most a path long.
    char out[96] = {};
    size_t at = 0;
    auto put = [&](const char *piece, size_t len) {
        if (at + len > sizeof(out)) {
            web_send_chunk(socket, out, at, false);
            at = 0;
        }
        memcpy(out + at, piece, len);
        at += len;
    };
    put("\"", 1);
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p != '\0'; p++) {
        char esc[7];
        if (*p == '"' || *p == '\\') {
            esc[0] = '\\';
            esc[1] = static_cast<char>(*p);
            put(esc, 2);
        } else if (*p < 0x20) {
            static const char HEX[] = "0123456789abcdef";
            memcpy(esc, "\\u00", 4);
            esc[4] = HEX[*p >> 4];
            esc[5] = HEX[*p & 0xF];
            put(esc, 6);
        } else {
            put(reinterpret_cast<const char *>(p), 1);
        }
    }
    put("\"", 1);
    web_send_chunk(socket, out, at, false);
}

void web_chunked_end(socketpool_socket_obj_t *socket) {
    web_workflow_send_raw(socket, true, "0\r\n\r\n", 5);
}
