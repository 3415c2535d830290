// The friendly prompt driven through the console: bytes arrive on the simulated console
// device, the prompt's output is captured from standard output.
#include <string>

#include "os/sim.h"
#include "shared/readline/readline.h"
#include "shared/runtime/pyexec.h"
#include "supervisor/shared/serial.h"
#include "vm_fixture.h"

namespace {

class PromptTest : public VmTest {
protected:
    void SetUp() override {
        VmTest::SetUp();
        serial_init();
        readline_init0();
        pyexec_mode_kind = PYEXEC_MODE_FRIENDLY_REPL;
    }
    // Types keys (all queued before the prompt starts) and runs the prompt until it returns.
    int prompt(const std::string &keys, std::string *shown) {
        sim_console_inject(reinterpret_cast<const uint8_t *>(keys.data()), keys.size());
        testing::internal::CaptureStdout();
        int ret = pyexec_friendly_repl();
        *shown = testing::internal::GetCapturedStdout();
        return ret;
    }
};

// An object whose __str__ raises, printed as the message of an uncaught exception or as the
// value of SystemExit: the prompt notes it and goes on instead of losing the exception.
TEST_F(PromptTest, PrintingThatRaisesIsNotedNotFatal) {
    ASSERT_EQ(outcome("class E:\n"
                      "    def __str__(self):\n"
                      "        raise ValueError('no')\n"
                      "    __repr__ = __str__\n"),
              "OK");
    std::string shown;
    EXPECT_EQ(prompt("raise KeyError(E())\rraise ValueError(E(), 2)\r\x04", &shown), PYEXEC_FORCED_EXIT);
    EXPECT_NE(shown.find("KeyError: <exception str() failed>\r\n>>> "), std::string::npos) << shown;
    EXPECT_NE(shown.find("ValueError: (<exception str() failed>\r\n>>> "), std::string::npos) << shown;
    EXPECT_EQ(prompt("raise SystemExit(E())\r", &shown), PYEXEC_FORCED_EXIT | 1);
    EXPECT_NE(shown.find("raise SystemExit(E())\r\n<exception str() failed>\r\n"), std::string::npos) << shown;
}

}  // namespace
