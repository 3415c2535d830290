// The native types of the virtual-machine fixture, defined once for every test that uses it.
#include "vm_fixture.h"

namespace vm_test {

OX_DEFINE_CONST_OBJ_TYPE(cm_type, OX_QSTR_object, OX_TYPE_FLAG_NONE, (make_new, cm_make_new),
                         (locals_dict, const_cast<ox_obj_dict_t *>(&cm_locals_dict)));
OX_DEFINE_CONST_OBJ_TYPE(countdown_type, OX_QSTR_iterator, OX_TYPE_FLAG_ITER_NEXT,
                         (make_new, countdown_make_new), (iternext, countdown_iternext));
OX_DEFINE_CONST_OBJ_TYPE(probe_stack_type, OX_QSTR_object, OX_TYPE_FLAG_STACK_SLICE, (make_new, probe_make_new),
                         (subscr, probe_subscr));
OX_DEFINE_CONST_OBJ_TYPE(probe_heap_type, OX_QSTR_object, OX_TYPE_FLAG_NONE, (make_new, probe_make_new),
                         (subscr, probe_subscr));

}  // namespace vm_test
