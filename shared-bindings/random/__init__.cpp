// The random module: a small, fast pseudo-random generator for games, jitter and test data.
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objmodule.h"
#include "py/runtime.h"
#include "shared-module/random/__init__.h"

namespace {

// The integer value of o, which must lie within +-2^61 so that spans and products of the
// range draw stay within 64 bits.
int64_t get_int64(ox_obj_t o) {
    // Objects that are not of the int type take the general conversion, which needs no bit-length
    // check here.
    if (!ox_obj_is_type(o, &ox_type_int)) {
        return ox_obj_get_int(o);
    }
    // The limit is on bits: 2^61 - 1 has 61 and passes, 2^61 has 62 and raises.
    if (ox_obj_int_bit_length_impl(o) > 61) {
        ox_raise_msg(&ox_type_OverflowError, OX_ERROR_TEXT("range too large"));
    }
    uint8_t buf[8];
    // The false argument asks for little-endian order, so the loop starts at buf[7], the most
    // significant byte. For 258, buf[0] is 2 and buf[1] is 1, and the loop ends with 1 * 256 + 2.
    ox_obj_int_to_bytes_impl(o, false, sizeof buf, buf);
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) {
        v = (v << 8) | buf[i];
    }
    return static_cast<int64_t>(v);
}

ox_obj_t random_seed(ox_obj_t n) {
    // Only 32 bits reach the generator, so large integers that agree in their low 32 bits give the
    // same seed.
    shared_modules_random_seed(static_cast<uint32_t>(ox_obj_get_int_truncated(n)));
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_1(random_seed_obj, random_seed);

ox_obj_t random_getrandbits(ox_obj_t k_obj) {
    ox_int_t k = ox_obj_get_int(k_obj);
    // The unsigned cast folds two checks into one: a negative k becomes a huge number and fails
    // the test along with values above 32. Zero passes.
    if (static_cast<ox_uint_t>(k) > 32) {
        ox_raise_ValueError(nullptr);
    }
    return ox_obj_new_int_from_uint(shared_modules_random_getrandbits(static_cast<uint8_t>(k)));
}
OX_DEFINE_CONST_FUN_OBJ_1(random_getrandbits_obj, random_getrandbits);

ox_obj_t random_randrange(size_t n_args, const ox_obj_t *args) {
    int64_t start = 0;
    int64_t stop;
    int64_t step = 1;
    if (n_args == 1) {
        stop = get_int64(args[0]);
    } else {
        start = get_int64(args[0]);
        stop = get_int64(args[1]);
    }
    // Without a step the range must run upwards and hold at least one value, so randrange(0) and
    // randrange(5, 5) both raise.
    if (n_args < 3) {
        if (start >= stop) {
            ox_raise_ValueError(OX_ERROR_TEXT("stop not reachable from start"));
        }
    } else {
        step = get_int64(args[2]);
        if (step == 0) {
            ox_raise_ValueError_varg(OX_ERROR_TEXT("%q step cannot be zero"), static_cast<qstr>(OX_QSTR_randrange));
        }
        // Counts the values in the range, rounding up, with the rounding term following the sign
        // of step. For 0, 10, 3 it is (10 + 2) / 3 = 4, the values 0, 3, 6 and 9; for 10, 0, -3 it
        // is (-10 - 2) / -3 = 4. A step pointing away from stop gives zero or less and raises.
        int64_t count = step > 0 ? (stop - start + step - 1) / step : (stop - start + step + 1) / step;
        if (count <= 0) {
            ox_raise_ValueError(OX_ERROR_TEXT("invalid step"));
        }
    }
    return ox_obj_new_int_from_ll(shared_modules_random_randrange(start, stop, step));
}
OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(random_randrange_obj, 1, 3, random_randrange);

ox_obj_t random_randint(ox_obj_t a_obj, ox_obj_t b_obj) {
    int64_t a = get_int64(a_obj);
    int64_t b = get_int64(b_obj);
    if (b < a) {
        ox_raise_ValueError(nullptr);
    }
    // randint includes b while the draw excludes its stop, hence the 1 added: randint(1, 6) draws
    // from 1 up to but not including 7. The limit in get_int64 keeps the addition from
    // overflowing.
    return ox_obj_new_int_from_ll(shared_modules_random_randrange(a, b + 1, 1));
}
OX_DEFINE_CONST_FUN_OBJ_2(random_randint_obj, random_randint);

ox_obj_t random_choice(ox_obj_t seq) {
    int64_t len = get_int64(ox_obj_len(seq));
    // An empty sequence has no index to draw, so it must raise before the call below.
    if (len == 0) {
        ox_raise_IndexError(OX_ERROR_TEXT("empty sequence"));
    }
    int64_t i = shared_modules_random_randrange(0, len, 1);
    // The sentinel as value makes this subscript a load, so any object with a length and integer
    // indexing works.
    return ox_obj_subscr(seq, ox_obj_new_int_from_ll(i), OX_OBJ_SENTINEL);
}
OX_DEFINE_CONST_FUN_OBJ_1(random_choice_obj, random_choice);

ox_obj_t random_random() {
    return ox_obj_new_float(shared_modules_random_random());
}
OX_DEFINE_CONST_FUN_OBJ_0(random_random_obj, random_random);

ox_obj_t random_uniform(ox_obj_t a, ox_obj_t b) {
    // The bounds are not compared, so a may be greater than b.
    return ox_obj_new_float(shared_modules_random_uniform(ox_obj_get_float(a), ox_obj_get_float(b)));
}
OX_DEFINE_CONST_FUN_OBJ_2(random_uniform_obj, random_uniform);

const ox_map_elem_t random_module_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_random)},
    {OX_ROM_QSTR(OX_QSTR_seed), OX_ROM_PTR(&random_seed_obj)},
    {OX_ROM_QSTR(OX_QSTR_getrandbits), OX_ROM_PTR(&random_getrandbits_obj)},
    {OX_ROM_QSTR(OX_QSTR_randrange), OX_ROM_PTR(&random_randrange_obj)},
    {OX_ROM_QSTR(OX_QSTR_randint), OX_ROM_PTR(&random_randint_obj)},
    {OX_ROM_QSTR(OX_QSTR_choice), OX_ROM_PTR(&random_choice_obj)},
    {OX_ROM_QSTR(OX_QSTR_random), OX_ROM_PTR(&random_random_obj)},
    {OX_ROM_QSTR(OX_QSTR_uniform), OX_ROM_PTR(&random_uniform_obj)},
};
OX_DEFINE_CONST_DICT(random_module_globals, random_module_globals_table);

}  // namespace

const ox_obj_module_t ox_module_random = {{&ox_type_module}, const_cast<ox_obj_dict_t *>(&random_module_globals)};
