// rotaryio.IncrementalEncoder end to end: Python code makes an encoder on two simulated pins,
// the test turns it by driving the pins from outside (each change an edge interrupt, handled
// before the next), and reads the count back; the transition table on its own; the checks of
// the Python face.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shared-module/rotaryio/IncrementalEncoder.h"
#include "sim/gpio.h"
#include "vm_fixture.h"

namespace {

constexpr gpio_pin_t PIN_A = 6;
constexpr gpio_pin_t PIN_B = 7;

class RotaryTest : public VmTest {
protected:
    void SetUp() override {
        VmTest::SetUp();
        sim_gpio_reset();
        ASSERT_EQ(outcome("import board, gc, rotaryio\ne = rotaryio.IncrementalEncoder(board.GP6, board.GP7)"),
                  "OK");
    }
    void TearDown() override {
        ASSERT_EQ(outcome("e.deinit()"), "OK");
        sim_gpio_reset();
        VmTest::TearDown();
    }
    static void drive(gpio_pin_t pin, int level) {
        sim_gpio_set_outside(&gpio0_device, pin, level ? sim_gpio_outside::high : sim_gpio_outside::low);
    }
    // Goes through two-bit states "AB" one pin change at a time (a state that differs in both
    // bits changes A first, then B).
    static void turn(const std::vector<std::string> &states) {
        for (const std::string &s : states) {
            drive(PIN_A, s[0] == '1');
            drive(PIN_B, s[1] == '1');
        }
    }
    std::string position() { return run_out("emit(e.position)"); }
};

// From the resting state 11 of pulled-up pins.
const std::vector<std::string> CLOCKWISE = {"01", "00", "10", "11"};
const std::vector<std::string> COUNTER_CLOCKWISE = {"10", "00", "01", "11"};

TEST_F(RotaryTest, OneDetentEachWayAndSeveral) {
    EXPECT_EQ(position(), "[0]");
    turn(CLOCKWISE);
    EXPECT_EQ(position(), "[1]");
    turn(COUNTER_CLOCKWISE);
    turn(COUNTER_CLOCKWISE);
    EXPECT_EQ(position(), "[-1]");
    for (int i = 0; i < 5; i++) {
        turn(CLOCKWISE);
    }
    EXPECT_EQ(position(), "[4]");
}

TEST_F(RotaryTest, BounceAndHalfTurnsCountNothing) {
    turn({"01", "11", "01", "11", "01", "11"});  // a contact bouncing
    EXPECT_EQ(position(), "[0]");
    turn({"01", "00", "01", "11"});  // half way, then back
    EXPECT_EQ(position(), "[0]");
    turn(CLOCKWISE);
    EXPECT_EQ(position(), "[1]");
}

TEST_F(RotaryTest, DivisorCountsHalfAndQuarterCycles) {
    ASSERT_EQ(outcome("e.divisor = 2"), "OK");
    turn(CLOCKWISE);
    EXPECT_EQ(position(), "[2]");
    ASSERT_EQ(outcome("e.divisor = 1"), "OK");
    turn(COUNTER_CLOCKWISE);
    EXPECT_EQ(run_out("emit(e.position, e.divisor)"), "[(-2, 1)]");
    ASSERT_EQ(outcome("f = rotaryio.IncrementalEncoder(pin_b=board.GP9, pin_a=board.GP8, divisor=127)"), "OK");
    EXPECT_EQ(run_out("emit(f.divisor)\nf.deinit()"), "[127]");
}

TEST_F(RotaryTest, AssignedPositionCountsOn) {
    ASSERT_EQ(outcome("e.position = 100"), "OK");
    turn(CLOCKWISE);
    EXPECT_EQ(position(), "[101]");
    turn({"01", "00"});  // the half step already counted stays counted after an assignment
    ASSERT_EQ(outcome("e.position = -5"), "OK");
    turn({"10", "11"});
    EXPECT_EQ(position(), "[-4]");
}

TEST_F(RotaryTest, BadDivisorsAreRefused) {
    for (const char *bad : {"0", "-1", "128", "256", "-128"}) {
        EXPECT_EQ(outcome(std::string("e.divisor = ") + bad), "ValueError: divisor must be 1-127") << bad;
        EXPECT_EQ(outcome(std::string("rotaryio.IncrementalEncoder(board.GP8, board.GP9, divisor=") + bad + ")"),
                  "ValueError: divisor must be 1-127")
            << bad;
    }
    EXPECT_EQ(run_out("emit(e.divisor)"), "[4]");
}

TEST_F(RotaryTest, DeinitReleasesThePinsAndTheInterrupts) {
    ASSERT_EQ(outcome("e.deinit()\ne.deinit()"), "OK");
    EXPECT_EQ(outcome("e.position"), "ValueError: Object has been deinitialized and can no longer be used. "
                                     "Create a new object.");
    EXPECT_EQ(outcome("e.divisor = 2"), outcome("e.position"));
    EXPECT_EQ(outcome("with e:\n    pass"), outcome("e.position"));
    turn(CLOCKWISE);  // no handler runs any more
    ASSERT_EQ(outcome("e = rotaryio.IncrementalEncoder(board.GP6, board.GP7)\n"
                      "with rotaryio.IncrementalEncoder(board.GP10, board.GP11) as g:\n    pass\n"
                      "g.position"),
              outcome("e.position = e.position\ng.position"));
    // An encoder left to the collector is deinitialised by it: edges after that reach nothing.
    ASSERT_EQ(outcome("h = rotaryio.IncrementalEncoder(board.GP12, board.GP13)\nh = None\ngc.collect()"), "OK");
    drive(12, 0);
    drive(13, 0);
    EXPECT_STREQ(sim_gpio_mode(&gpio0_device, 6), "input-pull-up");
}

// The state machine alone, over every pair of states (including the impossible jumps).
TEST(SoftEncoder, TransitionTable) {
    const int expected[4][4] = {
        {0, -1, +1, 0},
        {+1, 0, 0, -1},
        {-1, 0, 0, +1},
        {0, +1, -1, 0},
    };
    for (uint8_t from = 0; from < 4; from++) {
        for (uint8_t to = 0; to < 4; to++) {
            rotaryio_incrementalencoder_obj_t e = {};
            e.divisor = 1;
            shared_module_softencoder_state_init(&e, from);
            shared_module_softencoder_state_update(&e, to);
            EXPECT_EQ(e.position, expected[from][to]) << int(from) << "->" << int(to);
            EXPECT_EQ(e.state, to);
        }
    }
}

}  // namespace
