// Layers other than groups and tile grids (vector shapes) join a group through this protocol:
// their type's protocol slot holds a displayio_draw_protocol_t named protocol_draw. The group
// asks the type for the object that keeps the layer's drawing state and calls the operations
// on it in the same places it calls a tile grid's.
#pragma once

#include "py/obj.h"
#include "shared-module/displayio/area.h"
#include "shared-module/displayio/colorspace.h"

struct displayio_draw_protocol_impl_t {
    // Fills the pixels of area the layer covers whose mask bit is clear, setting their bits;
    // true when it covered all of area with opaque pixels.
    bool (*draw_fill_area)(ox_obj_t self, const _displayio_colorspace_t *colorspace, const displayio_area_t *area,
                           uint32_t *mask, uint32_t *buffer);
    // What the layer covers now and what it covered before a change (for a group losing it).
    bool (*draw_get_dirty_area)(ox_obj_t self, displayio_area_t *area);
    void (*draw_update_transform)(ox_obj_t self, const displayio_buffer_transform_t *group_transform);
    void (*draw_finish_refresh)(ox_obj_t self);
    // Links the areas to redraw before tail and returns the new head.
    displayio_area_t *(*draw_get_refresh_areas)(ox_obj_t self, displayio_area_t *tail);
    void (*draw_set_dirty)(ox_obj_t self);
    // Returns whether the layer was in a group before.
    bool (*draw_set_in_group)(ox_obj_t self, bool in_group);
};

struct displayio_draw_protocol_t {
    uint16_t name;  // OX_QSTR_protocol_draw
    ox_obj_t (*draw_get_protocol_self)(ox_obj_t self);
    const displayio_draw_protocol_impl_t *draw_protocol_impl;
};

// The protocol of obj's type, or null when it has none.
inline const displayio_draw_protocol_t *displayio_draw_protocol_of(ox_obj_t obj) {
    if (!ox_obj_is_obj(obj)) {
        return nullptr;
    }
    const ox_obj_type_t *type = ox_obj_get_type(obj);
    if (!OX_OBJ_TYPE_HAS_SLOT(type, protocol)) {
        return nullptr;
    }
    auto *p = static_cast<const displayio_draw_protocol_t *>(OX_OBJ_TYPE_GET_SLOT(type, protocol));
    return p->name == OX_QSTR_protocol_draw ? p : nullptr;
}
