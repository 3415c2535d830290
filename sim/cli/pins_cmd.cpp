// `lumora pins`: drive a running board's input pins and read its outputs through the pins'
// control socket in its state directory. Each command is one request line; the reply is
// printed without its "ok" (a list prints one line per pin).
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sim/cli/commands.h"
#include "sim/cli/state_dir.h"
#include "sim/fd_io.h"
#include "sim/gpio.h"

namespace {

// Two subcommands talk to a running board over a Unix stream socket in its state directory. Each
// one checks its arguments, builds a single newline-ended request and hands it to send_request,
// which connects, sends, collects the reply until its status line is whole, and turns that into
// output and an exit status. Status 2 means wrong usage, 1 a failed request, 0 success. Error
// messages share a prefix that the display command replaces before anything can fail.
constexpr const char *USAGE =
    "Usage: lumora pins [--state DIR] COMMAND\n"
    "A running board's pins (default state directory ./lumora-board); pins are GP0..GP29,\n"
    "A0..A2 and WL0..WL2 (the Wi-Fi chip's lines).\n"
    "  get PIN            print the pin's level (1 or 0) and how the board configured it\n"
    "  set PIN LEVEL      drive the pin from outside: 1, 0, high, low, or none to let go\n"
    "  wait PIN LEVEL     return once the pin reads LEVEL (1 or 0)\n"
    "  list               every pin's name, level and configuration\n";

// Prefix of the messages from fail(); sim_command_display changes it, since both commands share
// send_request.
const char *who = "lumora pins";

// Returns 1, so that a caller can report and end with one return statement.
int fail(const std::string &what) {
    fprintf(stderr, "%s: %s\n", who, what.c_str());
    return 1;
}

// Returns a connected descriptor that the caller must close, or -1 with errno telling why.
int connect_to(const std::string &path) {
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    // The copy below includes the terminating NUL, so a path as long as sun_path is already too
    // long; it is refused, not cut short, as a shortened path would name another socket.
    if (path.size() >= sizeof addr.sun_path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        // close() may change errno, and the caller prints the reason connect() gave.
        int e = errno;
        close(fd);
        errno = e;
        return -1;
    }
    return fd;
}

// True once reply ends with a whole "ok" or "error" line; *status_at is where that line starts.
bool reply_complete(const std::string &reply, size_t *status_at) {
    if (reply.empty() || reply.back() != '\n') {
        return false;
    }
    // The search starts before the final newline, so it finds the end of the line above. For "GP0
    // 1\nok\n" (9 characters) it starts at 7 and finds 5, so the status line starts at 6. A lone
    // "ok\n" has no earlier newline and starts at 0.
    size_t previous_end = reply.size() < 2 ? std::string::npos : reply.rfind('\n', reply.size() - 2);
    size_t start = previous_end == std::string::npos ? 0 : previous_end + 1;
    *status_at = start;
    return reply.compare(start, 2, "ok") == 0 || reply.compare(start, 5, "error") == 0;
}

// Sends one request line to the board's control socket and prints the reply without its
// "ok"; an "error" reply is reported and gives status 1.
int send_request(const std::string &state_dir, const std::string &request) {
    std::string path = state_dir + "/" + SIM_PINS_SOCKET;
    int fd = connect_to(path);
    if (fd < 0) {
        return fail("no board is running with its state in " + state_dir + " (" + path + ": " + strerror(errno) + ")");
    }
    if (!sim_write_all(fd, request.data(), request.size())) {
        close(fd);
        return fail(std::string("cannot send the request: ") + strerror(errno));
    }
    // The reply ends with its "ok" or "error" line; a list has the pins' lines before it.
    std::string reply;
    size_t status_at = 0;
    char chunk[512];
    // A reply may arrive in pieces of any size, so the whole text is checked again after each
    // read. There is no timeout: a request the board answers late keeps the command waiting.
    while (!reply_complete(reply, &status_at)) {
        ssize_t got = read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            close(fd);
            return fail("the board closed the connection");
        }
        reply.append(chunk, static_cast<size_t>(got));
    }
    close(fd);
    // Leaves out the final newline: "ok 1\n" gives "ok 1", from which substr(3) below prints "1".
    // A bare "ok" prints nothing more.
    std::string status = reply.substr(status_at, reply.size() - status_at - 1);
    if (status.compare(0, 5, "error") == 0) {
        // Drops "error " and shows the rest; a bare "error" is shown as it is.
        return fail(status.size() > 6 ? status.substr(6) : status);
    }
    fputs(reply.substr(0, status_at).c_str(), stdout);
    if (status.size() > 3) {
        printf("%s\n", status.substr(3).c_str());
    }
    return 0;
}

}  // namespace

int sim_command_pins(int argc, char **argv) {
    std::string state_dir;
    int i;
    if (int status = sim_board_command_args(argc, argv, USAGE, &state_dir, &i); status >= 0) {
        return status;
    }
    std::string command = argv[i];
    int n = argc - i - 1;
    // Number of arguments after the command word; -1 marks an unknown command.
    int wanted = command == "get"                       ? 1
                 : command == "set" || command == "wait" ? 2
                 : command == "list" || command == "play" ? 0
                                                          : -1;
    if (wanted < 0) {
        fprintf(stderr, "lumora pins: unknown command '%s'\n%s", command.c_str(), USAGE);
        return 2;
    }
    bool play = command == "play";
    if (play && n >= 1) {
        wanted = n;  // one or more steps
    }
    // With no steps, play still has wanted at 0, equal to n, so it needs its own test.
    if (n != wanted || (play && n == 0)) {
        fprintf(stderr, "lumora pins %s: takes %s\n%s", command.c_str(),
                play ? "steps PIN=LEVEL" : wanted == 0 ? "no arguments" : wanted == 1 ? "a pin" : "a pin and a level",
                USAGE);
        return 2;
    }
    std::string request;
    // Joins the command and its arguments with single spaces: set GP3 1 becomes "set GP3 1\n".
    for (int a = i; a < argc; a++) {
        request += (a > i ? " " : "") + std::string(argv[a]);
    }
    request += "\n";

    return send_request(state_dir, request);
}

namespace {

constexpr const char *DISPLAY_USAGE =
    "Usage: lumora display [--state DIR] snapshot FILE.png [BUS]\n"
    "Saves the picture of a running board's simulated panel (the first panel of the board\n"
    "model, or the one on BUS: spi0, pio0_spi0) as a PNG file.\n";

}  // namespace

int sim_command_display(int argc, char **argv) {
    who = "lumora display";
    std::string state_dir;
    int i;
    if (int status = sim_board_command_args(argc, argv, DISPLAY_USAGE, &state_dir, &i); status >= 0) {
        return status;
    }
    int n = argc - i;
    if (n < 2 || n > 3 || std::string(argv[i]) != "snapshot") {
        fprintf(stderr, "%s", DISPLAY_USAGE);
        return 2;
    }
    char *absolute = realpath(".", nullptr);
    std::string file = argv[i + 1];
    // The request separates its fields with spaces and ends at a newline, so a name holding either
    // would break it up.
    if (file.empty() || file.find_first_of(" \t\r\n") != std::string::npos) {
        free(absolute);
        return fail("the file name must not be empty or contain spaces");
    }
    // A relative name is meant from this command's directory, which the board process need not
    // share. If realpath failed, the name goes out unchanged.
    if (file[0] != '/' && absolute != nullptr) {
        file = std::string(absolute) + "/" + file;
    }
    free(absolute);
    // The bus comes before the file here, with "-" when none is given: a.png from /tmp becomes
    // "snapshot - /tmp/a.png\n".
    std::string request = "snapshot " + std::string(n == 3 ? argv[i + 2] : "-") + " " + file + "\n";
    return send_request(state_dir, request);
}
