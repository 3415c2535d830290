// Groups: membership, transforms, hiding, and the refresh walk over the layers.
#include "shared-module/displayio/Group.h"

#include "py/objlist.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "shared-module/displayio/TileGrid.h"
#include "shared-module/displayio/draw_protocol.h"

namespace {

// Keeps a tree of layers, in which a group's transform is derived from its parent's and handed
// down to its members whenever scale, position or parent changes. Hiding spreads down the same
// way, with a group's own flag kept apart from the one its parent sets. A refresh first collects
// the changed areas, then fills them from the top layer down, and finally finish_refresh clears
// the change records. Each walk tests a member as a group, then as a tile grid, then as a layer of
// the draw protocol.
void check_writable(const displayio_group_t *self) {
    if (self->readonly) {
        ox_raise_RuntimeError(OX_ERROR_TEXT("Read-only"));
    }
}

displayio_tilegrid_t *tilegrid_of(ox_obj_t obj) {
    // The cast also finds the native part of an instance of a Python subclass; null tells the
    // caller to try the next kind.
    ox_obj_t native = ox_obj_cast_to_native_base(obj, &displayio_tilegrid_type);
    return native == OX_OBJ_NULL ? nullptr : OX_OBJ_TO_PTR<displayio_tilegrid_t>(native);
}

// A layer drawn through the draw protocol (a vector shape): its operations, with *state set to
// the object they take; else null.
const displayio_draw_protocol_impl_t *drawn_layer(ox_obj_t obj, ox_obj_t *state) {
    const displayio_draw_protocol_t *p = displayio_draw_protocol_of(obj);
    if (p == nullptr) {
        return nullptr;
    }
    *state = p->draw_get_protocol_self(obj);
    return p->draw_protocol_impl;
}

void members(const displayio_group_t *self, size_t *len, ox_obj_t **items) {
    ox_obj_list_get(self->members, len, items);
}

// Members receive a pointer to absolute_transform and a nested group keeps it, so
// compute_transform has to run first and this group must stay in place while it has members.
void update_members(displayio_group_t *self) {
    size_t len;
    ox_obj_t *items;
    members(self, &len, &items);
    for (size_t i = 0; i < len; i++) {
        if (displayio_group_t *g = displayio_group_of(items[i])) {
            displayio_group_update_transform(g, &self->absolute_transform);
        } else if (displayio_tilegrid_t *t = tilegrid_of(items[i])) {
            displayio_tilegrid_update_transform(t, &self->absolute_transform);
        } else if (ox_obj_t state; const displayio_draw_protocol_impl_t *d = drawn_layer(items[i], &state)) {
            d->draw_update_transform(state, &self->absolute_transform);
        }
    }
}

void compute_transform(displayio_group_t *self) {
    const displayio_buffer_transform_t *p = self->parent_transform;
    displayio_buffer_transform_t *a = &self->absolute_transform;
    // Without a parent the group's own x and y are left out; they take effect once a parent
    // transform is set.
    if (p == nullptr) {
        *a = {0, 0, static_cast<int16_t>(self->scale), static_cast<int16_t>(self->scale), self->scale, 0, 0,
              false, false, false};
        return;
    }
    int32_t x = self->x, y = self->y;
    // With the parent's axes swapped, the group's y offset moves it along the display's x, so the
    // offsets swap before they are applied.
    if (p->transpose_xy) {
        int32_t s = x;
        x = y;
        y = s;
    }
    // Offsets count in parent pixels and steps multiply: with p->x = 10, p->dx = 2, x = 5 and
    // scale 3, a->x = 10 + 2 * 5 = 20 and a->dx = 6.
    a->x = static_cast<int16_t>(p->x + p->dx * x);
    a->y = static_cast<int16_t>(p->y + p->dy * y);
    a->dx = static_cast<int16_t>(p->dx * self->scale);
    a->dy = static_cast<int16_t>(p->dy * self->scale);
    a->scale = static_cast<uint16_t>(p->scale * self->scale);
    a->width = p->width;
    a->height = p->height;
    a->mirror_x = p->mirror_x;
    a->mirror_y = p->mirror_y;
    a->transpose_xy = p->transpose_xy;
}

// Checks and attaches a layer without touching the member list, which is the caller's part. For
// groups and tile grids the membership test comes before any change, so a refused layer keeps its
// state.
void add_layer(displayio_group_t *self, ox_obj_t layer) {
    check_writable(self);
    bool hide = self->hidden || self->hidden_by_parent;
    if (displayio_group_t *g = displayio_group_of(layer)) {
        // A detached group has in_group false, so adding a group to itself needs its own test.
        if (g->in_group || g == self) {
            ox_raise_ValueError(OX_ERROR_TEXT("Layer already in a group"));
        }
        displayio_group_update_transform(g, &self->absolute_transform);
        // Passed on in both cases, so a group added to a visible parent also loses a stale flag.
        displayio_group_set_hidden_by_parent(g, hide);
        return;
    }
    if (displayio_tilegrid_t *t = tilegrid_of(layer)) {
        if (t->in_group) {
            ox_raise_ValueError(OX_ERROR_TEXT("Layer already in a group"));
        }
        displayio_tilegrid_update_transform(t, &self->absolute_transform);
        if (hide) {
            displayio_tilegrid_set_hidden_by_parent(t, true);
        }
        return;
    }
    if (ox_obj_t state; const displayio_draw_protocol_impl_t *d = drawn_layer(layer, &state)) {
        // Sets the flag and tests it in one call: a true answer means that the layer was already
        // in a group.
        if (d->draw_set_in_group(state, true)) {
            ox_raise_ValueError(OX_ERROR_TEXT("Layer already in a group"));
        }
        d->draw_update_transform(state, &self->absolute_transform);
        return;
    }
    ox_raise_ValueError(OX_ERROR_TEXT("Layer must be a Group or TileGrid subclass"));
}

// Detaches a layer and keeps the area it covered, so that the next refresh redraws what lies
// beneath. The caller changes the member list.
void remove_layer(displayio_group_t *self, ox_obj_t layer) {
    displayio_area_t previous;
    bool had = false;
    if (displayio_group_t *g = displayio_group_of(layer)) {
        // Asked before the transform is reset, while the layer still has the state it had in this
        // group.
        had = displayio_group_get_previous_area(g, &previous);
        displayio_group_update_transform(g, nullptr);
        displayio_group_set_hidden_by_parent(g, false);
    } else if (displayio_tilegrid_t *t = tilegrid_of(layer)) {
        had = displayio_tilegrid_get_previous_area(t, &previous);
        displayio_tilegrid_update_transform(t, nullptr);
        // Equal corners make the previous area empty, so the grid no longer reports a place on the
        // old display position; full_change has it drawn whole when it is shown again.
        t->previous_area.x1 = t->previous_area.x2 = -1;
        t->previous_area.y1 = t->previous_area.y2 = -1;
        t->hidden_by_parent = false;
        t->full_change = true;
    } else if (ox_obj_t state; const displayio_draw_protocol_impl_t *d = drawn_layer(layer, &state)) {
        had = d->draw_get_dirty_area(state, &previous);
        d->draw_set_in_group(state, false);
        d->draw_update_transform(state, nullptr);
    }
    if (had) {
        displayio_area_t u;
        // Removals before one refresh add up into a single area. The union goes through u, as
        // dirty_area is also an input.
        displayio_area_union(&self->dirty_area, &previous, &u);
        displayio_area_copy(&u, &self->dirty_area);
        self->item_removed = true;
    }
}

}  // namespace

displayio_group_t *displayio_group_of(ox_obj_t obj) {
    ox_obj_t native = ox_obj_cast_to_native_base(obj, &displayio_group_type);
    return native == OX_OBJ_NULL ? nullptr : OX_OBJ_TO_PTR<displayio_group_t>(native);
}

void common_hal_displayio_group_construct(displayio_group_t *self, uint32_t scale, int16_t x, int16_t y) {
    self->members = ox_obj_new_list(0, nullptr);
    self->parent_transform = nullptr;
    self->dirty_area = {0, 0, 0, 0, nullptr};
    self->x = x;
    self->y = y;
    self->scale = static_cast<uint16_t>(scale);
    self->item_removed = false;
    self->in_group = false;
    self->hidden = false;
    self->hidden_by_parent = false;
    self->readonly = false;
    // Has to come last: it reads scale and parent_transform, which are set above.
    compute_transform(self);
}

void common_hal_displayio_group_set_hidden(displayio_group_t *self, bool hidden) {
    check_writable(self);
    if (self->hidden == hidden) {
        return;
    }
    self->hidden = hidden;
    // The members were already hidden through the parent, so the new flag changes nothing for them
    // now. It counts when the parent is shown again.
    if (self->hidden_by_parent) {
        return;
    }
    size_t len;
    ox_obj_t *items;
    members(self, &len, &items);
    for (size_t i = 0; i < len; i++) {
        if (displayio_group_t *g = displayio_group_of(items[i])) {
            displayio_group_set_hidden_by_parent(g, hidden);
        } else if (displayio_tilegrid_t *t = tilegrid_of(items[i])) {
            displayio_tilegrid_set_hidden_by_parent(t, hidden);
        } else if (ox_obj_t state; const displayio_draw_protocol_impl_t *d = drawn_layer(items[i], &state)) {
            d->draw_set_dirty(state);  // redrawn with or without it: the group's fill decides
        }
    }
}

// Passes a change of the parent's visibility down the tree. If this group is hidden itself and the
// parent is shown again, hidden_by_parent turns false but the members are not told, so they stay
// hidden until set_hidden(false).
void displayio_group_set_hidden_by_parent(displayio_group_t *self, bool hidden) {
    if (self->hidden_by_parent == hidden) {
        return;
    }
    self->hidden_by_parent = hidden;
    if (self->hidden) {
        return;  // its members stay hidden by this group itself
    }
    size_t len;
    ox_obj_t *items;
    members(self, &len, &items);
    for (size_t i = 0; i < len; i++) {
        if (displayio_group_t *g = displayio_group_of(items[i])) {
            displayio_group_set_hidden_by_parent(g, hidden);
        } else if (displayio_tilegrid_t *t = tilegrid_of(items[i])) {
            displayio_tilegrid_set_hidden_by_parent(t, hidden);
        } else if (ox_obj_t state; const displayio_draw_protocol_impl_t *d = drawn_layer(items[i], &state)) {
            d->draw_set_dirty(state);  // redrawn with or without it: the group's fill decides
        }
    }
}

void common_hal_displayio_group_set_scale(displayio_group_t *self, uint32_t scale) {
    check_writable(self);
    if (self->scale == scale) {
        return;
    }
    self->scale = static_cast<uint16_t>(scale);
    // The group's own transform must be current before the members derive theirs from it.
    compute_transform(self);
    update_members(self);
}

void common_hal_displayio_group_set_x(displayio_group_t *self, int16_t x) {
    check_writable(self);
    if (self->x == x) {
        return;
    }
    self->x = x;
    compute_transform(self);
    update_members(self);
}

void common_hal_displayio_group_set_y(displayio_group_t *self, int16_t y) {
    check_writable(self);
    if (self->y == y) {
        return;
    }
    self->y = y;
    compute_transform(self);
    update_members(self);
}

void common_hal_displayio_group_insert(displayio_group_t *self, size_t index, ox_obj_t layer) {
    // May raise, so it runs before the list is changed; a refused layer leaves the group as it
    // was.
    add_layer(self, layer);
    ox_obj_list_insert(self->members, static_cast<ox_int_t>(index), layer);
}

ox_obj_t common_hal_displayio_group_pop(displayio_group_t *self, size_t index) {
    check_writable(self);
    size_t len;
    ox_obj_t *items;
    members(self, &len, &items);
    // Reads items[index] without a range check, so the caller must pass an index below the length.
    // The layer is detached while the list still holds it.
    remove_layer(self, items[index]);
    return ox_obj_list_pop(self->members, static_cast<ox_int_t>(index));
}

void common_hal_displayio_group_set(displayio_group_t *self, size_t index, ox_obj_t layer) {
    // The new layer is accepted before the old one is let go, so a refusal leaves the old layer in
    // place. Assigning the layer that is already at this index is refused too, since it is still
    // in a group.
    add_layer(self, layer);
    size_t len;
    ox_obj_t *items;
    members(self, &len, &items);
    remove_layer(self, items[index]);
    // Overwrites the slot in place, so the length and the order of the other layers do not change.
    items[index] = layer;
}

size_t common_hal_displayio_group_get_len(displayio_group_t *self) {
    size_t len;
    ox_obj_t *items;
    members(self, &len, &items);
    return len;
}

// A null parent detaches the group and a non-null one marks it as taken. The pointer is kept, not
// the contents, so the parent transform must outlive the attachment, and a change to it must be
// followed by another call.
void displayio_group_update_transform(displayio_group_t *self, const displayio_buffer_transform_t *parent) {
    self->in_group = parent != nullptr;
    self->parent_transform = parent;
    compute_transform(self);
    update_members(self);
}

bool displayio_group_get_previous_area(displayio_group_t *self, displayio_area_t *area) {
    bool any = false;
    *area = {0, 0, 0, 0, nullptr};
    // Areas of layers already removed but not yet redrawn still show on the display, so they count
    // as well.
    if (self->item_removed) {
        displayio_area_copy(&self->dirty_area, area);
        any = !displayio_area_empty(area);
    }
    size_t len;
    ox_obj_t *items;
    members(self, &len, &items);
    for (size_t i = 0; i < len; i++) {
        displayio_area_t p;
        bool had = false;
        if (displayio_group_t *g = displayio_group_of(items[i])) {
            had = displayio_group_get_previous_area(g, &p);
        } else if (displayio_tilegrid_t *t = tilegrid_of(items[i])) {
            had = displayio_tilegrid_get_previous_area(t, &p);
        } else if (ox_obj_t state; const displayio_draw_protocol_impl_t *d = drawn_layer(items[i], &state)) {
            had = d->draw_get_dirty_area(state, &p);
        }
        // p is filled in by the layer and is used just when the layer reports an area.
        if (had) {
            displayio_area_t u;
            displayio_area_union(area, &p, &u);
            displayio_area_copy(&u, area);
            any = true;
        }
    }
    return any;
}

// Builds the list by prepending, with this group's removed-layer area nearest to tail. The nodes
// are fields of the layers themselves, so nothing is allocated and the list must be used up before
// finish_refresh resets them. The group's hidden flags are not tested here, because a layer that
// has just been hidden still needs its old area redrawn.
displayio_area_t *displayio_group_get_refresh_areas(displayio_group_t *self, displayio_area_t *tail) {
    if (self->item_removed) {
        self->dirty_area.next = tail;
        tail = &self->dirty_area;
    }
    size_t len;
    ox_obj_t *items;
    members(self, &len, &items);
    // i-- > 0 tests before it decrements, so the unsigned index ends at 0 and an empty group skips
    // the loop.
    for (size_t i = len; i-- > 0;) {
        if (displayio_group_t *g = displayio_group_of(items[i])) {
            tail = displayio_group_get_refresh_areas(g, tail);
        } else if (displayio_tilegrid_t *t = tilegrid_of(items[i])) {
            // A grid that was already hidden at its last rendering has nothing on the display to
            // replace.
            if (!t->rendered_hidden) {
                tail = displayio_tilegrid_get_refresh_areas(t, tail);
            }
        } else if (ox_obj_t state; const displayio_draw_protocol_impl_t *d = drawn_layer(items[i], &state)) {
            tail = d->draw_get_refresh_areas(state, tail);
        }
    }
    return tail;
}

bool displayio_group_fill_area(displayio_group_t *self, const _displayio_colorspace_t *colorspace,
                               const displayio_area_t *area, uint32_t *mask, uint32_t *buffer) {
    // Answering false lets the parent go on to the layers below, as if this group were not there.
    if (self->hidden || self->hidden_by_parent) {
        return false;
    }
    size_t len;
    ox_obj_t *items;
    members(self, &len, &items);
    // The last member is on top: with members A, B, C the order is C, B, A. All share mask and
    // buffer, and the first true ends the walk, so layers beneath are not asked.
    for (size_t i = len; i-- > 0;) {
        if (displayio_group_t *g = displayio_group_of(items[i])) {
            if (displayio_group_fill_area(g, colorspace, area, mask, buffer)) {
                return true;
            }
        } else if (displayio_tilegrid_t *t = tilegrid_of(items[i])) {
            if (displayio_tilegrid_fill_area(t, colorspace, area, mask, buffer)) {
                return true;
            }
        } else if (ox_obj_t state; const displayio_draw_protocol_impl_t *d = drawn_layer(items[i], &state)) {
            if (d->draw_fill_area(state, colorspace, area, mask, buffer)) {
                return true;
            }
        }
    }
    return false;
}

// Clears the change records of the whole subtree, hidden groups included. It must follow the
// drawing, because it resets the dirty_area nodes that get_refresh_areas linked into the list.
void displayio_group_finish_refresh(displayio_group_t *self) {
    self->item_removed = false;
    self->dirty_area = {0, 0, 0, 0, nullptr};
    size_t len;
    ox_obj_t *items;
    members(self, &len, &items);
    for (size_t i = len; i-- > 0;) {
        if (displayio_group_t *g = displayio_group_of(items[i])) {
            displayio_group_finish_refresh(g);
        } else if (displayio_tilegrid_t *t = tilegrid_of(items[i])) {
            displayio_tilegrid_finish_refresh(t);
        } else if (ox_obj_t state; const displayio_draw_protocol_impl_t *d = drawn_layer(items[i], &state)) {
            d->draw_finish_refresh(state);
        }
    }
}
