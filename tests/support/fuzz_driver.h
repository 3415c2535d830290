// The small mutation fuzzer every fuzz target's main() runs, over the target's own seeds and
// the corpus files given:
//   TARGET ITERATIONS SEED [FILE...]
// ITERATIONS 0 replays the files and nothing else (the regression and corpus replays of the
// tests); otherwise the seeds and files are run once and then mutated ITERATIONS times, with
// inputs kept in the pool now and then so mutations build on each other. A fault aborts (the
// target's checks, or the sanitizer build's reports); a clean run prints one summary line.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

struct fuzz_driver {
    const char *name;
    std::vector<std::string> seeds;
    // Tokens of the input language the mutator splices in.
    std::vector<std::string> pieces;
    void (*run)(const uint8_t *data, size_t size);
    // A mutator that knows the format, used instead of the generic one when given.
    std::string (*mutate)(const std::string &in, std::mt19937 &rng) = nullptr;
    // Whether the input just run reached deeper (it then joins the pool); without it, inputs
    // join now and then at random.
    bool (*keep)() = nullptr;
};

inline std::string fuzz_read_file(const char *path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        std::fprintf(stderr, "cannot read %s\n", path);
        std::exit(2);
    }
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

inline std::string fuzz_mutate(const fuzz_driver &d, const std::string &in, const std::vector<std::string> &pool,
                               std::mt19937 &rng) {
    std::string s = in;
    int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits; e++) {
        size_t at = s.empty() ? 0 : rng() % s.size();
        switch (rng() % 7) {
            case 0:
                if (!s.empty()) s.erase(at, 1 + rng() % 16);
                break;
            case 1:
                s.insert(at, 1, static_cast<char>(rng() % 256));
                break;
            case 2:
                if (!d.pieces.empty()) s.insert(at, d.pieces[rng() % d.pieces.size()]);
                break;
            case 3:
                if (!s.empty()) s[at] ^= static_cast<char>(1u << (rng() % 8));
                break;
            case 4:
                if (!s.empty()) s[at] = static_cast<char>(rng() % 2 ? 0xFF : 0x00);
                break;
            case 5: {
                const std::string &other = pool[rng() % pool.size()];
                size_t from = other.empty() ? 0 : rng() % other.size();
                s.insert(at, other.substr(from, 1 + rng() % 64));
                break;
            }
            default:
                s.resize(at);  // cut short
                break;
        }
    }
    return s;
}

inline int fuzz_driver_main(const fuzz_driver &d, int argc, char **argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s ITERATIONS SEED [FILE...]\n", argv[0]);
        return 2;
    }
    long iterations = std::strtol(argv[1], nullptr, 10);
    std::mt19937 rng(static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10)));
    auto run = [&d](const std::string &s) { d.run(reinterpret_cast<const uint8_t *>(s.data()), s.size()); };
    std::vector<std::string> pool;
    for (int i = 3; i < argc; i++) {
        pool.push_back(fuzz_read_file(argv[i]));
        run(pool.back());
    }
    if (iterations == 0) {
        std::printf("%s: %d files replayed, no faults\n", d.name, argc - 3);
        return 0;
    }
    for (const std::string &s : d.seeds) {
        pool.push_back(s);
        run(s);
    }
    if (pool.empty()) {
        pool.push_back("");
    }
    for (long it = 0; it < iterations; it++) {
        const std::string &base = pool[rng() % pool.size()];
        std::string s = d.mutate != nullptr ? d.mutate(base, rng) : fuzz_mutate(d, base, pool, rng);
        run(s);
        bool keep = d.keep != nullptr ? d.keep() || rng() % 64 == 0 : rng() % 16 == 0;
        if (keep && pool.size() < 512) {
            pool.push_back(s);
        }
    }
    std::printf("%s: %ld inputs, no faults\n", d.name, iterations + static_cast<long>(pool.size()));
    return 0;
}
