// Fuzz target for display initialisation sequences (bytes a program passes to a display
// constructor) and the nine-bit framing of their bytes: walking the records must stay inside
// the buffer, agree with the validity check, and the framing must write exactly the bytes it
// reports.
//
// LLVMFuzzerTestOneInput is the entry a coverage-guided fuzzer calls; main() is a small
// mutation fuzzer of its own over built-in seeds (ITERATIONS 0 replays the files given):
//   fuzz_display_init ITERATIONS SEED [FILE...]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "shared-module/displayio/display_bus.h"
#include "tests/support/interpreter.h"

namespace {

void fault(const char *what) {
    std::fprintf(stderr, "fuzz_display_init: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // An exact-size copy, so that the sanitizer build catches any read past the end.
    std::vector<uint8_t> seq(data, data + size);
    const uint8_t *base = seq.empty() ? nullptr : seq.data();
    size_t offset = 0, covered = 0;
    displayio_init_record_t r;
    bool truncated = false;
    while (displayio_init_sequence_next(base, seq.size(), &offset, &r, &truncated)) {
        if (offset <= covered || offset > seq.size()) {
            fault("a record did not advance inside the buffer");
        }
        if (r.data_len > 0 && (r.data < base || r.data + r.data_len > base + seq.size())) {
            fault("record data outside the buffer");
        }
        if (r.delay_ms > 500) {
            fault("delay beyond 500 ms");
        }
        uint8_t framed[128 * 9 / 8 + 2];
        size_t n = displayio_nine_bit_pack(true, r.data, r.data_len, framed);
        if (n != (static_cast<size_t>(r.data_len) * 9 + 7) / 8) {
            fault("nine-bit framing wrote the wrong length");
        }
        covered = offset;
    }
    if (displayio_init_sequence_valid(base, seq.size()) != !truncated) {
        fault("the validity check disagrees with the walk");
    }
    if (!truncated && covered != seq.size()) {
        fault("a whole sequence left bytes unread");
    }
    return 0;
}

static int fuzz_main(int argc, char **argv) {
    long iterations = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 10000;
    unsigned seed = argc > 2 ? static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10)) : 1;
    auto run = [](const std::vector<uint8_t> &s) { LLVMFuzzerTestOneInput(s.data(), s.size()); };
    if (iterations == 0) {
        for (int i = 3; i < argc; i++) {
            std::ifstream f(argv[i], std::ios::binary);
            std::stringstream ss;
            ss << f.rdbuf();
            std::string s = ss.str();
            run(std::vector<uint8_t>(s.begin(), s.end()));
        }
        return 0;
    }
    const std::vector<std::vector<uint8_t>> seeds = {
        {0x01, 0x80, 0xFF, 0x29, 0x00},
        {0x11, 0x80, 0x78, 0x3A, 0x01, 0x55, 0x36, 0x01, 0x08, 0x21, 0x00, 0x13, 0x80, 0x0A, 0x29, 0x80, 0xFF},
        {0x2A, 0x04, 0x00, 0x00, 0x00, 0xEF},
        {},
    };
    std::mt19937 rng(seed);
    for (long i = 0; i < iterations; i++) {
        std::vector<uint8_t> s = seeds[rng() % seeds.size()];
        int edits = 1 + static_cast<int>(rng() % 4);
        for (int e = 0; e < edits; e++) {
            switch (rng() % 4) {
                case 0:
                    if (!s.empty()) {
                        s[rng() % s.size()] = static_cast<uint8_t>(rng());
                    }
                    break;
                case 1:
                    s.insert(s.begin() + static_cast<long>(s.empty() ? 0 : rng() % (s.size() + 1)),
                             static_cast<uint8_t>(rng()));
                    break;
                case 2:
                    if (!s.empty()) {
                        s.resize(rng() % s.size());
                    }
                    break;
                default:
                    for (int k = 0; k < 8; k++) {
                        s.push_back(static_cast<uint8_t>(rng()));
                    }
                    break;
            }
        }
        run(s);
    }
    std::printf("fuzz_display_init: %ld inputs\n", iterations);
    return 0;
}

// On the board's stack, where displays are set up and the console is drawn.
int main(int argc, char **argv) { return run_main_on_board_stack(fuzz_main, argc, argv); }
