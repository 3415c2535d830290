// The math module over the single-precision routines of the C library. Only sqrt and log
// check their domain; the other functions give what the routine gives (NaN, infinities).
#include <cmath>

#include "py/objfun.h"
#include "py/objint.h"
#include "py/objmodule.h"
#include "py/objtuple.h"
#include "py/runtime.h"

namespace {

// A float in a constant table: the value word ox_obj_new_float would make.
constexpr ox_obj_t rom_float(float f) {
    // Takes the bits of the float, replaces the two lowest with the tag 2 and adds the box offset.
    // Pi is 0x40490FDB, which becomes 0x40490FDA before the offset, so up to two low bits of
    // precision are given up. Being constexpr, it can fill the constant table without any code at
    // start-up.
    uint32_t b = __builtin_bit_cast(uint32_t, f);
    return ((b & ~3u) | 2u) + OX_FLOAT_BOX_OFFSET;
}

// Marked as not returning, so callers can go on after the check without an else branch.
OX_NORETURN void raise_domain() {
    ox_raise_ValueError(OX_ERROR_TEXT("math domain error"));
}

// The functions below read their arguments through here in single precision, so a large integer
// may lose its low digits before the routine sees it.
ox_float_t arg(ox_obj_t o) {
    return ox_obj_get_float(o);
}

// The functions that only call a routine: (name, routine).
#define MATH_FUN_1_LIST(X) \
    X(exp, std::exp) \
    X(cos, std::cos) \
    X(sin, std::sin) \
    X(tan, std::tan) \
    X(acos, std::acos) \
    X(asin, std::asin) \
    X(atan, std::atan) \
    X(fabs, std::fabs)

// Each row yields a function and its function object, for example math_cos and math_cos_obj. The
// globals table refers to the objects by these generated names, so renaming a row means changing
// its entry there too.
#define MATH_FUN_1_DEFINE(name, routine) \
    ox_obj_t math_##name(ox_obj_t x) { \
        return ox_obj_new_float(routine(arg(x))); \
    } \
    OX_DEFINE_CONST_FUN_OBJ_1(math_##name##_obj, math_##name);
MATH_FUN_1_LIST(MATH_FUN_1_DEFINE)
#undef MATH_FUN_1_DEFINE

#define MATH_FUN_2_LIST(X) \
    X(pow, std::pow) \
    X(atan2, std::atan2) \
    X(copysign, std::copysign) \
    X(fmod, std::fmod)

#define MATH_FUN_2_DEFINE(name, routine) \
    ox_obj_t math_##name(ox_obj_t x, ox_obj_t y) { \
        return ox_obj_new_float(routine(arg(x), arg(y))); \
    } \
    OX_DEFINE_CONST_FUN_OBJ_2(math_##name##_obj, math_##name);
MATH_FUN_2_LIST(MATH_FUN_2_DEFINE)
#undef MATH_FUN_2_DEFINE

// Rounding to an integer (a big one when needed; NaN and infinities raise there).
#define MATH_FUN_INT_LIST(X) \
    X(ceil, std::ceil) \
    X(floor, std::floor) \
    X(trunc, std::trunc)

#define MATH_FUN_INT_DEFINE(name, routine) \
    ox_obj_t math_##name(ox_obj_t x) { \
        return ox_obj_new_int_from_float(routine(arg(x))); \
    } \
    OX_DEFINE_CONST_FUN_OBJ_1(math_##name##_obj, math_##name);
MATH_FUN_INT_LIST(MATH_FUN_INT_DEFINE)
#undef MATH_FUN_INT_DEFINE

ox_obj_t math_sqrt(ox_obj_t x_obj) {
    ox_float_t x = arg(x_obj);
    // NaN compares false, so it passes the check and comes back as NaN; negative zero passes as
    // well.
    if (x < 0) {
        raise_domain();
    }
    return ox_obj_new_float(std::sqrt(x));
}
OX_DEFINE_CONST_FUN_OBJ_1(math_sqrt_obj, math_sqrt);

ox_obj_t math_log(size_t n_args, const ox_obj_t *args) {
    ox_float_t x = arg(args[0]);
    // Zero is refused along with negative numbers, so log(0) raises instead of giving minus
    // infinity. NaN passes through, as in math_sqrt.
    if (x <= 0) {
        raise_domain();
    }
    ox_float_t l = std::log(x);
    if (n_args == 1) {
        return ox_obj_new_float(l);
    }
    ox_float_t base = arg(args[1]);
    // Base 1 is refused because its logarithm is 0 and would be the divisor below. Bases between 0
    // and 1 are allowed and divide by a negative number.
    if (base <= 0 || base == 1) {
        raise_domain();
    }
    // Change of base: log(8, 2) is about 2.0794 / 0.6931, which is 3 up to rounding.
    return ox_obj_new_float(l / std::log(base));
}
OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(math_log_obj, 1, 2, math_log);

ox_obj_t math_frexp(ox_obj_t x) {
    int exp = 0;
    // For finite nonzero x the mantissa has a magnitude from 0.5 up to but not including 1, and x
    // = m * 2**exp: 8.0 gives (0.5, 4). Zero gives (0.0, 0).
    ox_float_t m = std::frexp(arg(x), &exp);
    ox_obj_t items[2] = {ox_obj_new_float(m), OX_OBJ_NEW_SMALL_INT(exp)};
    return ox_obj_new_tuple(2, items);
}
OX_DEFINE_CONST_FUN_OBJ_1(math_frexp_obj, math_frexp);

ox_obj_t math_ldexp(ox_obj_t x, ox_obj_t n_obj) {
    // The exponent goes through a float, then is truncated (and clamped: any larger
    // magnitude already overflows or underflows every float).
    ox_float_t n = std::trunc(arg(n_obj));
    // The range is limited before the cast, because converting a float that does not fit in an int
    // is undefined. So 2.9 gives 2, -2.9 gives -2 and 1e9 gives 1000. NaN fails both comparisons
    // and is caught by its own test, giving exponent 0, which leaves x unscaled.
    int e = n > 1000 ? 1000 : n < -1000 ? -1000 : std::isnan(n) ? 0 : static_cast<int>(n);
    return ox_obj_new_float(std::ldexp(arg(x), e));
}
OX_DEFINE_CONST_FUN_OBJ_2(math_ldexp_obj, math_ldexp);

ox_obj_t math_modf(ox_obj_t x) {
    ox_float_t whole;
    // Both parts carry the sign of x, and the fraction comes first in the tuple: -3.25 gives
    // (-0.25, -3.0).
    ox_float_t frac = std::modf(arg(x), &whole);
    ox_obj_t items[2] = {ox_obj_new_float(frac), ox_obj_new_float(whole)};
    return ox_obj_new_tuple(2, items);
}
OX_DEFINE_CONST_FUN_OBJ_1(math_modf_obj, math_modf);

ox_obj_t math_isfinite(ox_obj_t x) {
    ox_float_t f = std::fabs(arg(x));
    // The limit is the largest finite single-precision value; taking the magnitude first lets one
    // comparison cover both infinities.
    return ox_obj_new_bool(!std::isnan(f) && f <= 3.4028235e38f);
}
OX_DEFINE_CONST_FUN_OBJ_1(math_isfinite_obj, math_isfinite);

ox_obj_t math_isinf(ox_obj_t x) {
    // True for either sign of infinity.
    return ox_obj_new_bool(std::isinf(arg(x)));
}
OX_DEFINE_CONST_FUN_OBJ_1(math_isinf_obj, math_isinf);

ox_obj_t math_isnan(ox_obj_t x) {
    return ox_obj_new_bool(std::isnan(arg(x)));
}
OX_DEFINE_CONST_FUN_OBJ_1(math_isnan_obj, math_isnan);

ox_obj_t math_radians(ox_obj_t x) {
    // The factor is pi / 180 in single precision: 90 gives about 1.5708.
    return ox_obj_new_float(arg(x) * 0.017453292f);
}
OX_DEFINE_CONST_FUN_OBJ_1(math_radians_obj, math_radians);

ox_obj_t math_degrees(ox_obj_t x) {
    // The factor is 180 / pi. Both factors are rounded, so converting to radians and back may
    // differ from the start in the last digits.
    return ox_obj_new_float(arg(x) * 57.295776f);
}
OX_DEFINE_CONST_FUN_OBJ_1(math_degrees_obj, math_degrees);

// e and pi are stored as ready-made value words through rom_float, while the functions are
// pointers to their objects. A function missing from this table cannot be reached from a program.
const ox_map_elem_t math_module_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_math)},
    {OX_ROM_QSTR(OX_QSTR_e), rom_float(2.7182818f)},
    {OX_ROM_QSTR(OX_QSTR_pi), rom_float(3.1415927f)},
    {OX_ROM_QSTR(OX_QSTR_sqrt), OX_ROM_PTR(&math_sqrt_obj)},
    {OX_ROM_QSTR(OX_QSTR_pow), OX_ROM_PTR(&math_pow_obj)},
    {OX_ROM_QSTR(OX_QSTR_exp), OX_ROM_PTR(&math_exp_obj)},
    {OX_ROM_QSTR(OX_QSTR_log), OX_ROM_PTR(&math_log_obj)},
    {OX_ROM_QSTR(OX_QSTR_cos), OX_ROM_PTR(&math_cos_obj)},
    {OX_ROM_QSTR(OX_QSTR_sin), OX_ROM_PTR(&math_sin_obj)},
    {OX_ROM_QSTR(OX_QSTR_tan), OX_ROM_PTR(&math_tan_obj)},
    {OX_ROM_QSTR(OX_QSTR_acos), OX_ROM_PTR(&math_acos_obj)},
    {OX_ROM_QSTR(OX_QSTR_asin), OX_ROM_PTR(&math_asin_obj)},
    {OX_ROM_QSTR(OX_QSTR_atan), OX_ROM_PTR(&math_atan_obj)},
    {OX_ROM_QSTR(OX_QSTR_atan2), OX_ROM_PTR(&math_atan2_obj)},
    {OX_ROM_QSTR(OX_QSTR_ceil), OX_ROM_PTR(&math_ceil_obj)},
    {OX_ROM_QSTR(OX_QSTR_copysign), OX_ROM_PTR(&math_copysign_obj)},
    {OX_ROM_QSTR(OX_QSTR_fabs), OX_ROM_PTR(&math_fabs_obj)},
    {OX_ROM_QSTR(OX_QSTR_floor), OX_ROM_PTR(&math_floor_obj)},
    {OX_ROM_QSTR(OX_QSTR_fmod), OX_ROM_PTR(&math_fmod_obj)},
    {OX_ROM_QSTR(OX_QSTR_frexp), OX_ROM_PTR(&math_frexp_obj)},
    {OX_ROM_QSTR(OX_QSTR_ldexp), OX_ROM_PTR(&math_ldexp_obj)},
    {OX_ROM_QSTR(OX_QSTR_modf), OX_ROM_PTR(&math_modf_obj)},
    {OX_ROM_QSTR(OX_QSTR_isfinite), OX_ROM_PTR(&math_isfinite_obj)},
    {OX_ROM_QSTR(OX_QSTR_isinf), OX_ROM_PTR(&math_isinf_obj)},
    {OX_ROM_QSTR(OX_QSTR_isnan), OX_ROM_PTR(&math_isnan_obj)},
    {OX_ROM_QSTR(OX_QSTR_trunc), OX_ROM_PTR(&math_trunc_obj)},
    {OX_ROM_QSTR(OX_QSTR_radians), OX_ROM_PTR(&math_radians_obj)},
    {OX_ROM_QSTR(OX_QSTR_degrees), OX_ROM_PTR(&math_degrees_obj)},
};
OX_DEFINE_CONST_DICT(math_module_globals, math_module_globals_table);

}  // namespace

// Placed outside the unnamed namespace so that other sources can link to it; the tables and
// functions above stay private.
const ox_obj_module_t ox_module_math = {{&ox_type_module}, const_cast<ox_obj_dict_t *>(&math_module_globals)};
