// The scan's hand-over from the network-management thread: results clamped to their arrays
// and dropped when the queue is full; and the kernel's k_poll that the scan waits in.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "os/kernel.h"
#include "ports/zephyr-lm/common-hal/wifi/ScannedNetworks.h"

namespace {

// A new fixture is built for each test, so the queue starts empty, and its storage sits in the
// scan object and lives as long as the queue.
struct ScanQueue : ::testing::Test {
    wifi_scannednetworks_obj_t scan = {};
    void SetUp() override {
        k_msgq_init(&scan.msgq, scan.msgq_buffer, sizeof(wifi_scan_result), WIFI_SCAN_QUEUE_LEN);
    }
};

TEST_F(ScanQueue, LengthsBeyondTheArraysAreClamped) {
    wifi_scan_result in;
    // Filling every byte with x means a zero after the SSID can only have been written by the code
    // under test.
    memset(&in, 'x', sizeof in);
    in.ssid_length = 200;
    in.mac_length = 40;
    wifi_scannednetworks_scan_result(&scan, &in);
    wifi_scan_result out;
    ASSERT_EQ(k_msgq_get(&scan.msgq, &out, K_NO_WAIT), 0);
    EXPECT_EQ(out.ssid_length, WIFI_SSID_MAX_LEN);
    EXPECT_EQ(out.mac_length, WIFI_MAC_ADDR_LEN);
    // The clamped text is still terminated, so the array has one byte beyond the maximum length.
    EXPECT_EQ(out.ssid[WIFI_SSID_MAX_LEN], 0);

    // Lengths within range must pass through unchanged.
    in.ssid_length = 5;
    in.mac_length = 6;
    wifi_scannednetworks_scan_result(&scan, &in);
    ASSERT_EQ(k_msgq_get(&scan.msgq, &out, K_NO_WAIT), 0);
    EXPECT_EQ(out.ssid_length, 5);
    EXPECT_EQ(out.mac_length, 6);
}

TEST_F(ScanQueue, AFullQueueDropsResultsWithoutBlocking) {
    wifi_scan_result in = {};
    // Nothing reads the queue during the loop, so a put that waited for room would hang here. The
    // strengths run from 0 to -14, which shows which results survived.
    for (int i = 0; i < 15; i++) {
        in.rssi = static_cast<int8_t>(-i);
        wifi_scannednetworks_scan_result(&scan, &in);
    }
    EXPECT_EQ(k_msgq_num_used_get(&scan.msgq), WIFI_SCAN_QUEUE_LEN);
    wifi_scan_result out;
    ASSERT_EQ(k_msgq_get(&scan.msgq, &out, K_NO_WAIT), 0);
    EXPECT_EQ(out.rssi, 0);  // the first ten were kept
}

TEST(KernelPoll, ReportsWhatIsReadyWithoutConsumingIt) {
    k_sem sem;
    k_sem_init(&sem, 0, 1);
    // Room for two messages of four bytes each, matching the sizes given to the queue.
    char ring[4 * 2];
    k_msgq q;
    k_msgq_init(&q, ring, 4, 2);
    k_poll_signal sig;
    k_poll_signal_init(&sig);
    k_poll_event events[3];
    k_poll_event_init(&events[0], K_POLL_TYPE_SEM_AVAILABLE, K_POLL_MODE_NOTIFY_ONLY, &sem);
    k_poll_event_init(&events[1], K_POLL_TYPE_MSGQ_DATA_AVAILABLE, K_POLL_MODE_NOTIFY_ONLY, &q);
    k_poll_event_init(&events[2], K_POLL_TYPE_SIGNAL, K_POLL_MODE_NOTIFY_ONLY, &sig);

    // With nothing ready, polling without waiting and polling until a timeout runs out give the
    // same error.
    EXPECT_EQ(k_poll(events, 3, K_NO_WAIT), -EAGAIN);
    EXPECT_EQ(k_poll(events, 3, K_MSEC(5)), -EAGAIN);

    uint32_t word = 7;
    k_msgq_put(&q, &word, K_NO_WAIT);
    ASSERT_EQ(k_poll(events, 3, K_FOREVER), 0);
    EXPECT_EQ(events[0].state, K_POLL_STATE_NOT_READY);
    EXPECT_EQ(events[1].state, K_POLL_STATE_MSGQ_DATA_AVAILABLE);
    // The message is still queued, so the waiter must fetch it itself after the poll.
    EXPECT_EQ(k_msgq_num_used_get(&q), 1u);
    // Without the purge the queue would still be ready, and the next poll would return before the
    // signal was raised.
    k_msgq_purge(&q);

    // Woken from another thread, as the network thread and Ctrl-C wake a scan.
    std::thread raiser([&] { k_poll_signal_raise(&sig, 3); });
    ASSERT_EQ(k_poll(events, 3, K_FOREVER), 0);
    raiser.join();
    EXPECT_EQ(events[2].state, K_POLL_STATE_SIGNALED);
    unsigned signaled;
    int result;
    k_poll_signal_check(&sig, &signaled, &result);
    EXPECT_EQ(signaled, 1u);
    EXPECT_EQ(result, 3);
    // A signal stays raised until it is reset, so the last poll would otherwise return without
    // waiting for the semaphore.
    k_poll_signal_reset(&sig);

    std::thread giver([&] { k_sem_give(&sem); });
    ASSERT_EQ(k_poll(events, 3, K_FOREVER), 0);
    giver.join();
    EXPECT_EQ(events[0].state, K_POLL_STATE_SEM_AVAILABLE);
    // The count is still one: the poll reported the semaphore but did not take it.
    EXPECT_EQ(k_sem_count_get(&sem), 1u);
}

}  // namespace
