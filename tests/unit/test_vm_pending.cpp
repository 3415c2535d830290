// The machine's check points: a keyboard interrupt scheduled from another thread stops a
// pure loop, background callbacks run inside loops that call nothing, and a pending
// exception is raised where the loop can catch it.
#include <atomic>
#include <thread>

#include "supervisor/shared/background_callback.h"
#include "vm_fixture.h"

namespace {

std::atomic<bool> loop_started{false};

ox_obj_t started_fn() {
    loop_started = true;
    return ox_const_none;
}
const ox_obj_fun_builtin_fixed_t started_obj = {{&ox_type_fun_builtin_0}, {._0 = started_fn}};

class VmPendingTest : public VmTest {
protected:
    void SetUp() override {
        VmTest::SetUp();
        loop_started = false;
        define("started", OX_OBJ_FROM_PTR(&started_obj));
    }
    void TearDown() override {
        background_callback_reset();
        VmTest::TearDown();
    }
};

TEST_F(VmPendingTest, KeyboardInterruptFromAnotherThreadStopsPureLoops) {
    const char *loops[] = {
        "started()\nwhile True:\n    pass\n",
        "started()\nfor i in range(1 << 29):\n    pass\n",
        "def spin():\n    x = 0\n    while x >= 0:\n        x = (x + 1) & 0xFFFF\nstarted()\nspin()\n",
    };
    for (const char *src : loops) {
        loop_started = false;
        std::thread interrupter([] {
            while (!loop_started) {
                std::this_thread::yield();
            }
            ox_sched_keyboard_interrupt();
        });
        ox_obj_t exc = run(src);
        interrupter.join();
        ASSERT_NE(exc, OX_OBJ_NULL) << src;
        EXPECT_TRUE(ox_obj_exception_match(exc, &ox_type_KeyboardInterrupt)) << src;
        EXPECT_EQ(OX_STATE_THREAD(ox_pending_exception), OX_OBJ_NULL);
    }
}

TEST_F(VmPendingTest, PendingExceptionCanBeCaughtByTheLoop) {
    std::thread interrupter([] {
        while (!loop_started) {
            std::this_thread::yield();
        }
        ox_sched_keyboard_interrupt();
    });
    ox_obj_t exc = run("try:\n"
                       "    started()\n"
                       "    while True:\n"
                       "        pass\n"
                       "except KeyboardInterrupt:\n"
                       "    emit('interrupted')\n"
                       "finally:\n"
                       "    emit('finally')\n");
    interrupter.join();
    EXPECT_EQ(exc, OX_OBJ_NULL);
    EXPECT_EQ(repr(global("_out")), "['interrupted', 'finally']");
}

// A callback that re-queues itself a few times, then interrupts the program: the loop ends
// only if callbacks keep running inside it.
struct Requeue {
    background_callback_t cb;
    int runs;
};
Requeue requeue;

void requeue_fn(void *data) {
    auto *r = static_cast<Requeue *>(data);
    if (++r->runs < 5) {
        background_callback_add(&r->cb, requeue_fn, r);
    } else {
        ox_sched_keyboard_interrupt();
    }
}

TEST_F(VmPendingTest, BackgroundCallbacksRunInsidePureLoops) {
    const char *loops[] = {
        "while True:\n    pass\n",
        "def f():\n    n = 0\n    while n >= 0:\n        n += 1\nf()\n",
        "for i in range(1 << 29):\n    pass\n",
    };
    for (const char *src : loops) {
        requeue = {};
        background_callback_add(&requeue.cb, requeue_fn, &requeue);
        ox_obj_t exc = run(src);
        ASSERT_NE(exc, OX_OBJ_NULL) << src;
        EXPECT_TRUE(ox_obj_exception_match(exc, &ox_type_KeyboardInterrupt)) << src;
        EXPECT_EQ(requeue.runs, 5) << src;
    }
}

// Straight-line code never checks: a pending exception waits for the next jump or call.
TEST_F(VmPendingTest, StraightLineCodeDoesNotCheck) {
    ox_sched_keyboard_interrupt();
    ox_obj_t exc = run("a = 1\nb = a + 1\nemit(b)\nwhile True:\n    pass\nemit('never')\n");
    ASSERT_NE(exc, OX_OBJ_NULL);
    EXPECT_TRUE(ox_obj_exception_match(exc, &ox_type_KeyboardInterrupt));
    // emit(b) is a plain function call (CALL_FUNCTION), which does not check either.
    EXPECT_EQ(repr(global("_out")), "[2]");
}

}  // namespace
