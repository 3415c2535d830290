// Fuzz target for the console's input: any byte stream typed at the prompt — line editing,
// escape sequences, history, completion, paste mode, the raw prompt and raw paste with its
// flow control, and whatever the typed code does with the console (input(), Ctrl-C while it
// runs) — in an interpreter with a small heap. Nothing may crash, corrupt memory, let an
// exception escape the prompt or hang.
//
// The bytes reach the board's console receiver the way the line delivers them (through the
// simulated console device, in interrupt context), a few at a time from a background
// callback, so they also arrive while typed code runs. After the input come bytes that bring
// any prompt back out and end it (Ctrl-C, Ctrl-D), repeated; a program that keeps catching
// them is abandoned after a while (counted, not a fault). Console output goes to /dev/null,
// so a bad pointer handed to the console is still read (and reported by the sanitizer).
//
// LLVMFuzzerTestOneInput is the entry a coverage-guided fuzzer calls; main() is a small
// mutation fuzzer of its own over built-in seeds (files given are ignored, except with
// ITERATIONS 0, which replays them):  fuzz_console ITERATIONS SEED [FILE...]
#include <fcntl.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "os/sim.h"
#include "py/gc.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/runtime.h"
#include "shared/readline/readline.h"
#include "shared/runtime/interrupt_char.h"
#include "shared/runtime/pyexec.h"
#include "supervisor/port.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/serial.h"
#include "tests/support/interpreter.h"

namespace {

alignas(16) uint8_t heap[48 * 1024];
alignas(8) uint8_t pystack[4096];

// Heap sizes an input may pick (its first byte): the smallest ones run out quickly.
constexpr size_t kHeapSizes[] = {6 * 1024, 10 * 1024, 16 * 1024, 48 * 1024};
constexpr int kSessions = 4;            // prompts started again after a soft reboot
constexpr long kTailFeeds = 20000;      // feeds of the ending bytes before a program is abandoned
constexpr long kRunningFeeds = 2000;    // calls while a program runs before the ending bytes
const uint8_t kTail[] = {3, 3, 3, 4};  // out of any prompt, mode and running program

struct feed_t {
    const uint8_t *data;
    size_t len;
    size_t pos;
    long tail_feeds;
    long running_feeds;
    std::minstd_rand rng;  // chunk sizes: bytes arrive in runs of varying length
    background_callback_t cb;
    bool abandoned;
};
feed_t feed;
jmp_buf abandon;
long abandoned_count;

void feed_more(void *) {
    background_callback_add(&feed.cb, feed_more, nullptr);
    uint32_t waiting = serial_bytes_available();
    if (waiting >= 512) {
        return;
    }
    if (feed.pos < feed.len) {
        size_t n = 1 + feed.rng() % 48;
        if (n > feed.len - feed.pos) {
            n = feed.len - feed.pos;
        }
        sim_console_inject(feed.data + feed.pos, n);
        feed.pos += n;
        return;
    }
    // A program running (the interrupt character is set) gets a while to finish on its own
    // before the ending bytes interrupt it.
    if (ox_interrupt_char != -1 && ++feed.running_feeds < kRunningFeeds) {
        return;
    }
    feed.running_feeds = 0;
    if (++feed.tail_feeds > kTailFeeds) {
        // A program that catches every interrupt and reads on: not the prompt's fault.
        feed.abandoned = true;
        std::longjmp(abandon, 1);
    }
    sim_console_inject(kTail, sizeof kTail);
}

void drain_console() {
    while (serial_bytes_available() > 0) {
        serial_read();
    }
}

void start_interpreter(size_t heap_size) {
    start_test_interpreter(heap, heap_size, pystack, sizeof pystack);
    set_board_stack_limit();
    ox_init();
    readline_init0();
}

void stop_interpreter() {
    ox_hal_set_interrupt_char(-1);
    background_callback_reset();
    drain_console();
    qstr_reset();
    gc_deinit();
}

// One prompt session as the run cycle starts it; true when the board would start another.
bool session() {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        int ret = 0;
        // The raw prompt and the friendly one hand over to each other until one ends.
        for (int turns = 0; turns < 64 && !(ret & (PYEXEC_FORCED_EXIT | PYEXEC_RELOAD)); turns++) {
            ret = pyexec_mode_kind == PYEXEC_MODE_RAW_REPL ? pyexec_raw_repl() : pyexec_friendly_repl();
        }
        nlr_pop();
        return true;
    }
    std::fprintf(stderr, "fuzz_console: an exception escaped the prompt\n");
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool started = false;
    if (!started) {
        port_init();
        serial_init();
        started = true;
    }
    if (size < 1) {
        return 0;
    }
    size_t heap_size = kHeapSizes[data[0] % (sizeof kHeapSizes / sizeof kHeapSizes[0])];
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < size; i++) {
        h = (h ^ data[i]) * 16777619u;
    }
    feed.data = data + 1;
    feed.len = size - 1;
    feed.pos = 0;
    feed.tail_feeds = 0;
    feed.running_feeds = 0;
    feed.rng.seed(h | 1);
    feed.abandoned = false;
    pyexec_mode_kind = PYEXEC_MODE_FRIENDLY_REPL;
    drain_console();
    for (int s = 0; s < kSessions; s++) {
        start_interpreter(heap_size);
        background_callback_add(&feed.cb, feed_more, nullptr);
        if (setjmp(abandon) == 0) {
            session();
        }
        stop_interpreter();
        if (feed.abandoned) {
            abandoned_count++;
            break;
        }
        if (feed.pos >= feed.len) {
            break;
        }
        feed.tail_feeds = 0;
    }
    return 0;
}

namespace {

const char *const kSeeds[] = {
    "1+1\r",
    "x = 5\rx\rx * 'ab'\r",
    "def f():\rreturn 3\r\r\rf()\r",
    "for i in range(3):\r    print(i)\r\r\r",
    "a=1\rb=2\r\x1b[A\x1b[A\r\x1b[B\x1b[B\x1b[B\r\x1b[A\x1b[A\x1b[A\x1b[A\x1b[A\x1b[A\x1b[A\x1b[A\x1b[A\r",
    "abc\x1b[D\x1b[DX\x1b[C\x1b[3~\x01Y\x05Z\x1b[H\x1b[F\x1bOH\x1bOF\x1b[1~\x1b[4~\x1b[7~\x1b[8~\x1b[1;5D\x08\x7f\r",
    "s='\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80'\r\x1b[D\x1b[D\x1b[3~\x08len(s)\r",
    "'\xc3\x1b[D\xa9\xe2\x82\x01\xac'\r",
    "imp\t sys\rsys.\t\tpa\t\rx = 'a'\rx.\t\tst\t\r\t\ra \t\r",
    "pr\t('x')\r__\t\t\r",
    "abc\x0c" "def\r",
    "\x05" "def f():\r  return 1\r\x04" "f()\r",
    "\x05" "abc\x03\x05x=1\ry=2\r\x04x+y\r",
    "\x01print(1)\x04print(2\x04\x02",
    "\x01\x05" "A\x01print(2)\x04\x05" "A\x01" "for i in range(40):\n print('0123456789', i)\n\x04\x02",
    "\x01\x05" "B\x01x\x01\x02",
    "\x01" "abc\x03\x04",
    "input('? ')\rhello\rinput()\r\x03",
    "while 1:\r    pass\r\r\r\x03",
    "1/0\rraise SystemExit(3)\r",
    "import sys\rsys.exit()\r1\r",
    "x = 'a' * 100000\r[0]*100000\r",
    "if 1:\r    if 2:\r        x = [\r1,\r2]\r\r\r",
    "\x04\x02\x04x\r",
    "try:\r    input()\rexcept KeyboardInterrupt:\r    print('caught')\r\r\x03\r",
    "'''\rabc\r'''\r",
    "\x1b[\x1b[1\x1b[12;3\x1bO\x1b\x1b[Z\x1bx\r",
    "\x05" "class E:\r    def __str__(s):\r        raise ValueError(1)\r    __repr__ = __str__\r\x04"
    "raise KeyError(E())\rE()\rprint(E())\rraise SystemExit(E())\r",
};

const char *const kTokens[] = {
    "\x1b[A", "\x1b[B", "\x1b[C", "\x1b[D", "\x1b[3~", "\x1b[1;5D", "\x1bOH", "\x1bOF", "\x1b[H", "\x1b[F",
    "\x1b", "\x1b[", "\x01", "\x02", "\x03", "\x04", "\x05", ("\x05" "A\x01"), "\x08", "\x7f", "\t", "\r",
    "\n", "\x0c", "\xc3", "\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80", "    ", ":", "(", "'", "\"\"\"",
    "def f():\r", "input()\r", "print(1)\r", "x", "sys.", "import sys\r", "1/0\r", "[0]*9999\r", "if 1:\r",
    "while 0:\r", "#", "\\\r", " ", "\x00", "\xff", "E()", "raise ", "SystemExit(", "KeyError(",
};

std::string mutate(const std::string &in, const std::vector<std::string> &pool, std::mt19937 &rng) {
    std::string s = in;
    int steps = 1 + static_cast<int>(rng() % 6);
    for (int k = 0; k < steps; k++) {
        size_t pos = s.size() <= 1 ? s.size() : 1 + rng() % s.size();
        switch (rng() % 8) {
            case 0:
                if (s.size() > 1) {
                    s[1 + rng() % (s.size() - 1)] = static_cast<char>(rng());
                }
                break;
            case 1:
            case 2:
            case 3:
                s.insert(pos, kTokens[rng() % (sizeof kTokens / sizeof kTokens[0])]);
                break;
            case 4:
                if (s.size() > 1) {
                    s.erase(1 + rng() % (s.size() - 1), 1 + rng() % 8);
                }
                break;
            case 5:
                if (s.size() > 1) {
                    size_t from = 1 + rng() % (s.size() - 1);
                    s.insert(pos, s.substr(from, 1 + rng() % 32));
                }
                break;
            case 6: {
                const std::string &other = pool[rng() % pool.size()];
                s.insert(pos, other.substr(1));
                break;
            }
            default:
                s[0] = static_cast<char>(rng());  // another heap size
                break;
        }
    }
    if (s.size() > 4096) {
        s.resize(4096);
    }
    return s;
}

}  // namespace

static int fuzz_main(int argc, char **argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s ITERATIONS SEED [FILE...]\n", argv[0]);
        return 2;
    }
    // The console writes to standard output: send it to /dev/null (unless FUZZ_CONSOLE_SHOW is
    // set, to watch a replay), keep the summary.
    FILE *summary = fdopen(dup(STDOUT_FILENO), "w");
    if (std::getenv("FUZZ_CONSOLE_SHOW") == nullptr) {
        int null_fd = open("/dev/null", O_WRONLY);
        dup2(null_fd, STDOUT_FILENO);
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
        std::fprintf(summary, "fuzz_console: %d files replayed, no faults\n", argc - 3);
        return 0;
    }
    std::vector<std::string> pool;
    for (const char *seed : kSeeds) {
        for (size_t heap_choice = 0; heap_choice < sizeof kHeapSizes / sizeof kHeapSizes[0]; heap_choice++) {
            pool.push_back(std::string(1, static_cast<char>(heap_choice)) + seed);
            run(pool.back());
        }
    }
    for (long it = 0; it < iterations; it++) {
        run(mutate(pool[rng() % pool.size()], pool, rng));
    }
    std::fprintf(summary, "fuzz_console: %ld inputs (%ld programs abandoned), no faults\n",
                 iterations + static_cast<long>(pool.size()), abandoned_count);
    return 0;
}

// On the board's stack, where the firmware parses the same input.
int main(int argc, char **argv) { return run_main_on_board_stack(fuzz_main, argc, argv); }
