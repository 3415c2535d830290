// The displayio module: pixel stores, palettes and colour conversion.
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "shared-bindings/displayio/ColorConverter.h"
#include "shared-module/displayio/Bitmap.h"
#include "shared-module/displayio/__init__.h"
#include "shared-module/displayio/Group.h"
#include "shared-module/displayio/OnDiskBitmap.h"
#include "shared-module/displayio/TileGrid.h"
#include "shared-module/displayio/Palette.h"
#include "supervisor/shared/display.h"

namespace {

// Collects the display classes, the colour space class, the terminal's splash object and a
// function that releases the displays into one importable module.
ox_obj_t displayio_release_displays() {
    common_hal_displayio_release_displays();
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_0(displayio_release_displays_obj, displayio_release_displays);

// Maps the names scripts see to their objects, so a class becomes reachable through this module by
// being listed here. Most entries are types; LUMORA_TERMINAL is one existing object, so each use
// of it refers to the same instance.
const ox_map_elem_t displayio_module_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_displayio)},
    {OX_ROM_QSTR(OX_QSTR_Bitmap), OX_ROM_PTR(&displayio_bitmap_type)},
    {OX_ROM_QSTR(OX_QSTR_ColorConverter), OX_ROM_PTR(&displayio_colorconverter_type)},
    {OX_ROM_QSTR(OX_QSTR_Colorspace), OX_ROM_PTR(&displayio_colorspace_type)},
    {OX_ROM_QSTR(OX_QSTR_Group), OX_ROM_PTR(&displayio_group_type)},
    {OX_ROM_QSTR(OX_QSTR_OnDiskBitmap), OX_ROM_PTR(&displayio_ondiskbitmap_type)},
    {OX_ROM_QSTR(OX_QSTR_Palette), OX_ROM_PTR(&displayio_palette_type)},
    {OX_ROM_QSTR(OX_QSTR_TileGrid), OX_ROM_PTR(&displayio_tilegrid_type)},
    {OX_ROM_QSTR(OX_QSTR_release_displays), OX_ROM_PTR(&displayio_release_displays_obj)},
    {OX_ROM_QSTR(OX_QSTR_LUMORA_TERMINAL), OX_ROM_PTR(&lumora_splash)},
};
OX_DEFINE_CONST_DICT(displayio_module_globals, displayio_module_globals_table);

}  // namespace

// The cast only fits the pointer to the field's type. The dict stays a constant, and nothing may
// write through the pointer.
const ox_obj_module_t ox_module_displayio = {{&ox_type_module},
                                             const_cast<ox_obj_dict_t *>(&displayio_module_globals)};
