// The time module: monotonic time, interruptible sleep, and calendar conversions. The board
// has no real-time clock, so asking for the wall-clock time fails.
#include <cmath>

#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objmodule.h"
#include "py/objnamedtuple.h"
#include "py/objtuple.h"
#include "py/oxprint.h"
#include "py/runtime.h"
#include "shared-module/time/__init__.h"
#include "shared/timeutils/timeutils.h"

namespace {

constexpr size_t STRUCT_TIME_FIELDS = 9;
// The earliest time the calendar functions take: 2000-01-01 00:00:00.
constexpr uint32_t EARLIEST_SECONDS = 946684800;

const qstr struct_time_fields[STRUCT_TIME_FIELDS] = {
    OX_QSTR_tm_year, OX_QSTR_tm_mon,  OX_QSTR_tm_mday, OX_QSTR_tm_hour,  OX_QSTR_tm_min,
    OX_QSTR_tm_sec,  OX_QSTR_tm_wday, OX_QSTR_tm_yday, OX_QSTR_tm_isdst,
};

OX_NORETURN void raise_no_rtc() {
    ox_raise_RuntimeError(OX_ERROR_TEXT("RTC is not supported on this board"));
}

OX_NORETURN void raise_timestamp_range() {
    ox_raise_msg(&ox_type_OverflowError, OX_ERROR_TEXT("timestamp out of range for platform time_t"));
}

// ---------------------------------------------------------------------------------------------
// struct_time: a tuple of nine integers whose items are also fields.

extern const ox_obj_type_t struct_time_type;

ox_obj_t struct_time_from_items(const ox_obj_t *items) {
    ox_obj_t tuple = ox_obj_new_tuple(STRUCT_TIME_FIELDS, items);
    OX_OBJ_TO_PTR<ox_obj_tuple_t>(tuple)->base.type = &struct_time_type;
    return tuple;
}

ox_obj_t struct_time_make_new(const ox_obj_type_t *, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    ox_arg_check_num_sig(n_args, n_kw, OX_OBJ_FUN_MAKE_SIG(1, 1, false));
    size_t len;
    ox_obj_t *items;
    ox_obj_get_array(args[0], &len, &items);
    ox_arg_validate_length(len, STRUCT_TIME_FIELDS, OX_QSTR_value);
    return struct_time_from_items(items);
}

void struct_time_print(const ox_print_t *print, ox_obj_t self, ox_print_kind_t) {
    ox_printf(print, "%q", static_cast<qstr>(OX_QSTR_struct_time));
    ox_obj_attrtuple_print_helper(print, struct_time_fields, OX_OBJ_TO_PTR<ox_obj_tuple_t>(self));
}

void struct_time_attr(ox_obj_t self, qstr attr, ox_obj_t *dest) {
    if (dest[0] != OX_OBJ_NULL) {
        return;  // fields cannot be set; the lookup fails as for any read-only object
    }
    for (size_t i = 0; i < STRUCT_TIME_FIELDS; i++) {
        if (struct_time_fields[i] == attr) {
            dest[0] = OX_OBJ_TO_PTR<ox_obj_tuple_t>(self)->items[i];
            return;
        }
    }
}

OX_DEFINE_CONST_OBJ_TYPE(struct_time_type, OX_QSTR_struct_time, OX_TYPE_FLAG_EQ_ANY_TYPE,
                         (make_new, struct_time_make_new), (print, struct_time_print),
                         (unary_op, ox_obj_tuple_unary_op), (binary_op, ox_obj_tuple_binary_op),
                         (attr, struct_time_attr), (subscr, ox_obj_tuple_subscr), (getiter, ox_obj_tuple_getiter),
                         (parent, &ox_type_tuple));

ox_obj_t struct_time_from_seconds(uint32_t seconds) {
    timeutils_struct_time_t tm;
    timeutils_seconds_since_1970_to_struct_time(seconds, &tm);
    ox_obj_t items[STRUCT_TIME_FIELDS] = {
        OX_OBJ_NEW_SMALL_INT(tm.tm_year), OX_OBJ_NEW_SMALL_INT(tm.tm_mon),  OX_OBJ_NEW_SMALL_INT(tm.tm_mday),
        OX_OBJ_NEW_SMALL_INT(tm.tm_hour), OX_OBJ_NEW_SMALL_INT(tm.tm_min),  OX_OBJ_NEW_SMALL_INT(tm.tm_sec),
        OX_OBJ_NEW_SMALL_INT(tm.tm_wday), OX_OBJ_NEW_SMALL_INT(tm.tm_yday), OX_OBJ_NEW_SMALL_INT(-1),
    };
    return struct_time_from_items(items);
}

// ---------------------------------------------------------------------------------------------
// The functions.

ox_obj_t time_monotonic() {
    ox_float_t ms = static_cast<ox_float_t>(common_hal_time_monotonic_ms());
    return ox_obj_new_float(ms / static_cast<ox_float_t>(1000));
}
OX_DEFINE_CONST_FUN_OBJ_0(time_monotonic_obj, time_monotonic);

ox_obj_t time_monotonic_ns() {
    return ox_obj_new_int_from_ull(common_hal_time_monotonic_ns());
}
OX_DEFINE_CONST_FUN_OBJ_0(time_monotonic_ns_obj, time_monotonic_ns);

ox_obj_t time_sleep(ox_obj_t seconds_in) {
    ox_float_t ms = ox_obj_get_float(seconds_in) * 1000 + static_cast<ox_float_t>(0.5);
    // Truncation toward zero: a wait of less than half a millisecond either way is no wait.
    if (std::isnan(ms) || ms <= -1) {
        ox_raise_ValueError_varg(OX_ERROR_TEXT("%q must be >= %d"), static_cast<qstr>(OX_QSTR_seconds), 0);
    }
    // Longer than the delay can count is as long as it can count; Ctrl-C still ends it.
    uint32_t delay = ms >= static_cast<ox_float_t>(UINT32_MAX) ? UINT32_MAX : static_cast<uint32_t>(ms);
    common_hal_time_delay_ms(delay);
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_1(time_sleep_obj, time_sleep);

ox_obj_t time_time() {
    raise_no_rtc();
}
OX_DEFINE_CONST_FUN_OBJ_0(time_time_obj, time_time);

ox_obj_t time_localtime(size_t n_args, const ox_obj_t *args) {
    if (n_args == 0 || args[0] == ox_const_none) {
        raise_no_rtc();
    }
    ox_obj_t secs = args[0];
    if (ox_obj_is_float(secs)) {
        secs = ox_obj_new_int_from_float(ox_obj_get_float(secs));
    }
    if (!ox_obj_is_int(secs)) {
        secs = OX_OBJ_NEW_SMALL_INT(ox_obj_get_int(secs));  // bool, or the runtime's TypeError
    }
    // The calendar counts seconds in 32 unsigned bits, from 2000 on.
    if (ox_obj_int_sign(secs) < 0 || ox_obj_int_bit_length_impl(secs) > 32) {
        raise_timestamp_range();
    }
    uint8_t bytes[4];
    ox_obj_int_to_bytes_impl(secs, false, sizeof bytes, bytes);
    uint32_t seconds = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
    if (seconds < EARLIEST_SECONDS) {
        raise_timestamp_range();
    }
    return struct_time_from_seconds(seconds);
}
OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(time_localtime_obj, 0, 1, time_localtime);

// The calendar's count is an unsigned machine word, which fields that carry far enough (a late
// year, a large count of seconds or a negative one) leave. The exact count is the word plus a
// multiple of 2^32; an estimate that is off by a few days at most tells which multiple.
bool mktime_result_exact(const ox_int_t fields[6], ox_uint_t seconds) {
    int64_t months = static_cast<int64_t>(fields[0]) * 12 + fields[1] - 1;
    int64_t year = months >= 0 ? months / 12 : (months - 11) / 12;
    int64_t month = months - 12 * year;  // 0..11
    int64_t days = (year - 1970) * 365 + (year - 1969) / 4 + 30 * month + fields[2] - 1;
    int64_t estimate = days * 86400 + static_cast<int64_t>(fields[3]) * 3600 + static_cast<int64_t>(fields[4]) * 60 +
                       fields[5];
    int64_t wraps = estimate - static_cast<int64_t>(seconds);
    return wraps > -(static_cast<int64_t>(1) << 31) && wraps < (static_cast<int64_t>(1) << 31);
}

ox_obj_t time_mktime(ox_obj_t t) {
    if (ox_obj_get_type(t) != &ox_type_tuple) {
        ox_arg_validate_type(t, &struct_time_type, OX_QSTR_value);
    }
    size_t len;
    ox_obj_t *items;
    ox_obj_tuple_get(t, &len, &items);
    if (len != STRUCT_TIME_FIELDS) {
        ox_raise_TypeError_varg(OX_ERROR_TEXT("function takes %d positional arguments but %d were given"),
                                static_cast<int>(STRUCT_TIME_FIELDS), static_cast<int>(len));
    }
    ox_int_t fields[6];
    for (size_t i = 0; i < 6; i++) {
        fields[i] = ox_obj_get_int(items[i]);
    }
    if (fields[0] < 2000) {
        ox_raise_msg_varg(&ox_type_OverflowError, OX_ERROR_TEXT("%q out of range"), static_cast<qstr>(OX_QSTR_tm_year));
    }
    // Fields this far out cannot carry into the 32-bit range, and the calendar's arithmetic
    // on them would overflow its machine words.
    if (fields[0] > (1 << 30) || fields[1] == INT32_MIN || fields[2] == INT32_MIN) {
        raise_timestamp_range();
    }
    ox_uint_t seconds = timeutils_mktime_1970(static_cast<ox_uint_t>(fields[0]), fields[1], fields[2], fields[3],
                                              fields[4], fields[5]);
    if (!mktime_result_exact(fields, seconds)) {
        raise_timestamp_range();
    }
    return ox_obj_new_int_from_uint(seconds);
}
OX_DEFINE_CONST_FUN_OBJ_1(time_mktime_obj, time_mktime);

const ox_map_elem_t time_module_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_time)},
    {OX_ROM_QSTR(OX_QSTR_monotonic), OX_ROM_PTR(&time_monotonic_obj)},
    {OX_ROM_QSTR(OX_QSTR_sleep), OX_ROM_PTR(&time_sleep_obj)},
    {OX_ROM_QSTR(OX_QSTR_struct_time), OX_ROM_PTR(&struct_time_type)},
    {OX_ROM_QSTR(OX_QSTR_localtime), OX_ROM_PTR(&time_localtime_obj)},
    {OX_ROM_QSTR(OX_QSTR_mktime), OX_ROM_PTR(&time_mktime_obj)},
    {OX_ROM_QSTR(OX_QSTR_time), OX_ROM_PTR(&time_time_obj)},
    {OX_ROM_QSTR(OX_QSTR_monotonic_ns), OX_ROM_PTR(&time_monotonic_ns_obj)},
};
OX_DEFINE_CONST_DICT(time_module_globals, time_module_globals_table);

}  // namespace

const ox_obj_module_t ox_module_time = {{&ox_type_module}, const_cast<ox_obj_dict_t *>(&time_module_globals)};
