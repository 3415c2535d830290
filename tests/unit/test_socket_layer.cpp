// The socket layer's C++ interface on the simulated network, without an interpreter: what a
// server run from the supervisor's background work sees.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include "os/net/socket.h"
#include "ports/zephyr-lm/common-hal/socketpool/Socket.h"
#include "sim/net.h"
#include "supervisor/shared/background_callback.h"

namespace {

// Zero-initialised and shared by the tests below, which pass its address whenever they create a
// socket through the C++ interface.
socketpool_socketpool_obj_t pool;

// The whole wait goes into the nanosecond field, which must stay below one second, so ms has to be
// under 1000: 30 becomes 30000000, while 1000 would make nanosleep fail without sleeping.
void sleep_ms(int ms) {
    timespec ts = {0, ms * 1000000L};
    nanosleep(&ts, nullptr);
}

// Plays the outside peer with a plain host socket on loopback. The kernel completes the handshake
// from the listen backlog, so this returns before anything has called accept, and one thread can
// play both sides. The caller owns the descriptor and closes it.
int host_connect(uint16_t port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    return fd;
}

// A port no one listens on now.
uint16_t free_port() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // sin_port is still 0 here, which asks the kernel to choose an unused port; getsockname then
    // reads back the choice.
    bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
    close(fd);
    return ntohs(addr.sin_port);
}

struct Listener : ::testing::Test {
    socketpool_socket_obj_t listening = {};
    uint16_t port = 0;
    void SetUp() override {
        socketpool_socket_reset(&listening);
        ASSERT_TRUE(socketpool_socket(&pool, SOCKETPOOL_AF_INET, SOCKETPOOL_SOCK_STREAM, 0, &listening));
        // Between free_port closing its probe and this bind, another process may take the port, so
        // each attempt asks for a new one. The port that worked stays in the fixture for clients
        // to connect to.
        for (int attempt = 0; attempt < 20; attempt++) {
            port = free_port();
            if (common_hal_socketpool_socket_bind(&listening, "", 0, port) == 0) {
                break;
            }
        }
        ASSERT_TRUE(common_hal_socketpool_socket_listen(&listening, 1));
    }
    void TearDown() override { socketpool_socket_close(&listening); }
};

// The accept loop's passes: the first spends longer than the time-out in background work,
// the second lets a client connect just before it looks. The connection then arrives in the
// pass in which the time-out has ended.
struct late_client_t {
    background_callback_t cb;
    // Tells the first pass from the second, as both run the same callback.
    int runs;
    uint16_t port;
    // Stays -1 until the second pass has connected, which lets the test check that the pass really
    // ran.
    int client;
};

void late_client(void *data) {
    auto *late = static_cast<late_client_t *>(data);
    if (late->runs++ == 0) {
        sleep_ms(30);
        // Queues the same record again, so that the accept loop's next round of background work
        // makes the connection.
        background_callback_add(&late->cb, late_client, late);
    } else {
        late->client = host_connect(late->port);
    }
}

TEST_F(Listener, AConnectionThatArrivesAsTheTimeOutEndsIsClosedNotLeaked) {
    // 10 ms is shorter than the 30 ms the first pass sleeps, so the time-out has already run out
    // when the client connects.
    common_hal_socketpool_socket_settimeout(&listening, 10);
    late_client_t late = {{}, 0, port, -1};
    background_callback_add(&late.cb, late_client, &late);
    socketpool_socket_obj_t accepted = {};
    socketpool_socket_reset(&accepted);
    EXPECT_EQ(socketpool_socket_accept(&listening, nullptr, nullptr, &accepted), -NET_ETIMEDOUT);
    ASSERT_GE(late.client, 0);
    EXPECT_TRUE(common_hal_socketpool_socket_get_closed(&accepted));
    EXPECT_EQ(sim_net_open_sockets(), 1);  // only the listener
    // The client sees its connection end.
    char byte;
    timeval tv = {5, 0};
    setsockopt(late.client, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    EXPECT_LE(recv(late.client, &byte, 1, 0), 0);
    close(late.client);
}

TEST_F(Listener, AcceptReceiveSendAndMove) {
    int client = host_connect(port);
    socketpool_socket_obj_t accepted = {};
    socketpool_socket_reset(&accepted);
    char peer[SOCKETPOOL_ADDR_TEXT_LEN];
    uint32_t peer_port = 0;
    int fd = socketpool_socket_accept(&listening, peer, &peer_port, &accepted);
    ASSERT_GT(fd, 0);
    EXPECT_STREQ(peer, "127.0.0.1");
    EXPECT_NE(peer_port, 0u);
    EXPECT_TRUE(common_hal_socketpool_socket_get_connected(&accepted));

    // A time-out of 0 makes the socket non-blocking: with nothing sent yet, the receive reports
    // -NET_EAGAIN at once instead of waiting.
    common_hal_socketpool_socket_settimeout(&accepted, 0);
    uint8_t buf[8];
    EXPECT_EQ(socketpool_socket_recv_into(&accepted, buf, sizeof buf), -NET_EAGAIN);
    ASSERT_EQ(send(client, "GET", 3, 0), 3);
    common_hal_socketpool_socket_settimeout(&accepted, 5000);
    // Returns the 3 bytes that are there rather than waiting to fill all 8.
    EXPECT_EQ(socketpool_socket_recv_into(&accepted, buf, sizeof buf), 3);
    EXPECT_TRUE(common_hal_socketpool_writable(&accepted));

    // A static record can take the connection over; the old record is closed without closing it.
    socketpool_socket_obj_t moved = {};
    socketpool_socket_move(&accepted, &moved);
    EXPECT_TRUE(common_hal_socketpool_socket_get_closed(&accepted));
    EXPECT_EQ(socketpool_socket_send(&moved, reinterpret_cast<const uint8_t *>("OK"), 2), 2);
    char reply[2];
    EXPECT_EQ(recv(client, reply, 2, MSG_WAITALL), 2);

    close(client);
    common_hal_socketpool_socket_settimeout(&moved, 0);
    // The peer's end of the stream on a non-blocking socket reads as "not connected".
    int rc;
    // The close may take a moment to reach this side, and until then a non-blocking receive
    // reports -NET_EAGAIN, so poll until the answer changes.
    do {
        rc = socketpool_socket_recv_into(&moved, buf, sizeof buf);
    } while (rc == -NET_EAGAIN);
    EXPECT_EQ(rc, -NET_ENOTCONN);
    EXPECT_FALSE(common_hal_socketpool_socket_get_connected(&moved));
    socketpool_socket_close(&moved);
    // A second close of the same record must do no harm; the calls after it then report a bad
    // descriptor.
    socketpool_socket_close(&moved);
    EXPECT_EQ(socketpool_socket_recv_into(&moved, buf, sizeof buf), -NET_EBADF);
    EXPECT_EQ(socketpool_socket_accept(&moved, nullptr, nullptr, &accepted), -NET_EBADF);
}

TEST(SocketLayer, TheStackHoldsSixSockets) {
    // One record more than the stack can hold, so that the last creation has to fail.
    socketpool_socket_obj_t socks[NET_MAX_CONTEXTS + 1] = {};
    for (int i = 0; i < NET_MAX_CONTEXTS; i++) {
        ASSERT_TRUE(socketpool_socket(&pool, SOCKETPOOL_AF_INET, SOCKETPOOL_SOCK_DGRAM, 0, &socks[i]));
    }
    EXPECT_FALSE(socketpool_socket(&pool, SOCKETPOOL_AF_INET, SOCKETPOOL_SOCK_DGRAM, 0, &socks[NET_MAX_CONTEXTS]));
    // The record began zeroed, so the failed call itself must have written -1. The loop below
    // closes this record too, which has to be harmless.
    EXPECT_EQ(socks[NET_MAX_CONTEXTS].num, -1);
    for (auto &s : socks) {
        socketpool_socket_close(&s);
    }
    EXPECT_EQ(sim_net_open_sockets(), 0);
}

TEST(SocketLayer, ErrorNumbersAreTheBoardsNotTheHosts) {
    socketpool_socket_obj_t s = {};
    ASSERT_TRUE(socketpool_socket(&pool, SOCKETPOOL_AF_INET, SOCKETPOOL_SOCK_STREAM, 0, &s));
    // Nothing listens there: refused, with the board's number.
    EXPECT_EQ(common_hal_socketpool_socket_connect(&s, "127.0.0.1", 9, free_port()), -NET_ECONNREFUSED);
    EXPECT_EQ(common_hal_socketpool_socket_connect(&s, "no.such.host", 12, 80), SOCKETPOOL_ERR_NAME);
    socketpool_socket_close(&s);
    ASSERT_TRUE(socketpool_socket(&pool, SOCKETPOOL_AF_INET, SOCKETPOOL_SOCK_DGRAM, 0, &s));
    common_hal_socketpool_socket_settimeout(&s, 20);
    uint8_t buf[4];
    EXPECT_EQ(socketpool_socket_recv_into(&s, buf, sizeof buf), -NET_ETIMEDOUT);
    // Pins the number itself: Linux uses 110 for ETIMEDOUT, so a host errno passed through
    // unchanged would not match.
    EXPECT_EQ(NET_ETIMEDOUT, 116);
    EXPECT_EQ(common_hal_socketpool_socket_setsockopt(&s, 99, 99, buf, 4), -NET_ENOPROTOOPT);
    socketpool_socket_close(&s);
}

}  // namespace
