// The safe-mode window's length and the explanations the board prints.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "supervisor/shared/safe_mode.h"

TEST(SafeModeTest, DelaySettingBecomesAClampedMillisecondCount) {
    struct Case {
        float seconds;
        uint32_t ms;
    };
    const Case cases[] = {
        {0.0f, 0},
        {1.0f, 1000},
        {0.25f, 250},
        {4294967.0f, 4294967000u},
        {4294968.0f, 0xFFFFFFFFu},     // beyond the 32-bit count: clamped, not wrapped
        {4294967296.0f, 0xFFFFFFFFu},  // the largest value the setting allows
        {5e9f, 1000},                  // out of range: the default
        {-1.0f, 1000},
        {NAN, 1000},
        {INFINITY, 1000},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(safe_mode_delay_ms(c.seconds), c.ms) << c.seconds;
    }
}

TEST(SafeModeTest, Explanations) {
    auto message = [](safe_mode_t reason) {
        testing::internal::CaptureStdout();
        print_safe_mode_message(reason);
        return testing::internal::GetCapturedStdout();
    };
    EXPECT_EQ(message(SAFE_MODE_NONE), "");
    std::string drive = message(SAFE_MODE_NO_LUMORADRV);
    EXPECT_EQ(drive.find("\r\nYou are in safe mode because:\r\n"), 0u);
    EXPECT_EQ(drive.find("crashed hard"), std::string::npos);
    EXPECT_NE(drive.find("\r\nPress reset to exit safe mode.\r\n"), std::string::npos);
    std::string fault = message(SAFE_MODE_HARD_FAULT);
    EXPECT_NE(fault.find("Lumora core code crashed hard. Whoops!\r\n"), std::string::npos);
    EXPECT_NE(fault.find("A hard fault occurred."), std::string::npos);
    EXPECT_NE(fault.find("\r\nPlease file an issue with your program at "), std::string::npos);
    // A value without a sentence of its own is a crash with the general sentence.
    EXPECT_NE(message(static_cast<safe_mode_t>(40)).find("An internal fault occurred."), std::string::npos);
}
