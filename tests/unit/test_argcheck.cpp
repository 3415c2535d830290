// Argument checking of native functions: signature counts, argument tables and validators,
// each with its exact message.
#include <functional>
#include <string>
#include <vector>

#include "heap_fixture.h"
#include "py/objfun.h"
#include "py/objstr.h"
#include "py/runtime.h"

namespace {

// Runs the argument-checking functions on good and bad input, mostly from tables of rows, and
// compares results and raised messages exactly. Calls expected to raise are wrapped in closures,
// so they run only once catch_raise has a handler in place. parse lays positional and keyword
// values out as one native argument array and reads them through kAllowed, which both parsing
// tests share. The fixture starts each test with a new heap and new interned strings, so heap
// objects must be made inside the test that uses them.
class ArgCheckTest : public HeapTest {};

ox_obj_t I(ox_int_t v) {
    return OX_OBJ_NEW_SMALL_INT(v);
}

ox_obj_t Q(qstr q) {
    return OX_OBJ_NEW_QSTR(q);
}

struct ErrorCase {
    const char *what;
    std::function<void()> call;
    const ox_obj_type_t *type;  // null: must not raise
    const char *message;
};

// A failed EXPECT carries on with the next check, but a missing exception leaves this helper
// through ASSERT: later rows are skipped while the calling test continues.
void check_errors(const std::vector<ErrorCase> &cases) {
    for (const ErrorCase &c : cases) {
        ox_obj_t exc = catch_raise(c.call);
        if (c.type == nullptr) {
            EXPECT_EQ(exc, OX_OBJ_NULL) << c.what << ": " << (exc ? exception_text(exc) : "");
            continue;
        }
        ASSERT_NE(exc, OX_OBJ_NULL) << c.what;
        // Compares type pointers, so a subclass of the expected exception fails here, unlike with
        // raises().
        EXPECT_EQ(ox_obj_get_type(exc), c.type) << c.what << ": " << exception_text(exc);
        EXPECT_EQ(exception_text(exc), c.message) << c.what;
    }
}

TEST_F(ArgCheckTest, SignatureCounts) {
    const uint32_t exactly2 = OX_OBJ_FUN_MAKE_SIG(2, 2, false);
    const uint32_t one_to_three = OX_OBJ_FUN_MAKE_SIG(1, 3, false);
    const uint32_t kw_from_1 = OX_OBJ_FUN_MAKE_SIG(1, OX_OBJ_FUN_ARGS_MAX, true);
    // Returns the call instead of making it, so that it raises under the handler in check_errors.
    // The closure copies its arguments because they are gone once check returns.
    auto check = [](size_t n_args, size_t n_kw, uint32_t sig) {
        return [=] { ox_arg_check_num_sig(n_args, n_kw, sig); };
    };
    // One row breaks two rules to pin their order: 5 positionals plus a keyword against exactly 2
    // must report the keyword. With a minimum of 3, no positionals and 2 keywords, the shortfall
    // is 3 - 0 = 3, as keywords do not count towards it.
    check_errors({
        {"exact count", check(2, 0, exactly2), nullptr, ""},
        {"too few for exact", check(1, 0, exactly2), &ox_type_TypeError,
         "function takes 2 positional arguments but 1 were given"},
        {"too many for exact", check(3, 0, exactly2), &ox_type_TypeError,
         "function takes 2 positional arguments but 3 were given"},
        {"keywords refused before counts", check(5, 1, exactly2), &ox_type_TypeError,
         "function doesn't take keyword arguments"},
        {"range low end", check(1, 0, one_to_three), nullptr, ""},
        {"range high end", check(3, 0, one_to_three), nullptr, ""},
        {"below range", check(0, 0, one_to_three), &ox_type_TypeError,
         "function missing 1 required positional arguments"},
        {"above range", check(4, 0, one_to_three), &ox_type_TypeError, "function expected at most 3 arguments, got 4"},
        {"keywords accepted", check(1, 3, kw_from_1), nullptr, ""},
        {"maximum of 65535", check(65535, 0, kw_from_1), nullptr, ""},
        {"missing counts the shortfall", check(0, 2, OX_OBJ_FUN_MAKE_SIG(3, 5, true)), &ox_type_TypeError,
         "function missing 3 required positional arguments"},
    });
}

// Rows: value (required object), start (int, default 5), stop (bool, keyword only, default false).
const ox_arg_t kAllowed[] = {
    {OX_QSTR_value, OX_ARG_REQUIRED | OX_ARG_OBJ, {.u_obj = OX_OBJ_NULL}},
    {OX_QSTR_start, OX_ARG_INT, {.u_int = 5}},
    {OX_QSTR_stop, OX_ARG_BOOL | OX_ARG_KW_ONLY, {.u_bool = false}},
};

struct Parsed {
    ox_obj_t value;
    ox_int_t start;
    bool stop;
};

// The argument array lives in a plain array: a raise must not cross anything with a destructor.
Parsed parse(const std::vector<ox_obj_t> &pos, const std::vector<std::pair<qstr, ox_obj_t>> &kw) {
    // Takes one word per positional and two per keyword, so callers must keep pos.size() + 2 *
    // kw.size() within 16.
    ox_obj_t args[16];
    size_t n = 0;
    for (ox_obj_t v : pos) {
        args[n++] = v;
    }
    // Keywords follow the positionals as name, value pairs: x with stop=2 becomes x, stop, 2,
    // passed with counts 1 and 1.
    for (auto &[q, v] : kw) {
        args[n++] = Q(q);
        args[n++] = v;
    }
    ox_arg_val_t out[3];
    ox_arg_parse_all_kw_array(pos.size(), kw.size(), args, OX_ARRAY_SIZE(kAllowed), kAllowed, out);
    return {out[0].u_obj, out[1].u_int, out[2].u_bool};
}

TEST_F(ArgCheckTest, ParseTakesPositionalKeywordAndDefaults) {
    ox_obj_t x = Q(OX_QSTR_keys);
    // The rows cover defaults and conversions: stop=2 becomes true, an empty tuple false,
    // start=True becomes 1, and a missing start stays 5. The third row gives its keywords in the
    // opposite order to kAllowed, so matching has to go by name.
    struct Case {
        const char *what;
        std::vector<ox_obj_t> pos;
        std::vector<std::pair<qstr, ox_obj_t>> kw;
        Parsed want;
    } cases[] = {
        {"defaults", {x}, {}, {x, 5, false}},
        {"positional int, keyword bool", {x, I(7)}, {{OX_QSTR_stop, I(2)}}, {x, 7, true}},
        {"all by keyword, converted", {}, {{OX_QSTR_start, ox_const_true}, {OX_QSTR_value, I(1)}}, {I(1), 1, false}},
        {"bool from an empty tuple", {x}, {{OX_QSTR_stop, ox_const_empty_tuple}}, {x, 5, false}},
    };
    for (const Case &c : cases) {
        Parsed p{};
        ox_obj_t exc = catch_raise([&] { p = parse(c.pos, c.kw); });
        // The streamed text is evaluated only when the assertion fails, so exception_text is not
        // called with a null exception.
        ASSERT_EQ(exc, OX_OBJ_NULL) << c.what << ": " << exception_text(exc);
        EXPECT_EQ(p.value, c.want.value) << c.what;
        EXPECT_EQ(p.start, c.want.start) << c.what;
        EXPECT_EQ(p.stop, c.want.stop) << c.what;
    }

    // Without a keyword map the defaults are copied as they are, not converted.
    const ox_arg_t raw[] = {
        {OX_QSTR_start, OX_ARG_INT, {.u_int = -3}},
        {0, OX_ARG_OBJ, {.u_obj = ox_const_none}},
    };
    ox_arg_val_t out[2];
    ox_arg_parse_all(0, nullptr, nullptr, 2, raw, out);
    EXPECT_EQ(out[0].u_int, -3);
    EXPECT_EQ(out[1].u_obj, ox_const_none);
}

TEST_F(ArgCheckTest, ParseErrors) {
    ox_obj_t x = I(0);
    qstr zz = qstr_from_str("zz");
    // Copies the lists into the closure, which the table owns. parse takes them by reference, so a
    // raise can jump out of its frame without skipping a vector's destructor.
    auto p = [](std::vector<ox_obj_t> pos, std::vector<std::pair<qstr, ox_obj_t>> kw) {
        return [=] { parse(pos, kw); };
    };
    // Two kinds of repetition differ: a keyword naming a row already filled by position is
    // reported as unexpected, a keyword given twice as extra. In the by-position row, x and 1 fill
    // value and start, so the 2 would land on the keyword-only stop.
    check_errors({
        {"required missing", p({}, {{OX_QSTR_start, I(1)}}), &ox_type_TypeError, "'value' argument required"},
        {"keyword-only given by position", p({x, I(1), I(2)}, {}), &ox_type_TypeError,
         "extra positional arguments given"},
        {"unknown keyword", p({x}, {{zz, I(1)}}), &ox_type_TypeError, "unexpected keyword argument 'zz'"},
        {"keyword repeating a positional", p({x}, {{OX_QSTR_value, I(1)}}), &ox_type_TypeError,
         "unexpected keyword argument 'value'"},
        {"keyword named twice", p({x}, {{OX_QSTR_start, I(1)}, {OX_QSTR_start, I(2)}}), &ox_type_TypeError,
         "extra keyword arguments given"},
        {"int row converts", p({x, Q(OX_QSTR_keys)}, {}), &ox_type_TypeError, "can't convert str to int"},
    });

    // More positional values than rows, with no keyword-only row to refuse them first.
    const ox_arg_t two[] = {
        {OX_QSTR_value, OX_ARG_OBJ, {.u_obj = OX_OBJ_NULL}},
        {0, OX_ARG_OBJ, {.u_obj = OX_OBJ_NULL}},
    };
    // Calls the parser directly because parse is tied to kAllowed, whose keyword-only row would
    // refuse the third value first.
    ox_obj_t exc = catch_raise([&] {
        ox_obj_t pos[3] = {x, x, x};
        ox_arg_val_t out[2];
        ox_arg_parse_all(3, pos, nullptr, 2, two, out);
    });
    ASSERT_NE(exc, OX_OBJ_NULL);
    EXPECT_EQ(exception_text(exc), "extra positional arguments given");
    // A row without a name cannot be given by keyword.
    exc = catch_raise([&] {
        // The positional x fills the first row, leaving just the nameless row open, so the pair
        // that follows has nothing to match.
        ox_obj_t args[3] = {x, Q(OX_QSTR_), x};
        ox_arg_val_t out[2];
        ox_arg_parse_all_kw_array(1, 1, args, 2, two, out);
    });
    ASSERT_NE(exc, OX_OBJ_NULL);
    EXPECT_EQ(exception_text(exc), "unexpected keyword argument ''");
}

TEST_F(ArgCheckTest, Validators) {
    ox_obj_t s = Q(OX_QSTR_keys);
    ox_obj_t tuple = ox_obj_new_tuple(1, &s);
    // Valid values come back unchanged.
    EXPECT_EQ(ox_arg_validate_int_min(3, 3, OX_QSTR_start), 3);
    // Bounds are inclusive: -2 passes in -2 to 2, and further down so do a length of 4 in 4 to 8
    // and an index of 8 in 0 to 8.
    EXPECT_EQ(ox_arg_validate_int_range(-2, -2, 2, OX_QSTR_start), -2);
    EXPECT_EQ(ox_arg_validate_length(4, 4, OX_QSTR_value), 4u);
    EXPECT_EQ(ox_arg_validate_length_min(9, 4, OX_QSTR_value), 9u);
    EXPECT_EQ(ox_arg_validate_length_range(4, 4, 8, OX_QSTR_value), 4u);
    EXPECT_EQ(ox_arg_validate_index_range(8, 0, 8, OX_QSTR_index), 8);
    EXPECT_EQ(ox_arg_validate_type(tuple, &ox_type_tuple, OX_QSTR_value), tuple);
    EXPECT_EQ(ox_arg_validate_type_or_none(ox_const_none, &ox_type_tuple, OX_QSTR_value), ox_const_none);
    EXPECT_EQ(ox_arg_validate_type_int(ox_const_true, OX_QSTR_value), 1);
    EXPECT_EQ(ox_arg_validate_type_float(I(3), OX_QSTR_value), 3.0f);
    // A null object yields the default, here 1.5. The explicit 0.0 on the next line is a value of
    // its own: it passes the non-negative test and is not replaced by the default.
    EXPECT_EQ(ox_arg_validate_obj_float_non_negative(OX_OBJ_NULL, 1.5f, OX_QSTR_value), 1.5f);
    EXPECT_EQ(ox_arg_validate_obj_float_non_negative(ox_obj_new_float(0.0f), 1.5f, OX_QSTR_value), 0.0f);

    // Several rows step just past a bound, such as 2 against a minimum of 3 or an index of 9
    // against 0 to 8. Range messages join the bounds with a dash, so "-2-2" reads as -2 to 2. The
    // float validator raises TypeError for a wrong type but ValueError for a negative number.
    check_errors({
        {"int_min", [] { ox_arg_validate_int_min(2, 3, OX_QSTR_start); }, &ox_type_ValueError, "start must be >= 3"},
        {"int_range low", [] { ox_arg_validate_int_range(-3, -2, 2, OX_QSTR_start); }, &ox_type_ValueError,
         "start must be -2-2"},
        {"int_range high", [] { ox_arg_validate_int_range(3, 0, 2, OX_QSTR_start); }, &ox_type_ValueError,
         "start must be 0-2"},
        {"length", [] { ox_arg_validate_length(3, 4, OX_QSTR_value); }, &ox_type_ValueError,
         "value length must be 4"},
        {"length_min", [] { ox_arg_validate_length_min(3, 4, OX_QSTR_value); }, &ox_type_ValueError,
         "value length must be >= 4"},
        {"length_range", [] { ox_arg_validate_length_range(9, 4, 8, OX_QSTR_value); }, &ox_type_ValueError,
         "value length must be 4-8"},
        {"index_range", [] { ox_arg_validate_index_range(9, 0, 8, OX_QSTR_index); }, &ox_type_IndexError,
         "index out of range"},
        // A qstr word is a str, but not a heap object of the type.
        {"type", [=] { ox_arg_validate_type(s, &ox_type_tuple, OX_QSTR_value); }, &ox_type_TypeError,
         "value must be of type tuple, not str"},
        {"type_or_none", [] { ox_arg_validate_type_or_none(I(1), &ox_type_tuple, OX_QSTR_value); },
         &ox_type_TypeError, "value must be of type tuple or None, not int"},
        {"type_int", [=] { ox_arg_validate_type_int(tuple, OX_QSTR_value); }, &ox_type_TypeError,
         "value must be of type int, not tuple"},
        {"type_float", [] { ox_arg_validate_type_float(ox_const_none, OX_QSTR_value); }, &ox_type_TypeError,
         "value must be of type float, not NoneType"},
        {"float non-negative", [] { ox_arg_validate_obj_float_non_negative(ox_obj_new_float(-0.5f), 1, OX_QSTR_value); },
         &ox_type_ValueError, "value must be >= 0"},
        {"float non-negative type", [=] { ox_arg_validate_obj_float_non_negative(s, 1, OX_QSTR_value); },
         &ox_type_TypeError, "value must be of type float, not str"},
        {"invalid", [] { ox_arg_error_invalid(OX_QSTR_start); }, &ox_type_ValueError, "Invalid start"},
        {"unimplemented keywords", [] { ox_arg_error_unimpl_kw(); }, &ox_type_NotImplementedError,
         "keyword argument(s) not implemented - use normal args instead"},
    });
}

}  // namespace
