// staticmethod, classmethod and property: the wrapper records that attribute lookup converts
// when it finds them among a class's members.
#include "py/obj.h"

OX_DEFINE_CONST_OBJ_TYPE(ox_type_staticmethod, OX_QSTR_staticmethod, OX_TYPE_FLAG_NONE);
OX_DEFINE_CONST_OBJ_TYPE(ox_type_classmethod, OX_QSTR_classmethod, OX_TYPE_FLAG_NONE);
OX_DEFINE_CONST_OBJ_TYPE(ox_type_property, OX_QSTR_property, OX_TYPE_FLAG_NONE);
