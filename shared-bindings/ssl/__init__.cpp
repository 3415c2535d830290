// The ssl module: TLS over socketpool's stream sockets, verified by default against the
#include "py/oxconfig.h"
#if LUMORADRV_HAS_MBEDTLS
// firmware's certificate bundle.
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "shared-bindings/ssl/SSLContext.h"
#include "shared-bindings/ssl/SSLSocket.h"

namespace {

// Publishes the ssl module to Python: a factory that wraps the common-hal default context as an
// object, and the SSLContext class itself.
ox_obj_t ssl_create_default_context(void) {
    return OX_OBJ_FROM_PTR(common_hal_ssl_create_default_context());
}
OX_DEFINE_CONST_FUN_OBJ_0(ssl_create_default_context_obj, ssl_create_default_context);

// SSLSocket is not listed, so Python code meets that class only through its instances and cannot
// look it up by name in the module.
const ox_map_elem_t ssl_module_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_ssl)},
    {OX_ROM_QSTR(OX_QSTR_create_default_context), OX_ROM_PTR(&ssl_create_default_context_obj)},
    {OX_ROM_QSTR(OX_QSTR_SSLContext), OX_ROM_PTR(&ssl_sslcontext_type)},
};
OX_DEFINE_CONST_DICT(ssl_module_globals, ssl_module_globals_table);

}  // namespace

const ox_obj_module_t ox_module_ssl = {{&ox_type_module}, const_cast<ox_obj_dict_t *>(&ssl_module_globals)};

#endif  // LUMORADRV_HAS_MBEDTLS
