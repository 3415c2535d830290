// Fuzz target for the console's WebSocket channel: any bytes a browser (or anything that got
// the upgrade) sends after the handshake, over a real loopback connection, in pieces of any
// size, while the console reads. The channel must deliver exactly the unmasked payload of the
// text frames as console input, answer each ping with a pong and a close with a close echoing
// the payload, and close the connection on any other frame, on a control frame that is too
// long, or on a length it cannot hold — never read or write outside its memory (the sanitizer
// build sees it), stall, or take bytes of one frame for the next.
//
// A reference reader here, written from the framing rules, says what the channel must do with
// each input; the console side and the peer's side are compared with it.
//
// LLVMFuzzerTestOneInput is the entry a coverage-guided fuzzer calls; main() is the shared
// mutation fuzzer (tests/support/fuzz_driver.h). The first input byte sets the size of the
// pieces the peer sends (1 to 64 bytes), the rest is the stream.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "os/net/socket.h"
#include "ports/zephyr-lm/common-hal/socketpool/Socket.h"
#include "shared/runtime/interrupt_char.h"
#include "supervisor/shared/web_workflow/websocket.h"
#include "tests/support/fuzz_driver.h"
#include "tests/support/interpreter.h"

namespace {

[[noreturn]] void fault(const char *what, const std::string &detail = "") {
    std::fprintf(stderr, "fuzz_websocket: %s%s%s\n", what, detail.empty() ? "" : ": ", detail.c_str());
    std::abort();
}

// What the channel must do with a stream: the console input, the bytes sent back, and whether
// it closes the connection.
struct expected_t {
    std::string input, replies;
    bool closes = false;
};

expected_t reference(const std::string &s) {
    expected_t e;
    size_t i = 0;
    auto byte = [&](uint8_t *b) {
        if (i >= s.size()) return false;
        *b = static_cast<uint8_t>(s[i++]);
        return true;
    };
    for (;;) {
        uint8_t b0, b1, b;
        if (!byte(&b0) || !byte(&b1)) return e;
        uint8_t opcode = b0 & 0x0F;
        bool masked = (b1 & 0x80) != 0;
        uint64_t len = b1 & 0x7F;
        int ext = len == 126 ? 2 : (len == 127 ? 8 : 0);
        if (ext != 0) {
            len = 0;
            for (int k = 0; k < ext; k++) {
                if (!byte(&b)) return e;
                if (ext == 8 && k < 4 && b != 0) {
                    e.closes = true;  // 4 GiB or more: refused as soon as it shows
                    return e;
                }
                len = len << 8 | b;
            }
        }
        uint8_t mask[4] = {0, 0, 0, 0};
        for (int k = 0; masked && k < 4; k++) {
            if (!byte(&mask[k])) return e;
        }
        bool control = opcode == 8 || opcode == 9;
        if ((control && (ext != 0 || len > 125)) || (!control && opcode != 1)) {
            e.closes = true;
            return e;
        }
        std::string &to = control ? e.replies : e.input;
        if (control) {
            e.replies += static_cast<char>(opcode == 8 ? 0x88 : 0x8A);
            e.replies += static_cast<char>(len);
        }
        for (uint64_t k = 0; k < len; k++) {
            if (!byte(&b)) return e;
            to += static_cast<char>(b ^ mask[k % 4]);
        }
        if (opcode == 8) {
            e.closes = true;
            return e;
        }
    }
}

std::string hex(const std::string &s) {
    std::string out;
    char b[4];
    for (size_t i = 0; i < s.size() && i < 48; i++) {
        snprintf(b, sizeof b, "%02x", static_cast<uint8_t>(s[i]));
        out += b;
    }
    return out + (s.size() > 48 ? "..." : "");
}

socketpool_socketpool_obj_t pool;
socketpool_socket_obj_t listening;
uint16_t port;
long inputs_closed, bytes_delivered;

void listen_once() {
    if (port != 0) {
        return;
    }
    websocket_init();
    ox_interrupt_char = -1;  // the interrupt character is the console's business, not the framing's
    socketpool_socket_reset(&listening);
    if (!socketpool_socket(&pool, SOCKETPOOL_AF_INET, SOCKETPOOL_SOCK_STREAM, 0, &listening)) {
        fault("no socket");
    }
    for (uint16_t p = 20000 + static_cast<uint16_t>(getpid() % 20000); p != 0 && port == 0; p++) {
        if (common_hal_socketpool_socket_bind(&listening, "", 0, p) == 0) {
            port = p;
        }
    }
    if (port == 0 || !common_hal_socketpool_socket_listen(&listening, 2)) {
        fault("cannot listen");
    }
}

void run(const uint8_t *data, size_t size) {
    listen_once();
    if (size == 0) {
        return;
    }
    size_t piece = 1 + data[0] % 64;
    std::string stream(reinterpret_cast<const char *>(data) + 1, size - 1);
    expected_t want = reference(stream);

    int peer = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int one = 1;
    setsockopt(peer, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (connect(peer, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        fault("cannot connect");
    }
    fcntl(peer, F_SETFL, O_NONBLOCK);
    socketpool_socket_obj_t accepted;
    socketpool_socket_reset(&accepted);
    common_hal_socketpool_socket_settimeout(&listening, 2000);
    if (socketpool_socket_accept(&listening, nullptr, nullptr, &accepted) <= 0) {
        fault("no connection to accept");
    }
    common_hal_socketpool_socket_settimeout(&accepted, 0);
    websocket_handoff(&accepted);

    std::string input, replies;
    size_t sent = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        if (sent < stream.size()) {
            ssize_t n = send(peer, stream.data() + sent, std::min(piece, stream.size() - sent), MSG_NOSIGNAL);
            if (n > 0) {
                sent += static_cast<size_t>(n);
            }
        }
        while (websocket_available() > 0) {
            input += websocket_read_char();
        }
        char buf[512];
        ssize_t n;
        while ((n = recv(peer, buf, sizeof buf, 0)) > 0) {
            replies.append(buf, static_cast<size_t>(n));
        }
        bool peer_sees_end = n == 0;
        if (input.size() > want.input.size() || replies.size() > want.replies.size()) {
            break;  // too much: the comparison below tells what
        }
        if (input.size() == want.input.size() && replies.size() == want.replies.size() &&
            (!want.closes || (peer_sees_end && !websocket_connected()))) {
            break;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            fault("the channel stalled", "console got " + std::to_string(input.size()) + " of " +
                                             std::to_string(want.input.size()) + " bytes, the peer " +
                                             std::to_string(replies.size()) + " of " +
                                             std::to_string(want.replies.size()));
        }
        if (sent == stream.size()) {
            timespec ts = {0, 100000};
            nanosleep(&ts, nullptr);
        }
    }
    if (input != want.input) {
        fault("console input differs from the text frames' payload", hex(want.input) + " / " + hex(input));
    }
    if (replies != want.replies) {
        fault("the answers to control frames differ", hex(want.replies) + " / " + hex(replies));
    }
    if (want.closes) {
        inputs_closed++;
    } else if (!websocket_connected()) {
        fault("the channel closed on a stream it should keep", hex(stream));
    }
    bytes_delivered += static_cast<long>(input.size());
    close(peer);
}

std::string frame(uint8_t first, const std::string &payload, bool masked = true) {
    std::string f(1, static_cast<char>(first));
    uint8_t m = masked ? 0x80 : 0;
    if (payload.size() < 126) {
        f += static_cast<char>(m | payload.size());
    } else {
        f += static_cast<char>(m | 126);
        f += static_cast<char>(payload.size() >> 8);
        f += static_cast<char>(payload.size());
    }
    const char key[4] = {'\x37', '\xfa', '\x21', '\x3d'};
    if (masked) {
        f.append(key, 4);
    }
    for (size_t i = 0; i < payload.size(); i++) {
        f += static_cast<char>(payload[i] ^ (masked ? key[i % 4] : 0));
    }
    return f;
}

int fuzz_main(int argc, char **argv) {
    fuzz_driver d = {
        "fuzz_websocket",
        {
            "\x05" + frame(0x81, "print('Hello World!')\r\n"),
            "\x00" + frame(0x81, "1+1\r") + frame(0x89, "ping!") + frame(0x81, "x = 3\r"),
            "\x3f" + frame(0x81, std::string(300, 'a')) + frame(0x88, "\x03\xe8"),
            "\x02" + frame(0x81, "unmasked", false) + frame(0x82, "binary closes"),
            "\x07" + frame(0x89, std::string(126, 'p')),
            "\x01" + std::string("\x81\xff\x00\x00\x00\x01\x00\x00\x00\x05", 10) + "hello",  // 2^32 + 5
            "\x09" + frame(0x81, "") + frame(0x80, "continuation closes"),
        },
        {frame(0x81, "abc"), frame(0x89, ""), frame(0x88, ""), std::string("\x81\x7e\x01\x00", 4),
         std::string("\x81\x7f", 2), std::string("\x37\xfa\x21\x3d", 4)},
        run,
    };
    int status = fuzz_driver_main(d, argc, argv);
    std::printf("fuzz_websocket: %ld console bytes delivered, %ld streams closed the channel\n", bytes_delivered,
                inputs_closed);
    return status;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    run(data, size);
    return 0;
}

// On the board's stack, where the web workflow runs from the background work.
int main(int argc, char **argv) { return run_main_on_board_stack(fuzz_main, argc, argv); }
