// Iterators that live in a caller's iterator buffer and carry their own next function, and
// the generic iterator over anything subscriptable.
#include "py/gc.h"
#include "py/nlr.h"
#include "py/obj.h"
#include "py/objfun.h"
#include "py/objiter.h"
#include "py/runtime.h"

// Drives iterators whose next function is stored in the object itself, so many kinds can share one
// type. polymorph_iternext calls whatever buf[0] holds; the subscript iterator puts
// subscript_iternext there, with the object in buf[1] and the next index in buf[2]. The variant
// with a finaliser adds a __del__ that calls a function also kept in the object.
static ox_obj_t polymorph_iternext(ox_obj_t self) {
    auto *it = OX_OBJ_TO_PTR<ox_obj_iter_buf_t>(self);
    return reinterpret_cast<ox_fun_1_t>(it->buf[0])(self);
}

OX_DEFINE_CONST_OBJ_TYPE(ox_type_polymorph_iter, OX_QSTR_iterator, OX_TYPE_FLAG_ITER_NEXT,
                         (iternext, polymorph_iternext));

// Such an iterator is read through ox_obj_iter_buf_t by polymorph_iternext and so must not outgrow
// it.
static_assert(sizeof(ox_obj_polymorph_iter_with_finaliser_t) <= sizeof(ox_obj_iter_buf_t));

static ox_obj_t polymorph_iter_del(ox_obj_t self) {
    OX_OBJ_TO_PTR<ox_obj_polymorph_iter_with_finaliser_t>(self)->finaliser(self);
    return ox_const_none;
}
static OX_DEFINE_CONST_FUN_OBJ_1(polymorph_iter_del_obj, polymorph_iter_del);

static const ox_map_elem_t polymorph_iter_with_finaliser_locals_dict_table[] = {
    {OX_ROM_QSTR(OX_QSTR___del__), OX_ROM_PTR(&polymorph_iter_del_obj)},
};
static OX_DEFINE_CONST_DICT(polymorph_iter_with_finaliser_locals_dict, polymorph_iter_with_finaliser_locals_dict_table);

OX_DEFINE_CONST_OBJ_TYPE(ox_type_polymorph_iter_with_finaliser, OX_QSTR_iterator, OX_TYPE_FLAG_ITER_NEXT,
                         (iternext, polymorph_iternext),
                         (locals_dict, const_cast<ox_obj_dict_t *>(&polymorph_iter_with_finaliser_locals_dict)));

// o[index] until the object raises IndexError (or StopIteration), which ends the iteration.
static ox_obj_t subscript_iternext(ox_obj_t self) {
    auto *it = OX_OBJ_TO_PTR<ox_obj_iter_buf_t>(self);
    nlr_buf_t nlr;
    // nlr_push returns 0 on the first pass; an exception raised by the subscript resumes after
    // this block with the exception in nlr.ret_val.
    if (nlr_push(&nlr) == 0) {
        ox_obj_t value = ox_obj_subscr(it->buf[1], it->buf[2], OX_OBJ_SENTINEL);
        // The handler must be popped before leaving the block, or a later exception would jump
        // into a frame that has returned.
        nlr_pop();
        // The index advances after a successful read, so after an IndexError a further call asks
        // for the same index again.
        it->buf[2] = OX_OBJ_NEW_SMALL_INT(OX_OBJ_SMALL_INT_VALUE(it->buf[2]) + 1);
        return value;
    }
    ox_obj_t exc = reinterpret_cast<ox_obj_t>(nlr.ret_val);
    if (ox_obj_exception_match(exc, &ox_type_IndexError) || ox_obj_exception_match(exc, &ox_type_StopIteration)) {
        return OX_OBJ_STOP_ITERATION;
    }
    // Other exceptions are errors of the object itself and are passed on.
    nlr_jump(nlr.ret_val);
}

ox_obj_t ox_obj_generic_subscript_getiter(ox_obj_t o, ox_obj_iter_buf_t *iter_buf) {
    // Without a caller's buffer the iterator goes on the heap, where it may outlive the call.
    if (iter_buf == nullptr) {
        iter_buf = static_cast<ox_obj_iter_buf_t *>(m_malloc(sizeof(ox_obj_iter_buf_t)));
    }
    iter_buf->base.type = &ox_type_polymorph_iter;
    iter_buf->buf[0] = reinterpret_cast<ox_obj_t>(&subscript_iternext);
    iter_buf->buf[1] = o;
    iter_buf->buf[2] = OX_OBJ_NEW_SMALL_INT(0);
    return OX_OBJ_FROM_PTR(iter_buf);
}
