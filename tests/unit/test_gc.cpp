// The collected heap: allocation sizes, reallocation, marking, finalisers, growth and release
// of areas, statistics and the out-of-memory messages.
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <string>
#include <vector>

#include "heap_fixture.h"
#include "py/map.h"
#include "py/objdict.h"
#include "py/objtuple.h"
#include "supervisor/port_heap.h"

namespace {

class GcTest : public HeapTest {
protected:
    static void SetUpTestSuite() {
        static bool port_heap_ready = false;
        if (!port_heap_ready) {
            port_heap_init();
            port_heap_ready = true;
        }
    }


    // Allocates (keeping nothing) until the heap has grown past first_total.
    __attribute__((noinline)) static void fill_until_grown(size_t first_total) {
        for (;;) {
            gc_info_t info;
            gc_info(&info);
            if (info.total != first_total) {
                return;
            }
            ASSERT_NE(gc_alloc(256, 0), nullptr);
        }
    }

    size_t heap_total() {
        gc_info_t info;
        gc_info(&info);
        return info.total;
    }
};

// Overwrites the dead part of the machine stack below the caller, so that a pointer left in a
// finished frame cannot act as a root by accident.
__attribute__((noinline)) void scrub_stack() {
    volatile char area[4096];
    for (size_t i = 0; i < sizeof area; i++) {
        area[i] = 0;
    }
}

// Allocations whose head addresses are hidden from the collector (kept complemented). The
// real address is formed only inside small functions that are not inlined, so it lives only
// in their frames, which scrub_stack() overwrites, never in the test body's own frame.
struct Hidden {
    uintptr_t inverted;
};
__attribute__((noinline)) Hidden alloc_hidden(size_t n, unsigned flags = 0) {
    return Hidden{~reinterpret_cast<uintptr_t>(gc_alloc(n, flags))};
}
__attribute__((noinline)) void *reveal(Hidden h) {
    return reinterpret_cast<void *>(~h.inverted);
}
// Whether the hidden allocation is still allocated.
__attribute__((noinline)) bool alive(Hidden h) {
    return gc_nbytes(reveal(h)) != 0;
}
__attribute__((noinline)) void store_hidden(void **slot, Hidden h) {
    *slot = reveal(h);
}

TEST_F(GcTest, AllocationSizesAndZeroing) {
    EXPECT_EQ(gc_alloc(0, 0), nullptr);
    struct Case {
        size_t request, bytes;
    } cases[] = {{1, 16}, {16, 16}, {17, 32}, {100, 112}};
    for (const Case &c : cases) {
        void *p = gc_alloc(c.request, 0);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
        EXPECT_EQ(gc_nbytes(p), c.bytes) << c.request;
        // Memory comes back zeroed even where an earlier allocation wrote.
        for (size_t i = 0; i < c.bytes; i++) {
            ASSERT_EQ(static_cast<uint8_t *>(p)[i], 0);
        }
        std::memset(p, 0xEE, c.bytes);
        gc_free(p);
        EXPECT_EQ(gc_nbytes(p), 0u);
    }
    void *p = m_malloc(40);
    EXPECT_EQ(static_cast<uint8_t *>(p)[39], 0);
}

TEST_F(GcTest, NextFitReusesFreedBlocks) {
    void *a = gc_alloc(16, 0);
    void *b = gc_alloc(16, 0);
    void *c = gc_alloc(16, 0);
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
    gc_free(b);
    // A single freed block before the search start is still found.
    EXPECT_EQ(gc_alloc(16, 0), b);
    gc_free(a);
    void *big = gc_alloc(48, 0);
    EXPECT_GT(big, c);  // a 3-block run does not fit in the one-block hole
}

TEST_F(GcTest, ReallocShrinksGrowsAndMovesKeepingBits) {
    void *p = gc_alloc(64, 0);
    size_t used = heap_used();
    EXPECT_EQ(gc_realloc(p, 20, false), p);
    EXPECT_EQ(gc_nbytes(p), 32u);
    EXPECT_EQ(heap_used(), used - 32);  // the tail blocks are free at once
    EXPECT_EQ(gc_realloc(p, 64, false), p);  // grows back into the freed blocks
    EXPECT_EQ(gc_nbytes(p), 64u);
    EXPECT_EQ(gc_realloc(p, 64, false), p);

    // Blocked growth: refused without moving, moved with data when allowed.
    void *blocker = gc_alloc(16, 0);
    ASSERT_EQ(static_cast<uint8_t *>(blocker), static_cast<uint8_t *>(p) + 64);
    std::memset(p, 0x5A, 64);
    EXPECT_EQ(gc_realloc(p, 80, false), nullptr);
    void *moved = gc_realloc(p, 80, true);
    ASSERT_NE(moved, nullptr);
    EXPECT_NE(moved, p);
    EXPECT_EQ(static_cast<uint8_t *>(moved)[63], 0x5A);
    EXPECT_EQ(static_cast<uint8_t *>(moved)[64], 0);
    EXPECT_EQ(gc_nbytes(p), 0u);

    EXPECT_EQ(gc_realloc(moved, 0, true), nullptr);
    EXPECT_EQ(gc_nbytes(moved), 0u);
    void *fresh = gc_realloc(nullptr, 10, true);
    EXPECT_EQ(gc_nbytes(fresh), 16u);
}

TEST_F(GcTest, MovedBlockKeepsNoScanBit) {
    // A no-scan block that holds the only pointer to another block does not keep it alive,
    // before and after it was moved by realloc.
    void **holder;
    Hidden target;
    {
        NoAutoCollect arranging;
        holder = static_cast<void **>(gc_alloc(16, GC_ALLOC_NO_SCAN));
        gc_alloc(16, 0);  // blocks growth in place
        target = alloc_hidden(16);
        store_hidden(&holder[0], target);
        holder = static_cast<void **>(gc_realloc(holder, 64, true));
    }
    ASSERT_EQ(~reinterpret_cast<uintptr_t>(holder[0]), target.inverted);
    scrub_stack();
    gc_collect();
    EXPECT_FALSE(alive(target));
    EXPECT_NE(gc_nbytes(holder), 0u);
}

TEST_F(GcTest, MarkingFollowsScannedBlocksOnly) {
    struct Node {
        Node *next;
        uintptr_t pad[3];
    };
    // A chain of 100 nodes, deeper than the 64-entry mark stack, and a wide fan-out of 150
    // children, both reachable from one local root.
    Node *volatile chain = nullptr;
    std::vector<Hidden> chain_heads;
    for (int i = 0; i < 100; i++) {
        Node *n = static_cast<Node *>(gc_alloc(sizeof(Node), 0));
        n->next = chain;
        chain = n;
        chain_heads.push_back(Hidden{~reinterpret_cast<uintptr_t>(n)});
    }
    void **volatile fan = static_cast<void **>(gc_alloc(150 * sizeof(void *), 0));
    std::vector<Hidden> fan_heads;
    for (int i = 0; i < 150; i++) {
        fan[i] = gc_alloc(16, 0);
        fan_heads.push_back(Hidden{~reinterpret_cast<uintptr_t>(fan[i])});
    }
    Hidden garbage = alloc_hidden(32);
    scrub_stack();
    gc_collect();
    for (Hidden h : chain_heads) {
        EXPECT_TRUE(alive(h));
    }
    for (Hidden h : fan_heads) {
        EXPECT_TRUE(alive(h));
    }
    EXPECT_FALSE(alive(garbage));
    EXPECT_NE(chain, nullptr);
    EXPECT_NE(fan, nullptr);
}

__attribute__((noinline)) uintptr_t alloc_and_keep_middle(Hidden *hidden) {
    uint8_t *p = static_cast<uint8_t *>(gc_alloc(64, 0));
    hidden->inverted = ~reinterpret_cast<uintptr_t>(p);
    return reinterpret_cast<uintptr_t>(p + 24);
}

TEST_F(GcTest, InteriorPointerDoesNotKeepAlive) {
    Hidden h;
    volatile uintptr_t middle = alloc_and_keep_middle(&h);
    scrub_stack();
    gc_collect();
    EXPECT_FALSE(alive(h));
    EXPECT_NE(middle, 0u);
}

TEST_F(GcTest, RootsInTheStateAndThePythonStack) {
    Hidden in_state = alloc_hidden(16);
    store_hidden(reinterpret_cast<void **>(&OX_STATE_THREAD(stop_iteration_arg)), in_state);
    Hidden in_pystack = alloc_hidden(16);
    void **slot = static_cast<void **>(ox_pystack_alloc(8));
    store_hidden(slot, in_pystack);
    Hidden tracked{~reinterpret_cast<uintptr_t>(m_tracked_calloc(2, 8))};
    Hidden tracked_block{tracked.inverted + 8};  // the header in front of the caller's memory
    scrub_stack();
    gc_collect();
    EXPECT_TRUE(alive(in_state));
    EXPECT_TRUE(alive(in_pystack));
    EXPECT_TRUE(alive(tracked_block));
    ox_pystack_free(slot);
    *slot = nullptr;
    OX_STATE_THREAD(stop_iteration_arg) = 0;
    m_tracked_free(reveal(tracked));
    scrub_stack();
    gc_collect();
    EXPECT_FALSE(alive(in_state));
    EXPECT_FALSE(alive(in_pystack));
}

// A finalisable object type whose __del__ is a native callable recording the order of calls.
std::vector<int> finalised;
struct Tracked {
    ox_obj_base_t base;
    int id;
};
enum class DelAction { Record, Raise, Allocate };
DelAction del_action = DelAction::Record;
std::string del_error;

ox_obj_t del_call(ox_obj_t, size_t n_args, size_t, const ox_obj_t *args) {
    EXPECT_EQ(n_args, 1u);
    finalised.push_back(OX_OBJ_TO_PTR<Tracked>(args[0])->id);
    if (del_action == DelAction::Raise) {
        ox_raise_ValueError(OX_ERROR_TEXT("bad del"));
    }
    if (del_action == DelAction::Allocate) {
        ox_obj_t e = catch_raise([] { m_malloc(16); });
        del_error = e == OX_OBJ_NULL ? "no error" : qstr_str(ox_obj_get_type(e)->name);
    }
    return ox_const_none;
}
OX_DEFINE_CONST_OBJ_TYPE(del_fun_type, OX_QSTR_object, OX_TYPE_FLAG_NONE, (call, del_call));
const ox_obj_base_t del_fun = {&del_fun_type};
ox_map_elem_t tracked_locals_table[] = {{OX_OBJ_NEW_QSTR(OX_QSTR___del__), OX_OBJ_FROM_PTR(&del_fun)}};
ox_obj_dict_t tracked_locals = {{&ox_type_dict}, {1, 1, 1, 1, 1, tracked_locals_table}};
OX_DEFINE_CONST_OBJ_TYPE(tracked_type, OX_QSTR_object, OX_TYPE_FLAG_NONE, (locals_dict, &tracked_locals));

__attribute__((noinline)) void make_tracked(int n) {
    NoAutoCollect arranging;  // all n exist, in block order, when the test collects
    for (int i = 0; i < n; i++) {
        Tracked *t = ox_obj_malloc_with_finaliser<Tracked>(&tracked_type);
        t->id = i;
    }
}

TEST_F(GcTest, FinalisersRunInBlockOrderOnce) {
    finalised.clear();
    del_action = DelAction::Record;
    make_tracked(5);
    scrub_stack();
    gc_collect();
    EXPECT_EQ(finalised, (std::vector<int>{0, 1, 2, 3, 4}));
    gc_collect();
    EXPECT_EQ(finalised.size(), 5u);
}

TEST_F(GcTest, FinaliserErrorsArePrintedAndCollectionGoesOn) {
    finalised.clear();
    del_action = DelAction::Raise;
    make_tracked(3);
    scrub_stack();
    testing::internal::CaptureStdout();
    gc_collect();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(finalised.size(), 3u);
    // The heap is locked while finalisers run, so an exception raised there cannot store its
    // message: each one prints as its bare type.
    EXPECT_EQ(out, "ValueError: \r\nValueError: \r\nValueError: \r\n");

    // A finaliser that allocates gets MemoryError for the same reason.
    finalised.clear();
    del_action = DelAction::Allocate;
    make_tracked(1);
    scrub_stack();
    gc_collect();
    EXPECT_EQ(del_error, "MemoryError");
    del_action = DelAction::Record;
}

TEST_F(GcTest, DeinitRunsEveryFinaliser) {
    finalised.clear();
    del_action = DelAction::Record;
    Tracked *volatile keep = ox_obj_malloc_with_finaliser<Tracked>(&tracked_type);
    keep->id = 42;
    gc_deinit();
    EXPECT_EQ(finalised, (std::vector<int>{42}));
    EXPECT_FALSE(gc_alloc_possible());
    // A fresh heap for TearDown.
    gc_init(heap_, heap_ + kHeapBytes);
}

TEST_F(GcTest, GrowsByAnAreaAndReturnsEmptyAreas) {
    size_t first_total = heap_total();
    gc_info_t info;
    gc_info(&info);
    EXPECT_GT(info.max_new_split, 0u);

    // With collection disabled, running out grows the heap without collecting.
    OX_STATE_MEM(gc_auto_collect_enabled) = 0;
    fill_until_grown(first_total);
    size_t grown_total = heap_total();
    // The new area is at least as large as the whole heap before it.
    EXPECT_GE(grown_total - first_total, first_total - 1024);
    OX_STATE_MEM(gc_auto_collect_enabled) = 1;

    // Nothing is referenced any more: the added area goes back to the port.
    scrub_stack();
    gc_collect();
    EXPECT_EQ(heap_total(), first_total);
}

TEST_F(GcTest, AreaWithALiveFirstBlockIsKept) {
    size_t first_total = heap_total();
    OX_STATE_MEM(gc_auto_collect_enabled) = 0;
    void *last = nullptr;
    while (heap_total() == first_total) {
        last = gc_alloc(512, 0);
        ASSERT_NE(last, nullptr);
    }
    OX_STATE_MEM(gc_auto_collect_enabled) = 1;
    void *volatile keep = last;  // the first allocation in the new area
    scrub_stack();
    gc_collect();
    EXPECT_GT(heap_total(), first_total);
    EXPECT_TRUE(gc_ptr_on_heap(keep));
    EXPECT_NE(gc_nbytes(keep), 0u);
}

TEST_F(GcTest, OutOfMemoryMessages) {
    OX_STATE_MEM(gc_auto_collect_enabled) = 0;
    ox_obj_t e = catch_raise([] { m_malloc(10 * 1024 * 1024); });
    ASSERT_TRUE(ox_obj_exception_match(e, &ox_type_MemoryError));
    EXPECT_EQ(exception_text(e), "memory allocation failed, allocating 10485760 bytes");
    OX_STATE_MEM(gc_auto_collect_enabled) = 1;

    gc_lock();
    EXPECT_EQ(gc_alloc(16, 0), nullptr);
    gc_unlock();
    e = catch_raise([] {
        gc_lock();
        m_malloc_fail(16);
    });
    gc_unlock();
    EXPECT_TRUE(ox_obj_exception_match(e, &ox_type_MemoryError));

    // The debug allocator walks an out-of-memory path on demand.
    gc_debug_fail_alloc_after(2);
    EXPECT_NE(gc_alloc(16, 0), nullptr);
    EXPECT_EQ(gc_alloc(16, 0), nullptr);
    EXPECT_NE(gc_alloc(16, 0), nullptr);
}

TEST_F(GcTest, AllocationFailureStillYieldsAnException) {
    // With no memory at all, an exception falls back to the emergency record and still
    // travels to its handler.
    gc_lock();
    ox_obj_t exc = catch_raise([] { m_malloc(100); });
    gc_unlock();
    EXPECT_EQ(exc, OX_OBJ_FROM_PTR(&OX_STATE_VM(ox_emergency_exception_obj)));
    EXPECT_TRUE(ox_obj_exception_match(exc, &ox_type_MemoryError));
    // A message that finds room for its string and the record but not the arguments tuple
    // loses its text; without room for the record, the emergency one carries it.
    gc_debug_fail_alloc_after(2);
    exc = ox_obj_new_exception_msg_str(&ox_type_ValueError, "x");
    EXPECT_EQ(exc, OX_OBJ_FROM_PTR(&OX_STATE_VM(ox_emergency_exception_obj)));
    EXPECT_EQ(print_to_string(exc, PRINT_EXC), "ValueError: x");
    gc_debug_fail_alloc_after(3);
    exc = ox_obj_new_exception_msg_str(&ox_type_ValueError, "x");
    EXPECT_EQ(print_to_string(exc, PRINT_EXC), "ValueError: ");
}

TEST_F(GcTest, InfoCountsBlocks) {
    gc_info_t before;
    gc_info(&before);
    EXPECT_EQ(before.used, 0u);
    EXPECT_EQ(before.free, before.total);
    void *volatile a = gc_alloc(16, 0);
    void *volatile b = gc_alloc(32, 0);
    void *volatile c = gc_alloc(80, 0);
    gc_info_t info;
    gc_info(&info);
    EXPECT_EQ(info.used, 128u);
    EXPECT_EQ(info.num_1block, 1u);
    EXPECT_EQ(info.num_2block, 1u);
    EXPECT_EQ(info.max_block, 5u);
    EXPECT_EQ(info.free + info.used, info.total);
    EXPECT_NE(a, b);
    EXPECT_NE(b, c);
}

// The consistency check passes through allocation, freeing and collection, and names each kind
// of damage done to the tables by hand.
TEST_F(GcTest, HeapCheckPassesOnUseAndNamesBrokenTables) {
    void *volatile a = gc_alloc(16, GC_ALLOC_FINALISER);
    void *volatile b = gc_alloc(48, 0);
    void *volatile c = gc_alloc(16, 0);
    EXPECT_EQ(gc_check_heap(), nullptr);
    gc_free(b);
    EXPECT_EQ(gc_check_heap(), nullptr);
    gc_collect();
    EXPECT_EQ(gc_check_heap(), nullptr);
    (void)a;
    (void)c;

    ox_state_mem_area_t &area = OX_STATE_MEM(area);
    uint8_t *atb = area.gc_alloc_table_start;
    const uint8_t saved_atb = atb[0];
    const size_t saved_bound = area.gc_free_bound[0];
    struct damage_t {
        const char *expected;
        void (*apply)(ox_state_mem_area_t &);
    };
    const damage_t cases[] = {
        // Block 0 (a, one block) becomes a tail after nothing.
        {"a tail block follows a free block", [](ox_state_mem_area_t &a) {
             a.gc_alloc_table_start[0] = static_cast<uint8_t>((a.gc_alloc_table_start[0] & ~3u) | 2u);
         }},
        {"a block is still marked outside a collection", [](ox_state_mem_area_t &a) {
             a.gc_alloc_table_start[0] = static_cast<uint8_t>(a.gc_alloc_table_start[0] | 3u);
         }},
        // Block 0 freed by hand keeps its finaliser bit.
        {"a finaliser bit on a block that starts no allocation", [](ox_state_mem_area_t &a) {
             a.gc_alloc_table_start[0] = static_cast<uint8_t>(a.gc_alloc_table_start[0] & ~3u);
             a.gc_free_bound[0] = 0;
         }},
        // b's blocks are free, but allocation is told to start searching past them.
        {"a free run starts before its search bound", [](ox_state_mem_area_t &a) { a.gc_free_bound[0] = 100; }},
    };
    for (const damage_t &d : cases) {
        d.apply(area);
        const char *why = gc_check_heap();
        EXPECT_STREQ(why, d.expected);
        atb[0] = saved_atb;
        area.gc_free_bound[0] = saved_bound;
        EXPECT_EQ(gc_check_heap(), nullptr);
    }
}

// Allocating when no interpreter heap exists is a fault that resets the board into safe mode;
// after gc_deinit that must hold on every run, not only before the first one.
void allocate_after_runs(int runs) {
    alignas(16) static uint8_t mem[2048];
    for (int i = 0; i < runs; i++) {
        gc_init(mem, mem + sizeof mem);
        gc_alloc(16, 0);
        gc_deinit();
    }
    gc_alloc(16, 0);
    std::fprintf(stderr, "allocation outside an interpreter went unnoticed\n");
    _exit(0);
}

TEST(GcDeathTest, AllocationOutsideAnInterpreterAsksForSafeMode) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The reset itself cannot happen in a test process; the request in the log is the proof.
    EXPECT_DEATH(allocate_after_runs(0), "safe mode, reason 3");
    EXPECT_DEATH(allocate_after_runs(1), "safe mode, reason 3");
    EXPECT_DEATH(allocate_after_runs(3), "safe mode, reason 3");
}

TEST(GcLayout, AreaSizes) {
    // The area layout: ATB length from the 528-bits-per-4-blocks rule, pool at the end.
    alignas(16) static uint8_t mem[1000];
    ox_state_ctx_t saved = ox_state_ctx;
    gc_init(mem, mem + sizeof mem);
    ox_state_mem_area_t &a = OX_STATE_MEM(area);
    EXPECT_EQ(a.gc_alloc_table_byte_len, (999u * 8) / 528);
    EXPECT_EQ(a.gc_pool_end, mem + 992);
    EXPECT_EQ(a.gc_pool_start, a.gc_pool_end - 64 * a.gc_alloc_table_byte_len);
    // Pool, tables, the area's record (72 bytes) and 32 bytes of alignment slack.
    EXPECT_EQ(gc_compute_heap_size(1), (16u * 4 + 1 + 2 + 104) & ~15u);
    EXPECT_EQ(gc_compute_heap_size(8), (16u * 8 + 2 + 2 + 104) & ~15u);
    ox_state_ctx = saved;
}

TEST(PyStack, ExactFitAndExhaustion) {
    alignas(8) static uint8_t stack[64];
    ox_state_ctx_t saved = ox_state_ctx;
    alignas(16) static uint8_t heap[4096];
    set_stack_top_to_thread_top();
    gc_init(heap, heap + sizeof heap);
    qstr_init();
    ox_pystack_init(stack, stack + sizeof stack);
    void *a = ox_pystack_alloc(20);  // rounds to 24
    void *b = ox_pystack_alloc(40);  // ends exactly at the end
    EXPECT_EQ(static_cast<uint8_t *>(b), stack + 24);
    ox_pystack_free(b);
    void *b2 = ox_pystack_alloc(33);  // 40 after rounding: fits again exactly
    EXPECT_EQ(b2, b);
    ox_obj_t e = catch_raise([] { ox_pystack_alloc(1); });
    ASSERT_TRUE(ox_obj_exception_match(e, &ox_type_RuntimeError));
    EXPECT_EQ(ox_obj_exception_get_value(e), OX_OBJ_NEW_QSTR(OX_QSTR_pystack_space_exhausted));
    // Freeing an older block frees everything above it.
    ox_pystack_free(a);
    EXPECT_EQ(ox_pystack_usage(), 0u);
    gc_deinit();
    ox_state_ctx = saved;
}

}  // namespace

// Counts whose byte size would wrap around a word are refused, never allocated short.
TEST_F(HeapTest, ArrayCountsThatOverflowAreMemoryErrors) {
    EXPECT_TRUE(raises(&ox_type_MemoryError, [] { m_new<uint32_t>(0x40000001u); }));
    EXPECT_TRUE(raises(&ox_type_MemoryError, [] { m_new<uint64_t>(0x20000000u); }));
    uint32_t *p = m_new<uint32_t>(4);
    EXPECT_TRUE(raises(&ox_type_MemoryError, [&] { m_renew<uint32_t>(p, 0x40000000u); }));
    m_free(p);
}
