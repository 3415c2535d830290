// The ScannedNetworks iterator.
#include "ports/zephyr-lm/common-hal/wifi/ScannedNetworks.h"

#include "py/objfun.h"

namespace {

// Makes scan results iterable: each step the interpreter requests goes to
// common_hal_wifi_scannednetworks_next, and its result is returned unchanged.
ox_obj_t scannednetworks_iternext(ox_obj_t self) {
    return common_hal_wifi_scannednetworks_next(OX_OBJ_TO_PTR<wifi_scannednetworks_obj_t>(self));
}

}  // namespace

OX_DEFINE_CONST_OBJ_TYPE(wifi_scannednetworks_type, OX_QSTR_ScannedNetworks, OX_TYPE_FLAG_ITER_NEXT,
                         (iternext, scannednetworks_iternext));
