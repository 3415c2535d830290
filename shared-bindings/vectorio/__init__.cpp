// The vectorio module: circles, polygons and rectangles as display group layers.
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "shared-module/vectorio/Circle.h"
#include "shared-module/vectorio/Polygon.h"
#include "shared-module/vectorio/Rectangle.h"

namespace {

const ox_map_elem_t vectorio_module_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_vectorio)},
    {OX_ROM_QSTR(OX_QSTR_Circle), OX_ROM_PTR(&vectorio_circle_type)},
    {OX_ROM_QSTR(OX_QSTR_Polygon), OX_ROM_PTR(&vectorio_polygon_type)},
    {OX_ROM_QSTR(OX_QSTR_Rectangle), OX_ROM_PTR(&vectorio_rectangle_type)},
};
OX_DEFINE_CONST_DICT(vectorio_module_globals, vectorio_module_globals_table);

}  // namespace

const ox_obj_module_t ox_module_vectorio = {{&ox_type_module}, const_cast<ox_obj_dict_t *>(&vectorio_module_globals)};
