// The socketpool module: sockets over the Wi-Fi radio's network stack.
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "shared-bindings/socketpool/Socket.h"
#include "shared-bindings/socketpool/SocketPool.h"

namespace {

// Socket is listed although it has no constructor: a program can name the type, for example in
// isinstance, but gets its sockets from a SocketPool.
const ox_map_elem_t socketpool_module_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_socketpool)},
    {OX_ROM_QSTR(OX_QSTR_SocketPool), OX_ROM_PTR(&socketpool_socketpool_type)},
    {OX_ROM_QSTR(OX_QSTR_Socket), OX_ROM_PTR(&socketpool_socket_type)},
};
OX_DEFINE_CONST_DICT(socketpool_module_globals, socketpool_module_globals_table);

}  // namespace

// The cast fits the field's type only; the dictionary stays const.
const ox_obj_module_t ox_module_socketpool = {{&ox_type_module},
                                              const_cast<ox_obj_dict_t *>(&socketpool_module_globals)};
