// Port-heap allocator: random workloads against a reference model, fit size, pools, threads.
#include "lib/tlsf/tlsf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

// Total bytes for the control structure and the pool together, so the largest block a BoardHeap
// can serve is smaller than this. It is a multiple of 8 (8 * 11115), matching the words of Region.
constexpr size_t BOARD_POOL = 88920;
// The max_pool_size argument (270336). It determines tlsf_size, the room the control structure
// takes, and is the limit tlsf_add_pool enforces; it is unrelated to how much memory a BoardHeap
// really has.
constexpr size_t BOARD_MAX = 0x42000;
// One machine word, which is also the distance between the end of one block's usable bytes and the
// start of the next block's. An offset of W breaks 8-byte alignment only where a word is 4 bytes.
constexpr size_t W = sizeof(void *);

// Half-open address range: first is the lowest address, second is one past the end.
typedef std::pair<uintptr_t, uintptr_t> Range;

// One block as the pool walk reports it. ptr is the address a caller of tlsf_malloc would hold and
// size the usable bytes, so both can be compared directly with the entries kept by Model.
struct Walked {
    uintptr_t ptr;
    size_t size;
    bool used;
};

// Takes a snapshot of the pool's blocks in address order. The lambda captures nothing, so it
// converts to the plain function pointer the C interface takes, and the result vector travels
// through the user argument instead. The snapshot does not follow later allocations; walk again
// after changing the heap.
std::vector<Walked> walk(pool_t pool) {
    std::vector<Walked> out;
    tlsf_walk_pool(
        pool,
        [](void *p, size_t size, int used, void *user) {
            auto *out = static_cast<std::vector<Walked> *>(user);
            out->push_back({reinterpret_cast<uintptr_t>(p), size, used != 0});
        },
        &out);
    return out;
}

// Usable size of the biggest free block over the given pools, or 0 when nothing is free, which
// callers use as the sign of exhaustion. The value is a block size, not a request that must
// succeed: pass it through tlsf_fit_size first.
size_t largest_free(const std::vector<pool_t> &pools) {
    size_t best = 0;
    for (pool_t p : pools) {
        for (const Walked &w : walk(p)) {
            if (!w.used && w.size > best) {
                best = w.size;
            }
        }
    }
    return best;
}

// An 8-byte aligned region owned by the test.
struct Region {
    // Rounds up to whole 8-byte words and adds a spare one. For 6000 bytes that is 751 words or
    // 6008 bytes, so at(6000) still points into the storage and a small extra offset stays inside
    // it. The vector is not resized afterwards, which keeps the addresses given to the allocator
    // stable.
    explicit Region(size_t bytes) : words((bytes + 7) / 8 + 1) {}
    char *at(size_t offset = 0) { return reinterpret_cast<char *>(words.data()) + offset; }
    std::vector<uint64_t> words;
};

// Byte i of the fill for a block. The seed's four bytes repeat every 4 positions, i * 151 varies
// the low byte over 256 positions, and i >> 9 changes the value every 512 bytes, so contents
// copied from a wrong offset show up. With seed 0, byte 0 is 0, byte 1 is 151 and byte 512 is 1.
uint8_t pattern(uint32_t seed, size_t i) { return uint8_t((seed >> ((i & 3) * 8)) ^ (i * 151u) ^ (i >> 9)); }

// What the allocator has handed out: each live block's address, usable size and the
// pattern written over all of it. Checks that blocks never overlap, stay inside the
// pools, and keep their contents.
class Model {
public:
    // The model neither allocates nor frees: the test calls the allocator and reports each result
    // here. bounds lists the address ranges blocks may lie in, while pools is what check_structure
    // and largest_free walk, so both must cover every pool the test allocates from.
    Model(tlsf_t t, std::vector<pool_t> pools, std::vector<Range> bounds)
        : t_(t), pools_(std::move(pools)), bounds_(std::move(bounds)) {}

    // Registers a fresh block and fills it. All checks come before the first write, so a bad
    // pointer is reported without scribbling over other blocks. A failed ASSERT only returns from
    // this method, which is why callers wrap the call in ASSERT_NO_FATAL_FAILURE.
    void add(void *p, size_t requested, uint32_t seed) {
        ASSERT_NE(p, nullptr);
        uintptr_t a = reinterpret_cast<uintptr_t>(p);
        // The usable size may exceed the request. The pattern covers all of it, so a block whose
        // reported size reaches into its neighbour damages something that a later check notices.
        size_t size = tlsf_block_size(p);
        ASSERT_EQ(a % 8, 0u);
        ASSERT_GE(size, requested);
        bool inside = false;
        for (auto [lo, hi] : bounds_) {
            // The whole block has to lie within a single range; one that starts in one pool and
            // ends in another matches neither.
            inside |= a >= lo && a + size <= hi;
        }
        ASSERT_TRUE(inside) << "block outside every pool";
        // Live blocks are disjoint and sorted by address, so only the two neighbours of the new
        // one can overlap it. An address handed out twice is caught here too: next is then the
        // existing entry at a, and a + size is greater than a.
        auto next = live_.lower_bound(a);
        ASSERT_TRUE(next == live_.end() || a + size <= next->first) << "overlaps the next live block";
        if (next != live_.begin()) {
            auto prev = std::prev(next);
            ASSERT_LE(prev->first + prev->second.size, a) << "overlaps the previous live block";
        }
        uint8_t *bytes = static_cast<uint8_t *>(p);
        for (size_t i = 0; i < size; i++) {
            bytes[i] = pattern(seed, i);
        }
        live_[a] = {size, seed};
    }

    // Verifies the first `upto` bytes (all by default) and forgets the block.
    void remove(void *p, size_t upto = SIZE_MAX) {
        auto it = live_.find(reinterpret_cast<uintptr_t>(p));
        ASSERT_NE(it, live_.end());
        // Reads the block's memory, so remove has to run before the block goes back to the
        // allocator. With upto 0 no byte is read, but the block must still be registered.
        verify(it, upto);
        live_.erase(it);
    }

    // After a successful realloc from `from` to `to` (n bytes requested): the old contents
    // up to n must have come along; the new block then gets a fresh pattern.
    void relocate(void *from, void *to, size_t n, uint32_t seed) {
        // The old address serves only as a key and is not read: after a move that memory belongs
        // to the allocator again.
        auto it = live_.find(reinterpret_cast<uintptr_t>(from));
        ASSERT_NE(it, live_.end());
        // The entry is copied because erase invalidates the iterator. It has to be gone before add
        // runs, or a block resized in place would be reported as overlapping itself.
        Live old = it->second;
        live_.erase(it);
        const uint8_t *bytes = static_cast<const uint8_t *>(to);
        // old.size is the usable size, so any bytes beyond the original request must survive as
        // well. Growing a 100-byte block to 300 compares its 100 old bytes; shrinking 2000 to 100
        // compares the first 100.
        for (size_t i = 0; i < std::min(n, old.size); i++) {
            ASSERT_EQ(bytes[i], pattern(old.seed, i)) << "realloc lost byte " << i;
        }
        add(to, n, seed);
    }

    void verify_all() {
        // A mismatch leaves only the inner verify call, so the loop goes on and reports one
        // failure for each damaged block.
        for (auto it = live_.begin(); it != live_.end(); ++it) {
            verify(it, SIZE_MAX);
        }
    }

    // Walks every pool: the used blocks are exactly the live ones, blocks tile the pool, no
    // two free blocks touch, and the control structure is consistent.
    void check_structure() {
        ASSERT_EQ(tlsf_check(t_), 0);
        // Counts used blocks for the comparison at the end. The loop shows that each used block is
        // known to the model; equal counts then show that no live block is absent from the walk.
        size_t used = 0;
        for (pool_t pool : pools_) {
            ASSERT_EQ(tlsf_check_pool(pool), 0);
            std::vector<Walked> blocks = walk(pool);
            for (size_t i = 0; i < blocks.size(); i++) {
                const Walked &w = blocks[i];
                if (i + 1 < blocks.size()) {
                    // One word separates neighbouring blocks. With 4-byte words, a block at 0x1000
                    // of size 100 ends at 0x1064 and the next one must start at 0x1068.
                    ASSERT_EQ(w.ptr + w.size + W, blocks[i + 1].ptr) << "blocks do not tile the pool";
                    // Freeing has to merge a block with a free neighbour at once, so two free
                    // blocks in a row mean a merge was missed.
                    ASSERT_FALSE(!w.used && !blocks[i + 1].used) << "adjacent free blocks";
                }
                if (w.used) {
                    auto it = live_.find(w.ptr);
                    ASSERT_NE(it, live_.end()) << "used block the model does not know";
                    ASSERT_EQ(it->second.size, w.size);
                    used++;
                }
            }
        }
        ASSERT_EQ(used, live_.size());
    }

    bool empty() const { return live_.empty(); }
    size_t count() const { return live_.size(); }
    // The n-th live block in address order, found by stepping through the map. n must be below
    // count(), so callers make sure the model is not empty.
    void *nth(size_t n) const {
        auto it = live_.begin();
        std::advance(it, long(n));
        return reinterpret_cast<void *>(it->first);
    }
    // The leading :: is needed because this member hides the free function of the same name.
    size_t largest_free() const { return ::largest_free(pools_); }
    // Returns a copy of the addresses in ascending order, so callers can remove blocks while
    // looping over the result. Tests that free every other block depend on that order.
    std::vector<void *> all() const {
        std::vector<void *> out;
        for (auto &[a, _] : live_) {
            out.push_back(reinterpret_cast<void *>(a));
        }
        return out;
    }

private:
    // size is the usable size seen when the block was added; check_structure compares it with the
    // walk to detect a changed block header. The seed is enough to recompute the contents, so no
    // copy of them is kept.
    struct Live {
        size_t size;
        uint32_t seed;
    };

    // Stops at the first wrong byte. upto is cut to the block's size, so SIZE_MAX means the whole
    // block.
    void verify(std::map<uintptr_t, Live>::iterator it, size_t upto) {
        const uint8_t *bytes = reinterpret_cast<const uint8_t *>(it->first);
        size_t n = std::min(upto, it->second.size);
        for (size_t i = 0; i < n; i++) {
            ASSERT_EQ(bytes[i], pattern(it->second.seed, i)) << "block " << it->first << " byte " << i;
        }
    }

    tlsf_t t_;
    std::vector<pool_t> pools_;
    std::vector<Range> bounds_;
    // Keyed by block address. The ordering is what makes the neighbour lookup in add work and
    // gives nth and all their address order.
    std::map<uintptr_t, Live> live_;
};

// The board's port heap: control structure and one pool in one 88,920-byte region.
struct BoardHeap {
    BoardHeap() : region(BOARD_POOL) {
        t = tlsf_create_with_pool(region.at(), BOARD_POOL, BOARD_MAX);
        pool = tlsf_get_pool(t);
        uintptr_t lo = reinterpret_cast<uintptr_t>(region.at());
        model = std::make_unique<Model>(t, std::vector<pool_t>{pool},
                                        std::vector<Range>{{lo, lo + BOARD_POOL}});
        // The untouched pool, which is one free block. Tests compare against it at the end to show
        // that everything was returned and merged.
        initial = walk(pool);
    }
    Region region;
    tlsf_t t = nullptr;
    pool_t pool = nullptr;
    // Held by pointer because a Model needs the allocator handle and the pool, which exist only
    // once the constructor body has run.
    std::unique_ptr<Model> model;
    std::vector<Walked> initial;
};

// One random workload. Sizes are bounds for requests in bytes, and memalign_pct is the share of
// allocations, not of all operations, that go through tlsf_memalign.
struct Profile {
    const char *name;
    uint32_t seed;
    size_t small_max;    // most requests are 1..small_max
    size_t large_max;    // one in ten is up to large_max
    int memalign_pct;
};

// Runs ops random operations on a fresh heap and mirrors each one in the model: roughly 45%
// allocate, 35% free and 20% reallocate. The generator is seeded from the profile, so a failure
// repeats with the same build. At the end everything is freed and the pool must look as it did at
// the start.
void run_random(const Profile &pr, int ops) {
    BoardHeap h;
    ASSERT_NE(h.t, nullptr);
    std::mt19937 rng(pr.seed);
    auto pick = [&](size_t lo, size_t hi) { return std::uniform_int_distribution<size_t>(lo, hi)(rng); };
    // The lower limit is 1, so a null result in the loop means a refusal and not an answer to a
    // request of size 0.
    auto request = [&] { return pick(1, pick(0, 9) == 0 ? pr.large_max : pr.small_max); };
    Model &m = *h.model;
    for (int op = 0; op < ops; op++) {
        size_t r = pick(0, 99);
        // An empty model forces an allocation, because the other two branches need a block to
        // pick.
        if (r < 45 || m.empty()) {
            size_t n = request();
            void *p;
            if (int(pick(0, 99)) < pr.memalign_pct) {
                // Powers of two from 16 to 1024.
                size_t align = size_t(16) << pick(0, 6);
                // Null is accepted without comparing free sizes: padding up to the alignment can
                // take more room than n alone.
                p = tlsf_memalign(h.t, align, n);
                if (p) {
                    ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % align, 0u);
                }
            } else {
                p = tlsf_malloc(h.t, n);
                if (!p) {
                    // A refusal is only allowed when no free block was sure to fit.
                    ASSERT_LT(tlsf_fit_size(h.t, m.largest_free()), n);
                }
            }
            if (p) {
                ASSERT_NO_FATAL_FAILURE(m.add(p, n, uint32_t(rng())));
            }
        } else if (r < 80) {
            void *p = m.nth(pick(0, m.count() - 1));
            ASSERT_NO_FATAL_FAILURE(m.remove(p));
            tlsf_free(h.t, p);
        } else {
            void *p = m.nth(pick(0, m.count() - 1));
            size_t n = request();
            // Either outcome is checked: a non-null result must carry the old contents, while null
            // must leave the old block allocated and intact.
            void *q = tlsf_realloc(h.t, p, n);
            if (q) {
                ASSERT_NO_FATAL_FAILURE(m.relocate(p, q, n, uint32_t(rng())));
            } else {
                // Checks that the refused block kept all its bytes, then registers it again with a
                // new pattern. The original request is not recorded, so 0 is passed as the minimum
                // size.
                ASSERT_NO_FATAL_FAILURE(m.remove(p));
                ASSERT_NO_FATAL_FAILURE(m.add(p, 0, uint32_t(rng())));
            }
        }
        // Both checks go over the whole heap, so they run once in 500 operations, which is 80
        // times in a run of 40000.
        if (op % 500 == 0) {
            ASSERT_NO_FATAL_FAILURE(m.check_structure());
            ASSERT_NO_FATAL_FAILURE(m.verify_all());
        }
    }
    ASSERT_NO_FATAL_FAILURE(m.check_structure());
    ASSERT_NO_FATAL_FAILURE(m.verify_all());
    for (void *p : m.all()) {
        ASSERT_NO_FATAL_FAILURE(m.remove(p));
        tlsf_free(h.t, p);
    }
    std::vector<Walked> final_blocks = walk(h.pool);
    // A single free block with the original address and size shows that nothing leaked and that
    // each merge happened, including those around blocks split by aligned allocations.
    ASSERT_EQ(final_blocks.size(), 1u);
    EXPECT_FALSE(final_blocks[0].used);
    EXPECT_EQ(final_blocks[0].ptr, h.initial[0].ptr);
    EXPECT_EQ(final_blocks[0].size, h.initial[0].size);
    EXPECT_EQ(tlsf_check(h.t), 0);
}

// Carries only the parameter; run_random builds a heap of its own for each profile.
class TlsfRandom : public ::testing::TestWithParam<Profile> {};

TEST_P(TlsfRandom, ModelSurvivesMixedWorkload) { run_random(GetParam(), 40000); }

// The profiles differ in what they stress: many small blocks, a mix, requests so large that three
// of 40000 bytes cannot be live together, and half the allocations aligned. The last argument
// turns the profile name into the test name suffix, so names must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(TlsfProfiles, TlsfRandom,
                         ::testing::Values(Profile{"small", 1, 64, 256, 0},  //
                                           Profile{"mixed", 2, 512, 8192, 5},
                                           Profile{"large", 3, 4096, 40000, 10},
                                           Profile{"aligned", 4, 300, 3000, 50}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(TlsfBasics, EdgeRequests) {
    BoardHeap h;
    EXPECT_EQ(tlsf_malloc(h.t, 0), nullptr);
    // Cannot fit even in an empty heap, since the control structure takes part of the region.
    EXPECT_EQ(tlsf_malloc(h.t, BOARD_POOL), nullptr);
    // Sizes at the top of size_t: rounding SIZE_MAX or SIZE_MAX - 3 up to a multiple of 8 wraps to
    // 0, so an allocator that rounds before checking would hand out a tiny block.
    EXPECT_EQ(tlsf_malloc(h.t, SIZE_MAX), nullptr);
    EXPECT_EQ(tlsf_malloc(h.t, SIZE_MAX - 3), nullptr);
    EXPECT_EQ(tlsf_memalign(h.t, 64, 0), nullptr);
    // 48 is not a power of two and is refused as an alignment.
    EXPECT_EQ(tlsf_memalign(h.t, 48, 16), nullptr);
    EXPECT_EQ(tlsf_memalign(h.t, size_t(1) << 31, 16), nullptr);
    // Adding the 64-byte alignment to this size wraps to 55, which would look like an easy
    // request.
    EXPECT_EQ(tlsf_memalign(h.t, 64, SIZE_MAX - 8), nullptr);
    EXPECT_EQ(tlsf_block_size(nullptr), 0u);
    // Freeing null must do nothing; the check and the single block in the walk below confirm it.
    tlsf_free(h.t, nullptr);
    EXPECT_EQ(tlsf_check(h.t), 0);
    EXPECT_EQ(walk(h.pool).size(), 1u);

    void *one = tlsf_malloc(h.t, 1);
    ASSERT_NE(one, nullptr);
    EXPECT_GE(tlsf_block_size(one), 1u);
    void *small_align = tlsf_memalign(h.t, 4, 10);  // alignments up to 8 are plain allocations
    ASSERT_NE(small_align, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(small_align) % 8, 0u);
    tlsf_free(h.t, one);
    tlsf_free(h.t, small_align);
    EXPECT_EQ(walk(h.pool).size(), 1u);
}

TEST(TlsfPools, AddPoolAcceptsAndRejects) {
    Region control(tlsf_size(4096));
    Region mem(8192);
    tlsf_t t = tlsf_create(control.at(), 4096);
    ASSERT_NE(t, nullptr);
    // The control memory itself must be aligned, so an address 2 bytes in is refused.
    EXPECT_EQ(tlsf_create(control.at(2), 4096), nullptr);
    // tlsf_create sets up the control structure alone; a pool appears only through tlsf_add_pool.
    EXPECT_EQ(tlsf_get_pool(t), nullptr);
    // offset and bytes describe the piece of mem offered as a pool, and ok tells whether
    // tlsf_add_pool should take it.
    struct Case {
        size_t offset, bytes;
        bool ok;
    } cases[] = {
        {1, 1024, false},    // not word-aligned
        {2, 1024, false},    //
        {0, 0, false},       // empty
        {0, 16, false},      // no room for a block and the sentinel
        {0, 4097, false},    // above max_pool_size
        {0, 4096, true},     // exactly max_pool_size
        {W, 4096, true},     // word- but not 8-aligned
        {0, 64, true},       //
        {W, 7 * W + 2, true},  // odd size
    };
    for (const Case &c : cases) {
        // Each case gets its own allocator, because the cases offer overlapping pieces of the same
        // memory.
        Region ctl2(tlsf_size(4096));
        tlsf_t t2 = tlsf_create(ctl2.at(), 4096);
        pool_t p = tlsf_add_pool(t2, mem.at(c.offset), c.bytes);
        SCOPED_TRACE(testing::Message() << "offset " << c.offset << " bytes " << c.bytes);
        EXPECT_EQ(p != nullptr, c.ok);
        if (!p) {
            continue;
        }
        EXPECT_EQ(tlsf_get_pool(t2), p);
        EXPECT_EQ(tlsf_check(t2), 0);
        std::vector<Walked> w = walk(p);
        ASSERT_EQ(w.size(), 1u);
        uintptr_t lo = reinterpret_cast<uintptr_t>(mem.at(c.offset));
        // The free block has to lie inside the bytes offered, also when the start is only
        // word-aligned or the size is odd and part of it cannot be used.
        EXPECT_GE(w[0].ptr, lo);
        EXPECT_LE(w[0].ptr + w[0].size, lo + c.bytes);
        void *q = tlsf_malloc(t2, tlsf_fit_size(t2, w[0].size));
        EXPECT_NE(q, nullptr);
        tlsf_free(t2, q);
    }
    // Eight bytes beyond the control structure leave no room for a pool. The call may write over
    // the control memory used by t, so it comes last, when t is no longer needed.
    EXPECT_EQ(tlsf_create_with_pool(control.at(), tlsf_size(4096) + 8, 4096), nullptr);
}

TEST(TlsfPools, TwoPoolsShareOneAllocator) {
    const size_t max = 16384;
    Region control(tlsf_size(max)), a(6000), b(10000);
    tlsf_t t = tlsf_create(control.at(), max);
    pool_t pa = tlsf_add_pool(t, a.at(), 6000);
    // Starts one word into the region and is shortened by the same word, so it ends exactly at
    // b.at(10000).
    pool_t pb = tlsf_add_pool(t, b.at(W), 10000 - W);
    ASSERT_NE(pa, nullptr);
    ASSERT_NE(pb, nullptr);
    EXPECT_EQ(tlsf_get_pool(t), pa);
    auto bound = [](Region &r, size_t off, size_t n) {
        uintptr_t lo = reinterpret_cast<uintptr_t>(r.at(off));
        return Range{lo, lo + n};
    };
    Model m(t, {pa, pb}, {bound(a, 0, 6000), bound(b, W, 10000 - W)});
    // Exhaust both pools with mixed sizes; both must be used.
    std::mt19937 rng(7);
    bool in_a = false, in_b = false;
    for (;;) {
        size_t n = 1 + rng() % 700;
        void *p = tlsf_malloc(t, n);
        // A refusal of n may only mean that n is too big for the holes left. The pools count as
        // exhausted once a single byte is refused as well.
        if (!p) {
            p = tlsf_malloc(t, 1);
            if (!p) {
                break;
            }
            n = 1;
        }
        ASSERT_NO_FATAL_FAILURE(m.add(p, n, uint32_t(rng())));
        in_a |= p >= static_cast<void *>(a.at()) && p < static_cast<void *>(a.at(6000));
        in_b |= p >= static_cast<void *>(b.at()) && p < static_cast<void *>(b.at(10000));
    }
    EXPECT_TRUE(in_a && in_b);
    ASSERT_NO_FATAL_FAILURE(m.check_structure());
    EXPECT_EQ(m.largest_free(), 0u) << "a free block survived exhaustion";

    // A pool with a block in use cannot be removed; once empty it can.
    std::vector<void *> live = m.all();
    // Empties pool b completely so that it can be removed. live keeps the stale addresses, but
    // from here on they are only compared, not read.
    for (void *p : live) {
        if (p >= static_cast<void *>(b.at()) && p < static_cast<void *>(b.at(10000))) {
            ASSERT_NO_FATAL_FAILURE(m.remove(p));
            tlsf_free(t, p);
        }
    }
    for (void *p : live) {
        if (p >= static_cast<void *>(a.at()) && p < static_cast<void *>(a.at(6000))) {
            // Pool a still has this block in use, so the call must change nothing. Freeing one
            // block afterwards leaves exactly one hole in pool a.
            tlsf_remove_pool(t, pa);  // still in use: ignored
            ASSERT_NO_FATAL_FAILURE(m.remove(p));
            tlsf_free(t, p);
            break;
        }
    }
    // Runs before pool b is removed, because the model would go on walking both pools. After the
    // removal only the allocator's own checks are used.
    ASSERT_NO_FATAL_FAILURE(m.check_structure());
    tlsf_remove_pool(t, pb);
    EXPECT_EQ(tlsf_check(t), 0);
    // Only the hole in pool a remains; nothing comes from b any more.
    for (void *p; (p = tlsf_malloc(t, 8)) != nullptr;) {
        EXPECT_TRUE(p >= static_cast<void *>(a.at()) && p < static_cast<void *>(a.at(6000)));
    }
    EXPECT_EQ(tlsf_check(t), 0);
    EXPECT_EQ(tlsf_check_pool(pa), 0);
}

TEST(TlsfPools, BoardSizes) {
    BoardHeap h;
    ASSERT_NE(h.t, nullptr);
    ASSERT_EQ(h.initial.size(), 1u);
    // The pool's own overhead must stay below four words; the rest of the region after the control
    // structure is one free block.
    EXPECT_GT(h.initial[0].size, BOARD_POOL - tlsf_size(BOARD_MAX) - 4 * W);
    EXPECT_LT(tlsf_size(BOARD_MAX), 4096u);

    // Pools of any size up to max_pool_size, and nothing above it.
    Region control(tlsf_size(BOARD_MAX)), big(BOARD_MAX + 8);
    tlsf_t t = tlsf_create(control.at(), BOARD_MAX);
    // The memory for these 4 extra bytes exists, so the refusal comes from max_pool_size and not
    // from the region.
    EXPECT_EQ(tlsf_add_pool(t, big.at(), BOARD_MAX + 4), nullptr);
    pool_t p = tlsf_add_pool(t, big.at(), BOARD_MAX);
    ASSERT_NE(p, nullptr);
    size_t free_size = walk(p)[0].size;
    void *all = tlsf_malloc(t, tlsf_fit_size(t, free_size));
    ASSERT_NE(all, nullptr);
    // Fills every usable byte. If the reported size were too large, this would overwrite the end
    // of the pool and the two checks below would fail.
    std::memset(all, 0xA5, tlsf_block_size(all));
    EXPECT_EQ(tlsf_check(t), 0);
    EXPECT_EQ(tlsf_check_pool(p), 0);
}

// For one free block of every size a pool can produce, fit size is the exact boundary:
// that request succeeds and one byte more fails.
TEST(TlsfFit, SingleBlockBoundary) {
    Region control(tlsf_size(BOARD_MAX)), mem(BOARD_MAX);
    std::vector<size_t> sizes;
    // Each word multiple up to 4200 bytes, so the small classes and the first larger ones are
    // covered without gaps.
    for (size_t n = 6 * W; n <= 4200; n += W) {
        sizes.push_back(n);
    }
    // Beyond that the sizes grow by about a quarter: 4200, 5254, 6571 and so on, each rounded down
    // to a whole word when stored.
    for (size_t n = 4200; n <= BOARD_MAX; n = n * 5 / 4 + 4) {
        sizes.push_back(n & ~(W - 1));
    }
    // Added separately so that the upper limit is covered wherever the growth steps land.
    sizes.push_back(BOARD_MAX);
    for (size_t bytes : sizes) {
        // Creating the allocator again in the same memory discards the previous pool, so the block
        // taken in the last round needs no free.
        tlsf_t t = tlsf_create(control.at(), BOARD_MAX);
        pool_t p = tlsf_add_pool(t, mem.at(), bytes);
        ASSERT_NE(p, nullptr) << bytes;
        size_t block = walk(p)[0].size;
        size_t fit = tlsf_fit_size(t, block);
        SCOPED_TRACE(testing::Message() << "block " << block << " fit " << fit);
        ASSERT_GT(fit, 0u);
        ASSERT_LE(fit, block);
        if (block < 256) {
            EXPECT_EQ(fit, block);  // small classes are exact
        } else {
            // Larger requests are rounded up to a class boundary before the search, so a block
            // between two boundaries cannot serve its full size. A block of 4000 must still have a
            // fit size above 3875.
            EXPECT_GT(fit, block - block / 32);  // class granularity bounds the loss
        }
        // The failing request goes first: the successful one takes the only block, after which any
        // refusal would prove nothing.
        EXPECT_EQ(tlsf_malloc(t, fit + 1), nullptr);
        void *q = tlsf_malloc(t, fit);
        ASSERT_NE(q, nullptr);
        EXPECT_GE(tlsf_block_size(q), fit);
        EXPECT_EQ(tlsf_check(t), 0);
    }
    tlsf_t t = tlsf_create(control.at(), BOARD_MAX);
    EXPECT_EQ(tlsf_fit_size(t, 0), 0u);
    EXPECT_EQ(tlsf_fit_size(t, 11), 0u);  // below the smallest block
    EXPECT_LE(tlsf_fit_size(t, SIZE_MAX), SIZE_MAX / 2);
}

// Fill the pool completely, punch holes of known sizes, and check the walk finds the
// largest one and its fit size is the boundary of what can be allocated.
TEST(TlsfFit, LargestHoleAmongMany) {
    struct Case {
        // Requested sizes in the order they are carved. The last set sits on both sides of 256 and
        // 512.
        std::vector<size_t> holes;
    } cases[] = {
        {{100}}, {{300, 100, 5000}}, {{1000, 2000, 1500}}, {{40000, 12, 40}}, {{257, 255, 511, 513}},
    };
    for (const Case &c : cases) {
        BoardHeap h;
        std::vector<void *> holes, barriers;
        for (size_t n : c.holes) {
            holes.push_back(tlsf_malloc(h.t, n));
            // A used block behind each hole keeps the holes from merging with each other or with
            // the rest of the pool when they are freed.
            barriers.push_back(tlsf_malloc(h.t, 16));
            ASSERT_NE(holes.back(), nullptr);
            ASSERT_NE(barriers.back(), nullptr);
        }
        // Consume the rest, checking fit size on the way.
        for (size_t big; (big = largest_free({h.pool})) != 0;) {
            void *p = tlsf_malloc(h.t, tlsf_fit_size(h.t, big));
            ASSERT_NE(p, nullptr) << big;
            barriers.push_back(p);
        }
        EXPECT_EQ(tlsf_malloc(h.t, 1), nullptr);
        EXPECT_EQ(tlsf_check(h.t), 0);
        size_t expect = 0;
        for (void *p : holes) {
            // The size has to be read before the block is freed. Block sizes are compared rather
            // than the requested ones, since the allocator may round up.
            expect = std::max(expect, tlsf_block_size(p));
            tlsf_free(h.t, p);
        }
        size_t big = largest_free({h.pool});
        EXPECT_EQ(big, expect);
        size_t fit = tlsf_fit_size(h.t, big);
        EXPECT_EQ(tlsf_malloc(h.t, fit + 1), nullptr);
        void *p = tlsf_malloc(h.t, fit);
        EXPECT_NE(p, nullptr);
        EXPECT_EQ(tlsf_check(h.t), 0);
        EXPECT_EQ(tlsf_check_pool(h.pool), 0);
    }
}

TEST(TlsfRealloc, GrowsInPlaceIntoFreeNeighbour) {
    struct Case {
        // a is the block to grow, b the neighbour that is freed beforehand, and grow_to the new
        // request. For 100 and 200 with 4-byte words the space in place is 100 + 4 + 200 = 304
        // bytes: 300 fits, 600 does not.
        size_t a, b, grow_to;
        bool in_place;
    } cases[] = {
        {100, 200, 150, true},     // into part of the neighbour
        {100, 200, 300, true},     // close to all of it
        {100, 16, 104, true},      // a minimal neighbour
        {100, 200, 600, false},    // beyond it: must move
        {3000, 5000, 7900, true},  // larger classes
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << "+" << c.b << "->" << c.grow_to);
        BoardHeap h;
        Model &m = *h.model;
        // On a fresh heap these three come out next to each other in address order; the barrier
        // separates the freed b from the remaining free space.
        void *a = tlsf_malloc(h.t, c.a);
        void *b = tlsf_malloc(h.t, c.b);
        void *barrier = tlsf_malloc(h.t, 32);
        // b is left out of the model because it is freed before the next check, and a used block
        // is expected to be known there.
        ASSERT_NO_FATAL_FAILURE(m.add(a, c.a, 11));
        ASSERT_NO_FATAL_FAILURE(m.add(barrier, 32, 33));
        tlsf_free(h.t, b);
        void *q = tlsf_realloc(h.t, a, c.grow_to);
        ASSERT_NE(q, nullptr);
        EXPECT_EQ(q == a, c.in_place);
        ASSERT_NO_FATAL_FAILURE(m.relocate(a, q, c.grow_to, 12));
        ASSERT_NO_FATAL_FAILURE(m.check_structure());
    }
}

TEST(TlsfRealloc, ShrinkNullZeroAndFailure) {
    BoardHeap h;
    Model &m = *h.model;
    void *a = tlsf_realloc(h.t, nullptr, 2000);  // null pointer allocates
    // Keeps the tail cut off by the shrink from merging with the large free block behind it.
    void *barrier = tlsf_malloc(h.t, 16);
    ASSERT_NO_FATAL_FAILURE(m.add(a, 2000, 1));
    ASSERT_NO_FATAL_FAILURE(m.add(barrier, 16, 2));

    // Shrinking keeps the address and gives the tail back.
    size_t free_before = largest_free({h.pool});
    void *s = tlsf_realloc(h.t, a, 100);
    EXPECT_EQ(s, a);
    ASSERT_NO_FATAL_FAILURE(m.relocate(a, s, 100, 3));
    ASSERT_NO_FATAL_FAILURE(m.check_structure());
    // The largest free block is still the rest of the pool, because the tail became a hole of its
    // own in front of the barrier.
    EXPECT_EQ(largest_free({h.pool}), free_before);
    EXPECT_LT(tlsf_block_size(s), 200u);
    std::vector<Walked> w = walk(h.pool);
    // The walk starts with the shrunken block, then the tail, then the barrier.
    ASSERT_GE(w.size(), 3u);
    EXPECT_FALSE(w[1].used);  // the tail, held in front of the barrier
    // Of 2000 bytes about 1900 come back, less what rounding and the new block header take.
    EXPECT_GT(w[1].size, 1800u);

    // A request that cannot be met leaves the block as it was.
    EXPECT_EQ(tlsf_realloc(h.t, s, BOARD_POOL), nullptr);
    EXPECT_EQ(tlsf_realloc(h.t, s, SIZE_MAX), nullptr);
    ASSERT_NO_FATAL_FAILURE(m.check_structure());
    ASSERT_NO_FATAL_FAILURE(m.verify_all());

    // Size 0 frees.
    ASSERT_NO_FATAL_FAILURE(m.remove(s));
    EXPECT_EQ(tlsf_realloc(h.t, s, 0), nullptr);
    ASSERT_NO_FATAL_FAILURE(m.remove(barrier));
    tlsf_free(h.t, barrier);
    ASSERT_EQ(walk(h.pool).size(), 1u);
    EXPECT_EQ(walk(h.pool)[0].size, h.initial[0].size);
}

TEST(TlsfExhaustion, RefusesWithoutCorruption) {
    BoardHeap h;
    Model &m = *h.model;
    std::mt19937 rng(99);
    // Sizes go down so that smaller blocks fill what the larger ones could not use; the final
    // 1-byte requests take whatever is left.
    for (size_t n : {size_t(4000), size_t(300), size_t(24), size_t(1)}) {
        for (void *p; (p = tlsf_malloc(h.t, n)) != nullptr;) {
            ASSERT_NO_FATAL_FAILURE(m.add(p, n, uint32_t(rng())));
        }
        EXPECT_EQ(tlsf_check(h.t), 0);
    }
    EXPECT_EQ(largest_free({h.pool}), 0u);
    EXPECT_EQ(tlsf_memalign(h.t, 64, 1), nullptr);
    // Growing a block with nowhere to go fails and keeps it.
    void *victim = m.nth(m.count() / 2);
    // No free block exists, and 5000 is more than the requests that filled the pool, so the block
    // can neither grow where it is nor move.
    EXPECT_EQ(tlsf_realloc(h.t, victim, 5000), nullptr);
    ASSERT_NO_FATAL_FAILURE(m.check_structure());
    ASSERT_NO_FATAL_FAILURE(m.verify_all());
    // Free every other block: holes never merge, then everything merges back to one block.
    std::vector<void *> live = m.all();
    // The pool is full and live is in address order, so neighbouring entries are neighbouring
    // blocks. Freeing the even ones leaves a used block between any two holes.
    for (size_t i = 0; i < live.size(); i += 2) {
        ASSERT_NO_FATAL_FAILURE(m.remove(live[i]));
        tlsf_free(h.t, live[i]);
    }
    ASSERT_NO_FATAL_FAILURE(m.check_structure());
    // Each of these frees must merge with the holes beside it.
    for (size_t i = 1; i < live.size(); i += 2) {
        ASSERT_NO_FATAL_FAILURE(m.remove(live[i]));
        tlsf_free(h.t, live[i]);
    }
    ASSERT_EQ(walk(h.pool).size(), 1u);
    EXPECT_EQ(walk(h.pool)[0].size, h.initial[0].size);
}

TEST(TlsfMemalign, AlignmentsAndRelease) {
    BoardHeap h;
    Model &m = *h.model;
    uint32_t seed = 1;
    // Ten alignments with three sizes each, 30 aligned blocks that stay live together.
    for (size_t align = 16; align <= 8192; align *= 2) {
        for (size_t n : {size_t(1), size_t(24), size_t(700)}) {
            void *p = tlsf_memalign(h.t, align, n);
            ASSERT_NE(p, nullptr) << align << " " << n;
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % align, 0u);
            ASSERT_NO_FATAL_FAILURE(m.add(p, n, seed++));
        }
        // Perturb the pool so the next alignment starts from a different offset.
        void *q = tlsf_malloc(h.t, 8 * align / 16 + 4);
        // The size is align / 2 + 4, for example 12 at alignment 16. The model reads the usable
        // size from the block itself, so passing 1 only relaxes the minimum check.
        ASSERT_NO_FATAL_FAILURE(m.add(q, 1, seed++));
    }
    ASSERT_NO_FATAL_FAILURE(m.check_structure());
    // Padding split off in front of aligned blocks has to merge back as well, or more than one
    // block would remain.
    for (void *p : m.all()) {
        ASSERT_NO_FATAL_FAILURE(m.remove(p));
        tlsf_free(h.t, p);
    }
    ASSERT_EQ(walk(h.pool).size(), 1u);
    EXPECT_EQ(tlsf_check(h.t), 0);
}

// The port heap is shared by the main thread and the USB thread behind one lock; blocks are
// written outside the lock while the other thread allocates.
TEST(TlsfThreads, TwoThreadsBehindOneLock) {
    BoardHeap h;
    Model &m = *h.model;
    std::mutex lock;
    auto worker = [&](uint32_t seed) {
        // The generator and the list of blocks are private to each thread, so they need no lock;
        // the heap and the model are shared and are touched only while it is held.
        std::mt19937 rng(seed);
        std::vector<std::pair<uint8_t *, size_t>> mine;
        for (int op = 0; op < 20000; op++) {
            if (mine.empty() || rng() % 100 < 55) {
                size_t n = 1 + rng() % (rng() % 10 == 0 ? 3000 : 200);
                uint8_t *p;
                {
                    // The lock ends with this scope, so the memset below runs while the other
                    // thread may be allocating or freeing.
                    std::lock_guard<std::mutex> g(lock);
                    p = static_cast<uint8_t *>(tlsf_malloc(h.t, n));
                    if (p) {
                        m.add(p, n, 0);  // registers the range; this thread owns the contents
                    }
                }
                if (p) {
                    // Replaces the model's pattern with this thread's own byte in the n requested
                    // bytes; the bytes beyond n keep the model's fill.
                    std::memset(p, int(seed), n);
                    mine.push_back({p, n});
                }
            } else {
                size_t i = rng() % mine.size();
                auto [p, n] = mine[i];
                // Closes the gap with the last entry. p and n were copied out just before, so
                // overwriting the slot does not affect them.
                mine[i] = mine.back();
                mine.pop_back();
                // Any other value means a write from outside this thread reached a block it still
                // holds.
                for (size_t k = 0; k < n; k++) {
                    if (p[k] != uint8_t(seed)) {
                        ADD_FAILURE() << "thread " << seed << " block overwritten";
                        return;
                    }
                }
                std::memset(p, 0, n);
                std::lock_guard<std::mutex> g(lock);
                // The pattern was replaced by the memset calls, so no contents are compared and
                // only the registration is dropped.
                m.remove(p, 0);
                tlsf_free(h.t, p);
            }
        }
        std::lock_guard<std::mutex> g(lock);
        for (auto [p, n] : mine) {
            m.remove(p, 0);
            tlsf_free(h.t, p);
        }
    };
    // The seed is also the fill byte, so the two values must differ and fit into 8 bits.
    std::thread a(worker, 0x5A), b(worker, 0xC3);
    a.join();
    b.join();
    // Both threads have been joined, so the heap and model can be read without the lock.
    EXPECT_TRUE(m.empty());
    ASSERT_NO_FATAL_FAILURE(m.check_structure());
    ASSERT_EQ(walk(h.pool).size(), 1u);
    EXPECT_EQ(walk(h.pool)[0].size, h.initial[0].size);
}

}  // namespace
