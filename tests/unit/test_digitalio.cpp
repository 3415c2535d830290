// digitalio.DigitalInOut end to end: Python code drives and reads the simulated pins, and the
// driver failures that only the drive_mode and pull setters turn into exceptions.
#include <gtest/gtest.h>

#include "os/errno.h"
#include "sim/gpio.h"
#include "shared-bindings/digitalio/DigitalInOut.h"
#include "supervisor/port_heap.h"
#include "vm_fixture.h"

namespace {

// Each test gets a fresh VM and released pins. Python snippets run through the VM act on the
// simulated gpio0_device, and pad() and mode() then look at that device from the C++ side, so a
// test checks the pin itself and not just what the Python object reports.
class DigitalIoTest : public VmTest {
protected:
    void SetUp() override {
        // The base set-up comes first because the import below already runs Python.
        VmTest::SetUp();
        sim_gpio_reset();
        // The names imported here are used bare by the snippets in every test. A fatal failure in
        // SetUp makes gtest skip the test body, so a broken import shows up once instead of as a
        // string of NameErrors.
        ASSERT_EQ(outcome("import board, digitalio\nfrom digitalio import DigitalInOut, Direction, Pull, DriveMode\n"),
                  "OK");
    }
    void TearDown() override {
        // Undone in the reverse order of SetUp, so no outside level or forced failure leaks into
        // the next test.
        sim_gpio_reset();
        VmTest::TearDown();
    }
    int pad(int pin) { return sim_gpio_level(&gpio0_device, static_cast<gpio_pin_t>(pin)); }
    // Returns C text, so compare it with EXPECT_STREQ; EXPECT_EQ would compare addresses.
    const char *mode(int pin) { return sim_gpio_mode(&gpio0_device, static_cast<gpio_pin_t>(pin)); }
};

TEST_F(DigitalIoTest, OutputsDriveThePads) {
    ASSERT_EQ(outcome("d = DigitalInOut(board.GP4)"), "OK");
    EXPECT_STREQ(mode(4), "input");
    ASSERT_EQ(outcome("d.switch_to_output(value=True)"), "OK");
    EXPECT_STREQ(mode(4), "output");
    EXPECT_EQ(pad(4), 1);
    // Switching through the direction property always starts low.
    ASSERT_EQ(outcome("d.direction = Direction.INPUT\nd.direction = Direction.OUTPUT"), "OK");
    // The True given to switch_to_output earlier is not restored by the property.
    EXPECT_EQ(pad(4), 0);
    ASSERT_EQ(outcome("d.value = 'yes'"), "OK");  // truthiness
    EXPECT_EQ(pad(4), 1);
    ASSERT_EQ(outcome("d.drive_mode = DriveMode.OPEN_DRAIN"), "OK");
    EXPECT_STREQ(mode(4), "output-open-drain");
    EXPECT_EQ(pad(4), 0);  // released, nothing pulls it up
    // With the value still True the open-drain output lets go of the pad, so the outside level
    // decides what it reads.
    sim_gpio_set_outside(&gpio0_device, 4, sim_gpio_outside::high);
    EXPECT_EQ(pad(4), 1);
    // An output reads the level it was told, not the pad.
    ASSERT_EQ(outcome("d.value = False\nemit(d.value)"), "OK");
    // The outside is still driving high here, yet a False open-drain output holds the pad low.
    EXPECT_EQ(pad(4), 0);
    // The board model pin 26 is board.A0 and microcontroller.pin.PGPIO0_26.
    ASSERT_EQ(outcome("import microcontroller\na = DigitalInOut(microcontroller.pin.PGPIO0_26)\n"
                      "a.switch_to_output(True)"),
              "OK");
    EXPECT_EQ(pad(26), 1);
}

TEST_F(DigitalIoTest, InputsReadThePadsWithTheirPulls) {
    ASSERT_EQ(outcome("d = DigitalInOut(board.GP9)"), "OK");
    EXPECT_EQ(run_out("emit(d.value)"), "[False]");
    ASSERT_EQ(outcome("d.pull = Pull.UP"), "OK");
    EXPECT_STREQ(mode(9), "input-pull-up");
    // run_out returns the emitted items as a list: one argument appears as itself, several as a
    // tuple.
    EXPECT_EQ(run_out("emit(d.value, d.pull)"), "[(True, digitalio.Pull.UP)]");
    // An outside level overrides the pull, so the reading drops although Pull.UP is still set.
    sim_gpio_set_outside(&gpio0_device, 9, sim_gpio_outside::low);
    EXPECT_EQ(run_out("emit(d.value)"), "[False]");
    ASSERT_EQ(outcome("d.switch_to_input(pull=Pull.DOWN)"), "OK");
    // With the outside level gone only the pull-down is left to set the reading.
    sim_gpio_set_outside(&gpio0_device, 9, sim_gpio_outside::none);
    EXPECT_EQ(run_out("emit(d.value, d.pull)"), "[(False, digitalio.Pull.DOWN)]");
    // Called without a pull, switch_to_input clears the earlier Pull.DOWN rather than keeping it.
    ASSERT_EQ(outcome("d.switch_to_input()"), "OK");
    EXPECT_STREQ(mode(9), "input");
    // Two objects on one pin are allowed here; a pin keeps its configuration after deinit.
    ASSERT_EQ(outcome("e = DigitalInOut(board.GP9)\ne.switch_to_output(True)\ne.deinit()"), "OK");
    EXPECT_EQ(pad(9), 1);
}

TEST_F(DigitalIoTest, DriverFailures) {
    ASSERT_EQ(outcome("d = DigitalInOut(board.GP6)"), "OK");
    // The failure stays in force for pin 6 until it is set back to 0 below. The object has to
    // exist before this, because constructing one on the failing pin raises.
    sim_gpio_fail_configure(&gpio0_device, 6, -EIO);
    // Only logged: the direction and value are taken all the same.
    ASSERT_EQ(outcome("d.switch_to_output(True)"), "OK");
    EXPECT_EQ(run_out("emit(d.direction, d.value)"), "[(digitalio.Direction.OUTPUT, True)]");
    EXPECT_EQ(outcome("d.drive_mode = DriveMode.OPEN_DRAIN"), "ValueError: Pin in use");
    EXPECT_EQ(outcome("d.switch_to_input()"), "OK");
    EXPECT_EQ(outcome("d.pull = Pull.UP"), "ValueError: Invalid pull");
    // The constructor reports the failure too, with the same text as the drive_mode setter.
    EXPECT_EQ(outcome("DigitalInOut(board.GP6)"), "ValueError: Pin in use");
    sim_gpio_fail_configure(&gpio0_device, 6, 0);
    // The object made before the failures still works once the driver does.
    EXPECT_EQ(outcome("d.pull = Pull.UP"), "OK");
}

TEST_F(DigitalIoTest, ProtocolFromPinAndContextManager) {
    bool owns = false;
    // catch_raise gives back the exception raised inside the lambda, or OX_OBJ_NULL when it ran to
    // its end.
    ox_obj_t exc = catch_raise([&] {
        ox_obj_t d = digitalinout_protocol_from_pin(ox_load_attr(global("board"), qstr_from_str("GP11")),
                                                    OX_QSTR_pin, false, true, &owns);
        auto *self = OX_OBJ_TO_PTR<digitalio_digitalinout_obj_t>(d);
        digitalinout_switch_to_output(self, true, DRIVE_MODE_PUSH_PULL);
        EXPECT_EQ(pad(11), 1);
        digitalinout_set_value(self, false);
        EXPECT_EQ(pad(11), 0);
        digitalinout_deinit(self);
        EXPECT_TRUE(common_hal_digitalio_digitalinout_deinited(self));
        // Deinitialising does not release the object's memory, so that is done separately, and
        // only after the deinited check has read it.
        port_free(self);
        EXPECT_EQ(digitalinout_protocol_from_pin(ox_const_none, OX_QSTR_pin, true, false, &owns), ox_const_none);
    });
    EXPECT_EQ(exc, OX_OBJ_NULL);
    // owns started false and was passed to both calls, so the later call with None must not have
    // cleared it.
    EXPECT_TRUE(owns);
    // Accepting None does not extend to other types: an int is neither a pin nor a DigitalInOut.
    exc = catch_raise([] { digitalinout_protocol_from_pin(OX_OBJ_NEW_SMALL_INT(3), OX_QSTR_pin, true, false, nullptr); });
    ASSERT_NE(exc, OX_OBJ_NULL);
    EXPECT_EQ(exception_text(exc), "'int' object does not support 'DigitalInOut'");
    // __exit__ deinitialises and lets the with block's exception go on.
    EXPECT_EQ(run_out("try:\n"
                      "    with DigitalInOut(board.GP12) as d:\n"
                      "        emit(d.value)\n"
                      "        raise KeyError(1)\n"
                      "except KeyError:\n"
                      "    emit('raised')\n"
                      "try:\n"
                      "    d.switch_to_output()\n"
                      "except ValueError as e:\n"
                      "    emit(str(e))\n"
                      "d.deinit()\n"),
              "[False, 'raised', 'Object has been deinitialized and can no longer be used. Create a new object.']");
}

}  // namespace
