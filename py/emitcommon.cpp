// The per-compile tables of interned strings and constants shared by all scopes.
#include "py/emitcommon.h"

#include <cstring>

#include "py/objcomplex.h"
#include "py/objlist.h"
#include "py/objtuple.h"
#include "py/runtime.h"

// Gives strings and constants of a module small indices, so that the scopes of a compile can share
// the tables. Both lookups add an entry on first use and return its index again afterwards, so
// numbering follows the order of first use. ox_emit_common_init must run before either lookup,
// since they read the map and the list that it creates.
void ox_emit_common_init(ox_emit_common_t *ec) {
    ec->pass = 0;
    ec->ct_cur_child = 0;
    ec->children = nullptr;
    ox_map_init(&ec->qstr_map, 0);
    ec->const_obj_list = ox_obj_new_list(0, nullptr);
}

size_t ox_emit_common_use_qstr(ox_emit_common_t *ec, qstr qst) {
    ox_map_elem_t *elem = ox_map_lookup(&ec->qstr_map, OX_OBJ_NEW_QSTR(qst), OX_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    // A null value marks an entry that the lookup has just added. Its index is the count before
    // it: the first string leaves used at 1 and gets 0.
    if (elem->value == OX_OBJ_NULL) {
        elem->value = OX_OBJ_NEW_SMALL_INT(static_cast<ox_int_t>(ec->qstr_map.used - 1));
    }
    return static_cast<size_t>(OX_OBJ_SMALL_INT_VALUE(elem->value));
}

static bool float_bits_equal(ox_float_t a, ox_float_t b) {
    return ox_float_to_bits(a) == ox_float_to_bits(b);
}

bool ox_emit_common_const_equal(ox_obj_t a, ox_obj_t b) {
    if (a == b) {
        return true;
    }
    ox_cstack_check();  // folded constant tuples nest as deep as the source does
    // Immediate and boxed words (floats included: boxing keeps the sign bit) are equal only
    // as identical words.
    if (!ox_obj_is_obj(a) || !ox_obj_is_obj(b)) {
        return false;
    }
    const ox_obj_type_t *ta = ox_obj_get_type(a);
    if (ta != ox_obj_get_type(b)) {
        return false;
    }
    if (ta == &ox_type_tuple) {
        size_t na, nb;
        ox_obj_t *ia, *ib;
        ox_obj_tuple_get(a, &na, &ia);
        ox_obj_tuple_get(b, &nb, &ib);
        if (na != nb) {
            return false;
        }
        for (size_t i = 0; i < na; ++i) {
            if (!ox_emit_common_const_equal(ia[i], ib[i])) {
                return false;
            }
        }
        return true;
    }
    if (ta == &ox_type_complex) {
        ox_float_t ra, ia, rb, ib;
        ox_obj_complex_get(a, &ra, &ia);
        ox_obj_complex_get(b, &rb, &ib);
        return float_bits_equal(ra, rb) && float_bits_equal(ia, ib);
    }
    return ox_obj_equal(a, b);
}

size_t ox_emit_common_use_const_obj(ox_emit_common_t *ec, ox_obj_t obj) {
    size_t len;
    ox_obj_t *items;
    ox_obj_list_get(ec->const_obj_list, &len, &items);
    for (size_t i = 0; i < len; ++i) {
        if (ox_emit_common_const_equal(items[i], obj)) {
            return i;
        }
    }
    ox_obj_list_append(ec->const_obj_list, obj);
    // len was read before the append, so it is the new element's index.
    return len;
}
