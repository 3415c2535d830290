// Finding the font protocol of an object.
#include "shared-module/fontio/font.h"

const fontio_font_p_t *fontio_font_protocol(ox_obj_t obj) {
    return static_cast<const fontio_font_p_t *>(ox_proto_get(OX_QSTR_fontio, obj));
}
