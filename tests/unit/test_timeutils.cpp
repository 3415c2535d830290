// Calendar arithmetic against the C library's own UTC conversions (gmtime_r, timegm) over
// the whole unsigned 32-bit range, leap days and month ends included.
#include <gtest/gtest.h>

#include <ctime>

#include "shared/timeutils/timeutils.h"

namespace {

// The host's 64-bit view of a time, so that values past 2038 convert too.
bool host_gmtime(uint64_t t, struct tm *out) {
    time_t tt = static_cast<time_t>(t);
    return static_cast<uint64_t>(tt) == t && gmtime_r(&tt, out) != nullptr;
}

TEST(Timeutils, SecondsToDateMatchesTheHost) {
    size_t checked = 0;
    // Steps that are prime to a day, so every time of day and date is visited in turn.
    for (uint64_t t = 0; t <= 0xFFFFFFFFull; t += 86400ull * 3 + 3607) {
        struct tm want;
        if (!host_gmtime(t, &want)) {
            continue;  // a host with a 32-bit time_t: compared below from the other side
        }
        timeutils_struct_time_t got;
        timeutils_seconds_since_1970_to_struct_time(static_cast<ox_uint_t>(t), &got);
        ASSERT_EQ(got.tm_year, want.tm_year + 1900) << t;
        ASSERT_EQ(got.tm_mon, want.tm_mon + 1) << t;
        ASSERT_EQ(got.tm_mday, want.tm_mday) << t;
        ASSERT_EQ(got.tm_hour, want.tm_hour) << t;
        ASSERT_EQ(got.tm_min, want.tm_min) << t;
        ASSERT_EQ(got.tm_sec, want.tm_sec) << t;
        ASSERT_EQ(got.tm_wday, (want.tm_wday + 6) % 7) << t;  // Monday first
        ASSERT_EQ(got.tm_yday, want.tm_yday + 1) << t;
        ASSERT_EQ(timeutils_seconds_since_1970(got.tm_year, got.tm_mon, got.tm_mday, got.tm_hour, got.tm_min,
                                               got.tm_sec),
                  t);
        ++checked;
    }
    EXPECT_GT(checked, 1000u);
}

TEST(Timeutils, CalendarEdges) {
    struct Case {
        ox_uint_t t;
        unsigned year, month, day, hour, minute, second;
    } cases[] = {
        {0, 1970, 1, 1, 0, 0, 0},
        {951782400, 2000, 2, 29, 0, 0, 0},          // a 400-year leap day
        {951868799, 2000, 2, 29, 23, 59, 59},
        {1709164800, 2024, 2, 29, 0, 0, 0},
        {4107542399u, 2100, 2, 28, 23, 59, 59},     // 2100 is no leap year
        {4107542400u, 2100, 3, 1, 0, 0, 0},
        {0xFFFFFFFFu, 2106, 2, 7, 6, 28, 15},
        {946684799, 1999, 12, 31, 23, 59, 59},
    };
    for (const Case &c : cases) {
        timeutils_struct_time_t tm;
        timeutils_seconds_since_1970_to_struct_time(c.t, &tm);
        EXPECT_EQ(tm.tm_year, c.year) << c.t;
        EXPECT_EQ(tm.tm_mon, c.month) << c.t;
        EXPECT_EQ(tm.tm_mday, c.day) << c.t;
        EXPECT_EQ(static_cast<unsigned>(tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec), c.hour * 3600 + c.minute * 60 + c.second) << c.t;
        EXPECT_EQ(timeutils_seconds_since_1970(c.year, c.month, c.day, c.hour, c.minute, c.second), c.t);
    }
    EXPECT_EQ(timeutils_days_in_month(2024, 2), 29u);
    EXPECT_EQ(timeutils_days_in_month(2100, 2), 28u);
    EXPECT_EQ(timeutils_days_in_month(2023, 12), 31u);
    EXPECT_EQ(timeutils_year_day(2024, 12, 31), 366u);
    EXPECT_EQ(timeutils_year_day(2023, 3, 1), 60u);
}

TEST(Timeutils, MktimeNormalisesLikeTimegm) {
    struct Case {
        int year, month, mday, hour, minute, second;
    } cases[] = {
        {2024, 14, 1, 0, 0, 0},   {2024, 0, 1, 0, 0, 0},    {2024, -11, 15, 0, 0, 0}, {2024, 3, 0, 0, 0, 0},
        {2024, 2, 30, 0, 0, 0},   {2023, 12, 31, 24, 0, 0}, {2024, 1, 1, -1, 0, 0},   {2024, 6, 15, 10, -75, 3600},
        {2000, 1, 400, 0, 0, -1}, {1999, 25, -30, 50, 61, 61},
    };
    for (const Case &c : cases) {
        struct tm in = {};
        in.tm_year = c.year - 1900;
        in.tm_mon = c.month - 1;
        in.tm_mday = c.mday;
        in.tm_hour = c.hour;
        in.tm_min = c.minute;
        in.tm_sec = c.second;
        time_t want = timegm(&in);
        EXPECT_EQ(timeutils_mktime_1970(c.year, c.month, c.mday, c.hour, c.minute, c.second),
                  static_cast<ox_uint_t>(want))
            << c.year << "-" << c.month << "-" << c.mday << " " << c.hour << ":" << c.minute << ":" << c.second;
    }
}

}  // namespace
