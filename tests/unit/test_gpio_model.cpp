// The simulated board's pin model under the GPIO driver: what a pin reads and what its pad
// shows for each configuration, the outside drive, and the driver's refusals.
#include <gtest/gtest.h>

#include <thread>

#include "os/errno.h"
#include "os/gpio.h"
#include "sim/gpio.h"

namespace {

// Checks simulated pins from both sides: the driver calls configure, write and read a pin, while
// the sim_gpio calls set the outside drive and report the physical level. Pin state is shared by
// the whole process, so the fixture resets it before and after each test. Tests that read a level
// compare the physical pad with the driver's logical value, which differ only under
// GPIO_ACTIVE_LOW.
class GpioModel : public ::testing::Test {
protected:
    void SetUp() override { sim_gpio_reset(); }
    void TearDown() override { sim_gpio_reset(); }
    const struct device *port = &gpio0_device;
};

TEST_F(GpioModel, PadLevelFollowsConfigurationLatchAndOutsideDrive) {
    struct Case {
        gpio_flags_t flags;
        // Value written with gpio_pin_set before the pin is configured.
        int latch;
        sim_gpio_outside outside;
        int pad;  // physical level
        const char *mode;
    } cases[] = {
        {GPIO_INPUT, 0, sim_gpio_outside::none, 0, "input"},  // floating reads low
        {GPIO_INPUT | GPIO_PULL_UP, 0, sim_gpio_outside::none, 1, "input-pull-up"},
        {GPIO_INPUT | GPIO_PULL_UP, 0, sim_gpio_outside::low, 0, "input-pull-up"},  // outside beats pull
        {GPIO_INPUT | GPIO_PULL_DOWN, 0, sim_gpio_outside::high, 1, "input-pull-down"},
        {GPIO_INPUT, 1, sim_gpio_outside::none, 0, "input"},  // the latch does not drive an input
        {GPIO_OUTPUT, 1, sim_gpio_outside::low, 1, "output"},  // push-pull wins over the outside
        {GPIO_OUTPUT, 0, sim_gpio_outside::high, 0, "output"},
        {GPIO_OUTPUT | GPIO_OPEN_DRAIN, 0, sim_gpio_outside::high, 0, "output-open-drain"},
        {GPIO_OUTPUT | GPIO_OPEN_DRAIN, 1, sim_gpio_outside::none, 0, "output-open-drain"},  // released, floating
        {GPIO_OUTPUT | GPIO_OPEN_DRAIN, 1, sim_gpio_outside::high, 1, "output-open-drain"},
        {GPIO_OUTPUT | GPIO_OPEN_DRAIN | GPIO_PULL_UP, 1, sim_gpio_outside::none, 1, "output-open-drain"},
        {0, 0, sim_gpio_outside::high, 1, "unconfigured"},
    };
    for (const Case &c : cases) {
        sim_gpio_reset();
        // The latch is written while the pin is still unconfigured, so the output rows also show
        // that configuring keeps it: output with latch 1 drives 1 with no further write.
        ASSERT_EQ(gpio_pin_set(port, 7, c.latch), 0);
        ASSERT_EQ(gpio_pin_configure(port, 7, c.flags), 0);
        ASSERT_EQ(sim_gpio_set_outside(port, 7, c.outside), 0);
        EXPECT_EQ(sim_gpio_level(port, 7), c.pad) << c.mode << " latch " << c.latch;
        // No row uses GPIO_ACTIVE_LOW, so the logical read must equal the pad level.
        EXPECT_EQ(gpio_pin_get(port, 7), c.pad) << c.mode << " latch " << c.latch;
        EXPECT_STREQ(sim_gpio_mode(port, 7), c.mode);
    }
}

TEST_F(GpioModel, ActiveLowInvertsUntilTheNextConfigure) {
    ASSERT_EQ(gpio_pin_configure(port, 3, GPIO_OUTPUT | GPIO_ACTIVE_LOW), 0);
    // Logical 1 is stored inverted as latch 0, so the pad is low while the driver still reads back
    // 1.
    gpio_pin_set(port, 3, 1);
    EXPECT_EQ(sim_gpio_level(port, 3), 0);
    EXPECT_EQ(gpio_pin_get(port, 3), 1);
    ASSERT_EQ(gpio_pin_configure(port, 3, GPIO_OUTPUT), 0);  // inversion cleared, latch kept
    EXPECT_EQ(gpio_pin_get(port, 3), 0);
    EXPECT_EQ(sim_gpio_level(port, 3), 0);
}

TEST_F(GpioModel, RefusalsAndUnknownPins) {
    // Pins on this port run from 0 to 29, and on the wifi port from 0 to 2.
    EXPECT_EQ(gpio_pin_configure(port, 30, GPIO_INPUT), -EINVAL);
    EXPECT_EQ(gpio_pin_configure(&wifi_gpio_device, 3, GPIO_INPUT), -EINVAL);
    EXPECT_EQ(gpio_pin_configure(&wifi_gpio_device, 2, GPIO_OUTPUT), 0);
    EXPECT_EQ(gpio_pin_set(port, 200, 1), -EINVAL);
    EXPECT_EQ(gpio_pin_get(port, 30), -EINVAL);
    // Opposite pulls exclude each other, and open drain needs an output.
    EXPECT_EQ(gpio_pin_configure(port, 0, GPIO_INPUT | GPIO_PULL_UP | GPIO_PULL_DOWN), -ENOTSUP);
    EXPECT_EQ(gpio_pin_configure(port, 0, GPIO_INPUT | GPIO_OPEN_DRAIN), -ENOTSUP);
    EXPECT_STREQ(sim_gpio_mode(port, 0), "unconfigured");  // a refused configuration changes nothing
    // Makes configure on this pin return the given error until it is set back to 0.
    sim_gpio_fail_configure(port, 0, -EIO);
    EXPECT_EQ(gpio_pin_configure(port, 0, GPIO_INPUT), -EIO);
    sim_gpio_fail_configure(port, 0, 0);
    EXPECT_EQ(gpio_pin_configure(port, 0, GPIO_INPUT), 0);
}

TEST_F(GpioModel, PinNames) {
    struct Case {
        const char *name;
        const struct device *port;
        int pin;  // -1: not a pin
    } cases[] = {
        {"GP0", &gpio0_device, 0},  {"gp29", &gpio0_device, 29}, {"GP30", nullptr, -1},
        {"GP01", nullptr, -1},      {"GP", nullptr, -1},         {"GP2x", nullptr, -1},
        {"A0", &gpio0_device, 26},  {"a2", &gpio0_device, 28},   {"A3", nullptr, -1},
        {"WL2", &wifi_gpio_device, 2}, {"WL3", nullptr, -1},     {"LED", nullptr, -1},
    };
    // Names match in either case, but a leading zero or trailing characters are refused. A0 to A2
    // are other names for pins 26 to 28.
    for (const Case &c : cases) {
        const struct device *found = nullptr;
        gpio_pin_t pin = 0;
        bool ok = sim_gpio_find(c.name, &found, &pin);
        EXPECT_EQ(ok, c.pin >= 0) << c.name;
        // found and pin mean something only after a successful lookup.
        if (ok && c.pin >= 0) {
            EXPECT_EQ(found, c.port) << c.name;
            EXPECT_EQ(pin, c.pin) << c.name;
        }
    }
    char name[8];
    sim_gpio_name(&wifi_gpio_device, 1, name, sizeof name);
    EXPECT_STREQ(name, "WL1");
}

TEST_F(GpioModel, WaitReturnsWhenAnotherThreadChangesTheLevel) {
    ASSERT_EQ(gpio_pin_configure(port, 5, GPIO_OUTPUT), 0);
    // A zero timeout only polls, so a level that is not there yet gives -EAGAIN.
    EXPECT_EQ(sim_gpio_wait_level(port, 5, 1, 0), -EAGAIN);
    std::thread driver([this] { gpio_pin_set(port, 5, 1); });
    // The thread may set the pin before or after this wait begins, and both must return 0. EXPECT
    // rather than ASSERT lets a failure still reach join; leaving the test with a joinable
    // std::thread would terminate the process.
    EXPECT_EQ(sim_gpio_wait_level(port, 5, 1, 60000), 0);
    driver.join();
    EXPECT_EQ(sim_gpio_wait_level(port, 5, 1, 0), 0);  // already there
}

}  // namespace
