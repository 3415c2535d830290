// The Radio class.
#include "shared-bindings/wifi/Radio.h"

#include "py/objfun.h"

OX_DEFINE_CONST_OBJ_TYPE(wifi_radio_type, OX_QSTR_Radio, OX_TYPE_FLAG_NONE);
