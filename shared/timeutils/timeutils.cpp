// Calendar arithmetic between seconds since 1970 and calendar dates.
#include "shared/timeutils/timeutils.h"

// Days before each month in a common year.
static constexpr uint16_t days_before_month[13] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};
// Month lengths from March, so that the leap day falls at the end of the cycle.
static constexpr uint8_t days_in_month_from_march[12] = {31, 30, 31, 30, 31, 31, 30, 31, 30, 31, 31, 29};

constexpr int32_t DAYS_PER_400Y = 146097;
constexpr int32_t DAYS_PER_100Y = 36524;
constexpr int32_t DAYS_PER_4Y = 1461;
// 2000-03-01 (the day after a 400-year leap day) counted from 1970-01-01.
constexpr int32_t DAYS_1970_TO_2000_03_01 = 11017;

bool timeutils_is_leap_year(ox_uint_t year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

ox_uint_t timeutils_days_in_month(ox_uint_t year, ox_uint_t month) {
    ox_uint_t days = days_before_month[month] - days_before_month[month - 1];
    return month == 2 && timeutils_is_leap_year(year) ? days + 1 : days;
}

ox_uint_t timeutils_year_day(ox_uint_t year, ox_uint_t month, ox_uint_t date) {
    ox_uint_t yday = days_before_month[month - 1] + date;
    return month >= 3 && timeutils_is_leap_year(year) ? yday + 1 : yday;
}

// Leap days in the years 1..year-1.
static int32_t leap_days_before(int32_t year) {
    int32_t y = year - 1;
    return y / 4 - y / 100 + y / 400;
}

static int64_t days_since_1970(int32_t year, ox_uint_t yday) {
    return static_cast<int64_t>(year - 1970) * 365 + (leap_days_before(year) - leap_days_before(1970)) + yday - 1;
}

void timeutils_seconds_since_1970_to_struct_time(ox_uint_t t, timeutils_struct_time_t *tm) {
    tm->tm_sec = t % 60;
    t /= 60;
    tm->tm_min = t % 60;
    t /= 60;
    tm->tm_hour = t % 24;
    t /= 24;
    tm->tm_wday = (t + 3) % 7;  // 1970-01-01 was a Thursday

    int32_t days = static_cast<int32_t>(t) - DAYS_1970_TO_2000_03_01;
    int32_t cycles = days / DAYS_PER_400Y;
    days %= DAYS_PER_400Y;
    if (days < 0) {
        days += DAYS_PER_400Y;
        --cycles;
    }
    int32_t centuries = days / DAYS_PER_100Y;
    if (centuries == 4) {
        centuries = 3;  // the last day of a 400-year cycle
    }
    days -= centuries * DAYS_PER_100Y;
    int32_t quads = days / DAYS_PER_4Y;
    days -= quads * DAYS_PER_4Y;
    int32_t years = days / 365;
    if (years == 4) {
        years = 3;  // the leap day ending a 4-year cycle
    }
    days -= years * 365;

    int32_t year = 2000 + cycles * 400 + centuries * 100 + quads * 4 + years;
    unsigned month = 0;
    while (days >= days_in_month_from_march[month]) {
        days -= days_in_month_from_march[month];
        ++month;
    }
    month += 3;
    if (month > 12) {
        month -= 12;
        ++year;
    }
    tm->tm_year = static_cast<uint16_t>(year);
    tm->tm_mon = static_cast<uint8_t>(month);
    tm->tm_mday = static_cast<uint8_t>(days + 1);
    tm->tm_yday = static_cast<uint16_t>(timeutils_year_day(year, month, tm->tm_mday));
}

ox_uint_t timeutils_seconds_since_1970(ox_uint_t year, ox_uint_t month, ox_uint_t date, ox_uint_t hour,
                                       ox_uint_t minute, ox_uint_t second) {
    int64_t days = days_since_1970(static_cast<int32_t>(year), timeutils_year_day(year, month, date));
    return static_cast<ox_uint_t>(((days * 24 + hour) * 60 + minute) * 60 + second);
}

ox_uint_t timeutils_mktime_1970(ox_uint_t year, ox_int_t month, ox_int_t mday, ox_int_t hours, ox_int_t minutes,
                                ox_int_t seconds) {
    // Months carry into years; everything smaller is a plain count of seconds from the first
    // of the (normalised) month.
    int32_t y = static_cast<int32_t>(year) + (month - 1) / 12;
    int32_t m = (month - 1) % 12;
    if (m < 0) {
        m += 12;
        --y;
    }
    int64_t days = days_since_1970(y, timeutils_year_day(y, m + 1, 1)) + (mday - 1);
    int64_t total = ((days * 24 + hours) * 60 + minutes) * 60 + seconds;
    return static_cast<ox_uint_t>(total);
}
