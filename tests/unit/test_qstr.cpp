// Interned strings: the generated pools, lookup, interning into chunks and pools, limits.
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "heap_fixture.h"
#include "py/gc.h"
#include "py/oxstate.h"
#include "py/qstr.h"

namespace {

// Exercises the interned-string table from the bottom up: hash values, then the two built-in
// pools, then texts added at run time. Interning yields a number; lookup yields that same number,
// or 0 for an unknown text. The tests also look straight at the shared interpreter state:
// last_pool heads a chain of pools linked by prev, qstr_last_chunk is the block that receives new
// text bytes, and qstr_index speeds up lookup. Tests that intern count on starting with the
// built-in pools alone, so OX_QSTRnumber_of is the first number handed out, and the expected
// offsets and sizes depend on the order of the intern calls.
qstr_hash_t hash_of(const std::string &s) {
    return qstr_compute_hash(reinterpret_cast<const uint8_t *>(s.data()), s.size());
}

qstr intern(const std::string &s) {
    return qstr_from_strn(s.data(), s.size());
}

qstr find(const std::string &s) {
    return qstr_find_strn(s.data(), s.size());
}

// The newline's value can be followed by hand: 5381 * 33 xor 10 is 0x2b5af, and folding the upper
// 16 bits into the lower ones by xor gives 0xb5ad, which is 46509. The generated tables carry
// these hashes too, so a change to the function has to be matched by new tables.
TEST(QstrHash, KnownValues) {
    struct Case {
        const char *text;
        qstr_hash_t hash;
    } cases[] = {
        {"", 5381}, {"\n", 46509}, {"__main__", 43093}, {"__dir__", 29345}, {"%#o", 4586}, {"/lib", 57536},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(hash_of(c.text), c.hash) << '"' << c.text << '"';
    }
}

TEST(QstrHash, NeverZero) {
    for (int c = 1; c < 256; ++c) {
        EXPECT_NE(hash_of(std::string(1, static_cast<char>(c))), 0) << c;
    }
    // The folded hash of these texts is 0; they hash to 1 instead.
    EXPECT_EQ(hash_of("adnc"), 1);
    EXPECT_EQ(hash_of("ehba"), 1);
}

class QstrTest : public HeapTest {
protected:
    // Builds the string from the reported length, not up to the terminator, so a wrong length
    // shows even when the stored bytes are right.
    static std::string read(qstr q) {
        size_t len;
        const uint8_t *data = qstr_data(q, &len);
        return std::string(reinterpret_cast<const char *>(data), len);
    }
};

TEST_F(QstrTest, StaticRowsAndSpelledOutNames) {
    struct Row {
        qstr q;
        qstr number;
        const char *text;
        qstr_hash_t hash;
        size_t len;
    } rows[] = {
        {OX_QSTR___dir__, 2, "__dir__", 29345, 7},
        {OX_QSTR___main__, 21, "__main__", 43093, 8},
        {OX_QSTR__percent__hash_o, 217, "%#o", 4586, 3},
        {OX_QSTR_, 1, "", 5381, 0},
    };
    for (const Row &r : rows) {
        EXPECT_EQ(r.q, r.number) << r.text;
        EXPECT_STREQ(qstr_str(r.q), r.text);
        EXPECT_EQ(qstr_hash(r.q), r.hash) << r.text;
        EXPECT_EQ(qstr_len(r.q), r.len) << r.text;
    }
    // Static numbers run from 0 to 216, so "%#o", with number 217 in the rows above, is already
    // the first entry of the sorted pool.
    EXPECT_EQ(OX_QSTRnumber_of_static, 217u);

    struct Name {
        qstr q;
        const char *text;
    } names[] = {
        {OX_QSTR__lt_module_gt_, "<module>"}, {OX_QSTR__space_, " "},
        {OX_QSTR__star_, "*"},                {OX_QSTR__slash_lib, "/lib"},
        {OX_QSTR__0x0a_, "\n"},               {OX_QSTR_utf_hyphen_8, "utf-8"},
        {OX_QSTR_pystack_space_exhausted, "pystack exhausted"},
        {OX_QSTR__lt_stdin_gt_, "<stdin>"},   {OX_QSTR__percent__hash_x, "%#x"},
        {OX_QSTR_append, "append"},           {OX_QSTR__, "_"},
    };
    for (const Name &n : names) {
        EXPECT_STREQ(qstr_str(n.q), n.text);
    }
}

TEST_F(QstrTest, BuiltInPoolRecords) {
    const qstr_pool_t &s = ox_qstr_const_pool_static;
    const qstr_pool_t &p = ox_qstr_const_pool;
    EXPECT_EQ(s.prev, nullptr);
    EXPECT_EQ(s.total_prev_len, 0u);
    EXPECT_EQ(s.is_sorted, 0u);
    // In the built-in pools alloc is not a capacity, as this one holds 217 entries. It is the
    // figure that run-time pools double from: the first of them gets 20.
    EXPECT_EQ(s.alloc, 10u);
    EXPECT_EQ(s.len, 217u);
    EXPECT_EQ(p.prev, &s);
    EXPECT_EQ(p.total_prev_len, 217u);
    EXPECT_EQ(p.is_sorted, 1u);
    EXPECT_EQ(p.alloc, 10u);
    EXPECT_EQ(p.total_prev_len + p.len, static_cast<size_t>(OX_QSTRnumber_of));
    EXPECT_EQ(OX_STATE_VM(last_pool), &p);
}

// Hashes were computed by the generator, lookups by bisection here: both must agree with the
// run-time code for every built-in entry.
TEST_F(QstrTest, EveryBuiltInEntryRoundTrips) {
    // Starts at 1 because 0 is the answer for a text that is not found and cannot name an entry.
    for (qstr q = 1; q < OX_QSTRnumber_of; ++q) {
        size_t len;
        const uint8_t *data = qstr_data(q, &len);
        const char *text = qstr_str(q);
        // Compares pointers, not contents: both accessors must hand out the same stored bytes.
        ASSERT_EQ(reinterpret_cast<const char *>(data), text);
        EXPECT_EQ(strlen(text), len) << q;
        EXPECT_EQ(qstr_hash(q), qstr_compute_hash(data, len)) << q << " " << text;
        EXPECT_EQ(qstr_find_strn(text, len), q) << text;
    }
    const qstr_pool_t &p = ox_qstr_const_pool;
    // The order must be strict. Bisection relies on it, and two equal neighbours would give one
    // text two numbers.
    for (size_t i = 1; i < p.len; ++i) {
        EXPECT_LT(strcmp(p.qstrs[i - 1], p.qstrs[i]), 0) << p.qstrs[i - 1] << " / " << p.qstrs[i];
    }
}

// Bisection must not lose a text that is a prefix of its neighbours, whatever the pool size.
TEST_F(QstrTest, SortedPoolBisectionWithPrefixChains) {
    const std::vector<std::string> all = {"a", "ab", "abc", "abcd", "abd", "b", "ba", "bab", "c", "cc", "ccc"};
    for (size_t n = 1; n <= all.size(); ++n) {
        std::vector<std::string> texts(all.begin(), all.begin() + n);
        // Room for the pool header and n text pointers, with n words to spare. Elements of type
        // uintptr_t keep the buffer aligned for the pointers inside it.
        std::vector<uintptr_t> storage(sizeof(qstr_pool_t) / sizeof(uintptr_t) + n + n);
        auto *pool = reinterpret_cast<qstr_pool_t *>(storage.data());
        std::vector<qstr_hash_t> hashes;
        std::vector<qstr_len_t> lengths;
        for (size_t i = 0; i < n; ++i) {
            pool->qstrs[i] = texts[i].c_str();
            hashes.push_back(hash_of(texts[i]));
            lengths.push_back(static_cast<qstr_len_t>(texts[i].size()));
        }
        pool->prev = &ox_qstr_const_pool;
        pool->total_prev_len = OX_QSTRnumber_of;
        pool->is_sorted = 1;
        pool->alloc = n;
        pool->len = n;
        // The vectors are complete at this point; another push_back could move their storage and
        // leave the pool pointing at freed memory.
        pool->hashes = hashes.data();
        pool->lengths = lengths.data();
        OX_STATE_VM(last_pool) = pool;
        for (size_t i = 0; i < n; ++i) {
            EXPECT_EQ(find(texts[i]), OX_QSTRnumber_of + i) << texts[i] << " among " << n;
        }
        // Three kinds of miss: a text that sorts between entries, one before the first and one
        // after the last.
        EXPECT_EQ(find("abe"), 0u);
        EXPECT_EQ(find("0"), 0u);
        EXPECT_EQ(find("d"), 0u);
        // The hand-made pool dies with this iteration's vectors, so the state must stop pointing
        // at it first.
        OX_STATE_VM(last_pool) = &ox_qstr_const_pool;
    }
}

TEST_F(QstrTest, StaticTextsReadableBeforeInit) {
    // With no pool chain set up, reading and lookup still have to reach the built-in pools.
    OX_STATE_VM(last_pool) = nullptr;
    EXPECT_STREQ(qstr_str(OX_QSTR___main__), "__main__");
    EXPECT_EQ(find("<stdin>"), static_cast<qstr>(OX_QSTR__lt_stdin_gt_));
}

TEST_F(QstrTest, KnownTextsNeedNoMemory) {
    size_t used = heap_used();
    EXPECT_EQ(qstr_from_strn("x", 0), static_cast<qstr>(OX_QSTR_));
    EXPECT_EQ(qstr_from_str(""), static_cast<qstr>(OX_QSTR_));
    EXPECT_EQ(qstr_from_str("__main__"), 21u);
    EXPECT_EQ(qstr_from_str("%#o"), 217u);
    // The given length decides, not the terminator: only the first 8 bytes count, and they spell a
    // built-in name.
    EXPECT_EQ(qstr_from_strn("__main__ and more", 8), 21u);
    EXPECT_EQ(OX_STATE_VM(last_pool), &ox_qstr_const_pool);
    EXPECT_EQ(OX_STATE_VM(qstr_last_chunk), nullptr);
    EXPECT_EQ(heap_used(), used);
}

TEST_F(QstrTest, NewTextInternedOnce) {
    qstr q = intern("fresh_name");
    EXPECT_EQ(q, static_cast<qstr>(OX_QSTRnumber_of));
    size_t used = heap_used();
    std::string copy = "fresh_name";
    // The same text at another address gives the old number and takes no further memory.
    EXPECT_EQ(intern(copy), q);
    EXPECT_EQ(heap_used(), used);
    EXPECT_NE(qstr_str(q), copy.data());
    EXPECT_EQ(read(q), "fresh_name");

    // A prefix of a longer buffer is stored with its own terminator.
    qstr prefix = qstr_from_strn("fresh_name", 5);
    EXPECT_NE(prefix, q);
    EXPECT_STREQ(qstr_str(prefix), "fresh");
    EXPECT_EQ(find("fresh"), prefix);
}

TEST_F(QstrTest, LengthLimit) {
    std::string longest(255, 'a');
    EXPECT_EQ(find(longest), 0u);
    qstr q = intern(longest);
    EXPECT_EQ(qstr_len(q), 255u);
    EXPECT_EQ(read(q), longest);
    // Longer than every built-in text, yet found once interned, and so are shorter ones.
    EXPECT_EQ(find(longest), q);
    qstr shorter = intern(std::string(200, 'c'));
    EXPECT_EQ(find(std::string(200, 'c')), shorter);
    EXPECT_EQ(find(std::string(200, 'd')), 0u);

    std::string too_long(256, 'b');
    const qstr_pool_t *pool = OX_STATE_VM(last_pool);
    ox_obj_t exc = catch_raise([&] { intern(too_long); });
    ASSERT_NE(exc, OX_OBJ_NULL);
    EXPECT_TRUE(ox_obj_exception_match(exc, &ox_type_RuntimeError));
    EXPECT_EQ(exception_text(exc), "name too long");
    EXPECT_EQ(OX_STATE_VM(last_pool), pool);
    // Only the two successful texts were added; the failed one left no entry behind.
    EXPECT_EQ(pool->len, 2u);
    // Too long to be interned, so never found.
    EXPECT_EQ(find(too_long), 0u);
    // The first 255 bytes equal an interned text, so a lookup that cut the length down to the
    // limit would wrongly match.
    EXPECT_EQ(find(longest + "a"), 0u);
}

TEST_F(QstrTest, ChunkFillingGrowingAndReplacing) {
    qstr small = intern("s1");
    char *first = OX_STATE_VM(qstr_last_chunk);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(qstr_str(small), first);
    EXPECT_EQ(OX_STATE_VM(qstr_last_alloc), 128u);
    // Two letters and the terminator. The next text therefore starts at offset 3.
    EXPECT_EQ(OX_STATE_VM(qstr_last_used), 3u);
    EXPECT_EQ(gc_nbytes(first), 128u);

    qstr next = intern("s2");
    EXPECT_EQ(qstr_str(next), first + 3);
    EXPECT_EQ(OX_STATE_VM(qstr_last_chunk), first);

    // 201 bytes fit neither the chunk nor its neighbourhood (the first pool follows it): the
    // old chunk shrinks to what it holds and the text gets a chunk of its own size.
    std::string big(200, 'x');
    qstr bq = intern(big);
    char *second = OX_STATE_VM(qstr_last_chunk);
    ASSERT_NE(second, first);
    EXPECT_EQ(qstr_str(bq), second);
    EXPECT_EQ(OX_STATE_VM(qstr_last_alloc), 201u);
    EXPECT_EQ(OX_STATE_VM(qstr_last_used), 201u);
    EXPECT_EQ(gc_nbytes(second), 208u);
    // The old chunk holds 3 + 3 = 6 bytes, which rounds up to one 16-byte block. Its texts keep
    // their addresses, as pool entries point straight at them.
    EXPECT_EQ(gc_nbytes(first), 16u);
    EXPECT_STREQ(qstr_str(small), "s1");
    EXPECT_STREQ(qstr_str(next), "s2");

    // Growing in place: first within the rounding of the chunk's last block, then into the
    // free blocks after it; the chunk never moves.
    qstr g1 = intern("g1");
    EXPECT_EQ(OX_STATE_VM(qstr_last_chunk), second);
    EXPECT_EQ(qstr_str(g1), second + 201);
    // 201 + 3 = 204 still fits the 208 bytes that the chunk's 13 blocks already cover, so no block
    // is added.
    EXPECT_EQ(OX_STATE_VM(qstr_last_alloc), 204u);
    qstr g2 = intern("grown_name");
    EXPECT_EQ(OX_STATE_VM(qstr_last_chunk), second);
    EXPECT_EQ(qstr_str(g2), second + 204);
    // 204 + 11 = 215 exceeds 208, so the chunk takes one more block and reaches 224 bytes.
    EXPECT_EQ(OX_STATE_VM(qstr_last_alloc), 215u);
    EXPECT_EQ(gc_nbytes(second), 224u);
    EXPECT_EQ(read(bq), big);
}

TEST_F(QstrTest, ChunkFallsBackToExactSize) {
    gc_debug_fail_alloc_after(1);  // the 128-byte attempt
    qstr q = intern("exact");
    // Five letters and the terminator: the second attempt asks for no more than the text needs.
    EXPECT_EQ(OX_STATE_VM(qstr_last_alloc), 6u);
    EXPECT_EQ(qstr_str(q), OX_STATE_VM(qstr_last_chunk));
    EXPECT_STREQ(qstr_str(q), "exact");
}

TEST_F(QstrTest, MemoryErrorLeavesStateConsistent) {
    // No chunk yet and no heap to be had: both chunk sizes fail.
    gc_lock();
    ox_obj_t exc = catch_raise([] { intern("while_locked"); });
    gc_unlock();
    EXPECT_TRUE(exc != OX_OBJ_NULL && ox_obj_exception_match(exc, &ox_type_MemoryError));
    EXPECT_EQ(OX_STATE_VM(qstr_last_chunk), nullptr);
    EXPECT_EQ(OX_STATE_VM(last_pool), &ox_qstr_const_pool);
    EXPECT_EQ(find("while_locked"), 0u);
    // The failed attempt used up no number, so this text still gets the first one.
    EXPECT_EQ(intern("before"), static_cast<qstr>(OX_QSTRnumber_of));

    // Fill the first run-time pool; the next entry needs a pool, and that allocation fails.
    std::vector<qstr> qs;
    // With "before" already in the pool, 19 more texts fill its 20 places.
    for (int i = 0; qs.size() < 19; ++i) {
        qs.push_back(intern("p" + std::to_string(i)));
    }
    ASSERT_EQ(OX_STATE_VM(last_pool)->len, 20u);
    ASSERT_NE(OX_STATE_VM(qstr_last_chunk), nullptr);
    const qstr_pool_t *full = OX_STATE_VM(last_pool);
    // The chunk has 73 of its 128 bytes in use, so the 8 bytes of "no_pool" fit without an
    // allocation. The first one to be made, and to fail, is the new pool's.
    gc_debug_fail_alloc_after(1);
    exc = catch_raise([] { intern("no_pool"); });
    EXPECT_TRUE(exc != OX_OBJ_NULL && ox_obj_exception_match(exc, &ox_type_MemoryError));
    EXPECT_EQ(OX_STATE_VM(last_pool), full);
    // The failure lets go of the current chunk, so the next text starts a fresh one. Older texts
    // stay readable through their pool entries, as the last loop checks.
    EXPECT_EQ(OX_STATE_VM(qstr_last_chunk), nullptr);
    EXPECT_EQ(find("no_pool"), 0u);

    qstr q = intern("no_pool");
    EXPECT_EQ(q, OX_QSTRnumber_of + 20);
    EXPECT_STREQ(qstr_str(q), "no_pool");
    for (qstr old : qs) {
        EXPECT_EQ(find(qstr_str(old)), old);
    }
}

TEST_F(QstrTest, PoolsDoubleAndNumbersContinue) {
    const qstr base = OX_QSTRnumber_of;
    std::vector<std::string> texts;
    std::vector<qstr> numbers;
    struct Step {
        size_t count;        // interned so far, after which we look
        size_t newest_alloc;
        size_t newest_first;  // offset of the newest pool's first number from base
    } steps[] = {{1, 20, 0}, {20, 20, 0}, {21, 40, 20}, {60, 40, 20}, {61, 80, 60}};
    // The 20th text fills the first pool and the 21st opens one of 40 whose first offset is 20.
    // The 61st opens one of 80 at offset 20 + 40 = 60.
    for (const Step &st : steps) {
        while (texts.size() < st.count) {
            texts.push_back("t" + std::to_string(texts.size()));
            numbers.push_back(intern(texts.back()));
            EXPECT_EQ(numbers.back(), base + texts.size() - 1);
        }
        const qstr_pool_t *pool = OX_STATE_VM(last_pool);
        EXPECT_EQ(pool->alloc, st.newest_alloc) << st.count;
        EXPECT_EQ(pool->total_prev_len, base + st.newest_first) << st.count;
        EXPECT_EQ(pool->len, st.count - st.newest_first) << st.count;
        EXPECT_EQ(pool->is_sorted, 0u);
    }
    const qstr_pool_t *p80 = OX_STATE_VM(last_pool);
    ASSERT_NE(p80->prev, nullptr);
    ASSERT_NE(p80->prev->prev, nullptr);
    EXPECT_EQ(p80->prev->prev->prev, &ox_qstr_const_pool);
    for (size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(find(texts[i]), numbers[i]);
        EXPECT_EQ(read(numbers[i]), texts[i]);
        EXPECT_EQ(qstr_hash(numbers[i]), hash_of(texts[i]));
    }

    size_t n_pool, n_qstr, n_data, n_total;
    // Counts run-time pools only. Each pool is charged for its full capacity, not its length: 24 +
    // 20 * 7 = 164, 24 + 40 * 7 = 304 and 24 + 80 * 7 = 584, though the last holds a single text.
    qstr_pool_info(&n_pool, &n_qstr, &n_data, &n_total);
    size_t data = 0;
    for (const std::string &t : texts) {
        data += t.size() + 1;
    }
    EXPECT_EQ(n_pool, 3u);
    EXPECT_EQ(n_qstr, 61u);
    EXPECT_EQ(n_data, data);
    // A 24-byte header, then per entry a text pointer, two hash bytes and a length byte.
    EXPECT_EQ(n_total, 164u + 304u + 584u + data);
}

TEST_F(QstrTest, EqualHashAndLengthToldApartByBytes) {
    std::map<qstr_hash_t, std::string> seen;
    std::string a, b;
    // The search must end: there are 26^4 = 456976 such texts but only 65536 values of a two-byte
    // hash.
    for (int i = 0; b.empty(); ++i) {
        // Four-letter texts in order: "abvz" and "bpaa" are the first to share a hash.
        std::string s;
        // Writes i in base 26 with the last letter changing fastest: 0 gives "aaaa", 1 "aaab" and
        // 27 "aabb".
        for (int k = 3, rest = i; k >= 0; --k, rest /= 26) {
            s.insert(s.begin(), static_cast<char>('a' + rest % 26));
        }
        // Built-in words are skipped because interning them would add nothing to the run-time
        // pools.
        if (find(s) != 0) {
            continue;
        }
        // emplace keeps the earlier text when the hash is already there, so it->second is the
        // other half of the pair.
        auto [it, fresh] = seen.emplace(hash_of(s), s);
        if (!fresh) {
            a = it->second;
            b = s;
        }
    }
    ASSERT_NE(a, b);
    ASSERT_EQ(a.size(), b.size());
    qstr qa = intern(a);
    qstr qb = intern(b);
    EXPECT_NE(qa, qb);
    EXPECT_EQ(qstr_hash(qa), qstr_hash(qb));
    EXPECT_EQ(find(a), qa);
    EXPECT_EQ(find(b), qb);
    EXPECT_EQ(read(qb), b);
}

TEST_F(QstrTest, SurvivesCollection) {
    // The first chunk is dropped after the big text; only its first text's pool entry holds it.
    qstr a = intern("kept_a");
    // Lies at offset 7 of the chunk. Its entry points into the middle of the block, which does not
    // keep the block alive.
    qstr b = intern("kept_b");
    std::string big(150, 'k');
    qstr c = intern(big);
    gc_collect();
    // Reuse every free block: a wrongly freed chunk would come back zeroed.
    std::vector<void *> fill;
    while (void *p = gc_alloc(16, GC_ALLOC_NO_SCAN)) {
        fill.push_back(p);
        // A bound in case allocation never returns null: the heap cannot hold more 16-byte blocks
        // than this.
        if (fill.size() > HeapTest::kHeapBytes / 16) {
            break;
        }
    }
    EXPECT_STREQ(qstr_str(a), "kept_a");
    EXPECT_STREQ(qstr_str(b), "kept_b");
    EXPECT_EQ(read(c), big);
    EXPECT_EQ(find("kept_b"), b);
}

TEST_F(QstrTest, IndexFindsManyTextsAndScanningStillWorksWithout) {
    std::vector<qstr> qs;
    for (int i = 0; i < 300; ++i) {
        qs.push_back(intern("n" + std::to_string(i)));
    }
    ASSERT_NE(OX_STATE_VM(qstr_index), nullptr);
    // Built-in texts are not counted here; "__main__" is found below all the same.
    EXPECT_EQ(OX_STATE_VM(qstr_index_used), 300u);
    // 300 texts are over 3/4 of 256 (192) but under 3/4 of 512 (384).
    EXPECT_EQ(OX_STATE_VM(qstr_index_mask) + 1, 512u);  // grown at 3/4: 64, 128, 256, 512
    gc_collect();  // the index is a root
    for (int i = 0; i < 300; ++i) {
        ASSERT_EQ(find("n" + std::to_string(i)), qs[i]) << i;
    }
    EXPECT_EQ(find("n300"), 0u);
    EXPECT_EQ(find("__main__"), 21u);

    // As after an index allocation that failed: the pools are scanned, and new texts are
    // interned once all the same.
    OX_STATE_VM(qstr_index) = nullptr;
    OX_STATE_VM(qstr_index_mask) = 0;
    OX_STATE_VM(qstr_index_failed) = true;
    EXPECT_EQ(find("n277"), qs[277]);
    qstr late = intern("late");
    // The 300 texts exactly fill pools of 20, 40, 80 and 160, so this one also opens a new pool,
    // and the numbers run on without a gap.
    EXPECT_EQ(late, qs.back() + 1);
    EXPECT_EQ(intern("late"), late);
    EXPECT_EQ(OX_STATE_VM(qstr_index), nullptr);
}

TEST_F(QstrTest, ResetForgetsRunTimeTexts) {
    qstr q = intern("forgotten");
    ASSERT_EQ(find("forgotten"), q);
    qstr_reset();
    EXPECT_EQ(OX_STATE_VM(last_pool), &ox_qstr_const_pool);
    EXPECT_EQ(OX_STATE_VM(qstr_last_chunk), nullptr);
    EXPECT_EQ(find("forgotten"), 0u);
    EXPECT_EQ(find("__main__"), 21u);
    // Numbers start over after a reset: this text gets the one "forgotten" had, so a number kept
    // from before would now name another text.
    EXPECT_EQ(intern("another"), static_cast<qstr>(OX_QSTRnumber_of));
}

using QstrDeathTest = QstrTest;

TEST_F(QstrDeathTest, ReadingPastTheLastEntryIsFatal) {
    // The threadsafe style runs the test anew in a fresh process, so the text interned below is
    // also interned in the child that dies.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(qstr_str(OX_QSTRnumber_of), "assertion failed");
    qstr q = intern("only_one");
    EXPECT_DEATH(qstr_len(q + 1), "assertion failed");
}

}  // namespace
