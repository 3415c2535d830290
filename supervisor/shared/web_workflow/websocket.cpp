// The WebSocket framing of the console channel.
#include "supervisor/shared/web_workflow/websocket.h"

#include "py/ringbuf.h"
#include "py/runtime.h"
#include "shared/runtime/interrupt_char.h"
#include "supervisor/shared/status_bar.h"
#include "supervisor/shared/web_workflow/http_reply.h"

namespace {

constexpr uint8_t OPCODE_TEXT = 1;
constexpr uint8_t OPCODE_CLOSE = 8;
constexpr uint8_t OPCODE_PING = 9;
constexpr uint32_t MAX_CONTROL_PAYLOAD = 125;

struct websocket_t {
    socketpool_socket_obj_t socket;
    uint8_t opcode;
    uint8_t frame_len;
    uint8_t payload_len_size;
    bool masked;
    uint8_t mask[4];
    int32_t frame_index;
    uint32_t payload_remaining;
    bool reply_started;  // a control frame's answer has its header out
};

websocket_t lm_serial;
uint8_t _incoming_ringbuf_storage[16];
ringbuf_t _incoming_ringbuf;
bool in_web_background;

bool read_byte(uint8_t *byte) {
    return socketpool_socket_recv_into(&lm_serial.socket, byte, 1) == 1;
}

void start_frame(void) {
    lm_serial.frame_index = 0;
    lm_serial.opcode = 0;
    lm_serial.frame_len = 2;
    lm_serial.payload_len_size = 0;
    lm_serial.payload_remaining = 0;
    lm_serial.reply_started = false;
}

void detach(void) {
    common_hal_socketpool_socket_close(&lm_serial.socket);
    start_frame();
}

// One pass over a control frame (close, ping): its reply header once, when the frame's header
// is complete, then the unmasked payload echoed back byte by byte as it arrives.
bool control_frame(void) {
    websocket_t &ws = lm_serial;
    if (!ws.reply_started) {
        // Once: the payload may arrive in later passes.
        ws.reply_started = true;
        uint8_t head[2] = {static_cast<uint8_t>(ws.opcode == OPCODE_CLOSE ? 0x88 : 0x8A),
                           static_cast<uint8_t>(ws.payload_remaining)};
        web_workflow_send_raw(&ws.socket, ws.opcode == OPCODE_CLOSE, head, 2);
    }
    while (ws.payload_remaining > 0) {
        uint8_t byte;
        if (!read_byte(&byte)) {
            return false;
        }
        uint32_t position = static_cast<uint32_t>(ws.frame_index - ws.frame_len);
        if (ws.masked) {
            byte ^= ws.mask[position % 4];
        }
        ws.frame_index++;
        ws.payload_remaining--;
        web_workflow_send_raw(&ws.socket, ws.payload_remaining == 0, &byte, 1);
    }
    bool close = ws.opcode == OPCODE_CLOSE;
    start_frame();
    if (close) {
        detach();
    }
    return true;
}

// One pass of the frame reader; false when it must wait for bytes (or stop).
bool read_frame(void) {
    websocket_t &ws = lm_serial;
    uint8_t byte;
    if (ws.frame_index == 0) {
        if (!read_byte(&byte)) {
            return false;
        }
        ws.frame_index = 1;
        ws.opcode = byte & 0x0F;
    }
    if (ws.frame_index == 1) {
        if (!read_byte(&byte)) {
            return false;
        }
        ws.frame_index = 2;
        ws.masked = (byte & 0x80) != 0;
        uint8_t len = byte & 0x7F;
        ws.payload_len_size = len == 126 ? 2 : (len == 127 ? 8 : 0);
        ws.payload_remaining = len < 126 ? len : 0;
        ws.frame_len = static_cast<uint8_t>(2 + ws.payload_len_size + (ws.masked ? 4 : 0));
    }
    while (ws.frame_index >= 2 && ws.frame_index < 2 + ws.payload_len_size) {
        if (!read_byte(&byte)) {
            return false;
        }
        if (ws.payload_len_size == 8 && ws.frame_index < 6 && byte != 0) {
            // A length of 4 GiB or more cannot be counted here; taking its low part would
            // read the rest of the payload as frames.
            detach();
            return false;
        }
        ws.payload_remaining = (ws.payload_remaining << 8) | byte;
        ws.frame_index++;
    }
    while (ws.frame_index >= 2 + ws.payload_len_size && ws.frame_index < ws.frame_len) {
        if (!read_byte(&byte)) {
            return false;
        }
        ws.mask[ws.frame_index - 2 - ws.payload_len_size] = byte;
        ws.frame_index++;
    }
    if (ws.opcode == OPCODE_CLOSE || ws.opcode == OPCODE_PING) {
        // A control frame longer than the protocol allows, or split into a long frame, is
        // not answered in kind: the channel closes.
        if (ws.payload_len_size != 0 || ws.payload_remaining > MAX_CONTROL_PAYLOAD) {
            detach();
            return false;
        }
        return control_frame();
    }
    if (ws.opcode != OPCODE_TEXT) {
        // Binary, continuation, pong and unknown frames are not part of the console: close.
        detach();
        return false;
    }
    if (ws.payload_remaining == 0) {
        start_frame();
        return true;
    }
    while (ws.payload_remaining > 0) {
        if (ringbuf_num_empty(&_incoming_ringbuf) == 0) {
            return false;  // the rest waits in the socket until the console reads
        }
        if (!read_byte(&byte)) {
            return false;
        }
        uint32_t position = static_cast<uint32_t>(ws.frame_index - ws.frame_len);
        if (ws.masked) {
            byte ^= ws.mask[position % 4];
        }
        ws.frame_index++;
        ws.payload_remaining--;
        if (ox_interrupt_char >= 0 && byte == static_cast<uint8_t>(ox_interrupt_char)) {
            ringbuf_clear(&_incoming_ringbuf);
            ox_sched_keyboard_interrupt();
        } else {
            ringbuf_put(&_incoming_ringbuf, byte);
        }
    }
    start_frame();
    return true;
}

}  // namespace

void websocket_init(void) {
    socketpool_socket_reset(&lm_serial.socket);
    ringbuf_init(&_incoming_ringbuf, _incoming_ringbuf_storage, sizeof(_incoming_ringbuf_storage));
    start_frame();
}

void websocket_handoff(socketpool_socket_obj_t *socket) {
    if (!common_hal_socketpool_socket_get_closed(&lm_serial.socket)) {
        common_hal_socketpool_socket_close(&lm_serial.socket);
    }
    socketpool_socket_move(socket, &lm_serial.socket);
    start_frame();
    supervisor_status_bar_request_update(true);
}

bool websocket_connected(void) {
    return _incoming_ringbuf.size > 0 && !common_hal_socketpool_socket_get_closed(&lm_serial.socket) &&
           common_hal_socketpool_socket_get_connected(&lm_serial.socket);
}

void websocket_background(void) {
    if (in_web_background || !websocket_connected()) {
        return;
    }
    in_web_background = true;
    while (ringbuf_num_empty(&_incoming_ringbuf) > 0 && websocket_connected()) {
        if (!read_frame()) {
            break;
        }
    }
    in_web_background = false;
}

size_t websocket_available(void) {
    if (_incoming_ringbuf.size == 0) {
        return 0;  // not started
    }
    websocket_background();
    // What arrived before the browser closed the channel is still console input.
    return ringbuf_num_filled(&_incoming_ringbuf);
}

char websocket_read_char(void) {
    websocket_background();
    int c = ringbuf_get(&_incoming_ringbuf);
    return c < 0 ? static_cast<char>(0xFF) : static_cast<char>(c);
}

void websocket_write(const char *text, size_t length) {
    if (!websocket_connected() || length == 0) {
        return;
    }
    uint8_t head[10];
    size_t n = 0;
    head[n++] = 0x81;
    if (length < 126) {
        head[n++] = static_cast<uint8_t>(length);
    } else if (length < 65536) {
        head[n++] = 126;
        head[n++] = static_cast<uint8_t>(length >> 8);
        head[n++] = static_cast<uint8_t>(length);
    } else {
        head[n++] = 127;
        head[n++] = 0;
        head[n++] = 0;
        head[n++] = 0;
        head[n++] = 0;
        head[n++] = static_cast<uint8_t>(length >> 24);
        head[n++] = static_cast<uint8_t>(length >> 16);
        head[n++] = static_cast<uint8_t>(length >> 8);
        head[n++] = static_cast<uint8_t>(length);
    }
    web_workflow_send_raw(&lm_serial.socket, false, head, n);
    web_workflow_send_raw(&lm_serial.socket, false, text, length);
}
