// Vector shapes: placement through the group transform, dirty areas, and the pixel fill.
#include "shared-module/vectorio/VectorShape.h"

#include "py/runtime.h"
#include "shared-module/displayio/ColorConverter.h"
#include "shared-module/displayio/Palette.h"
#include "shared-module/displayio/TileGrid.h"

namespace {

// Places a geometry on the display, tracks what to repaint and paints its pixels. Setters,
// geometry events and transform updates go through common_hal_vectorio_vector_shape_set_dirty,
// which works out the covered rectangle again and merges the old one into the ephemeral area. A
// refresh collects areas from draw_get_refresh_areas, paints with draw_fill_area and ends with
// draw_finish_refresh, which clears the pending state. place_range maps shape to display and
// vectorio_vector_shape_pixel_at maps back, so the two must stay exact inverses.
const displayio_buffer_transform_t identity_transform = {0, 0, 1, 1, 1, 0, 0, false, false, false};

vectorio_vector_shape_t *shape_of(ox_obj_t self) {
    return OX_OBJ_TO_PTR<vectorio_vector_shape_t>(self);
}

// Saturates instead of wrapping, so a shape reaching past the 16-bit range keeps its area clipped
// at the edge: 40000 becomes 32767.
int16_t clamp16(int64_t v) {
    return static_cast<int16_t>(v < INT16_MIN ? INT16_MIN : (v > INT16_MAX ? INT16_MAX : v));
}

// A shape range [b1, b2) placed at offset along a display axis; a non-positive step mirrors it
// about the offset, whose origin is then the pixel before it.
void place_range(int32_t b1, int32_t b2, int64_t offset, int16_t step, int16_t *out1, int16_t *out2) {
    int64_t a1 = b1, a2 = b2;
    // Range 0 to 10 at offset 100 with step -1 becomes 1 and -9 at offset 99, then 90 to 100 after
    // the swap, so shape pixel 0 lands on display pixel 99.
    if (step <= 0) {
        a1 = 1 - static_cast<int64_t>(b1);
        a2 = 1 - static_cast<int64_t>(b2);
        offset -= 1;
    }
    if (a1 > a2) {
        int64_t s = a1;
        a1 = a2;
        a2 = s;
    }
    *out1 = clamp16(a1 + offset);
    *out2 = clamp16(a2 + offset);
}

// Only the position is multiplied by the step: x 10 with dx 2 and t->x 5 gives offset 25, while
// the geometry's bounds keep their size.
void display_area(const vectorio_vector_shape_t *self, displayio_area_t *out) {
    vectorio_shape_area_t a;
    self->ishape.get_area(self->ishape.shape, &a);
    const displayio_buffer_transform_t *t = self->absolute_transform;
    out->next = nullptr;
    if (!t->transpose_xy) {
        place_range(a.x1, a.x2, t->x + static_cast<int64_t>(self->x) * t->dx, t->dx, &out->x1, &out->x2);
        place_range(a.y1, a.y2, t->y + static_cast<int64_t>(self->y) * t->dy, t->dy, &out->y1, &out->y2);
    } else {
        // Transposed, the shape's y bounds and y position run along the display's x axis, and its
        // x along the display's y.
        place_range(a.y1, a.y2, t->x + static_cast<int64_t>(self->y) * t->dx, t->dx, &out->x1, &out->x2);
        place_range(a.x1, a.x2, t->y + static_cast<int64_t>(self->x) * t->dy, t->dy, &out->y1, &out->y2);
    }
}

// Whatever is not a Palette is treated as a ColorConverter, so pixel_shader has to be one of the
// two.
bool shader_needs_refresh(const vectorio_vector_shape_t *self) {
    if (ox_obj_is_type(self->pixel_shader, &displayio_palette_type)) {
        return displayio_palette_needs_refresh(OX_OBJ_TO_PTR<displayio_palette_t>(self->pixel_shader));
    }
    return displayio_colorconverter_needs_refresh(OX_OBJ_TO_PTR<displayio_colorconverter_t>(self->pixel_shader));
}

// Paints the shape's share of area and returns true only when no pixel of it is left for lower
// layers. A hole, a transparent colour or an area reaching past the shape makes it false; pixels
// already set in mask are skipped and do not.
bool draw_fill_area(ox_obj_t self_in, const _displayio_colorspace_t *colorspace, const displayio_area_t *area,
                    uint32_t *mask, uint32_t *buffer) {
    vectorio_vector_shape_t *self = shape_of(self_in);
    displayio_area_t overlap;
    if (self->hidden || !displayio_area_compute_overlap(area, &self->current_area, &overlap)) {
        return false;
    }
    bool full_coverage = displayio_area_equal(&overlap, area);
    uint32_t area_width = displayio_area_width(area);
    bool is_palette = ox_obj_is_type(self->pixel_shader, &displayio_palette_type);
    for (int32_t py = overlap.y1; py < overlap.y2; py++) {
        for (int32_t px = overlap.x1; px < overlap.x2; px++) {
            // Index and mask bit count row by row from the area's corner: in an area 40 wide,
            // column 5 of row 2 is 85, so word 2, bit 21.
            uint32_t i = static_cast<uint32_t>(py - area->y1) * area_width + static_cast<uint32_t>(px - area->x1);
            if (mask[i / 32] & (1u << (i % 32))) {
                continue;
            }
            uint32_t stored = vectorio_vector_shape_pixel_at(self, px, py);
            if (stored == 0) {
                full_coverage = false;
                continue;
            }
            displayio_input_pixel_t in = {};
            in.pixel = stored - 1;
            in.x = static_cast<uint16_t>(px);
            in.y = static_cast<uint16_t>(py);
            in.tile_x = in.x;
            in.tile_y = in.y;
            displayio_output_pixel_t out = {0, false};
            if (is_palette) {
                displayio_palette_get_color(OX_OBJ_TO_PTR<displayio_palette_t>(self->pixel_shader), colorspace, &in,
                                            &out);
            } else {
                displayio_colorconverter_convert(OX_OBJ_TO_PTR<displayio_colorconverter_t>(self->pixel_shader),
                                                 colorspace, &in, &out);
            }
            // A transparent colour leaves the pixel to the layers below.
            if (!out.opaque) {
                full_coverage = false;
                continue;
            }
            mask[i / 32] |= 1u << (i % 32);
            displayio_area_store_pixel(colorspace, area, buffer, i, static_cast<int16_t>(px),
                                       static_cast<int16_t>(py), out.pixel);
        }
    }
    return full_coverage;
}

// Answers with everything pending plus the present area, even when nothing changed.
bool draw_get_dirty_area(ox_obj_t self_in, displayio_area_t *area) {
    vectorio_vector_shape_t *self = shape_of(self_in);
    displayio_area_union(&self->ephemeral_dirty_area, &self->current_area, area);
    return true;
}

void draw_update_transform(ox_obj_t self_in, const displayio_buffer_transform_t *group_transform) {
    vectorio_vector_shape_t *self = shape_of(self_in);
    // The pointer is kept, not the record, so the group's transform must outlive its use here;
    // null falls back to the identity, which spares readers a null check.
    self->absolute_transform = group_transform == nullptr ? &identity_transform : group_transform;
    common_hal_vectorio_vector_shape_set_dirty(self_in);
}

void draw_finish_refresh(ox_obj_t self_in) {
    vectorio_vector_shape_t *self = shape_of(self_in);
    if (!self->current_area_dirty && displayio_area_empty(&self->ephemeral_dirty_area)) {
        return;
    }
    self->ephemeral_dirty_area = {0, 0, 0, 0, nullptr};
    self->current_area_dirty = false;
    self->current_area.next = nullptr;
    if (ox_obj_is_type(self->pixel_shader, &displayio_palette_type)) {
        displayio_palette_finish_refresh(OX_OBJ_TO_PTR<displayio_palette_t>(self->pixel_shader));
    } else {
        displayio_colorconverter_finish_refresh(OX_OBJ_TO_PTR<displayio_colorconverter_t>(self->pixel_shader));
    }
}

// Puts this shape's areas in front of tail and returns the new head, or tail itself when nothing
// is pending. The links live in the shape, so the list holds until draw_finish_refresh clears
// them.
displayio_area_t *draw_get_refresh_areas(ox_obj_t self_in, displayio_area_t *tail) {
    vectorio_vector_shape_t *self = shape_of(self_in);
    displayio_area_t *eph = &self->ephemeral_dirty_area;
    if (!self->current_area_dirty && !shader_needs_refresh(self)) {
        if (displayio_area_empty(eph)) {
            return tail;
        }
        eph->next = tail;
        return eph;
    }
    // A shader change alone also sets this, so draw_finish_refresh does not return early and
    // reaches the shader.
    self->current_area_dirty = true;
    if (displayio_area_empty(eph)) {
        self->current_area.next = tail;
        return &self->current_area;
    }
    // One rectangle over both, unless it would redraw more needlessly than the smaller covers.
    displayio_area_t overlap = {0, 0, 0, 0, nullptr}, u;
    displayio_area_compute_overlap(eph, &self->current_area, &overlap);
    displayio_area_union(eph, &self->current_area, &u);
    // Pixels of the union that neither area covers. After a move the ephemeral area contains the
    // current one: 100x10 around 10x10 gives 1000 + 100 - 100 - 1000 = 0, so one rectangle is
    // used. Signed 64-bit keeps the subtraction from wrapping.
    int64_t waste = static_cast<int64_t>(displayio_area_size(&u)) + displayio_area_size(&overlap) -
                    displayio_area_size(&self->current_area) - displayio_area_size(eph);
    uint32_t c = displayio_area_size(&self->current_area), d = displayio_area_size(eph);
    if (waste > static_cast<int64_t>(c < d ? c : d)) {
        self->current_area.next = tail;
        eph->next = &self->current_area;
        return eph;
    }
    displayio_area_copy(&u, eph);
    eph->next = tail;
    return eph;
}

void draw_set_dirty(ox_obj_t self_in) {
    common_hal_vectorio_vector_shape_set_dirty(self_in);
}

bool draw_set_in_group(ox_obj_t self_in, bool in_group) {
    vectorio_vector_shape_t *self = shape_of(self_in);
    bool was = self->in_group;
    self->in_group = in_group;
    return was;
}

}  // namespace

// Filled by position, so the order must follow the fields of displayio_draw_protocol_impl_t.
const displayio_draw_protocol_impl_t vectorio_vector_shape_draw_protocol_impl = {
    draw_fill_area,        draw_get_dirty_area, draw_update_transform, draw_finish_refresh,
    draw_get_refresh_areas, draw_set_dirty,      draw_set_in_group,
};

OX_DEFINE_CONST_OBJ_TYPE(vectorio_vector_shape_type, OX_QSTR_VectorShape, OX_TYPE_FLAG_NONE);

ox_obj_t vectorio_vector_shape_new(ox_obj_t pixel_shader, const vectorio_ishape_t *ishape,
                                   vectorio_event_t *on_dirty, int16_t x, int16_t y) {
    auto *self = ox_obj_malloc<vectorio_vector_shape_t>(&vectorio_vector_shape_type);
    self->ishape = *ishape;
    self->pixel_shader = pixel_shader;
    self->x = x;
    self->y = y;
    self->absolute_transform = &identity_transform;
    self->ephemeral_dirty_area = {0, 0, 0, 0, nullptr};
    self->current_area_dirty = false;
    self->hidden = false;
    self->in_group = false;
    display_area(self, &self->current_area);
    ox_obj_t obj = OX_OBJ_FROM_PTR(self);
    // Raises TypeError if the geometry already has a listener, so one geometry belongs to one
    // vector shape.
    vectorio_event_attach(on_dirty, obj, common_hal_vectorio_vector_shape_set_dirty);
    return obj;
}

// Moves along x from 0-10 to 5-15 and then 20-30 grow the ephemeral area to 0-15 and then 0-30.
// With equal areas, as after a colour change, just the flag is set and the present area is
// repainted.
void common_hal_vectorio_vector_shape_set_dirty(ox_obj_t self_in) {
    vectorio_vector_shape_t *self = shape_of(self_in);
    displayio_area_t now;
    display_area(self, &now);
    if (!displayio_area_equal(&now, &self->current_area)) {
        // Keep what earlier moves since the last refresh uncovered, too: it must be redrawn.
        displayio_area_t u;
        displayio_area_union(&self->ephemeral_dirty_area, &self->current_area, &u);
        displayio_area_union(&u, &now, &self->ephemeral_dirty_area);
        displayio_area_copy(&now, &self->current_area);
    }
    self->current_area_dirty = true;
}

// Undoes display_area's placement: offset 25 turns display x 27 into shape x 2, without dividing
// by the step.
uint32_t vectorio_vector_shape_pixel_at(vectorio_vector_shape_t *self, int32_t x, int32_t y) {
    const displayio_buffer_transform_t *t = self->absolute_transform;
    int64_t sx, sy;
    if (!t->transpose_xy) {
        sx = x - t->x - static_cast<int64_t>(self->x) * t->dx;
        sy = y - t->y - static_cast<int64_t>(self->y) * t->dy;
    } else {
        sx = y - t->y - static_cast<int64_t>(self->x) * t->dy;
        sy = x - t->x - static_cast<int64_t>(self->y) * t->dx;
    }
    // The coordinate read along a mirrored display axis counts from the far side.
    if ((t->transpose_xy ? t->dy : t->dx) <= 0) {
        // Mirrored at offset 100, display x 99 gives -1 and then shape x 0. When transposed, shape
        // x is read from display y, so dy decides.
        sx = -sx - 1;
    }
    if ((t->transpose_xy ? t->dx : t->dy) <= 0) {
        sy = -sy - 1;
    }
    // Out of range means no pixel; a plain cast could wrap onto a real one.
    if (sx < INT32_MIN || sx > INT32_MAX || sy < INT32_MIN || sy > INT32_MAX) {
        return 0;
    }
    return self->ishape.get_pixel(self->ishape.shape, static_cast<int32_t>(sx), static_cast<int32_t>(sy));
}

bool common_hal_vectorio_vector_shape_contains(vectorio_vector_shape_t *self, int16_t x, int16_t y) {
    return vectorio_vector_shape_pixel_at(self, x, y) != 0;
}

void common_hal_vectorio_vector_shape_set_x(vectorio_vector_shape_t *self, int16_t x) {
    common_hal_vectorio_vector_shape_set_location(self, x, self->y);
}

void common_hal_vectorio_vector_shape_set_y(vectorio_vector_shape_t *self, int16_t y) {
    common_hal_vectorio_vector_shape_set_location(self, self->x, y);
}

void common_hal_vectorio_vector_shape_set_location(vectorio_vector_shape_t *self, int16_t x, int16_t y) {
    if (self->x == x && self->y == y) {
        return;
    }
    self->x = x;
    self->y = y;
    common_hal_vectorio_vector_shape_set_dirty(OX_OBJ_FROM_PTR(self));
}

void common_hal_vectorio_vector_shape_set_hidden(vectorio_vector_shape_t *self, bool hidden) {
    // The area stays the same; the flag has it repainted, and draw_fill_area then leaves those
    // pixels to the layers below.
    self->hidden = hidden;
    common_hal_vectorio_vector_shape_set_dirty(OX_OBJ_FROM_PTR(self));
}

void common_hal_vectorio_vector_shape_set_pixel_shader(vectorio_vector_shape_t *self, ox_obj_t pixel_shader) {
    self->pixel_shader = pixel_shader;
    common_hal_vectorio_vector_shape_set_dirty(OX_OBJ_FROM_PTR(self));
}
