// The busio.UART class: no constructor from pins on this board and no Python methods; board
// UART objects are driven by the USB serial module's engine functions.
#include "shared-bindings/busio/UART.h"

#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/runtime.h"

namespace {

ox_obj_t uart_make_new(const ox_obj_type_t *, size_t, size_t, const ox_obj_t *) {
    ox_raise_msg(&ox_type_NotImplementedError, nullptr);
}

const ox_obj_dict_t uart_locals_dict = {{&ox_type_dict}, {1, 1, 1, 0, 0, nullptr}};

}  // namespace

OX_DEFINE_CONST_OBJ_TYPE(busio_uart_type, OX_QSTR_UART, OX_TYPE_FLAG_NONE, (make_new, uart_make_new),
                         (locals_dict, const_cast<ox_obj_dict_t *>(&uart_locals_dict)));
