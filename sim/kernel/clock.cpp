// The kernel clock: uptime from the host's monotonic clock, time points, sleeping.
#include <time.h>

#include <cerrno>
#include <sched.h>

#include "sim/kernel/internal.h"

namespace {

constexpr int64_t NS_PER_TICK = 1000000000 / CONFIG_SYS_CLOCK_TICKS_PER_SEC;

int64_t monotonic_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

int64_t boot_time_ns;

// Boot is the start of the process: before any other static initialiser can ask.
__attribute__((constructor(101))) void record_boot_time() {
    boot_time_ns = monotonic_ns();
}

}  // namespace

timespec simk::timespec_of_tick(int64_t tick) {
    // Ticks count from boot, so adding the boot time gives an absolute CLOCK_MONOTONIC time, the
    // form an absolute clock_nanosleep needs.
    int64_t ns = boot_time_ns + tick * NS_PER_TICK;
    return timespec{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
}

int64_t simk::deadline_of(k_timeout_t timeout) {
    if (timeout.ticks == K_TICKS_FOREVER) {
        return NEVER;
    }
    // Values from -2 down carry an absolute tick: -2 is tick 0, -102 is tick 100. Forever must be
    // ruled out first.
    if (timeout.ticks <= -2) {
        return -2 - timeout.ticks;
    }
    return k_uptime_ticks() + timeout.ticks;
}

int64_t k_uptime_ticks(void) {
    return (monotonic_ns() - boot_time_ns) / NS_PER_TICK;
}

int64_t k_uptime_get(void) {
    // Needs a tick rate of at least 1000, or the divisor is zero. At 10000 ticks a second, 25
    // ticks give 2 ms.
    return k_uptime_ticks() / (CONFIG_SYS_CLOCK_TICKS_PER_SEC / 1000);
}

uint32_t k_uptime_get_32(void) {
    // Wraps after 2^32 ms, about 49.7 days; unsigned differences stay right across one wrap.
    return static_cast<uint32_t>(k_uptime_get());
}

k_timepoint_t sys_timepoint_calc(k_timeout_t timeout) {
    int64_t deadline = simk::deadline_of(timeout);
    // UINT64_MAX marks a time point that never comes, so sys_timepoint_cmp orders it after every
    // real deadline.
    return k_timepoint_t{deadline == simk::NEVER ? UINT64_MAX : static_cast<uint64_t>(deadline)};
}

k_timeout_t sys_timepoint_timeout(k_timepoint_t tp) {
    if (tp.tick == UINT64_MAX) {
        return K_FOREVER;
    }
    int64_t remaining = static_cast<int64_t>(tp.tick) - k_uptime_ticks();
    // A negative remainder must not get through: deadline_of would read -5 as absolute tick 3.
    return remaining <= 0 ? K_NO_WAIT : K_TICKS(remaining);
}

int sys_timepoint_cmp(k_timepoint_t a, k_timepoint_t b) {
    return a.tick < b.tick ? -1 : a.tick > b.tick ? 1 : 0;
}

bool sys_timepoint_expired(k_timepoint_t tp) {
    // The marker is tested first because, cast to signed, it becomes -1 and would count as long
    // past.
    return tp.tick != UINT64_MAX && static_cast<int64_t>(tp.tick) <= k_uptime_ticks();
}

int32_t k_sleep(k_timeout_t timeout) {
    // Fixed once, so a sleep resumed after a signal still ends at the original deadline.
    int64_t deadline = simk::deadline_of(timeout);
    for (;;) {
        if (deadline == simk::NEVER) {
            timespec ts{3600, 0};
            nanosleep(&ts, nullptr);
            continue;
        }
        timespec ts = simk::timespec_of_tick(deadline);
#ifdef __EMSCRIPTEN__
        // The browser's C library takes an absolute time here for a relative one.
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        int64_t ns = (ts.tv_sec - now.tv_sec) * 1000000000LL + (ts.tv_nsec - now.tv_nsec);
        if (ns <= 0) {
            return 0;
        }
        timespec rel{static_cast<time_t>(ns / 1000000000LL), static_cast<long>(ns % 1000000000LL)};
        // nanosleep reports through errno, while clock_nanosleep returns the error number itself;
        // rc holds the number either way.
        int rc = nanosleep(&rel, nullptr) == 0 ? 0 : errno;
#else
        int rc = clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
#endif
        if (rc != EINTR) {
            return 0;
        }
    }
}

int32_t k_msleep(int32_t ms) {
    return k_sleep(K_MSEC(ms));
}

int32_t k_usleep(int32_t us) {
    return k_sleep(K_USEC(us));
}

void k_busy_wait(uint32_t usec) {
    // Widened before multiplying, since 32 bits would overflow beyond about 4.29 seconds.
    int64_t end = monotonic_ns() + static_cast<int64_t>(usec) * 1000;
    while (monotonic_ns() < end) {
    }
}

void k_yield(void) {
    sched_yield();
}
