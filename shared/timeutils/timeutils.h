// Calendar arithmetic for time stamps: seconds since 1970-01-01 00:00:00 and calendar dates.
//
// Seconds are unsigned machine words, so the range is 1970 up to early 2106. The Gregorian
// leap rule is applied in full; within 1970..2099 it agrees with "every fourth year".
// Weekdays count from 0 = Monday; year days from 1 = 1 January.
#pragma once

#include <cstdint>

#include "py/misc.h"

struct timeutils_struct_time_t {
    uint16_t tm_year;  // e.g. 2024
    uint8_t tm_mon;  // 1..12
    uint8_t tm_mday;  // 1..31
    uint8_t tm_hour;  // 0..23
    uint8_t tm_min;  // 0..59
    uint8_t tm_sec;  // 0..59
    uint8_t tm_wday;  // 0..6, 0 = Monday
    uint16_t tm_yday;  // 1..366
};

bool timeutils_is_leap_year(ox_uint_t year);
ox_uint_t timeutils_days_in_month(ox_uint_t year, ox_uint_t month);
ox_uint_t timeutils_year_day(ox_uint_t year, ox_uint_t month, ox_uint_t date);

void timeutils_seconds_since_1970_to_struct_time(ox_uint_t t, timeutils_struct_time_t *tm);
// Fields must be in range (month 1..12, date 1..days in month, ...).
ox_uint_t timeutils_seconds_since_1970(ox_uint_t year, ox_uint_t month, ox_uint_t date, ox_uint_t hour,
                                       ox_uint_t minute, ox_uint_t second);
// Fields may be out of range in either direction (month 14, date 0, minute -5): they carry
// into the larger fields as a calendar would.
ox_uint_t timeutils_mktime_1970(ox_uint_t year, ox_int_t month, ox_int_t mday, ox_int_t hours, ox_int_t minutes,
                                ox_int_t seconds);
