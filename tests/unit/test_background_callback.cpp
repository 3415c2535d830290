// The background-callback queue: queueing once, order, re-queueing, drains that do not nest,
// adding from interrupt context, reset at interpreter teardown, and the collector's roots.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "event_order.h"
#include "os/kernel.h"
#include "os/sim.h"
#include "py/gc.h"
#include "py/oxstate.h"
#include "supervisor/port.h"
#include "supervisor/shared/background_callback.h"

namespace {

std::vector<std::string> ran;

struct Named {
    background_callback_t cb{};
    std::string name;
    // What the callback does besides noting its name.
    void (*also)(Named *self) = nullptr;
    Named *other = nullptr;
};

void note(void *data) {
    Named *self = static_cast<Named *>(data);
    ran.push_back(self->name);
    if (self->also) {
        self->also(self);
    }
}

void add(Named &n) {
    background_callback_add(&n.cb, note, &n);
}

// Each test starts with an empty queue and a collected heap of its own, for the records
// and data that belong to an interpreter.
class BackgroundCallback : public ::testing::Test {
protected:
    void SetUp() override {
        memset(&ox_state_ctx, 0, sizeof ox_state_ctx);
        gc_init(heap_, heap_ + sizeof heap_);
        background_callback_reset();
        background_callback_run_all();
        ran.clear();
    }
    void TearDown() override {
        background_callback_reset();
        gc_deinit();
        background_callback_run_all();
        ran.clear();
    }
    alignas(16) static inline uint8_t heap_[8192];
};

TEST_F(BackgroundCallback, QueuedOnceAndRunInOrderOfFirstQueueing) {
    Named a{{}, "a"}, b{{}, "b"}, c{{}, "c"};
    add(a);
    add(b);
    add(a);  // already queued: stays in first place, runs once
    add(c);
    add(b);
    background_callback_run_all();
    EXPECT_EQ(ran, (std::vector<std::string>{"a", "b", "c"}));
    ran.clear();
    background_callback_run_all();
    EXPECT_TRUE(ran.empty());

    // After running, a record may be queued again, anywhere in the order.
    add(c);
    add(a);
    background_callback_run_all();
    EXPECT_EQ(ran, (std::vector<std::string>{"c", "a"}));
}

TEST_F(BackgroundCallback, SelfRequeueRunsOncePerDrain) {
    Named a{{}, "a", [](Named *self) { add(*self); }};
    Named b{{}, "b"};
    add(a);
    add(b);
    background_callback_run_all();
    EXPECT_EQ(ran, (std::vector<std::string>{"a", "b"}));
    background_callback_run_all();
    EXPECT_EQ(ran, (std::vector<std::string>{"a", "b", "a"}));
    a.also = nullptr;
    background_callback_run_all();
    background_callback_run_all();
    EXPECT_EQ(ran, (std::vector<std::string>{"a", "b", "a", "a"}));
}

TEST_F(BackgroundCallback, DrainsDoNotNest) {
    // a queues c and then drains again from inside: the inner drain returns at once, b still
    // runs in this drain and c in the next.
    Named c{{}, "c"};
    Named a{{}, "a",
            [](Named *self) {
                add(*self->other);
                background_callback_run_all();
                ran.push_back("a done");
            },
            &c};
    Named b{{}, "b"};
    add(a);
    add(b);
    background_callback_run_all();
    EXPECT_EQ(ran, (std::vector<std::string>{"a", "a done", "b"}));
    background_callback_run_all();
    EXPECT_EQ(ran, (std::vector<std::string>{"a", "a done", "b", "c"}));
}

TEST_F(BackgroundCallback, NullFunctionIsSkipped) {
    background_callback_t empty{};
    Named a{{}, "a"};
    background_callback_add(&empty, nullptr, nullptr);
    add(a);
    background_callback_run_all();
    EXPECT_EQ(ran, (std::vector<std::string>{"a"}));
}

TEST_F(BackgroundCallback, AddingWakesAnIdleMainThread) {
    port_init();
    port_interrupt_after_ticks(0);
    port_idle_until_interrupt();
    EventOrder order;
    static Named from_timer{{}, "from timer"};
    static EventOrder *shared;
    shared = &order;
    k_timer timer{};
    k_timer_init(
        &timer,
        [](k_timer *) {
            shared->note("queued");
            add(from_timer);
        },
        nullptr);
    k_timer_start(&timer, K_MSEC(20), K_NO_WAIT);
    port_idle_until_interrupt();
    order.note("idle returned");
    k_timer_stop(&timer);
    EXPECT_TRUE(order.before("queued", "idle returned"));
    background_callback_run_all();
    EXPECT_EQ(ran, (std::vector<std::string>{"from timer"}));
}

TEST_F(BackgroundCallback, InterruptAddsWhileMainDrains) {
    // An interrupt thread queues many records while the main thread drains: each runs exactly
    // once, in the order queued.
    constexpr int N = 2000;
    static std::vector<int> order_run;
    static background_callback_t records[N];
    order_run.clear();
    memset(records, 0, sizeof records);
    std::thread irq([] {
        for (int i = 0; i < N; i++) {
            sim_isr_run(
                [](void *arg) {
                    int k = static_cast<int>(reinterpret_cast<intptr_t>(arg));
                    background_callback_add(&records[k], [](void *d) {
                        order_run.push_back(static_cast<int>(reinterpret_cast<intptr_t>(d)));
                    }, arg);
                },
                reinterpret_cast<void *>(static_cast<intptr_t>(i)));
        }
    });
    while (order_run.size() < static_cast<size_t>(N)) {
        background_callback_run_all();
        if (order_run.size() < static_cast<size_t>(N)) {
            port_interrupt_after_ticks(1);
            port_idle_until_interrupt();
        }
    }
    irq.join();
    background_callback_run_all();
    ASSERT_EQ(order_run.size(), static_cast<size_t>(N));
    for (int i = 0; i < N; i++) {
        ASSERT_EQ(order_run[i], i);
    }
}

TEST_F(BackgroundCallback, ResetDropsWhatLivesOnTheCollectedHeap) {
    Named kept1{{}, "kept1"}, kept2{{}, "kept2"}, data_on_heap{{}, "data on heap"};
    auto *record_on_heap = static_cast<background_callback_t *>(gc_alloc(sizeof(background_callback_t), 0));
    ASSERT_NE(record_on_heap, nullptr);
    memset(record_on_heap, 0, sizeof *record_on_heap);
    void *heap_data = gc_alloc(16, 0);
    ASSERT_NE(heap_data, nullptr);

    add(kept1);
    background_callback_add(record_on_heap, [](void *) { ran.push_back("record on heap"); }, nullptr);
    background_callback_add(&data_on_heap.cb, [](void *) { ran.push_back("data on heap"); }, heap_data);
    add(kept2);
    background_callback_reset();
    Named later{{}, "later"};
    add(later);  // the rebuilt queue's tail is its last kept record
    background_callback_run_all();
    EXPECT_EQ(ran, (std::vector<std::string>{"kept1", "kept2", "later"}));

    // A dropped static record is free to be queued again; records off the heap all stay.
    ran.clear();
    add(kept2);
    background_callback_add(&data_on_heap.cb, note, &data_on_heap);
    add(kept1);
    background_callback_reset();
    add(kept2);
    add(later);
    background_callback_run_all();
    EXPECT_EQ(ran, (std::vector<std::string>{"kept2", "data on heap", "kept1", "later"}));
}

TEST_F(BackgroundCallback, CollectorKeepsTheDataOfQueuedRecords) {
    OX_STATE_MEM(gc_auto_collect_enabled) = 0;  // both blocks must exist side by side
    void *held = gc_alloc(32, 0);
    void *unreferenced = gc_alloc(32, 0);
    OX_STATE_MEM(gc_auto_collect_enabled) = 1;
    ASSERT_NE(held, nullptr);
    ASSERT_NE(unreferenced, nullptr);
    background_callback_t record{};
    background_callback_add(&record, nullptr, held);

    // Only this queue's roots: the machine stack (which holds both pointers) is not scanned.
    gc_collect_start();
    background_callback_gc_collect();
    gc_collect_end();
    EXPECT_GT(gc_nbytes(held), 0u);
    EXPECT_EQ(gc_nbytes(unreferenced), 0u);

    background_callback_run_all();
    gc_collect_start();
    background_callback_gc_collect();
    gc_collect_end();
    EXPECT_EQ(gc_nbytes(held), 0u);  // no longer queued: no longer a root
}

}  // namespace
