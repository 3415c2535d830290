// The simulated kernel: clock, time-outs, synchronisation objects, timers, the work queue,
// the interrupt lock, threads, the log, reboot, the device id, the system allocator and the
// simulator's command line.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "event_order.h"
#include "os/hwinfo.h"
#include "os/kernel.h"
#include "os/printk.h"
#include "os/reboot.h"
#include "os/sim.h"
#include "os/sys_heap.h"
#include "ports/zephyr-lm/boards/board.h"
#include "sim/options.h"

namespace {

// Drives the simulated kernel through its own calls, mostly from real host threads, and checks
// return codes, state and the order of events. Tests about waiting note names in an `EventOrder`
// just before they release something and just after a wait ends, then compare the positions, so a
// slow host does not change the result. Timer and work callbacks report through probe structs and
// a semaphore, which the test takes with a 10-second limit so that a lost wake-up fails instead of
// hanging. The running-off-the-stack and reboot tests end their process and therefore run in a
// child. The last test feeds argument lists to the command-line parser.
int64_t monotonic_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// The process id keeps two test runs at the same time from sharing a file. The function only
// builds the name and creates nothing.
std::string temp_path(const char *stem) {
    return std::string(::testing::TempDir()) + stem + "-" + std::to_string(getpid());
}

// A file that cannot be opened gives an empty string rather than an error, so callers have to
// check that they found what they expected.
std::string read_file(const std::string &path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// ---------------------------------------------------------------------------------------------
// Time

TEST(SimKernel, UptimeRunsAtTenThousandTicksPerSecondOfTheMonotonicClock) {
    // Each uptime read is bracketed by two clock reads, so the ticks that pass between the two
    // uptime reads are bounded by the bracketing clock intervals; no duration is assumed.
    int64_t m0 = monotonic_ns();
    int64_t u0 = k_uptime_ticks();
    int64_t m1 = monotonic_ns();
    k_msleep(30);
    int64_t m2 = monotonic_ns();
    int64_t u1 = k_uptime_ticks();
    int64_t m3 = monotonic_ns();
    // A tick is 100000 ns. The inner interval m1 to m2 lies wholly between the two uptime reads
    // and gives the lower bound; the outer one, m0 to m3, encloses them and gives the upper. The 1
    // allows for rounding to whole ticks: 30 ms is 300 ticks, so at least 299 must pass.
    EXPECT_GE(u1 - u0, (m2 - m1) / 100000 - 1);
    EXPECT_LE(u1 - u0, (m3 - m0) / 100000 + 1);
    EXPECT_GE(u0, 0);
    EXPECT_LE(k_uptime_get(), k_uptime_ticks() / 10);
}

TEST(SimKernel, TimeoutConstructorsAndTimepoints) {
    // Ten ticks make a millisecond, so 3 ms is 30 ticks.
    EXPECT_EQ(K_MSEC(3).ticks, 30);
    EXPECT_EQ(K_SECONDS(2).ticks, 20000);
    EXPECT_EQ(K_USEC(101).ticks, 2);  // rounded up to whole ticks
    // A negative relative time-out becomes no wait at all, not a very long one.
    EXPECT_EQ(K_TICKS(-7).ticks, K_NO_WAIT.ticks);
    // Absolute time-outs clamp: at or below 0 is tick 0, the top of the range is clamped.
    EXPECT_TRUE(K_TIMEOUT_EQ(K_TIMEOUT_ABS_TICKS(-5), K_TIMEOUT_ABS_TICKS(0)));
    EXPECT_TRUE(K_TIMEOUT_EQ(K_TIMEOUT_ABS_TICKS(INT64_MAX), K_TIMEOUT_ABS_TICKS(K_TICK_ABS_MAX)));
    // Even the latest possible absolute deadline stays distinct from waiting for ever.
    EXPECT_FALSE(K_TIMEOUT_EQ(K_TIMEOUT_ABS_TICKS(INT64_MAX), K_FOREVER));

    k_timepoint_t forever = sys_timepoint_calc(K_FOREVER);
    EXPECT_TRUE(K_TIMEOUT_EQ(sys_timepoint_timeout(forever), K_FOREVER));
    EXPECT_FALSE(sys_timepoint_expired(forever));

    k_timepoint_t abs = sys_timepoint_calc(K_TIMEOUT_ABS_TICKS(12345));
    EXPECT_EQ(abs.tick, 12345u);
    // The deadline is computed somewhere between these two reads of the clock, so it must lie
    // between `before + 500` and `after + 500`.
    int64_t before = k_uptime_ticks();
    k_timepoint_t rel = sys_timepoint_calc(K_TICKS(500));
    int64_t after = k_uptime_ticks();
    EXPECT_GE(static_cast<int64_t>(rel.tick), before + 500);
    EXPECT_LE(static_cast<int64_t>(rel.tick), after + 500);

    k_timepoint_t past = sys_timepoint_calc(K_TIMEOUT_ABS_TICKS(0));
    EXPECT_TRUE(sys_timepoint_expired(past));
    // Converting a passed deadline back gives exactly no wait, never a negative remainder.
    EXPECT_TRUE(K_TIMEOUT_EQ(sys_timepoint_timeout(past), K_NO_WAIT));

    EXPECT_EQ(sys_timepoint_cmp(past, rel), -1);
    EXPECT_EQ(sys_timepoint_cmp(rel, past), 1);
    EXPECT_EQ(sys_timepoint_cmp(rel, rel), 0);
    // An endless time-point sorts after a finite one, so comparing deadlines needs no special case
    // for it.
    EXPECT_EQ(sys_timepoint_cmp(rel, forever), -1);
}

TEST(SimKernel, SleepEndsNoEarlierThanItsDeadline) {
    // An absolute deadline has no rounding slack: the sleep may end late on a busy host but not
    // one tick early. The 150 ticks are 15 ms.
    int64_t target = k_uptime_ticks() + 150;
    k_sleep(K_TIMEOUT_ABS_TICKS(target));
    EXPECT_GE(k_uptime_ticks(), target);
    int64_t start = k_uptime_ticks();
    k_msleep(5);
    EXPECT_GE(k_uptime_ticks(), start + 49);  // the relative form may round down one tick
    EXPECT_EQ(k_sleep(K_NO_WAIT), 0);
}

// ---------------------------------------------------------------------------------------------
// Mutexes, semaphores, events, message queues

TEST(SimKernel, MutexIsRecursiveForItsOwnerAndExcludesOthers) {
    static K_MUTEX_DEFINE(mutex);  // a zero-filled static mutex is ready to use
    ASSERT_EQ(k_mutex_lock(&mutex, K_FOREVER), 0);
    ASSERT_EQ(k_mutex_lock(&mutex, K_NO_WAIT), 0);

    // The attempt needs its own thread, because the owner would simply lock again. A thread that
    // gets the mutex releases it before ending, or later attempts would find it owned. The lambda
    // captures nothing and can still use the mutex because that is static.
    auto other = [](k_timeout_t timeout) {
        int rc = 0;
        std::thread t([&] {
            rc = k_mutex_lock(&mutex, timeout);
            if (rc == 0) {
                k_mutex_unlock(&mutex);
            }
        });
        t.join();
        return rc;
    };
    // The code tells the two failures apart: busy when no wait was asked for, try again when a
    // wait ran out.
    EXPECT_EQ(other(K_NO_WAIT), -EBUSY);
    EXPECT_EQ(other(K_MSEC(5)), -EAGAIN);
    int unlock_rc = 0;
    std::thread([&] { unlock_rc = k_mutex_unlock(&mutex); }).join();
    EXPECT_EQ(unlock_rc, -EPERM);

    // Two locks need two unlocks: after the first the count is still one, and other threads stay
    // shut out until the second.
    EXPECT_EQ(k_mutex_unlock(&mutex), 0);
    EXPECT_EQ(other(K_NO_WAIT), -EBUSY);  // still held once
    EXPECT_EQ(k_mutex_unlock(&mutex), 0);
    EXPECT_EQ(other(K_NO_WAIT), 0);
    // Unlocking a mutex that nobody holds is a different error from unlocking one that another
    // thread holds.
    EXPECT_EQ(k_mutex_unlock(&mutex), -EINVAL);
}

TEST(SimKernel, MutexWaiterGetsItWhenReleased) {
    k_mutex mutex{};
    EventOrder order;
    ASSERT_EQ(k_mutex_lock(&mutex, K_FOREVER), 0);
    std::thread waiter([&] {
        EXPECT_EQ(k_mutex_lock(&mutex, K_FOREVER), 0);
        order.note("waiter locked");
        k_mutex_unlock(&mutex);
    });
    k_msleep(20);
    // The note has to come before the unlock. The other way round, the waiter could wake and write
    // its own note first.
    order.note("owner unlocks");
    k_mutex_unlock(&mutex);
    waiter.join();
    EXPECT_TRUE(order.before("owner unlocks", "waiter locked"));
}

TEST(SimKernel, SemaphoreCountsUpToItsLimit) {
    k_sem sem;
    // A limit of 0 is refused, and so is a starting count of 3 above a limit of 2.
    EXPECT_EQ(k_sem_init(&sem, 0, 0), -EINVAL);
    EXPECT_EQ(k_sem_init(&sem, 3, 2), -EINVAL);
    // The count starts at 1 with a limit of 2, so the first give below brings it to 2 and the
    // second changes nothing.
    ASSERT_EQ(k_sem_init(&sem, 1, 2), 0);
    k_sem_give(&sem);
    k_sem_give(&sem);  // lost: at the limit
    EXPECT_EQ(k_sem_count_get(&sem), 2u);
    EXPECT_EQ(k_sem_take(&sem, K_NO_WAIT), 0);
    EXPECT_EQ(k_sem_take(&sem, K_NO_WAIT), 0);
    EXPECT_EQ(k_sem_take(&sem, K_NO_WAIT), -EBUSY);
    EXPECT_EQ(k_sem_take(&sem, K_MSEC(2)), -EAGAIN);

    EventOrder order;
    std::thread giver([&] {
        k_msleep(20);
        order.note("give");
        k_sem_give(&sem);
    });
    EXPECT_EQ(k_sem_take(&sem, K_FOREVER), 0);
    order.note("taken");
    giver.join();
    EXPECT_TRUE(order.before("give", "taken"));
    k_sem_give(&sem);
    // Reset throws away the count that the give just added.
    k_sem_reset(&sem);
    EXPECT_EQ(k_sem_count_get(&sem), 0u);
}

TEST(SimKernel, EventPostedFromAnotherThreadEndsAnAbsoluteWait) {
    k_event event{};
    EventOrder order;
    std::thread poster([&] {
        k_msleep(20);
        order.note("post");
        k_event_post(&event, 0x6);
    });
    // This is 10 seconds ahead, so a lost wake-up ends in a failed check rather than a hang.
    k_timeout_t deadline = K_TIMEOUT_ABS_TICKS(k_uptime_ticks() + 100000);
    // One matching bit is enough to end the wait. The post sets 0x6 and the mask is 0x12, so the
    // overlap is 0x2; bit 0x10 never arrives.
    uint32_t got = k_event_wait(&event, 0x2 | 0x10, false, deadline);
    order.note("woke");
    poster.join();
    EXPECT_EQ(got, 0x2u);  // only the bits asked for
    EXPECT_TRUE(order.before("post", "woke"));
    EXPECT_EQ(k_event_test(&event, UINT32_MAX), 0x6u);  // k_event_wait leaves the bits set
}

TEST(SimKernel, EventWaitTimesOutAtItsAbsoluteDeadline) {
    k_event event{};
    int64_t target = k_uptime_ticks() + 200;
    // A result of 0 is how a time-out shows, since a successful wait returns at least one bit.
    EXPECT_EQ(k_event_wait(&event, 1, false, K_TIMEOUT_ABS_TICKS(target)), 0u);
    EXPECT_GE(k_uptime_ticks(), target);
    // A deadline already past, and no wait at all, return at once with nothing.
    EXPECT_EQ(k_event_wait(&event, 1, false, K_TIMEOUT_ABS_TICKS(0)), 0u);
    EXPECT_EQ(k_event_wait(&event, 1, false, K_NO_WAIT), 0u);
}

TEST(SimKernel, EventWaitVariantsClearWhatTheySay) {
    k_event event{};
    k_event_post(&event, 0x3);
    EXPECT_EQ(k_event_wait_safe(&event, 0x1, false, K_NO_WAIT), 0x1u);
    EXPECT_EQ(k_event_test(&event, UINT32_MAX), 0x2u);  // only the returned bit was cleared
    EXPECT_EQ(k_event_wait(&event, 0x2, true, K_NO_WAIT), 0u);  // reset first: nothing left
    // Both calls return the earlier state: 0 before the set, because the wait above had cleared
    // everything, and 0x8 before the clear.
    EXPECT_EQ(k_event_set(&event, 0x8), 0u);
    EXPECT_EQ(k_event_clear(&event, 0x8), 0x8u);
    EXPECT_EQ(k_event_test(&event, UINT32_MAX), 0u);
}

TEST(SimKernel, MessageQueueFullEmptyPurgeAndOrder) {
    K_MSGQ_DEFINE(queue, sizeof(uint32_t), 3, 4);
    uint32_t value = 0;
    EXPECT_EQ(k_msgq_get(&queue, &value, K_NO_WAIT), -ENOMSG);
    EXPECT_EQ(k_msgq_peek(&queue, &value), -ENOMSG);
    // Go round the ring more than once: order survives the wrap.
    uint32_t next_in = 1;
    uint32_t next_out = 1;
    // Three slots are filled and two emptied in each round. Round one puts 1 to 3 and takes 1 and
    // 2; round two adds 4 and 5 and takes 3 and 4; round three adds 6 and 7 and takes 5 and 6.
    // Only 7 is left, hence the one used slot checked after the loop.
    for (int round = 0; round < 3; round++) {
        while (k_msgq_num_free_get(&queue) > 0) {
            ASSERT_EQ(k_msgq_put(&queue, &next_in, K_NO_WAIT), 0);
            next_in++;
        }
        // The refused puts do not advance `next_in`, so the same value is offered again in the
        // next round. Had a refused message been stored, the order check would see it twice.
        EXPECT_EQ(k_msgq_put(&queue, &next_in, K_NO_WAIT), -ENOMSG);
        EXPECT_EQ(k_msgq_put(&queue, &next_in, K_MSEC(2)), -EAGAIN);
        // Peek leaves the message in place; the first get below must return the same value.
        ASSERT_EQ(k_msgq_peek(&queue, &value), 0);
        EXPECT_EQ(value, next_out);
        for (int i = 0; i < 2; i++) {
            ASSERT_EQ(k_msgq_get(&queue, &value, K_NO_WAIT), 0);
            EXPECT_EQ(value, next_out++);
        }
    }
    EXPECT_EQ(k_msgq_num_used_get(&queue), 1u);
    k_msgq_purge(&queue);
    EXPECT_EQ(k_msgq_num_used_get(&queue), 0u);
    EXPECT_EQ(k_msgq_get(&queue, &value, K_MSEC(2)), -EAGAIN);
}

TEST(SimKernel, MessageQueueBlockedPartiesAreReleased) {
    K_MSGQ_DEFINE(queue, 8, 1, 8);
    EventOrder order;
    // The message size is 8, and the array is padded with zero bytes, so the terminator travels
    // with the text and the receiver can treat it as a string.
    char msg[8] = "first";
    std::thread receiver([&] {
        char got[8];
        EXPECT_EQ(k_msgq_get(&queue, got, K_FOREVER), 0);
        order.note(std::string("got ") + got);
    });
    k_msleep(20);
    order.note("put");
    ASSERT_EQ(k_msgq_put(&queue, msg, K_NO_WAIT), 0);
    receiver.join();
    EXPECT_TRUE(order.before("put", "got first"));

    // This fills the only slot, so the sender's put has to wait for room.
    ASSERT_EQ(k_msgq_put(&queue, msg, K_NO_WAIT), 0);
    std::thread sender([&] {
        char second[8] = "second";
        EXPECT_EQ(k_msgq_put(&queue, second, K_FOREVER), 0);
        order.note("sent");
    });
    k_msleep(20);
    order.note("purge");
    // The purge drops the stored message and frees the slot. The waiting put then succeeds with 0,
    // and its own message survives, as the get below shows.
    k_msgq_purge(&queue);
    sender.join();
    EXPECT_TRUE(order.before("purge", "sent"));
    ASSERT_EQ(k_msgq_get(&queue, msg, K_NO_WAIT), 0);
    EXPECT_STREQ(msg, "second");
}

// ---------------------------------------------------------------------------------------------
// Timers

struct TimerProbe {
    // The fields that callbacks change are atomic, since timer callbacks run on another thread
    // than the one reading them here.
    std::atomic<int> expiries{0};
    std::atomic<int> stops{0};
    // Starts true and is only ever cleared, so a single expiry outside interrupt context remains
    // visible at the end.
    std::atomic<bool> all_in_isr{true};
    std::atomic<bool> on_caller_thread{false};
    // The initialiser runs on the thread that builds the probe, which is the thread the callbacks
    // must not run on.
    k_tid_t caller = k_current_get();
    k_sem ticks;
    TimerProbe() { k_sem_init(&ticks, 0, K_SEM_MAX_LIMIT); }
};

// The callbacks receive only the timer, so they find the probe here. It must be set before the
// timer starts, and the timer must be idle before the probe goes out of scope.
TimerProbe *probe;

void probe_expiry(k_timer *) {
    probe->expiries++;
    if (!k_is_in_isr()) {
        probe->all_in_isr = false;
    }
    if (k_current_get() == probe->caller) {
        probe->on_caller_thread = true;
    }
    // Given last, so a test that has taken a tick can rely on the counters and flags of that
    // expiry.
    k_sem_give(&probe->ticks);
}

void probe_stop(k_timer *) {
    probe->stops++;
}

TEST(SimKernel, PeriodicTimerFiresInTimerContextUntilStopped) {
    TimerProbe p;
    probe = &p;
    static k_timer timer;  // zero-filled static timer: stopped
    k_timer_init(&timer, probe_expiry, probe_stop);
    k_timer_start(&timer, K_MSEC(2), K_MSEC(2));
    for (int i = 0; i < 4; i++) {
        ASSERT_EQ(k_sem_take(&p.ticks, K_SECONDS(10)), 0);
    }
    k_timer_stop(&timer);
    // Read after the stop, because more than four expiries may have happened by then; the later
    // comparison needs the final number.
    int at_stop = p.expiries;
    EXPECT_EQ(p.stops, 1);
    EXPECT_TRUE(p.all_in_isr);
    EXPECT_FALSE(p.on_caller_thread);
    EXPECT_FALSE(k_is_in_isr());

    // Several periods later (by the same timer thread's clock) it has not fired again.
    EventOrder order;
    Marker later(order, "later", K_MSEC(10));
    later.wait();
    EXPECT_EQ(p.expiries, at_stop);
    k_timer_stop(&timer);
    EXPECT_EQ(p.stops, 1);  // stopping a stopped timer calls no stop function
}

TEST(SimKernel, OneShotTimerStartsForms) {
    TimerProbe p;
    probe = &p;
    k_timer timer{};
    k_timer_init(&timer, probe_expiry, probe_stop);
    // Zero delay and zero period ask for one immediate expiry.
    k_timer_start(&timer, K_NO_WAIT, K_NO_WAIT);
    // Waits for the expiry and returns how many have happened since the status was last read, here
    // one.
    EXPECT_EQ(k_timer_status_sync(&timer), 1u);
    EXPECT_EQ(k_timer_remaining_ticks(&timer), 0);
    k_timer_stop(&timer);
    EXPECT_EQ(p.stops, 0);  // it had expired: nothing was running

    k_timer_start(&timer, K_FOREVER, K_NO_WAIT);  // never expires: not started at all
    EXPECT_EQ(k_timer_remaining_ticks(&timer), 0);
    k_timer_start(&timer, K_SECONDS(100), K_NO_WAIT);
    EXPECT_GT(k_timer_remaining_ticks(&timer), 0);
    k_timer_stop(&timer);
    EXPECT_EQ(p.stops, 1);
    // The count covers the whole test: neither the endless start nor the stopped 100-second one
    // added an expiry.
    EXPECT_EQ(p.expiries, 1);
}

TEST(SimKernel, InterruptLockNestsAndHoldsOffOtherThreadsAndTimers) {
    EventOrder order;
    // The key is the nesting depth before the call, so the outer lock returns 0 and the inner 1.
    // Unlocking with a key goes back to that depth, so keys must be used in reverse order.
    unsigned outer = irq_lock();
    unsigned inner = irq_lock();
    EXPECT_EQ(outer, 0u);
    EXPECT_EQ(inner, 1u);
    std::thread other([&] {
        unsigned key = irq_lock();
        order.note("other thread in");
        irq_unlock(key);
    });
    // Due at once, but its expiry must wait until the outer lock is released.
    Marker timer(order, "timer expiry", K_NO_WAIT);
    k_msleep(20);
    order.note("inner released");
    irq_unlock(inner);
    k_msleep(20);
    order.note("outer released");
    irq_unlock(outer);
    // Joining has to follow the outer unlock; before it, the other thread could never get the lock
    // and the join would not return.
    other.join();
    timer.wait();
    EXPECT_TRUE(order.before("outer released", "other thread in"));
    EXPECT_TRUE(order.before("outer released", "timer expiry"));

    // The scheduler lock shares the interrupt lock.
    k_sched_lock();
    std::thread third([&] {
        unsigned key = irq_lock();
        order.note("third in");
        irq_unlock(key);
    });
    k_msleep(20);
    order.note("sched unlocked");
    k_sched_unlock();
    third.join();
    EXPECT_TRUE(order.before("sched unlocked", "third in"));
}

TEST(SimKernel, IdleCpuSleepsUntilSomethingHappens) {
    // Used as the halt loop uses it. Any interrupt in the process may end one idle early (an
    // earlier test's timer finishing), but an idle that does not sleep would go round here
    // thousands of times during the poster's sleep.
    std::atomic<bool> posted{false};
    std::atomic<bool> done{false};
    k_event event{};
    std::thread poster([&] {
        k_msleep(30);
        // Set before the first post, so the main loop finds it true once that post has woken it.
        posted = true;
        // Again until seen: a post between the loop's test and the idle would be missed.
        while (!done) {
            k_event_post(&event, 1);
            k_msleep(2);
        }
    });
    int rounds = 0;
    while (!posted) {
        arch_cpu_idle();
        rounds++;
    }
    done = true;
    poster.join();
    EXPECT_LE(rounds, 5);
}

// ---------------------------------------------------------------------------------------------
// The system work queue

struct WorkProbe {
    // The counters are plain members, not atomics: the work thread writes them before giving
    // `done`, and the test reads them after taking it.
    EventOrder *order;
    const char *name;
    k_work_delayable work;
    k_tid_t ran_on = nullptr;
    bool ran_in_isr = true;
    int runs = 0;
    int rerun_times = 0;  // reschedules itself this many times
    k_sem done;
    WorkProbe(EventOrder *o, const char *n) : order(o), name(n) {
        k_work_init_delayable(&work, handler);
        k_sem_init(&done, 0, K_SEM_MAX_LIMIT);
    }
    // Waits for a running handler as well as dropping a queued one, so the work thread never
    // touches a probe that has been destroyed.
    ~WorkProbe() {
        k_work_sync sync;
        k_work_cancel_delayable_sync(&work, &sync);
    }
    // The handler gets only the inner work item, so it steps back to the enclosing delayable item
    // and then, by the member's offset, to the probe. This holds only for items embedded in a
    // WorkProbe.
    static void handler(k_work *w) {
        WorkProbe *self = reinterpret_cast<WorkProbe *>(reinterpret_cast<char *>(k_work_delayable_from_work(w)) -
                                                        offsetof(WorkProbe, work));
        self->ran_on = k_current_get();
        self->ran_in_isr = k_is_in_isr();
        self->runs++;
        self->order->note(self->name);
        if (self->rerun_times > 0) {
            self->rerun_times--;
            // Scheduling its own item from inside the handler is accepted, because the item is
            // running and no longer waiting.
            k_work_schedule(&self->work, K_TICKS(1));
        }
        k_sem_give(&self->done);
    }
};

TEST(SimKernel, WorkRunsOnTheWorkQueueThread) {
    EventOrder order;
    WorkProbe a(&order, "a");
    // A result of 1 means the item was newly queued; 0, seen in the next test, means it was
    // already waiting.
    EXPECT_EQ(k_work_schedule(&a.work, K_NO_WAIT), 1);
    ASSERT_EQ(k_sem_take(&a.done, K_SECONDS(10)), 0);
    EXPECT_NE(a.ran_on, k_current_get());
    EXPECT_FALSE(a.ran_in_isr);

    WorkProbe self_repeating(&order, "again");
    // The first run comes from the schedule below and two more from the handler, three in all.
    self_repeating.rerun_times = 2;
    k_work_schedule(&self_repeating.work, K_NO_WAIT);
    for (int i = 0; i < 3; i++) {
        ASSERT_EQ(k_sem_take(&self_repeating.done, K_SECONDS(10)), 0);
    }
    EXPECT_EQ(self_repeating.runs, 3);
    EXPECT_EQ(self_repeating.ran_on, a.ran_on);  // one work-queue thread
}

TEST(SimKernel, WorkScheduleKeepsRescheduleMovesCancelDrops) {
    EventOrder order;
    WorkProbe kept(&order, "kept");
    WorkProbe moved(&order, "moved");
    WorkProbe cancelled(&order, "cancelled");
    WorkProbe marker(&order, "marker");

    // A second schedule does not move a waiting item; a reschedule does.
    EXPECT_EQ(k_work_schedule(&kept.work, K_MSEC(60)), 1);
    // If this call moved the item, kept would run at once, ahead of the marker at 30 ms. It has to
    // stay at 60 ms.
    EXPECT_EQ(k_work_schedule(&kept.work, K_NO_WAIT), 0);
    EXPECT_EQ(k_work_schedule(&moved.work, K_SECONDS(1000)), 1);
    // Brings the item from 1000 seconds ahead to now; without the move, it would not run within
    // this test.
    EXPECT_EQ(k_work_reschedule(&moved.work, K_NO_WAIT), 1);
    // Due at 20 ms, before both the marker and kept. Once those two have run, its absence from the
    // order shows that the cancel worked.
    EXPECT_EQ(k_work_schedule(&cancelled.work, K_MSEC(20)), 1);
    EXPECT_TRUE(k_work_delayable_is_pending(&cancelled.work));
    EXPECT_EQ(k_work_cancel_delayable(&cancelled.work), 0);
    EXPECT_FALSE(k_work_delayable_is_pending(&cancelled.work));
    EXPECT_EQ(k_work_schedule(&marker.work, K_MSEC(30)), 1);

    ASSERT_EQ(k_sem_take(&kept.done, K_SECONDS(10)), 0);
    ASSERT_EQ(k_sem_take(&marker.done, K_SECONDS(10)), 0);
    EXPECT_TRUE(order.before("moved", "marker"));
    EXPECT_TRUE(order.before("marker", "kept"));
    EXPECT_EQ(order.position("cancelled"), -1);
    // An endless delay queues nothing, which the 0 reports.
    EXPECT_EQ(k_work_reschedule(&moved.work, K_FOREVER), 0);
}

TEST(SimKernel, CancelSyncWaitsForARunningHandler) {
    EventOrder order;
    // The handler is a lambda turned into a plain function pointer, so it cannot capture; it
    // reaches the order and the semaphore through statics.
    static EventOrder *shared;
    shared = &order;
    static k_sem started;
    k_sem_init(&started, 0, 1);
    k_work_delayable slow{};
    k_work_init_delayable(&slow, [](k_work *) {
        k_sem_give(&started);
        k_msleep(20);
        shared->note("handler finished");
    });
    k_work_schedule(&slow, K_NO_WAIT);
    // Makes sure the handler is running and not merely queued. Its 20 ms sleep then leaves time
    // for the cancels below to find it so.
    ASSERT_EQ(k_sem_take(&started, K_SECONDS(10)), 0);
    // A plain cancel cannot take back a handler that has begun; it returns at once with the
    // running flag.
    EXPECT_EQ(k_work_cancel_delayable(&slow), static_cast<int>(K_WORK_RUNNING));
    k_work_sync sync;
    // True says that there was work to wait for. The same call on the now idle item returns false.
    EXPECT_TRUE(k_work_cancel_delayable_sync(&slow, &sync));
    order.note("cancel returned");
    EXPECT_TRUE(order.before("handler finished", "cancel returned"));
    EXPECT_FALSE(k_work_cancel_delayable_sync(&slow, &sync));
}

// ---------------------------------------------------------------------------------------------
// Threads

struct ThreadProbe {
    int sum = 0;
    int prio = 0;
    uintptr_t start = 0;
    size_t size = 0;
    // Address of a variable inside the thread, used to check that it ran within the reported stack
    // range.
    uintptr_t local = 0;
};

TEST(SimKernel, CreatedThreadRunsWithItsArgumentsOnAStackOfTheGivenSize) {
    // Static, because the entry function captures nothing. The thread fills it, and it is read
    // only after the join.
    static ThreadProbe probe;
    static k_thread thread;
    static int a = 1, b = 20, c = 300;
    k_thread_create(
        &thread, nullptr, 16 * 1024,
        [](void *p1, void *p2, void *p3) {
            probe.sum = *static_cast<int *>(p1) + *static_cast<int *>(p2) + *static_cast<int *>(p3);
            probe.prio = k_thread_priority_get(k_current_get());
            k_thread_priority_set(k_current_get(), 14);
            k_current_stack_info(&probe.start, &probe.size);
            volatile char here = 0;
            probe.local = reinterpret_cast<uintptr_t>(&here);
        },
        &a, &b, &c, 7, 0, K_NO_WAIT);
    ASSERT_EQ(k_thread_join(&thread, K_SECONDS(10)), 0);
    // 1 + 20 + 300: each argument has its own decimal digit, so a missing or repeated one would
    // show in the sum.
    EXPECT_EQ(probe.sum, 321);
    EXPECT_EQ(probe.prio, 7);
    // The probe recorded the starting priority, 7, before the thread changed its own to 14. The
    // thread object still shows the new value after the thread has ended.
    EXPECT_EQ(thread.prio, 14);
    EXPECT_GE(probe.size, 16u * 1024);
    EXPECT_GT(probe.local, probe.start);
    // The top of the reported range is set aside, so even a variable of the entry function has to
    // lie below that reserve.
    EXPECT_LT(probe.local, probe.start + probe.size - K_THREAD_STACK_RESERVED);
}

TEST(SimKernel, JoinReportsARunningThread) {
    static k_thread thread;
    static k_sem release;
    k_sem_init(&release, 0, 1);
    k_thread_create(
        &thread, nullptr, 16 * 1024, [](void *, void *, void *) { k_sem_take(&release, K_FOREVER); }, nullptr,
        nullptr, nullptr, 0, 0, K_NO_WAIT);
    EXPECT_EQ(k_thread_join(&thread, K_NO_WAIT), -EBUSY);
    EXPECT_EQ(k_thread_join(&thread, K_MSEC(2)), -EAGAIN);
    // A thread that waited for itself would never end, so this is refused at once.
    EXPECT_EQ(k_thread_join(k_current_get(), K_NO_WAIT), -EDEADLK);
    // The thread waits without limit for this semaphore, so the endless join below relies on the
    // give.
    k_sem_give(&release);
    EXPECT_EQ(k_thread_join(&thread, K_FOREVER), 0);
}

// The volatile frame and the addition after the inner call keep the compiler from turning the
// recursion into a loop. Each level uses at least 256 bytes, so 100000 levels need over 25 MB, far
// beyond a 16 KB stack.
__attribute__((noinline)) int recurse(int depth) {
    volatile char frame[256];
    frame[0] = static_cast<char>(depth);
    return depth > 0 ? recurse(depth - 1) + frame[0] : 0;
}

TEST(SimKernel, RunningOffTheBottomOfAThreadStackIsAFault) {
    // This style starts the test program afresh for the child instead of only forking, which suits
    // a process that already has other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            static k_thread thread;
            k_thread_create(
                &thread, nullptr, 16 * 1024, [](void *, void *, void *) { recurse(100000); }, nullptr, nullptr,
                nullptr, 0, 0, K_NO_WAIT);
            k_thread_join(&thread, K_FOREVER);
        },
        "");
}

// ---------------------------------------------------------------------------------------------
// Log, reboot, device id, system allocator

TEST(SimKernel, PrintkLinesFromManyThreadsStayWhole) {
    std::string path = temp_path("printk-log");
    ASSERT_EQ(sim_log_open(path.c_str()), 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++) {
        threads.emplace_back([t] {
            for (int i = 0; i < 200; i++) {
                printk("thread %d line %d %s\n", t, i, "----------------------------------------");
            }
        });
    }
    for (std::thread &t : threads) {
        t.join();
    }
    std::string long_text(2000, 'x');
    printk("long %s end\n", long_text.c_str());

    // Every line is exactly one that some thread printed.
    std::istringstream lines(read_file(path));
    std::string line;
    int seen = 0;
    while (std::getline(lines, line)) {
        if (line.rfind("long ", 0) == 0) {
            EXPECT_EQ(line, "long " + long_text + " end");
            continue;
        }
        int t = -1, i = -1;
        ASSERT_EQ(sscanf(line.c_str(), "thread %d line %d", &t, &i), 2) << line;
        // The whole line is rebuilt from the two numbers just read, so text mixed in from another
        // thread, or a lost piece, makes the comparison fail.
        EXPECT_EQ(line, "thread " + std::to_string(t) + " line " + std::to_string(i) + " " + std::string(40, '-'));
        seen++;
    }
    // Four threads with 200 lines each. Without this count, lines missing as a whole would go
    // unnoticed.
    EXPECT_EQ(seen, 800);
    EXPECT_EQ(sim_log_open("/nonexistent-dir/log.txt"), -ENOENT);
    unlink(path.c_str());
}

TEST(SimKernel, WarmRebootRunsHooksAndExecutesTheProgramAgain) {
    // The child saves arguments that make the re-executed test binary run only the disabled
    // probe below, which reports through its exit status whether it saw a warm boot.
    int hook_pipe[2];
    ASSERT_EQ(pipe(hook_pipe), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        static std::string self = "/proc/self/exe";
        static std::string filter = "--gtest_filter=SimKernel.DISABLED_WarmBootProbe";
        static std::string disabled = "--gtest_also_run_disabled_tests";
        static char *argv[] = {self.data(), filter.data(), disabled.data(), nullptr};
        // The reboot hook is a lambda without captures, so it needs the pipe's descriptor in a
        // static.
        static int fd;
        fd = hook_pipe[1];
        close(hook_pipe[0]);
        sim_save_argv(3, argv);
        sim_at_reboot([] {
            // One byte is the proof that the hook ran before the program was executed again. A
            // failed write ends the child with 3, which the parent's status check rejects.
            if (write(fd, "h", 1) != 1) {
                _exit(3);
            }
        });
        sys_reboot(SYS_REBOOT_WARM);
    }
    // The parent has to give up its own write end before reading. Otherwise, if the child died
    // without writing, the read would wait for ever instead of returning 0.
    close(hook_pipe[1]);
    char hook = 0;
    EXPECT_EQ(read(hook_pipe[0], &hook, 1), 1);
    EXPECT_EQ(hook, 'h');
    close(hook_pipe[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 42);
}

// The DISABLED prefix keeps this out of ordinary runs, where its `_exit` would end the whole test
// program. The exit status is its only report: 42 for a warm boot, 43 for any other.
TEST(SimKernel, DISABLED_WarmBootProbe) {
    static char name[] = "probe";
    static char *argv[] = {name, nullptr};
    sim_save_argv(1, argv);
    _exit(sim_is_warm_boot() ? 42 : 43);
}

TEST(SimKernel, DeviceIdIsStableForAStateDirectoryAndDiffersBetweenThem) {
    auto id = [](const char *dir) {
        sim_set_state_dir(dir);
        // The buffer is 8 bytes longer than the id and filled with a marker value, so a write past
        // the id would show.
        std::vector<uint8_t> bytes(HWINFO_DEVICE_ID_LENGTH + 8, 0xEE);
        EXPECT_EQ(hwinfo_get_device_id(bytes.data(), bytes.size()), HWINFO_DEVICE_ID_LENGTH);
        EXPECT_EQ(bytes[HWINFO_DEVICE_ID_LENGTH], 0xEE);  // nothing beyond the id is written
        bytes.resize(HWINFO_DEVICE_ID_LENGTH);
        return bytes;
    };
    std::vector<uint8_t> a = id("/tmp/board-a");
    EXPECT_EQ(id("/tmp/board-a"), a);
    EXPECT_NE(id("/tmp/board-b"), a);
    EXPECT_NE(a, std::vector<uint8_t>(HWINFO_DEVICE_ID_LENGTH, 0));
    EXPECT_STREQ(sim_state_dir(), "/tmp/board-b");

    sim_set_state_dir("/tmp/board-a");
    uint8_t prefix[4];
    // A shorter buffer is no error: it receives the first bytes of the same id, and the count
    // returned is the number written.
    EXPECT_EQ(hwinfo_get_device_id(prefix, sizeof prefix), 4);
    EXPECT_EQ(0, memcmp(prefix, a.data(), sizeof prefix));
}

TEST(SimKernel, SystemAllocatorIsBoundedByTheBoardsPool) {
    // Taken first because other code may already hold blocks; the end of the test compares with
    // this figure and not with zero.
    sys_heap_stats start;
    sys_heap_stats_get(&start);
    EXPECT_EQ(start.pool_bytes, BOARD_SYS_HEAP_SIZE);
    std::vector<void *> blocks;
    while (void *p = sys_malloc(1000)) {
        memset(p, 0xA5, 1000);
        blocks.push_back(p);
        // Stops the loop if the allocator hands out more blocks than the pool could hold, which
        // would otherwise go on until the host's memory ran out.
        ASSERT_LT(blocks.size(), BOARD_SYS_HEAP_SIZE / 1000 + 1);
    }
    EXPECT_GE(blocks.size(), BOARD_SYS_HEAP_SIZE / 1000 - 3);  // the pool's own overhead is small
    void *grown = sys_realloc(blocks.back(), 100000);
    EXPECT_EQ(grown, nullptr);  // too large: the block stays as it was
    // The old block is still owned after a failed reallocation: its last byte is intact, and it is
    // freed with the rest below.
    EXPECT_EQ(static_cast<unsigned char *>(blocks.back())[999], 0xA5);
    for (void *p : blocks) {
        sys_free(p);
    }
    sys_heap_stats end;
    sys_heap_stats_get(&end);
    EXPECT_EQ(end.allocated_bytes, start.allocated_bytes);
}

// ---------------------------------------------------------------------------------------------
// The simulator's command line

struct ParseCase {
    std::vector<std::string> args;
    int status;           // -1: boot
    const char *message;  // expected in the output (stdout for status 0, else stderr)
};

TEST(SimKernel, CommandLineOptions) {
    const ParseCase cases[] = {
        {{}, -1, ""},
        {{"--help"}, 0, "--state DIR"},
        {{"-h"}, 0, "--wifi FILE"},
        {{"--help"}, 0, "lumora run [--state DIR] [--heap BYTES]"},
        {{"--state", "x", "--ram", "96K", "--console=pty", "--net", "board", "--wifi", "w.txt"}, -1, ""},
        {{"--bogus"}, 2, "unknown option '--bogus'"},
        {{"--state"}, 2, "needs a value"},
        {{"--statefoo"}, 2, "unknown option"},
        {{"--ram", "1000"}, 2, "--ram wants"},
        {{"--ram", "12X"}, 2, "--ram wants"},
        {{"--ram", "-5"}, 2, "--ram wants"},
        {{"--ram", "1024M"}, 2, "--ram wants"},
        {{"--console", "tty"}, 2, "stdio or pty"},
        {{"--net", "wifi"}, 2, "stack or board"},
        {{"--state", "y", "drive", "ls"}, 2, "the command 'drive' must come first"},
        {{"frobnicate"}, 2, "unknown command"},
    };
    for (const ParseCase &c : cases) {
        // All strings are in place before any pointer to them is taken, since adding more could
        // move them and leave the pointers dangling.
        std::vector<std::string> storage = {"lumora"};
        storage.insert(storage.end(), c.args.begin(), c.args.end());
        std::vector<char *> argv;
        for (std::string &s : storage) {
            argv.push_back(s.data());
        }
        // The closing null is not part of the count passed on, as in a real main.
        argv.push_back(nullptr);
        FILE *out = tmpfile();
        FILE *err = tmpfile();
        sim_options_t options;
        int status = sim_options_parse(static_cast<int>(storage.size()), argv.data(), &options, out, err);
        FILE *shown = status == 0 ? out : err;
        // The parser has just written to this stream, so it must be repositioned before it can be
        // read from the start.
        rewind(shown);
        char text[4096] = {};
        size_t n = fread(text, 1, sizeof text - 1, shown);
        text[n] = '\0';
        fclose(out);
        fclose(err);
        std::string where = "args:";
        for (const std::string &a : c.args) {
            where += " " + a;
        }
        EXPECT_EQ(status, c.status) << where;
        EXPECT_NE(std::string(text).find(c.message), std::string::npos) << where << "\n" << text;
    }

    // Values land in the record; defaults need no option.
    sim_options_t defaults;
    EXPECT_STREQ(defaults.state_dir, "./lumora-board");
    EXPECT_EQ(defaults.ram_bytes, 0u);
    // The arguments mix both accepted forms, with an equals sign and as two separate words. They
    // are arrays because argv points to writable characters.
    char a0[] = "lumora", a1[] = "--ram=2M", a2[] = "--state=/tmp/s", a3[] = "--console", a4[] = "pty";
    char *argv[] = {a0, a1, a2, a3, a4, nullptr};
    sim_options_t options;
    ASSERT_EQ(sim_options_parse(5, argv, &options, stdout, stderr), -1);
    // The suffix M multiplies by 1024 twice, so 2M is 2097152 bytes.
    EXPECT_EQ(options.ram_bytes, 2u * 1024 * 1024);
    EXPECT_STREQ(options.state_dir, "/tmp/s");
    EXPECT_EQ(options.console, sim_console_kind::pty);
    // Options that were not given keep their defaults even though others were parsed.
    EXPECT_EQ(options.net, sim_net_kind::stack);
    EXPECT_EQ(options.wifi_file, nullptr);
}

}  // namespace
