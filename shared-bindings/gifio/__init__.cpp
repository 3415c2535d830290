// The gifio module: GifWriter, and OnDiskGif where the build has the GIF decoder.
#include "py/objdict.h"
#include "py/objmodule.h"
#include "py/oxconfig.h"
#include "shared-module/gifio/GifWriter.h"
#if LUMORADRV_HAS_GIFLIB
#include "shared-module/gifio/OnDiskGif.h"
#endif

namespace {

const ox_map_elem_t gifio_module_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_gifio)},
    {OX_ROM_QSTR(OX_QSTR_GifWriter), OX_ROM_PTR(&gifio_gifwriter_type)},
#if LUMORADRV_HAS_GIFLIB
    {OX_ROM_QSTR(OX_QSTR_OnDiskGif), OX_ROM_PTR(&gifio_ondiskgif_type)},
#endif
};
OX_DEFINE_CONST_DICT(gifio_module_globals, gifio_module_globals_table);

}  // namespace

const ox_obj_module_t ox_module_gifio = {{&ox_type_module}, const_cast<ox_obj_dict_t *>(&gifio_module_globals)};
