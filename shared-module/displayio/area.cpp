// Rectangle arithmetic for dirty areas and refresh windows.
#include "shared-module/displayio/area.h"

// Does the rectangle arithmetic on half-open pixel areas, with the far edges excluded, so a width
// is a plain difference and areas that only touch share no pixel. The functions keep no state and
// write only to the area they are given. None of them touches the next link, so an area can be
// changed while it sits in a list. Apart from displayio_area_canon, they expect the edges in
// order.
bool displayio_area_empty(const displayio_area_t *a) {
    return a->x1 == a->x2 || a->y1 == a->y2;
}

void displayio_area_canon(displayio_area_t *a) {
    if (a->x1 > a->x2) {
        int16_t t = a->x1;
        a->x1 = a->x2;
        a->x2 = t;
    }
    if (a->y1 > a->y2) {
        int16_t t = a->y1;
        a->y1 = a->y2;
        a->y2 = t;
    }
}

void displayio_area_copy(const displayio_area_t *src, displayio_area_t *dst) {
    dst->x1 = src->x1;
    dst->y1 = src->y1;
    dst->x2 = src->x2;
    dst->y2 = src->y2;
}

// Each field of u depends only on the same field of a and b, so u may be one of the inputs.
void displayio_area_union(const displayio_area_t *a, const displayio_area_t *b, displayio_area_t *u) {
    if (displayio_area_empty(a)) {
        displayio_area_copy(b, u);
        return;
    }
    if (displayio_area_empty(b)) {
        displayio_area_copy(a, u);
        return;
    }
    u->x1 = a->x1 < b->x1 ? a->x1 : b->x1;
    u->y1 = a->y1 < b->y1 ? a->y1 : b->y1;
    u->x2 = a->x2 > b->x2 ? a->x2 : b->x2;
    u->y2 = a->y2 > b->y2 ? a->y2 : b->y2;
}

bool displayio_area_compute_overlap(const displayio_area_t *a, const displayio_area_t *b, displayio_area_t *out) {
    int16_t x1 = a->x1 > b->x1 ? a->x1 : b->x1;
    int16_t x2 = a->x2 < b->x2 ? a->x2 : b->x2;
    int16_t y1 = a->y1 > b->y1 ? a->y1 : b->y1;
    int16_t y2 = a->y2 < b->y2 ? a->y2 : b->y2;
    // Touching areas count as apart: 0 to 10 and 10 to 20 give x1 = x2 = 10.
    if (x1 >= x2 || y1 >= y2) {
        out->x1 = out->x2 = out->y1 = out->y2 = 0;
        return false;
    }
    out->x1 = x1;
    out->x2 = x2;
    out->y1 = y1;
    out->y2 = y2;
    return true;
}

void displayio_area_shift(displayio_area_t *a, int16_t dx, int16_t dy) {
    a->x1 = static_cast<int16_t>(a->x1 + dx);
    a->x2 = static_cast<int16_t>(a->x2 + dx);
    a->y1 = static_cast<int16_t>(a->y1 + dy);
    a->y2 = static_cast<int16_t>(a->y2 + dy);
}

uint16_t displayio_area_width(const displayio_area_t *a) {
    return static_cast<uint16_t>(a->x2 - a->x1);
}

uint16_t displayio_area_height(const displayio_area_t *a) {
    return static_cast<uint16_t>(a->y2 - a->y1);
}

// Widened before multiplying, as 300 by 300 is already 90000, beyond 16 bits.
uint32_t displayio_area_size(const displayio_area_t *a) {
    return static_cast<uint32_t>(displayio_area_width(a)) * displayio_area_height(a);
}

bool displayio_area_equal(const displayio_area_t *a, const displayio_area_t *b) {
    return a->x1 == b->x1 && a->y1 == b->y1 && a->x2 == b->x2 && a->y2 == b->y2;
}

void displayio_area_transform_within(bool mirror_x, bool mirror_y, bool transpose_xy, const displayio_area_t *area,
                                     const displayio_area_t *whole, displayio_area_t *out) {
    displayio_area_copy(area, out);
    if (mirror_x) {
        // Reflects within whole: in 0 to 100, the span 10 to 30 becomes 70 to 90. The next line
        // still reads area->x1, so out must not be area.
        out->x1 = static_cast<int16_t>(whole->x1 + whole->x2 - area->x2);
        out->x2 = static_cast<int16_t>(whole->x1 + whole->x2 - area->x1);
    }
    if (mirror_y) {
        out->y1 = static_cast<int16_t>(whole->y1 + whole->y2 - area->y2);
        out->y2 = static_cast<int16_t>(whole->y1 + whole->y2 - area->y1);
    }
    if (transpose_xy) {
        // The x edges are saved because the next two lines overwrite them. Offsets are taken from
        // whole's origin: with origin (5, 10), x 7 to 9 and y 13 to 18 become x 8 to 13 and y 12
        // to 14.
        int16_t x1 = out->x1, x2 = out->x2;
        out->x1 = static_cast<int16_t>(out->y1 - whole->y1 + whole->x1);
        out->x2 = static_cast<int16_t>(out->y2 - whole->y1 + whole->x1);
        out->y1 = static_cast<int16_t>(x1 - whole->x1 + whole->y1);
        out->y2 = static_cast<int16_t>(x2 - whole->x1 + whole->y1);
    }
}
