// Argument checking for native functions: counts against a signature word, argument tables,
// and the validators with their messages.
#include "py/map.h"
#include "py/runtime.h"

// Turns bad calls of native functions into Python exceptions, so that code after a check can rely
// on the counts, types and ranges it asked for. Checking goes in stages: a signature word limits
// the argument counts, a table of rows spreads positional and keyword arguments over an output
// array, and validators narrow single values. A failed check raises and does not come back, while
// a validator that passes hands its value back for use in an expression. No state is kept between
// calls.
void ox_arg_check_num_sig(size_t n_args, size_t n_kw, uint32_t sig) {
    // The minimum sits from bit 17 up, the maximum in bits 1 to 16 and the keyword permission in
    // bit 0: 0x20006 means at least 1, at most 3, no keywords.
    size_t n_min = sig >> 17;
    size_t n_max = (sig >> 1) & 0xFFFF;
    if (n_kw != 0 && (sig & 1) == 0) {
        ox_raise_TypeError(OX_ERROR_TEXT("function doesn't take keyword arguments"));
    }
    if (n_min == n_max) {
        if (n_args != n_min) {
            ox_raise_msg_varg(&ox_type_TypeError,
                              OX_ERROR_TEXT("function takes %d positional arguments but %d were given"),
                              static_cast<int>(n_min), static_cast<int>(n_args));
        }
    } else if (n_args < n_min) {
        ox_raise_msg_varg(&ox_type_TypeError, OX_ERROR_TEXT("function missing %d required positional arguments"),
                          static_cast<int>(n_min - n_args));
    } else if (n_args > n_max) {
        ox_raise_msg_varg(&ox_type_TypeError, OX_ERROR_TEXT("function expected at most %d arguments, got %d"),
                          static_cast<int>(n_max), static_cast<int>(n_args));
    }
}

OX_NORETURN static void raise_extra_positional() {
    ox_raise_TypeError(OX_ERROR_TEXT("extra positional arguments given"));
}

// True when some row at or after position `from` is named q.
static bool names_row(qstr q, size_t from, size_t n_allowed, const ox_arg_t *allowed) {
    for (size_t i = from; i < n_allowed; i++) {
        if (allowed[i].qst == q) {
            return true;
        }
    }
    return false;
}

// Row i decides out[i]: the first n_pos rows take positional values, later rows a keyword of their
// name or else their default. Entries are written as the rows are visited, so out is only complete
// when the call returns.
void ox_arg_parse_all(size_t n_pos, const ox_obj_t *pos, ox_map_t *kws, size_t n_allowed, const ox_arg_t *allowed,
                      ox_arg_val_t *out) {
    size_t kws_found = 0;
    for (size_t i = 0; i < n_allowed; i++) {
        const ox_arg_t &row = allowed[i];
        ox_obj_t given;
        if (i < n_pos) {
            if (row.flags & OX_ARG_KW_ONLY) {
                raise_extra_positional();
            }
            given = pos[i];
        } else {
            ox_map_elem_t *kw = nullptr;
            // A row with name 0 is never looked up, so only position or its default can fill it.
            if (kws != nullptr && row.qst != 0) {
                kw = ox_map_lookup(kws, OX_OBJ_NEW_QSTR(row.qst), OX_MAP_LOOKUP);
            }
            if (kw == nullptr) {
                if (row.flags & OX_ARG_REQUIRED) {
                    ox_raise_msg_varg(&ox_type_TypeError, OX_ERROR_TEXT("'%q' argument required"),
                                      static_cast<qstr>(row.qst));
                }
                // The default skips the conversion below, so the table must hold it in the union
                // member that the row's kind uses.
                out[i] = row.defval;
                continue;
            }
            ++kws_found;
            given = kw->value;
        }
        switch (row.flags & OX_ARG_KIND_MASK) {
            case OX_ARG_BOOL:
                out[i].u_bool = ox_obj_is_true(given);
                break;
            case OX_ARG_INT:
                out[i].u_int = ox_obj_get_int(given);
                break;
            default:
                ox_assert((row.flags & OX_ARG_KIND_MASK) == OX_ARG_OBJ);
                out[i].u_obj = given;
                break;
        }
    }
    // The loop stops at the last row and would not notice surplus values, hence this separate
    // test.
    if (n_pos > n_allowed) {
        raise_extra_positional();
    }
    // Fewer matches than entries means that some keyword was not consumed; the walk below only
    // picks the message.
    if (kws != nullptr && kws_found < kws->used) {
        // Filled slots of a hashed map can lie anywhere, so the walk covers alloc, not used.
        for (size_t j = 0; j < kws->alloc; j++) {
            if (!ox_map_slot_is_filled(kws, j)) {
                continue;
            }
            ox_obj_t key = kws->table[j].key;
            // The search starts at n_pos because a row filled by position cannot take a keyword
            // too. With rows a and b, one positional value and a=2, only b is searched and 'a' is
            // reported as unexpected.
            if (!ox_obj_is_qstr(key) || !names_row(OX_OBJ_QSTR_VALUE(key), n_pos, n_allowed, allowed)) {
                ox_raise_msg_varg(&ox_type_TypeError, OX_ERROR_TEXT("unexpected keyword argument '%q'"),
                                  ox_obj_is_qstr(key) ? OX_OBJ_QSTR_VALUE(key) : static_cast<qstr>(OX_QSTR_));
            }
        }
        // Reached when each leftover name does belong to an open row, such as when the table holds
        // one name twice.
        ox_raise_TypeError(OX_ERROR_TEXT("extra keyword arguments given"));
    }
}

// args holds n_pos values followed by n_kw key and value pairs: with 2 and 1, the key is args[2]
// and its value args[3].
void ox_arg_parse_all_kw_array(size_t n_pos, size_t n_kw, const ox_obj_t *args, size_t n_allowed,
                               const ox_arg_t *allowed, ox_arg_val_t *out) {
    ox_map_t kw_args;
    ox_map_init_fixed_table(&kw_args, n_kw, args + n_pos);
    ox_arg_parse_all(n_pos, args, &kw_args, n_allowed, allowed, out);
}

// ---------------------------------------------------------------------------------------------
// Validators.

ox_int_t ox_arg_validate_int_min(ox_int_t i, ox_int_t min, qstr arg_name) {
    if (i < min) {
        ox_raise_ValueError_varg(OX_ERROR_TEXT("%q must be >= %d"), arg_name, static_cast<int>(min));
    }
    return i;
}

// Both bounds are allowed values: 0 and 255 pass a range of 0 to 255.
ox_int_t ox_arg_validate_int_range(ox_int_t i, ox_int_t min, ox_int_t max, qstr arg_name) {
    if (i < min || i > max) {
        ox_raise_ValueError_varg(OX_ERROR_TEXT("%q must be %d-%d"), arg_name, static_cast<int>(min),
                                 static_cast<int>(max));
    }
    return i;
}

size_t ox_arg_validate_length(size_t length, size_t n, qstr arg_name) {
    if (length != n) {
        ox_raise_ValueError_varg(OX_ERROR_TEXT("%q length must be %d"), arg_name, static_cast<int>(n));
    }
    return length;
}

size_t ox_arg_validate_length_min(size_t length, size_t min, qstr arg_name) {
    if (length < min) {
        ox_raise_ValueError_varg(OX_ERROR_TEXT("%q length must be >= %d"), arg_name, static_cast<int>(min));
    }
    return length;
}

size_t ox_arg_validate_length_range(size_t length, size_t min, size_t max, qstr arg_name) {
    if (length < min || length > max) {
        ox_raise_ValueError_varg(OX_ERROR_TEXT("%q length must be %d-%d"), arg_name, static_cast<int>(min),
                                 static_cast<int>(max));
    }
    return length;
}

// Differs from the integer range check in raising IndexError. A negative index is not counted from
// the end; it fails unless min admits it.
ox_int_t ox_arg_validate_index_range(ox_int_t i, ox_int_t min, ox_int_t max, qstr arg_name) {
    if (i < min || i > max) {
        ox_raise_IndexError_varg(OX_ERROR_TEXT("%q out of range"), arg_name);
    }
    return i;
}

OX_NORETURN static void raise_wrong_type(qstr arg_name, qstr expected, ox_obj_t o) {
    ox_raise_TypeError_varg(OX_ERROR_TEXT("%q must be of type %q, not %q"), arg_name, expected,
                            ox_obj_get_type_qstr(o));
}

ox_obj_t ox_arg_validate_type(ox_obj_t o, const ox_obj_type_t *type, qstr arg_name) {
    if (!ox_obj_is_type(o, type)) {
        raise_wrong_type(arg_name, type->name, o);
    }
    return o;
}

ox_obj_t ox_arg_validate_type_or_none(ox_obj_t o, const ox_obj_type_t *type, qstr arg_name) {
    if (o != ox_const_none && !ox_obj_is_type(o, type)) {
        ox_raise_TypeError_varg(OX_ERROR_TEXT("%q must be of type %q or %q, not %q"), arg_name,
                                static_cast<qstr>(type->name), static_cast<qstr>(OX_QSTR_None),
                                ox_obj_get_type_qstr(o));
    }
    return o;
}

ox_int_t ox_arg_validate_type_int(ox_obj_t o, qstr arg_name) {
    ox_int_t i;
    // The "maybe" conversion reports failure by its result, which lets the error name the
    // argument. Since raise_wrong_type never returns, i is not read unset.
    if (!ox_obj_get_int_maybe(o, &i)) {
        raise_wrong_type(arg_name, OX_QSTR_int, o);
    }
    return i;
}

ox_float_t ox_arg_validate_type_float(ox_obj_t o, qstr arg_name) {
    ox_float_t f;
    if (!ox_obj_get_float_maybe(o, &f)) {
        raise_wrong_type(arg_name, OX_QSTR_float, o);
    }
    return f;
}

ox_float_t ox_arg_validate_obj_float_non_negative(ox_obj_t o, ox_float_t default_value, qstr arg_name) {
    // OX_OBJ_NULL stands for an omitted argument. The default goes through the same sign test, so
    // a negative one raises.
    ox_float_t f = o == OX_OBJ_NULL ? default_value : ox_arg_validate_type_float(o, arg_name);
    if (f < 0) {
        ox_raise_ValueError_varg(OX_ERROR_TEXT("%q must be >= %d"), arg_name, 0);
    }
    return f;
}

void ox_arg_error_invalid(qstr arg_name) {
    ox_raise_ValueError_varg(OX_ERROR_TEXT("Invalid %q"), arg_name);
}

void ox_arg_error_unimpl_kw() {
    ox_raise_NotImplementedError(OX_ERROR_TEXT("keyword argument(s) not implemented - use normal args instead"));
}
