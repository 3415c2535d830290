// Rectangles of pixels: x1, y1 inclusive, x2, y2 exclusive. x1 == x2 (or y1 == y2) is empty.
// Areas link into lists (the refresh list of a display) through next.
#pragma once

#include <cstdint>

struct displayio_area_t {
    int16_t x1;
    int16_t y1;
    int16_t x2;
    int16_t y2;
    displayio_area_t *next;
};

bool displayio_area_empty(const displayio_area_t *a);
// Swaps coordinates so that x1 <= x2 and y1 <= y2.
void displayio_area_canon(displayio_area_t *a);
// The union's bounding box of a and b into u; an empty area contributes nothing.
void displayio_area_union(const displayio_area_t *a, const displayio_area_t *b, displayio_area_t *u);
// The overlap of a and b into out; false (out empty) when they do not overlap.
bool displayio_area_compute_overlap(const displayio_area_t *a, const displayio_area_t *b, displayio_area_t *out);
void displayio_area_copy(const displayio_area_t *src, displayio_area_t *dst);
void displayio_area_shift(displayio_area_t *a, int16_t dx, int16_t dy);
uint16_t displayio_area_width(const displayio_area_t *a);
uint16_t displayio_area_height(const displayio_area_t *a);
uint32_t displayio_area_size(const displayio_area_t *a);
bool displayio_area_equal(const displayio_area_t *a, const displayio_area_t *b);

// Where an owner's pixels land on the display: owner pixel (px, py) goes to
// (x + dx * px, y + dy * py), px and py exchanged first when transpose_xy is set. Steps are
// ±scale; a mirrored axis has its origin at the far edge.
struct displayio_buffer_transform_t {
    int16_t x;
    int16_t y;
    int16_t dx;
    int16_t dy;
    uint16_t scale;
    uint16_t width;
    uint16_t height;
    bool mirror_x;
    bool mirror_y;
    bool transpose_xy;
};

// Mirrors area inside whole as asked, then exchanges the axes about whole's origin.
void displayio_area_transform_within(bool mirror_x, bool mirror_y, bool transpose_xy, const displayio_area_t *area,
                                     const displayio_area_t *whole, displayio_area_t *out);
