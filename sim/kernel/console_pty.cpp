// The console's pseudo-terminal: output kept for a late attacher, and sent again when the
// attacher's mode switch throws it away.
#include "sim/kernel/console_pty.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int ATTACH_POLL_MS = 100;
// A terminal program switches the line's mode right after it opens it: the kept output waits
// this long, so that it comes after the switch.
constexpr int ATTACH_SETTLE_MS = 50;

pthread_mutex_t out_lock = PTHREAD_MUTEX_INITIALIZER;
int master_fd = -1;
bool attached;
bool fresh;  // attached, and the person has not typed yet: a flush of the line sends again

char head[PTY_KEEP_HEAD];
size_t head_len;
bool head_closed;  // a write did not fit: the rest goes to the tail
char tail[PTY_KEEP_TAIL];
size_t tail_len;
bool tail_cut;  // bytes went from the tail's front: it starts at its first line end

struct lock_guard {
    lock_guard() { pthread_mutex_lock(&out_lock); }
    ~lock_guard() { pthread_mutex_unlock(&out_lock); }
};

// Waits until the line takes more output. False when nobody has it open any more.
bool wait_for_room() {
    struct pollfd p = {master_fd, POLLOUT, 0};
    while (poll(&p, 1, -1) < 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return (p.revents & POLLOUT) != 0;
}

int write_all(const char *buf, size_t len) {
    size_t done = 0;
    while (done < len) {
        ssize_t n = ::write(master_fd, buf + done, len - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno == EAGAIN) {
                if (!wait_for_room()) {
                    return 0;  // the terminal went: the board goes on
                }
                continue;
            }
            return -errno;
        }
        done += static_cast<size_t>(n);
    }
    return 0;
}

void forget_kept() {
    head_len = 0;
    head_closed = false;
    tail_len = 0;
    tail_cut = false;
}

void keep_in_tail(const char *buf, size_t len) {
    if (len >= PTY_KEEP_TAIL) {
        tail_cut = tail_cut || tail_len > 0 || len > PTY_KEEP_TAIL;
        memcpy(tail, buf + len - PTY_KEEP_TAIL, PTY_KEEP_TAIL);
        tail_len = PTY_KEEP_TAIL;
        return;
    }
    if (tail_len + len > PTY_KEEP_TAIL) {
        size_t drop = tail_len + len - PTY_KEEP_TAIL;
        memmove(tail, tail + drop, tail_len - drop);
        tail_len -= drop;
        tail_cut = true;
    }
    memcpy(tail + tail_len, buf, len);
    tail_len += len;
}

void keep(const char *buf, size_t len) {
    if (!head_closed) {
        if (head_len + len <= PTY_KEEP_HEAD) {
            memcpy(head + head_len, buf, len);
            head_len += len;
            return;
        }
        // The head ends at its last line end; the line it was in the middle of goes on in
        // the tail.
        head_closed = true;
        size_t end = head_len;
        while (end > 0 && head[end - 1] != '\n') {
            end--;
        }
        if (end > 0) {
            keep_in_tail(head + end, head_len - end);
            head_len = end;
        }
    }
    keep_in_tail(buf, len);
}

void send_kept() {
    write_all(head, head_len);
    size_t from = 0;
    if (tail_cut) {
        while (from < tail_len && tail[from] != '\n') {
            from++;
        }
        from = from < tail_len ? from + 1 : tail_len;
    }
    write_all(tail + from, tail_len - from);
}

// A line once opened and closed reports a hang-up for as long as nobody has it open.
bool line_is_open() {
    struct pollfd p = {master_fd, 0, 0};
    return poll(&p, 1, 0) >= 0 && !(p.revents & POLLHUP);
}

// Notices the terminal program leaving; out_lock held. (Only the reader notices one arriving.)
void check_detached() {
    if (attached && !line_is_open()) {
        attached = false;
        fresh = false;
        forget_kept();
    }
}

// Reads what waits on the master without blocking: typed bytes into buf (their count), or a
// status report (0; a flush of the line after the kept output went sends it again).
ssize_t read_packet(uint8_t *buf, size_t len) {
    uint8_t packet[4097];
    size_t room = len < sizeof packet - 1 ? len : sizeof packet - 1;
    ssize_t n = read(master_fd, packet, room + 1);
    if (n < 0) {
        return errno == EIO || errno == EAGAIN || errno == EINTR ? 0 : -1;
    }
    if (n == 0) {
        return 0;
    }
    lock_guard guard;
    if (packet[0] != TIOCPKT_DATA) {
        if ((packet[0] & TIOCPKT_FLUSHREAD) && attached && fresh) {
            send_kept();  // the attacher's mode switch threw away what waited for it
        }
        return 0;
    }
    if (n > 1 && attached) {
        fresh = false;  // the person has seen the screen
        forget_kept();
    }
    memcpy(buf, packet + 1, static_cast<size_t>(n - 1));
    return n - 1;
}

}  // namespace

void pty_line_start(int master) {
    master_fd = master;
    int on = 1;
    ioctl(master, TIOCPKT, &on);
    // Opened and closed once, the line reports a hang-up until somebody opens it (a line never
    // opened does not).
    char name[64];
    if (ptsname_r(master, name, sizeof name) == 0) {
        int slave = open(name, O_RDWR | O_NOCTTY);
        if (slave >= 0) {
            close(slave);
        }
    }
}

int pty_line_write(const char *buf, size_t len) {
    lock_guard guard;
    check_detached();
    if (!attached || fresh) {
        keep(buf, len);
    }
    return attached ? write_all(buf, len) : 0;
}

// Packet mode: each read gives one status byte, then the typed bytes when the status is 0.
ssize_t pty_line_read(uint8_t *buf, size_t len) {
    struct pollfd p = {master_fd, POLLIN, 0};
    int ready = poll(&p, 1, ATTACH_POLL_MS);
    if (ready < 0) {
        return errno == EINTR ? 0 : -1;
    }
    if (p.revents & POLLHUP) {
        {
            lock_guard guard;
            check_detached();
        }
        usleep(ATTACH_POLL_MS * 1000);  // nobody there: look again in a moment
        return 0;
    }
    bool arriving;
    {
        lock_guard guard;
        arriving = !attached;
    }
    if (arriving) {
        // Somebody opened the line. The reports of its mode switch are read (and dropped)
        // before the kept output goes, so that only a later flush sends it again.
        usleep(ATTACH_SETTLE_MS * 1000);
        ssize_t n = read_packet(buf, len);
        lock_guard guard;
        attached = true;
        fresh = true;
        send_kept();
        return n;
    }
    return ready > 0 ? read_packet(buf, len) : 0;
}
