// Port services: time base, wake-up requests and idling, task sleep, the tick timer and its
// reference count, stack bounds, the interrupt-disable section, and the port heap.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "event_order.h"
#include "os/kernel.h"
#include "os/sim.h"
#include "os/sys_heap.h"
#include "ports/zephyr-lm/boards/board.h"
#include "py/gc.h"
#include "shared-bindings/microcontroller/interrupts.h"
#include "supervisor/port.h"
#include "supervisor/port_heap.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/tick.h"

namespace {

// OS ticks (10,000 a second) in n raw ticks (1,024 a second), rounded down.
int64_t os_ticks_of(uint32_t raw) {
    return static_cast<int64_t>(raw) * 10000 / 1024;
}

size_t sys_used() {
    sys_heap_stats stats;
    sys_heap_stats_get(&stats);
    return stats.allocated_bytes;
}

// The kernel log of one port_heap_init.
std::string init_heap_logged() {
    std::string path = std::string(::testing::TempDir()) + "port-heap-log-" + std::to_string(getpid());
    EXPECT_EQ(sim_log_open(path.c_str()), 0);
    port_heap_init();
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    unlink(path.c_str());
    return text.str();
}

// Each test starts with the port initialised, no wake-up pending, and the board's port heap
// freshly made; it must give back every block it took.
class Port : public ::testing::Test {
protected:
    void SetUp() override {
        port_init();
        // A wake-up posted by an earlier test would end the first idle at once.
        port_interrupt_after_ticks(0);
        port_idle_until_interrupt();
        port_heap_set_ram_region(nullptr, 0);
        log_ = init_heap_logged();
        sys_at_start_ = sys_used();
    }
    void TearDown() override {
        EXPECT_EQ(tlsf_heap_used, 0u);
        EXPECT_EQ(sys_used(), sys_at_start_);
        port_heap_set_ram_region(nullptr, 0);
        port_heap_init();
    }
    std::string log_;
    size_t sys_at_start_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Time base

TEST_F(Port, RawTicksAreUptimeInSubticks) {
    for (int i = 0; i < 50; i++) {
        int64_t before = k_uptime_ticks();
        uint8_t subticks = 0xFF;
        uint64_t ticks = port_get_raw_ticks(&subticks);
        int64_t after = k_uptime_ticks();
        ASSERT_LT(subticks, 32);
        uint64_t all = ticks * 32 + subticks;
        EXPECT_GE(all, static_cast<uint64_t>(before) * 32768 / 10000);
        EXPECT_LE(all, static_cast<uint64_t>(after) * 32768 / 10000);
        k_busy_wait(137);
    }
    uint64_t raw0 = port_get_raw_ticks(nullptr);
    uint64_t ms = supervisor_ticks_ms64();
    uint64_t raw1 = port_get_raw_ticks(nullptr);
    EXPECT_GE(ms, (raw0 * 1000) >> 10);
    EXPECT_LE(ms, (raw1 * 1000) >> 10);
    EXPECT_EQ(supervisor_ticks_ms32(), static_cast<uint32_t>(supervisor_ticks_ms64()));
}

// ---------------------------------------------------------------------------------------------
// Wake-up requests and idling

TEST_F(Port, EarliestRequestSinceTheLastIdleWins) {
    // The marker fires halfway between the two requests: the idle must end before it
    // whichever order the requests came in, and not before the earlier request is due.
    const uint32_t cases[][2] = {{200, 10}, {10, 200}};
    for (const auto &requests : cases) {
        EventOrder order;
        int64_t start = k_uptime_ticks();
        Marker halfway(order, "marker", K_TIMEOUT_ABS_TICKS(start + os_ticks_of(100)));
        port_interrupt_after_ticks(requests[0]);
        port_interrupt_after_ticks(requests[1]);
        port_idle_until_interrupt();
        order.note("idle returned");
        EXPECT_GE(k_uptime_ticks(), start + os_ticks_of(10)) << requests[0] << " then " << requests[1];
        halfway.wait();
        EXPECT_TRUE(order.before("idle returned", "marker")) << requests[0] << " then " << requests[1];
    }
}

TEST_F(Port, IdleWithoutRequestWaitsForAWake) {
    // The request of the first idle must not outlive it: the second idle has none.
    port_interrupt_after_ticks(1);
    port_idle_until_interrupt();

    EventOrder order;
    std::thread waker([&] {
        k_msleep(30);
        order.note("wake");
        port_wake_main_task();
    });
    port_idle_until_interrupt();
    order.note("idle returned");
    waker.join();
    EXPECT_TRUE(order.before("wake", "idle returned"));
}

TEST_F(Port, WakeBeforeIdleIsKeptOnceThenCleared) {
    port_wake_main_task();
    port_wake_main_task();
    port_idle_until_interrupt();  // returns: the wake was posted before it

    // The bits were cleared on return, so this idle lasts until its request.
    int64_t start = k_uptime_ticks();
    port_interrupt_after_ticks(20);
    port_idle_until_interrupt();
    EXPECT_GE(k_uptime_ticks(), start + os_ticks_of(20));
}

TEST_F(Port, WakeFromInterruptContextEndsIdle) {
    EventOrder order;
    k_timer timer{};
    static EventOrder *shared;
    shared = &order;
    k_timer_init(
        &timer,
        [](k_timer *) {
            shared->note("interrupt wakes");
            port_wake_main_task();
        },
        nullptr);
    k_timer_start(&timer, K_MSEC(20), K_NO_WAIT);
    port_idle_until_interrupt();
    order.note("idle returned");
    k_timer_stop(&timer);
    EXPECT_TRUE(order.before("interrupt wakes", "idle returned"));
}

TEST_F(Port, RequestBeyondTheThirtyTwoBitProductWakesEarly) {
    // 2^32 / 10000 raw ticks (~419 s) wraps the product to a few ticks: the idle ends long
    // before a marker 200 ms away.
    EventOrder order;
    Marker marker(order, "marker", K_MSEC(200));
    port_interrupt_after_ticks(429497);
    port_idle_until_interrupt();
    order.note("idle returned");
    marker.wait();
    EXPECT_TRUE(order.before("idle returned", "marker"));
}

TEST_F(Port, TaskSleepOfNegativeTimeReturnsAtOnce) {
    EventOrder order;
    Marker marker(order, "marker", K_MSEC(100));
    port_task_sleep_ms(-5);
    order.note("sleep returned");
    marker.wait();
    EXPECT_TRUE(order.before("sleep returned", "marker"));

    int64_t start = k_uptime_ticks();
    port_task_sleep_ms(3);
    EXPECT_GE(k_uptime_ticks(), start + 29);
}

// ---------------------------------------------------------------------------------------------
// The tick timer

// Runs background callbacks until the background tick has run once more; false if the tick
// does not come.
bool background_tick_runs() {
    uint64_t before = last_finished_tick;
    for (int i = 0; i < 200; i++) {
        port_interrupt_after_ticks(10);
        port_idle_until_interrupt();
        background_callback_run_all();
        if (last_finished_tick != before) {
            return true;
        }
        k_msleep(1);  // last_finished_tick may equal before within the same raw tick
    }
    return false;
}

// No background tick is queued from here on: the one already queued is drained, and after
// the queue stays empty across a marker several tick periods away.
bool tick_has_stopped() {
    background_callback_run_all();
    EventOrder order;
    Marker marker(order, "marker", K_MSEC(20));
    marker.wait();
    uint64_t before = last_finished_tick;
    background_callback_run_all();
    return last_finished_tick == before;
}

TEST_F(Port, TickRunsWhileHeldEnabled) {
    supervisor_enable_tick();
    supervisor_enable_tick();
    EXPECT_TRUE(background_tick_runs());
    supervisor_disable_tick();
    EXPECT_TRUE(background_tick_runs());  // one holder left
    supervisor_disable_tick();
    EXPECT_TRUE(tick_has_stopped());

    // Disabling at 0 keeps the count at 0 (it does not wrap): one enable starts the timer.
    supervisor_disable_tick();
    supervisor_enable_tick();
    EXPECT_TRUE(background_tick_runs());
    supervisor_disable_tick();
    EXPECT_TRUE(tick_has_stopped());
}

// ---------------------------------------------------------------------------------------------
// Stack bounds

TEST_F(Port, StackBoundsOfTheMainThread) {
    struct Seen {
        char *limit, *top, *local;
        uintptr_t start;
        size_t size;
    };
    static Seen seen;
    static k_thread thread;
    k_thread_create(
        &thread, nullptr, BOARD_MAIN_STACK_SIZE,
        [](void *, void *, void *) {
            volatile char here = 0;
            seen.local = const_cast<char *>(&here);
            seen.limit = static_cast<char *>(port_stack_get_limit());
            seen.top = static_cast<char *>(port_stack_get_top());
            k_current_stack_info(&seen.start, &seen.size);
        },
        nullptr, nullptr, nullptr, 0, 0, K_NO_WAIT);
    ASSERT_EQ(k_thread_join(&thread, K_FOREVER), 0);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(seen.limit), seen.start);
    EXPECT_EQ(static_cast<size_t>(seen.top - seen.limit), seen.size - BOARD_STACK_RESERVED_DELTA);
    EXPECT_GE(seen.size, BOARD_MAIN_STACK_SIZE);
    EXPECT_LT(seen.local, seen.top);
    EXPECT_GT(seen.local, seen.limit);
}

TEST_F(Port, FixedAnswers) {
    EXPECT_EQ(port_init(), SAFE_MODE_NONE);
    EXPECT_EQ(k_thread_priority_get(k_current_get()), 14);
    port_set_saved_word(0xAD0005AF);
    EXPECT_EQ(port_get_saved_word(), 0u);
    EXPECT_FALSE(port_boot_button_pressed());
    EXPECT_EQ(get_status_brightness(), 0);
}

// ---------------------------------------------------------------------------------------------
// The interrupt-disable section

TEST_F(Port, InterruptSectionNestsAndNeedsEveryEnable) {
    EventOrder order;
    common_hal_mcu_disable_interrupts();
    common_hal_mcu_disable_interrupts();
    std::thread other([&] {
        common_hal_mcu_disable_interrupts();
        order.note("other in");
        common_hal_mcu_enable_interrupts();
    });
    Marker interrupt(order, "interrupt", K_NO_WAIT);
    k_msleep(20);
    order.note("first enable");
    common_hal_mcu_enable_interrupts();
    k_msleep(20);
    order.note("second enable");
    common_hal_mcu_enable_interrupts();
    other.join();
    interrupt.wait();
    EXPECT_TRUE(order.before("second enable", "other in"));
    EXPECT_TRUE(order.before("second enable", "interrupt"));
}

TEST_F(Port, InterruptSectionInInterruptContext) {
    // An interrupt handler may use the section too; it skips the scheduler lock.
    static bool inside_ok;
    sim_isr_run(
        [](void *) {
            common_hal_mcu_disable_interrupts();
            common_hal_mcu_disable_interrupts();
            common_hal_mcu_enable_interrupts();
            common_hal_mcu_enable_interrupts();
            inside_ok = k_is_in_isr();
        },
        nullptr);
    EXPECT_TRUE(inside_ok);
    // The lock is free again: another thread gets it at once.
    std::thread([] {
        common_hal_mcu_disable_interrupts();
        common_hal_mcu_enable_interrupts();
    }).join();
}

// ---------------------------------------------------------------------------------------------
// The port heap

// Takes every block the pool can still give; the next allocation comes from the system
// allocator.
std::vector<void *> fill_pool() {
    std::vector<void *> blocks;
    for (size_t size : {2000, 256, 16}) {
        for (;;) {
            size_t sys_before = sys_used();
            void *p = port_malloc(size, false);
            if (p == nullptr || sys_used() != sys_before) {
                port_free(p);
                break;
            }
            blocks.push_back(p);
        }
    }
    return blocks;
}

TEST_F(Port, InitLogsTheBoardsRegion) {
    void *start = nullptr;
    void *end = nullptr;
    int size = 0;
    ASSERT_EQ(sscanf(log_.c_str(), "Init heap at %p - %p with size %d\n", &start, &end, &size), 3) << log_;
    EXPECT_EQ(size, 88920);
    EXPECT_EQ(static_cast<char *>(end) - static_cast<char *>(start), 88920);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(start) % 8, 0u);
}

TEST_F(Port, ExhaustedPoolFallsBackToTheSystemAllocatorAndFreesBackThere) {
    std::vector<void *> pool_blocks;
    void *fallback = nullptr;
    for (int i = 0; i < 100 && fallback == nullptr; i++) {
        size_t sys_before = sys_used();
        size_t pool_before = tlsf_heap_used;
        void *p = port_malloc(4000, false);
        ASSERT_NE(p, nullptr);
        if (sys_used() > sys_before) {
            EXPECT_EQ(tlsf_heap_used, pool_before);
            EXPECT_LT(port_heap_get_largest_free_size(), 4000u);  // the pool really was full
            fallback = p;
        } else {
            EXPECT_GE(tlsf_heap_used, pool_before + 4000);
            pool_blocks.push_back(p);
        }
    }
    ASSERT_NE(fallback, nullptr);
    EXPECT_GE(pool_blocks.size(), 88920u / 4000 - 1);
    size_t pool_used = tlsf_heap_used;
    port_free(fallback);
    EXPECT_EQ(sys_used(), sys_at_start_);
    EXPECT_EQ(tlsf_heap_used, pool_used);
    for (void *p : pool_blocks) {
        port_free(p);
    }
    port_free(nullptr);
}

TEST_F(Port, LargestFreeSizeIsSureToBeGiven) {
    size_t largest = port_heap_get_largest_free_size();
    EXPECT_GT(largest, 88920u * 9 / 10);
    EXPECT_LT(largest, 88920u);
    EXPECT_EQ(gc_get_max_new_split(), largest);
    void *p = port_malloc(largest, false);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(sys_used(), sys_at_start_);  // from the pool
    EXPECT_GE(tlsf_heap_used, largest);
    size_t rest = port_heap_get_largest_free_size();
    EXPECT_LT(rest, largest / 16);
    void *q = port_malloc(rest, false);  // what remains is also sure to be given
    EXPECT_EQ(sys_used(), sys_at_start_);
    port_free(q);
    port_free(p);
    EXPECT_EQ(port_heap_get_largest_free_size(), largest);
}

TEST_F(Port, ReallocKeepsEachBlockWithItsAllocator) {
    char *p = static_cast<char *>(port_realloc(nullptr, 100, false));  // null allocates
    ASSERT_NE(p, nullptr);
    memset(p, 'p', 100);
    size_t used_small = tlsf_heap_used;
    p = static_cast<char *>(port_realloc(p, 5000, false));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[99], 'p');
    EXPECT_GE(tlsf_heap_used, used_small + 4900);
    EXPECT_EQ(sys_used(), sys_at_start_);

    // Larger than the pool: null, and the block is untouched.
    size_t used_before = tlsf_heap_used;
    EXPECT_EQ(port_realloc(p, 200000, false), nullptr);
    EXPECT_EQ(p[99], 'p');
    EXPECT_EQ(tlsf_heap_used, used_before);

    // A block of the system allocator grows there.
    std::vector<void *> filler = fill_pool();
    char *s = static_cast<char *>(port_malloc(64, false));
    ASSERT_NE(s, nullptr);
    EXPECT_GT(sys_used(), sys_at_start_);
    memset(s, 's', 64);
    size_t pool_full = tlsf_heap_used;
    s = static_cast<char *>(port_realloc(s, 3000, false));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s[63], 's');
    EXPECT_GE(sys_used(), sys_at_start_ + 3000);
    EXPECT_EQ(tlsf_heap_used, pool_full);
    port_free(s);
    for (void *f : filler) {
        port_free(f);
    }
    port_free(p);
}

TEST_F(Port, NoPoolWhenTheRegionIsTooSmall) {
    alignas(16) static uint8_t tiny[512];
    port_heap_set_ram_region(tiny, sizeof tiny);
    EXPECT_EQ(init_heap_logged(), "Skipping region because the linker filled it up.\n");
    EXPECT_EQ(port_heap_get_largest_free_size(), 65536u);
    char *p = static_cast<char *>(port_malloc(100, false));
    ASSERT_NE(p, nullptr);
    EXPECT_GT(sys_used(), sys_at_start_);
    EXPECT_FALSE(p >= reinterpret_cast<char *>(tiny) && p < reinterpret_cast<char *>(tiny + sizeof tiny));
    p = static_cast<char *>(port_realloc(p, 300, false));
    ASSERT_NE(p, nullptr);
    port_free(p);
    EXPECT_EQ(sys_used(), sys_at_start_);
}

TEST_F(Port, NoPoolWhenTheSystemAllocatorLivesInTheRegion) {
    // A region around the system allocator's own memory: the port must leave it alone.
    char *probe = static_cast<char *>(sys_malloc(32));
    sys_free(probe);
    port_heap_set_ram_region(probe - 64, 4096);
    EXPECT_EQ(init_heap_logged(), "Skipping region because Zephyr malloc is within bounds\n");
    EXPECT_EQ(port_heap_get_largest_free_size(), 65536u);
    void *p = port_malloc(40, false);
    ASSERT_NE(p, nullptr);
    port_free(p);
}

TEST_F(Port, LargerRegionForDesktopDevelopment) {
    static std::vector<uint64_t> big(512 * 1024 / 8);
    port_heap_set_ram_region(big.data(), big.size() * 8);
    EXPECT_NE(init_heap_logged().find("with size 524288"), std::string::npos);
    EXPECT_GT(port_heap_get_largest_free_size(), 500u * 1024);
    void *p = port_malloc(400 * 1024, false);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(sys_used(), sys_at_start_);
    port_free(p);
}

TEST_F(Port, TwoThreadsShareTheHeap) {
    size_t largest = port_heap_get_largest_free_size();
    auto churn = [](int seed) {
        std::vector<void *> held;
        for (int i = 0; i < 3000; i++) {
            size_t size = 16 + static_cast<size_t>((i * 7919 + seed) % 1500);
            if (held.size() < 20) {
                if (void *p = port_malloc(size, false)) {
                    memset(p, seed, size);
                    held.push_back(p);
                }
            } else {
                size_t k = static_cast<size_t>(i + seed) % held.size();
                port_free(held[k]);
                held.erase(held.begin() + static_cast<long>(k));
            }
        }
        for (void *p : held) {
            port_free(p);
        }
    };
    std::thread usb(churn, 3);
    churn(5);
    usb.join();
    EXPECT_EQ(port_heap_get_largest_free_size(), largest);  // everything coalesced back
}

}  // namespace
