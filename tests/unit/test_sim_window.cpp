// The live panel window under SDL's headless driver: it comes up, serves snapshots of what it
// shows, and closing it calls the close action and ends the window, after which snapshots say
// there is no window.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "sim/window.h"

namespace {

std::atomic<int> closes;
void count_close() {
    closes++;
}

TEST(SimWindow, ClosingCallsTheCloseActionAndEndsTheWindow) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    std::atomic<bool> board_done{false};
    bool opened = false;
    std::string why;
    std::thread window([&] { opened = sim_window_run(&board_done, count_close, &why); });
    std::string path = testing::TempDir() + "window_" + std::to_string(getpid()) + ".png";
    std::string result = "not tried";
    for (int i = 0; i < 500 && !result.empty(); i++) {
        result = sim_window_snapshot(path.c_str());
        if (!result.empty()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    EXPECT_EQ(result, "") << "the window never served a snapshot";
    EXPECT_EQ(access(path.c_str(), R_OK), 0);
    unlink(path.c_str());
    SDL_Event quit = {};
    quit.type = SDL_QUIT;
    EXPECT_EQ(SDL_PushEvent(&quit), 1);
    window.join();
    EXPECT_TRUE(opened) << why;
    EXPECT_EQ(closes.load(), 1);
    EXPECT_NE(sim_window_snapshot(path.c_str()), "");
    board_done = true;
}

}  // namespace
