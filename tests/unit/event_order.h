// Recording the order in which things happen across threads, for tests that must not measure
// durations: a test lets events race and then asserts which came first.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "os/kernel.h"

class EventOrder {
public:
    void note(const std::string &what) {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back(what);
    }

    std::vector<std::string> events() {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }

    // Position of the first `what`, or -1.
    int position(const std::string &what) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = std::find(events_.begin(), events_.end(), what);
        return it == events_.end() ? -1 : static_cast<int>(it - events_.begin());
    }

    // Both happened, `first` before `second`.
    ::testing::AssertionResult before(const std::string &first, const std::string &second) {
        int a = position(first);
        int b = position(second);
        if (a >= 0 && b >= 0 && a < b) {
            return ::testing::AssertionSuccess();
        }
        std::string seen;
        for (const std::string &e : events()) {
            seen += " [" + e + "]";
        }
        return ::testing::AssertionFailure() << "expected '" << first << "' before '" << second
                                             << "'; saw" << seen;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> events_;
};

// A one-shot kernel timer that notes `name` when it expires (in timer context).
class Marker {
public:
    Marker(EventOrder &order, std::string name, k_timeout_t after) : order_(order), name_(std::move(name)) {
        k_timer_init(&timer_, expired, nullptr);
        k_timer_user_data_set(&timer_, this);
        k_timer_start(&timer_, after, K_NO_WAIT);
    }
    ~Marker() { k_timer_stop(&timer_); }
    // Waits until the marker has fired.
    void wait() { k_timer_status_sync(&timer_); }

private:
    static void expired(k_timer *timer) {
        Marker *self = static_cast<Marker *>(k_timer_user_data_get(timer));
        self->order_.note(self->name_);
    }

    EventOrder &order_;
    std::string name_;
    k_timer timer_{};
};
