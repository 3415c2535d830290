// Fuzz target for the web workflow's request head: any bytes fed to the parser one at a time,
// then its path and destination decoded and normalised as the file service does. Every field
// must stay terminated inside its room, a path must come out canonical (absolute, no empty,
// "." or ".." parts, normalising twice changes nothing) or be refused, and nothing may read or
// write outside the record (the sanitizer build sees it).
//
// LLVMFuzzerTestOneInput is the entry a coverage-guided fuzzer calls; main() is a small
// mutation fuzzer of its own over built-in seeds and the corpus files given (ITERATIONS 0 replays
// the files alone):
//   fuzz_http_request ITERATIONS SEED [FILE...]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "supervisor/shared/web_workflow/file_service.h"
#include "supervisor/shared/web_workflow/request.h"
#include "tests/support/fuzz_driver.h"
#include "tests/support/interpreter.h"

namespace {

long requests_done;

[[noreturn]] void fault(const char *what) {
    std::fprintf(stderr, "fuzz_http_request: %s\n", what);
    std::abort();
}

void check_terminated(const char *field, size_t room, const char *what) {
    if (memchr(field, '\0', room) == nullptr) {
        fault(what);
    }
}

void check_path(const char *original) {
    char path[256];
    size_t len = strlen(original);
    if (len >= sizeof(path)) {
        fault("a parsed path longer than its field");
    }
    memcpy(path, original, len + 1);
    if (!web_percent_decode(path)) {
        return;
    }
    if (strlen(path) > len) {
        fault("decoding made a path longer");
    }
    if (path[0] != '/') {
        if (web_normalise_path(path)) {
            fault("a relative path was accepted");
        }
        return;
    }
    if (!web_normalise_path(path)) {
        return;
    }
    if (path[0] != '/' || strstr(path, "//") != nullptr || strstr(path, "/./") != nullptr ||
        strstr(path, "/../") != nullptr) {
        fault("a normalised path is not canonical");
    }
    size_t n = strlen(path);
    if ((n >= 2 && strcmp(path + n - 2, "/.") == 0) || (n >= 3 && strcmp(path + n - 3, "/..") == 0) ||
        (n > 1 && path[n - 1] == '/')) {
        fault("a normalised path ends in a dot part or a slash");
    }
    char again[256];
    memcpy(again, path, n + 1);
    if (!web_normalise_path(again) || strcmp(again, path) != 0) {
        fault("normalising twice changed the path");
    }
}

const char *const SEEDS[] = {
    "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
    "PUT /fs/lib/a%20b.py HTTP/1.1\r\nAuthorization: Basic OnNlY3JldA==\r\nContent-Length: 12\r\n"
    "Expect: 100-continue\r\nX-Timestamp: 1700000000000\r\n\r\n",
    "MOVE /fs/a/../b/./c HTTP/1.1\r\nX-Destination: /fs/%2e%2e/x\r\nOrigin: http://localhost:3000\r\n\r\n",
    "GET /lm/serial/ HTTP/1.1\r\nUpgrade: websocket\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
    "Sec-WebSocket-Version: 13\r\nAccept: application/json\r\n\r\n",
    "DELETE //fs//%zz%00%4 HTTP/1.0\r\n\r\n",
};

std::string mutate(const std::string &in, std::mt19937 &rng) {
    std::string s = in;
    int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits; e++) {
        size_t at = s.empty() ? 0 : rng() % s.size();
        switch (rng() % 6) {
            case 0:
                if (!s.empty()) s.erase(at, 1 + rng() % 8);
                break;
            case 1:
                s.insert(at, 1, static_cast<char>(rng() % 256));
                break;
            case 2: {
                static const char *const PIECES[] = {"%", "%2e", "..", "/", "//", "\r\n", ": ", "%00", "/.",
                                                     "Content-Length: ", "X-Destination: /fs/", "Host: lumora.local"};
                s.insert(at, PIECES[rng() % (sizeof(PIECES) / sizeof(PIECES[0]))]);
                break;
            }
            case 3:
                s.insert(at, std::string(1 + rng() % 400, static_cast<char>('a' + rng() % 26)));
                break;
            case 4:
                if (!s.empty()) s[at] ^= static_cast<char>(1u << (rng() % 8));
                break;
            default:
                s += SEEDS[rng() % (sizeof(SEEDS) / sizeof(SEEDS[0]))];
                break;
        }
    }
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    web_request_t r;
    web_request_reset(&r);
    for (size_t i = 0; i < size; i++) {
        web_request_feed(&r, data[i], "OnNlY3JldA==");
        check_terminated(r.method, sizeof(r.method), "method");
        check_terminated(r.header_key, sizeof(r.header_key), "header key");
        check_terminated(r.origin, sizeof(r.origin), "origin");
        check_terminated(r.host, sizeof(r.host), "host");
        check_terminated(r.destination, sizeof(r.destination), "destination");
        check_terminated(r.websocket_key, sizeof(r.websocket_key), "websocket key");
        if (r.done) {
            requests_done++;
            if (r.state >= STATE_PATH || r.syntax_error) {
                check_terminated(r.path, sizeof(r.path), "path");
            }
            if (!r.syntax_error && r.state == STATE_BODY) {
                check_path(r.path);
                check_path(r.destination);
            }
            web_request_reset(&r);  // the next request on the same bytes, as a new connection
        }
    }
    return 0;
}

static int fuzz_main(int argc, char **argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s ITERATIONS SEED [FILE...]\n", argv[0]);
        return 2;
    }
    long iterations = std::strtol(argv[1], nullptr, 10);
    std::mt19937 rng(static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10)));
    auto run = [](const std::string &s) {
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(s.data()), s.size());
    };
    if (iterations == 0) {
        for (int i = 3; i < argc; i++) {
            std::ifstream f(argv[i], std::ios::binary);
            std::stringstream ss;
            ss << f.rdbuf();
            run(ss.str());
        }
        std::printf("fuzz_http_request: %d files replayed, no faults\n", argc - 3);
        return 0;
    }
    std::vector<std::string> pool(std::begin(SEEDS), std::end(SEEDS));
    for (int i = 3; i < argc; i++) {
        pool.push_back(fuzz_read_file(argv[i]));  // the corpus
    }
    for (const std::string &s : pool) {
        run(s);
    }
    for (long it = 0; it < iterations; it++) {
        std::string s = mutate(pool[rng() % pool.size()], rng);
        run(s);
        if (rng() % 16 == 0 && pool.size() < 256) {
            pool.push_back(s);
        }
    }
    std::printf("fuzz_http_request: %ld inputs (%ld heads completed), no faults\n", iterations, requests_done);
    return 0;
}

// On the board's stack, where the server parses requests.
int main(int argc, char **argv) { return run_main_on_board_stack(fuzz_main, argc, argv); }
