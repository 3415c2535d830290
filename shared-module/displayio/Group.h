// displayio.Group: an ordered list of layers (groups and tile grids) with a position and an
// integer scale; the refresh walks it from the top layer down.
#pragma once

#include <cstdint>

#include "py/obj.h"
#include "shared-module/displayio/area.h"
#include "shared-module/displayio/colorspace.h"

struct displayio_group_t {
    ox_obj_base_t base;
    ox_obj_t members;  // a list
    const displayio_buffer_transform_t *parent_transform;  // null when detached
    displayio_buffer_transform_t absolute_transform;
    displayio_area_t dirty_area;  // what removed layers used to cover
    int16_t x;
    int16_t y;
    uint16_t scale;
    bool item_removed;
    bool in_group;
    bool hidden;
    bool hidden_by_parent;
    bool readonly;
};

extern const ox_obj_type_t displayio_group_type;

void common_hal_displayio_group_construct(displayio_group_t *self, uint32_t scale, int16_t x, int16_t y);
void common_hal_displayio_group_set_hidden(displayio_group_t *self, bool hidden);
void displayio_group_set_hidden_by_parent(displayio_group_t *self, bool hidden);
void common_hal_displayio_group_set_scale(displayio_group_t *self, uint32_t scale);
void common_hal_displayio_group_set_x(displayio_group_t *self, int16_t x);
void common_hal_displayio_group_set_y(displayio_group_t *self, int16_t y);
// Raise ValueError for a layer that is not a group or tile grid or is already in a group.
void common_hal_displayio_group_insert(displayio_group_t *self, size_t index, ox_obj_t layer);
ox_obj_t common_hal_displayio_group_pop(displayio_group_t *self, size_t index);
void common_hal_displayio_group_set(displayio_group_t *self, size_t index, ox_obj_t layer);
size_t common_hal_displayio_group_get_len(displayio_group_t *self);
void displayio_group_update_transform(displayio_group_t *self, const displayio_buffer_transform_t *parent);
displayio_area_t *displayio_group_get_refresh_areas(displayio_group_t *self, displayio_area_t *tail);
bool displayio_group_fill_area(displayio_group_t *self, const _displayio_colorspace_t *colorspace,
                               const displayio_area_t *area, uint32_t *mask, uint32_t *buffer);
void displayio_group_finish_refresh(displayio_group_t *self);
// The union of what the group and its layers last drew; false when nothing.
bool displayio_group_get_previous_area(displayio_group_t *self, displayio_area_t *area);
// The group itself or an instance of a Python subclass of Group; else null.
displayio_group_t *displayio_group_of(ox_obj_t obj);
