// Tuples: immutable, their items inline after the length.
#include "py/objtuple.h"

#include <cstring>

#include "py/gc.h"
#include "py/oxprint.h"

static void tuple_print(const ox_print_t *print, ox_obj_t o, ox_print_kind_t kind) {
    auto *t = OX_OBJ_TO_PTR<ox_obj_tuple_t>(o);
    bool json = kind == PRINT_JSON;
    ox_print_str(print, json ? "[" : "(");
    for (size_t i = 0; i < t->len; i++) {
        if (i > 0) {
            ox_print_str(print, ", ");
        }
        ox_obj_print_helper(print, t->items[i], json ? PRINT_JSON : PRINT_REPR);
    }
    if (!json && t->len == 1) {
        ox_print_str(print, ",");
    }
    ox_print_str(print, json ? "]" : ")");
}

static ox_obj_t tuple_unary_op(ox_unary_op_t op, ox_obj_t o) {
    auto *t = OX_OBJ_TO_PTR<ox_obj_tuple_t>(o);
    switch (op) {
        case OX_UNARY_OP_BOOL:
            return ox_obj_new_bool(t->len != 0);
        case OX_UNARY_OP_LEN:
            return OX_OBJ_NEW_SMALL_INT(t->len);
        default:
            return OX_OBJ_NULL;
    }
}

static ox_obj_t tuple_subscr(ox_obj_t self, ox_obj_t index, ox_obj_t value) {
    if (value != OX_OBJ_SENTINEL) {
        return OX_OBJ_NULL;
    }
    auto *t = OX_OBJ_TO_PTR<ox_obj_tuple_t>(self);
    return t->items[ox_get_index(t->base.type, t->len, index, false)];
}

// Steps through any tuple-like record, keeping its position in the iterator buffer.
static ox_obj_t tuple_it_iternext(ox_obj_t self) {
    auto *it = OX_OBJ_TO_PTR<ox_obj_iter_buf_t>(self);
    auto *t = OX_OBJ_TO_PTR<ox_obj_tuple_t>(it->buf[1]);
    size_t i = it->buf[2];
    if (i >= t->len) {
        return OX_OBJ_STOP_ITERATION;
    }
    it->buf[2] = i + 1;
    return t->items[i];
}

static ox_obj_t tuple_getiter(ox_obj_t self, ox_obj_iter_buf_t *iter_buf) {
    if (iter_buf == nullptr) {
        iter_buf = static_cast<ox_obj_iter_buf_t *>(m_malloc(sizeof(ox_obj_iter_buf_t)));
    }
    iter_buf->base.type = &ox_type_polymorph_iter;
    iter_buf->buf[0] = reinterpret_cast<ox_obj_t>(&tuple_it_iternext);
    iter_buf->buf[1] = self;
    iter_buf->buf[2] = 0;
    return OX_OBJ_FROM_PTR(iter_buf);
}

OX_DEFINE_CONST_OBJ_TYPE(ox_type_tuple, OX_QSTR_tuple, OX_TYPE_FLAG_JSON, (print, tuple_print),
                         (unary_op, tuple_unary_op), (subscr, tuple_subscr), (getiter, tuple_getiter));

const ox_obj_tuple_t ox_const_empty_tuple_obj = {{&ox_type_tuple}, 0};

ox_obj_t ox_obj_new_tuple(size_t n, const ox_obj_t *items) {
    if (n == 0) {
        return ox_const_empty_tuple;
    }
    auto *t = static_cast<ox_obj_tuple_t *>(ox_obj_malloc_helper(sizeof(ox_obj_tuple_t) + n * sizeof(ox_obj_t), &ox_type_tuple));
    t->len = n;
    if (items != nullptr) {
        std::memcpy(t->items, items, n * sizeof(ox_obj_t));
    }
    return OX_OBJ_FROM_PTR(t);
}

void ox_obj_tuple_get(ox_obj_t o, size_t *len, ox_obj_t **items) {
    auto *t = OX_OBJ_TO_PTR<ox_obj_tuple_t>(o);
    *len = t->len;
    *items = const_cast<ox_obj_t *>(t->items);
}
