// bitmaptools operations over displayio bitmaps.
#include "shared-module/bitmaptools/__init__.h"

#include <cmath>
#include <cstring>

#include "py/gc.h"
#include "py/objexcept.h"
#include "py/objlist.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "shared/runtime/interrupt_char.h"
#include "supervisor/shared/background_callback.h"

namespace {

// Draws, fills, copies, loads, rotates, dithers and blends pixels of displayio bitmaps. Each
// operation first calls bitmaptools_require_writable, then works out which pixels change and
// stores them through plot, which drops coordinates outside the bitmap. Storing a pixel does not
// report it here, so an operation must also pass the touched rectangle to mark_dirty, whose far
// edges are exclusive. The small readers at the top turn raw arrays into coordinates or pixel
// values. Colours are handled as stored values except in dithering and blending, which decode them
// by colour space.
int32_t clamp32(int32_t v, int32_t lo, int32_t hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

int64_t clamp64(int64_t v, int64_t lo, int64_t hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

// Marks x1 <= x < x2, y1 <= y < y2 dirty after clipping to the bitmap; nothing when empty.
void mark_dirty(displayio_bitmap_t *b, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    // Clipping has to come before the narrowing to 16 bits below: an x2 of 70000 would otherwise
    // turn into 4464.
    x1 = clamp32(x1, 0, b->width);
    x2 = clamp32(x2, 0, b->width);
    y1 = clamp32(y1, 0, b->height);
    y2 = clamp32(y2, 0, b->height);
    if (x1 >= x2 || y1 >= y2) {
        return;
    }
    displayio_area_t a = {static_cast<int16_t>(x1), static_cast<int16_t>(y1), static_cast<int16_t>(x2),
                          static_cast<int16_t>(y2), nullptr};
    displayio_bitmap_set_dirty_area(b, &a);
}

void mark_all_dirty(displayio_bitmap_t *b) {
    mark_dirty(b, 0, 0, b->width, b->height);
}

// Unlike plot, this narrows coordinates without checking them, so the caller must bring them into
// range first.
uint32_t get_pixel(displayio_bitmap_t *b, int32_t x, int32_t y) {
    return common_hal_displayio_bitmap_get_pixel(b, static_cast<int16_t>(x), static_cast<int16_t>(y));
}

// Writes when (x, y) lies inside; coordinates are checked before narrowing to 16 bits.
void plot(displayio_bitmap_t *b, int32_t x, int32_t y, uint32_t value) {
    if (x >= 0 && y >= 0 && x < b->width && y < b->height) {
        displayio_bitmap_write_pixel(b, static_cast<int16_t>(x), static_cast<int16_t>(y), value);
    }
}

// A shift by the full 32 bits is undefined in C++, hence the separate case. A 4-bit bitmap gives
// 15.
uint32_t value_mask(const displayio_bitmap_t *b) {
    return b->bits_per_value >= 32 ? 0xFFFFFFFFu : ((1u << b->bits_per_value) - 1);
}

uint16_t bswap16(uint32_t v) {
    return static_cast<uint16_t>(((v & 0xFF) << 8) | ((v >> 8) & 0xFF));
}

// Signed element i of a coordinate array.
int32_t read_signed(const void *data, size_t element_size, size_t i) {
    if (element_size == 1) {
        return static_cast<const int8_t *>(data)[i];
    }
    if (element_size == 2) {
        int16_t v;
        // memcpy allows an element to start at any address, where reading through a cast pointer
        // would need alignment.
        memcpy(&v, static_cast<const uint8_t *>(data) + 2 * i, 2);
        return v;
    }
    int32_t v;
    memcpy(&v, static_cast<const uint8_t *>(data) + 4 * i, 4);
    return v;
}

// Like read_signed but zero-extended: the byte 0xFF gives 255 here and -1 there. Element sizes
// other than 1 and 2 are read as 4 bytes.
uint32_t read_unsigned(const void *data, size_t element_size, size_t i) {
    if (element_size == 1) {
        return static_cast<const uint8_t *>(data)[i];
    }
    if (element_size == 2) {
        uint16_t v;
        memcpy(&v, static_cast<const uint8_t *>(data) + 2 * i, 2);
        return v;
    }
    uint32_t v;
    memcpy(&v, static_cast<const uint8_t *>(data) + 4 * i, 4);
    return v;
}

// The line's pixels without any dirty marking. Along the major axis the coordinate only
// grows, so the walk stops once it has left the far edge.
void line_pixels(displayio_bitmap_t *b, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t value) {
    // Handling vertical and horizontal lines here also takes care of a single point. Below, both
    // lengths are therefore at least 1 and major_len can be divided by.
    if (x1 == x2) {
        // The two clamps differ so that a line wholly outside gives an empty range. At height 10,
        // y from 20 to 30 gives lo = 10 and hi = 9, and y from -5 to -2 gives lo = 0 and hi = -1.
        int32_t lo = clamp32(y1 < y2 ? y1 : y2, 0, b->height);
        int32_t hi = clamp32(y1 < y2 ? y2 : y1, -1, b->height - 1);
        for (int32_t y = lo; y <= hi; y++) {
            plot(b, x1, y, value);
        }
        return;
    }
    if (y1 == y2) {
        int32_t lo = clamp32(x1 < x2 ? x1 : x2, 0, b->width);
        int32_t hi = clamp32(x1 < x2 ? x2 : x1, -1, b->width - 1);
        for (int32_t x = lo; x <= hi; x++) {
            plot(b, x, y1, value);
        }
        return;
    }
    // 64-bit lengths: coordinates anywhere in the 32-bit range must not overflow.
    int64_t dx = x2 > x1 ? int64_t{x2} - x1 : int64_t{x1} - x2;
    int64_t dy = y2 > y1 ? int64_t{y2} - y1 : int64_t{y1} - y2;
    bool x_major = dx >= dy;
    // (major, minor) of both ends, ordered so that the major coordinate increases.
    int64_t m0 = x_major ? x1 : y1, n0 = x_major ? y1 : x1;
    int64_t m1 = x_major ? x2 : y2, n1 = x_major ? y2 : x2;
    // Always walking towards the larger major coordinate makes a line and its reverse cover the
    // same pixels.
    if (m0 > m1) {
        int64_t t = m0;
        m0 = m1;
        m1 = t;
        t = n0;
        n0 = n1;
        n1 = t;
    }
    int64_t major_len = m1 - m0;
    int64_t minor_len = n1 > n0 ? n1 - n0 : n0 - n1;
    int64_t limit = x_major ? b->width : b->height;
    // Starting at half the major length centres the minor steps. From (0,0) to (4,2) the error
    // starts at 2 and the pixels are (0,0), (1,0), (2,1), (3,1) and (4,2).
    int64_t error = major_len / 2;
    int64_t step = n1 > n0 ? 1 : -1;
    int64_t n = n0;
    int64_t m = m0;
    if (m < 0) {
        // Jump to the near edge: after t steps the error has lost t * minor_len and gained
        // major_len once for each step of the minor coordinate, staying within 0..major_len - 1.
        // With 32-bit coordinates t * minor_len stays below 2^63; the rounding up is done
        // unsigned, where it cannot overflow.
        int64_t t = -m;
        // From (-4,0) to (4,4), error is 4 and t is 4, so over = 16 - 4 = 12 and k = 12 / 8
        // rounded up = 2. The walk resumes at (0,2) with error 4 + 16 - 16 = 4, just as four
        // single steps would leave it.
        int64_t over = t * minor_len - error;
        int64_t k = over > 0 ? static_cast<int64_t>((static_cast<uint64_t>(over) + static_cast<uint64_t>(major_len) - 1) /
                                                    static_cast<uint64_t>(major_len))
                             : 0;
        error = error + k * major_len - t * minor_len;
        n += k * step;
        m = 0;
    }
    for (; m <= m1 && m < limit; m++) {
        if (x_major) {
            plot(b, static_cast<int32_t>(m), static_cast<int32_t>(clamp64(n, INT32_MIN, INT32_MAX)), value);
        } else {
            plot(b, static_cast<int32_t>(clamp64(n, INT32_MIN, INT32_MAX)), static_cast<int32_t>(m), value);
        }
        error -= minor_len;
        // minor_len never exceeds major_len, so a single correction is enough to bring the error
        // back to zero or above.
        if (error < 0) {
            n += step;
            error += major_len;
        }
    }
}

}  // namespace

// Raises instead of returning a status, so operations call it before they change a pixel.
void bitmaptools_require_writable(const displayio_bitmap_t *bitmap) {
    if (bitmap->read_only) {
        ox_raise_RuntimeError(OX_ERROR_TEXT("Read-only"));
    }
}

void common_hal_bitmaptools_fill_region(displayio_bitmap_t *dest, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                                        uint32_t value) {
    bitmaptools_require_writable(dest);
    // Corners may come in either order and the far edge is excluded: x1 = 5 and x2 = 2 fill
    // columns 2 to 4. Clipping first also limits the loops to the bitmap, however large the
    // coordinates are.
    int32_t lx = clamp32(x1 < x2 ? x1 : x2, 0, dest->width), hx = clamp32(x1 < x2 ? x2 : x1, 0, dest->width);
    int32_t ly = clamp32(y1 < y2 ? y1 : y2, 0, dest->height), hy = clamp32(y1 < y2 ? y2 : y1, 0, dest->height);
    mark_dirty(dest, lx, ly, hx, hy);
    for (int32_t y = ly; y < hy; y++) {
        for (int32_t x = lx; x < hx; x++) {
            plot(dest, x, y, value);
        }
    }
}

void common_hal_bitmaptools_replace_color(displayio_bitmap_t *bitmap, uint32_t old_color, uint32_t new_color) {
    bitmaptools_require_writable(bitmap);
    if (old_color == new_color) {
        return;
    }
    // The box starts inside out, so when no pixel matches, mark_dirty receives an empty rectangle
    // and reports nothing.
    int32_t lx = bitmap->width, ly = bitmap->height, hx = -1, hy = -1;
    for (int32_t x = 0; x < bitmap->width; x++) {
        for (int32_t y = 0; y < bitmap->height; y++) {
            if (get_pixel(bitmap, x, y) == old_color) {
                plot(bitmap, x, y, new_color);
                lx = x < lx ? x : lx;
                hx = x > hx ? x : hx;
                ly = y < ly ? y : ly;
                hy = y > hy ? y : hy;
            }
        }
    }
    // The display must learn of the change like after any other drawing.
    mark_dirty(bitmap, lx, ly, hx + 1, hy + 1);
}

void common_hal_bitmaptools_draw_line(displayio_bitmap_t *dest, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                                      uint32_t value) {
    bitmaptools_require_writable(dest);
    // Both end points are drawn, so the box grows by one to suit the exclusive far edge of
    // mark_dirty.
    mark_dirty(dest, x1 < x2 ? x1 : x2, y1 < y2 ? y1 : y2, (x1 < x2 ? x2 : x1) + 1, (y1 < y2 ? y2 : y1) + 1);
    line_pixels(dest, x1, y1, x2, y2, value);
}

void common_hal_bitmaptools_draw_polygon(displayio_bitmap_t *dest, const void *xs, const void *ys,
                                         size_t element_size, size_t n, uint32_t value, bool close) {
    bitmaptools_require_writable(dest);
    // No points: nothing to draw, and no first point to take a bounding box from.
    if (n == 0) {
        return;
    }
    // One box around all points is reported once; the edges then go through line_pixels, which
    // marks nothing itself.
    int32_t lx = read_signed(xs, element_size, 0), hx = lx;
    int32_t ly = read_signed(ys, element_size, 0), hy = ly;
    for (size_t i = 1; i < n; i++) {
        int32_t x = read_signed(xs, element_size, i), y = read_signed(ys, element_size, i);
        lx = x < lx ? x : lx;
        hx = x > hx ? x : hx;
        ly = y < ly ? y : ly;
        hy = y > hy ? y : hy;
    }
    mark_dirty(dest, lx, ly, hx + 1, hy + 1);
    for (size_t i = 0; i + 1 < n; i++) {
        line_pixels(dest, read_signed(xs, element_size, i), read_signed(ys, element_size, i),
                    read_signed(xs, element_size, i + 1), read_signed(ys, element_size, i + 1), value);
    }
    // Joins the last point to the first. With a single point this draws one pixel, while an open
    // polygon of one point draws none. With two points it covers the same line again.
    if (close) {
        line_pixels(dest, read_signed(xs, element_size, n - 1), read_signed(ys, element_size, n - 1),
                    read_signed(xs, element_size, 0), read_signed(ys, element_size, 0), value);
    }
}

void common_hal_bitmaptools_draw_circle(displayio_bitmap_t *dest, int32_t x, int32_t y, int32_t radius,
                                        uint32_t value) {
    bitmaptools_require_writable(dest);
    mark_dirty(dest, x - radius, y - radius, x + radius + 1, y + radius + 1);
    // The sign of d decides whether v shrinks at the next column, so the circle needs only integer
    // additions. For radius 3, d runs -3, 3, 5 and the offsets (u, v) are (0,3), (1,3) and (2,2).
    int64_t d = 3 - 2 * int64_t{radius};  // a radius near 2^30 would overflow 32 bits
    int32_t u = 0, v = radius;
    // Walks one eighth of the circle and mirrors each point into the other seven. Radius 0 plots
    // the centre, and a negative radius ends the loop at once.
    while (u <= v) {
        plot(dest, x + u, y + v, value);
        plot(dest, x - u, y + v, value);
        plot(dest, x + u, y - v, value);
        plot(dest, x - u, y - v, value);
        plot(dest, x + v, y + u, value);
        plot(dest, x - v, y + u, value);
        plot(dest, x + v, y - u, value);
        plot(dest, x - v, y - u, value);
        if (d > 0) {
            d += 4 * (u - v) + 10;
            v--;
        } else {
            d += 4 * u + 6;
        }
        u++;
    }
}

void common_hal_bitmaptools_boundary_fill(displayio_bitmap_t *dest, int32_t x, int32_t y, uint32_t fill,
                                          bool has_replaced, uint32_t replaced) {
    bitmaptools_require_writable(dest);
    if (!has_replaced) {
        // Without a given colour, the one under the starting point is the colour to fill over.
        replaced = get_pixel(dest, x, y);
    }
    // Painted pixels would still match the replaced colour and be queued again and again, so this
    // case has to end here.
    if (fill == replaced) {
        return;
    }
    int32_t w = dest->width, h = dest->height;
    int32_t lx = x, hx = x, ly = y, hy = y;
    // Points are queued as y * width + x. Taken points are dropped from the front of the list
    // in batches, so the list holds about the queue's length, not every point ever queued.
    ox_obj_t queue = ox_obj_new_list(0, nullptr);
    // The start must lie inside the bitmap, since the packing can be undone only for 0 <= x < w.
    // At width 10, (3,2) becomes 23, and 23 % 10 and 23 / 10 give 3 and 2 back.
    ox_obj_list_append(queue, OX_OBJ_NEW_SMALL_INT(y * w + x));
    size_t head = 0;
    for (;;) {
        size_t len;
        ox_obj_t *items;
        // Length and storage are fetched anew on each turn because an append may have moved the
        // list.
        ox_obj_list_get(queue, &len, &items);
        if (head == len) {
            break;
        }
        // Waiting until at least half the list has been taken means that a move copies no more
        // entries than it drops, which keeps the total cost of moving proportional to the points
        // queued.
        if (head >= 256 && head * 2 >= len) {
            memmove(items, items + head, (len - head) * sizeof(ox_obj_t));
            ox_obj_list_set_len(queue, len - head);
            len -= head;
            head = 0;
        }
        ox_int_t p = OX_OBJ_SMALL_INT_VALUE(items[head++]);
        int32_t px = static_cast<int32_t>(p % w), py = static_cast<int32_t>(p / w);
        // A point can be queued by several neighbours. The first visit repaints it, so later
        // copies fail this test and are dropped.
        if (get_pixel(dest, px, py) == replaced) {
            lx = px < lx ? px : lx;
            hx = px > hx ? px : hx;
            ly = py < ly ? py : ly;
            hy = py > hy ? py : hy;
            plot(dest, px, py, fill);
            // The border tests keep the packed steps from leaving the bitmap or wrapping into
            // another row: at width 10, point 20 is column 0, and 19 would be column 9 of the row
            // above.
            if (py > 0) {
                ox_obj_list_append(queue, OX_OBJ_NEW_SMALL_INT(p - w));
            }
            if (px > 0) {
                ox_obj_list_append(queue, OX_OBJ_NEW_SMALL_INT(p - 1));
            }
            if (px + 1 < w) {
                ox_obj_list_append(queue, OX_OBJ_NEW_SMALL_INT(p + 1));
            }
            if (py + 1 < h) {
                ox_obj_list_append(queue, OX_OBJ_NEW_SMALL_INT(p + w));
            }
        }
        // A large fill can take long, so background work and the interrupt check get a turn after
        // each point.
        background_callback_run_all();
        if (ox_hal_is_interrupted()) {
            break;  // the pending exception is raised once control is back in the program
        }
    }
    // An interrupted fill also arrives here, so the pixels painted so far are still reported.
    mark_dirty(dest, lx, ly, hx + 1, hy + 1);
}

void common_hal_bitmaptools_blit(displayio_bitmap_t *dest, displayio_bitmap_t *source, int32_t x, int32_t y,
                                 int32_t x1, int32_t y1, int32_t x2, int32_t y2, int64_t skip_source_index,
                                 int64_t skip_dest_index) {
    bitmaptools_require_writable(dest);
    // The source rectangle excludes x2 and y2 and has to lie inside the source, because get_pixel
    // does not check it.
    int32_t cols = x2 - x1, rows = y2 - y1;
    // Visiting order keeps an overlapping copy within one bitmap from reading what it wrote.
    bool right_to_left = x1 < x, bottom_up = y1 < y;
    for (int32_t j = 0; j < rows; j++) {
        int32_t sy = bottom_up ? y2 - 1 - j : y1 + j;
        int32_t dy = y + (sy - y1);
        if (dy >= dest->height) {
            continue;
        }
        for (int32_t i = 0; i < cols; i++) {
            // When three columns from x1 = 0 go to x = 1 of the same bitmap, sx runs 2, 1, 0 and
            // dx runs 3, 2, 1, so each column is read before it is overwritten. Going left to
            // right would spread column 0 over the others.
            int32_t sx = right_to_left ? x2 - 1 - i : x1 + i;
            int32_t dx = x + (sx - x1);
            if (dx >= dest->width) {
                continue;
            }
            uint32_t v = get_pixel(source, sx, sy);
            // A negative index turns skipping off. The 64-bit type leaves room for that beside the
            // full range of 32-bit pixel values.
            if (skip_source_index >= 0 && v == static_cast<uint64_t>(skip_source_index)) {
                continue;
            }
            // This keeps the copy to places where the destination already holds the given value.
            if (skip_dest_index >= 0 && get_pixel(dest, dx, dy) == static_cast<uint64_t>(skip_dest_index)) {
                continue;
            }
            plot(dest, dx, dy, v);
        }
    }
    mark_dirty(dest, x, y, x + cols, y + rows);
}

void common_hal_bitmaptools_arrayblit(displayio_bitmap_t *dest, const void *data, size_t element_size, int32_t x1,
                                      int32_t y1, int32_t x2, int32_t y2, int64_t skip_index) {
    bitmaptools_require_writable(dest);
    uint32_t mask = value_mask(dest);
    size_t i = 0;
    for (int32_t y = y1; y < y2; y++) {
        for (int32_t x = x1; x < x2; x++) {
            // The index advances for skipped and clipped pixels too, which keeps the array in step
            // with the rectangle; data must hold one element for each of its positions. The mask
            // is applied before the skip test, so skip_index is compared with the value as dest
            // can hold it.
            uint32_t v = read_unsigned(data, element_size, i++) & mask;
            if (skip_index < 0 || v != static_cast<uint64_t>(skip_index)) {
                plot(dest, x, y, v);
            }
        }
    }
    mark_dirty(dest, x1, y1, x2, y2);
}

void common_hal_bitmaptools_readinto(displayio_bitmap_t *dest, ox_obj_t file, int bits_per_pixel, int element_size,
                                     bool reverse_pixels_in_element, bool swap_bytes_in_element, bool reverse_rows) {
    bitmaptools_require_writable(dest);
    // Marking comes before reading, so rows stored before a failing or short read are still
    // reported.
    mark_all_dirty(dest);
    uint32_t width = dest->width;
    uint32_t per_element_bits = 8u * static_cast<uint32_t>(element_size);
    // Each row in the file fills whole elements: 10 pixels of 1 bit with 4-byte elements give (10
    // + 31) / 32 = 1 element, or 4 bytes.
    size_t row_bytes = static_cast<size_t>(element_size) * ((width * bits_per_pixel + per_element_bits - 1) /
                                                           per_element_bits);
    if (row_bytes == 0 || dest->height == 0) {
        return;
    }
    uint32_t mask = value_mask(dest);
    auto *row = static_cast<uint8_t *>(m_malloc(row_bytes));
    for (int32_t i = 0; i < dest->height; i++) {
        // reverse_rows puts the first row of the file at the bottom of the bitmap.
        int32_t y = reverse_rows ? dest->height - 1 - i : i;
        int err = 0;
        uintptr_t got = ox_stream_rw(file, row, row_bytes, &err, OX_STREAM_RW_READ);
        if (err != 0) {
            ox_raise_OSError(err);
        }
        // A partial row is not unpacked; the rows before it stay in the bitmap.
        if (got < row_bytes) {
            ox_raise_msg(&ox_type_EOFError, nullptr);
        }
        // The swap comes before unpacking, so the cases below see the bytes in their final order.
        // A 4-byte element 01 02 03 04 becomes 04 03 02 01.
        if (swap_bytes_in_element && element_size > 1) {
            for (size_t e = 0; e + element_size <= row_bytes; e += element_size) {
                for (int a = 0, b = element_size - 1; a < b; a++, b--) {
                    uint8_t t = row[e + a];
                    row[e + a] = row[e + b];
                    row[e + b] = t;
                }
            }
        }
        for (uint32_t x = 0; x < width; x++) {
            uint32_t v;
            switch (bits_per_pixel) {
                case 1: {
                    // Pixel 0 is the lowest bit of its byte, or the highest with the reverse flag:
                    // the byte 0x80 then sets pixel 0 and leaves the other seven clear.
                    uint32_t bit = reverse_pixels_in_element ? 7 - (x & 7) : (x & 7);
                    v = (row[x / 8] >> bit) & 1;
                    break;
                }
                case 2: {
                    uint32_t shift = 2 * (reverse_pixels_in_element ? 3 - (x & 3) : (x & 3));
                    v = (row[x / 4] >> shift) & 3;
                    break;
                }
                case 4: {
                    // With the reverse flag the high half comes first, so 0xA5 gives 10 and then
                    // 5; without it, 5 and then 10.
                    bool high = (x & 1) != reverse_pixels_in_element;
                    v = high ? row[x / 2] >> 4 : row[x / 2] & 0x0F;
                    break;
                }
                case 8:
                    v = row[x];
                    break;
                case 16: {
                    uint16_t e;
                    memcpy(&e, row + 2 * x, 2);
                    v = e;
                    break;
                }
                case 24:
                    // The first byte becomes the top one, whatever the machine's byte order: 12 34
                    // 56 reads as 0x123456. The 16- and 32-bit cases take the machine's own order.
                    v = (static_cast<uint32_t>(row[3 * x]) << 16) | (static_cast<uint32_t>(row[3 * x + 1]) << 8) |
                        row[3 * x + 2];
                    break;
                default: {
                    uint32_t e;
                    memcpy(&e, row + 4 * x, 4);
                    v = e;
                    break;
                }
            }
            plot(dest, static_cast<int32_t>(x), y, v & mask);
        }
    }
    m_free(row);
}

namespace {

// A float coordinate narrowed to an integer by truncation, kept within what 32 bits hold.
int32_t trunc_coord(ox_float_t v) {
    // The negated comparison also catches NaN, which ends at the lower limit. Converting a float
    // that does not fit the integer type is undefined in C++, so both limits come before the cast.
    if (!(v > -1e9f)) {
        return -1000000000;
    }
    if (!(v < 1e9f)) {
        return 1000000000;
    }
    return static_cast<int32_t>(v);
}

}  // namespace

void common_hal_bitmaptools_rotozoom(displayio_bitmap_t *dest, displayio_bitmap_t *source,
                                     const bitmaptools_rotozoom_args_t *a) {
    bitmaptools_require_writable(dest);
    ox_float_t c = std::cos(a->angle);
    ox_float_t s = std::sin(a->angle);
    ox_float_t scale = a->scale;
    ox_float_t px = static_cast<ox_float_t>(a->px), py = static_cast<ox_float_t>(a->py);
    ox_float_t ox = static_cast<ox_float_t>(a->ox), oy = static_cast<ox_float_t>(a->oy);
    const ox_float_t corner_x[4] = {0, static_cast<ox_float_t>(source->width), static_cast<ox_float_t>(source->width), 0};
    const ox_float_t corner_y[4] = {0, 0, static_cast<ox_float_t>(source->height),
                                    static_cast<ox_float_t>(source->height)};
    ox_float_t min_x = 0, max_x = 0, min_y = 0, max_y = 0;
    // Sends the four source corners through the forward rotation and scaling to find the
    // destination box. The loops below go the other way, from each destination pixel back to the
    // source, which leaves no holes when enlarging.
    for (int i = 0; i < 4; i++) {
        ox_float_t dx = corner_x[i] - px, dy = corner_y[i] - py;
        ox_float_t X = ox + (dx * c - dy * s) * scale;
        ox_float_t Y = oy + (dx * s + dy * c) * scale;
        if (i == 0 || X < min_x) {
            min_x = X;
        }
        if (i == 0 || X > max_x) {
            max_x = X;
        }
        if (i == 0 || Y < min_y) {
            min_y = Y;
        }
        if (i == 0 || Y > max_y) {
            max_y = Y;
        }
    }
    // The box is inclusive at both ends; the source clip test refuses the pixel past the far
    // edge.
    int32_t x0 = trunc_coord(min_x), x1 = trunc_coord(max_x);
    int32_t y0 = trunc_coord(min_y), y1 = trunc_coord(max_y);
    x0 = x0 < a->dest_clip0_x ? a->dest_clip0_x : x0;
    y0 = y0 < a->dest_clip0_y ? a->dest_clip0_y : y0;
    // The second clip corner is exclusive while the box is inclusive, hence the - 1.
    x1 = x1 > a->dest_clip1_x - 1 ? a->dest_clip1_x - 1 : x1;
    y1 = y1 > a->dest_clip1_y - 1 ? a->dest_clip1_y - 1 : y1;
    if (x0 > x1 || y0 > y1) {
        return;
    }
    mark_dirty(dest, x0, y0, x1 + 1, y1 + 1);
    // Source position steps per destination column and row.
    ox_float_t step_c = c / scale, step_s = s / scale;
    ox_float_t fx0 = static_cast<ox_float_t>(x0 - a->ox), fy0 = static_cast<ox_float_t>(y0 - a->oy);
    // The source position of the box's first pixel is computed in full; from there on the loops
    // just add the steps.
    ox_float_t row_u = px + fx0 * step_c + fy0 * step_s;
    ox_float_t row_v = py - fx0 * step_s + fy0 * step_c;
    ox_float_t u_lo = static_cast<ox_float_t>(a->source_clip0_x), u_hi = static_cast<ox_float_t>(a->source_clip1_x);
    ox_float_t v_lo = static_cast<ox_float_t>(a->source_clip0_y), v_hi = static_cast<ox_float_t>(a->source_clip1_y);
    for (int32_t y = y0; y <= y1; y++) {
        ox_float_t u = row_u, v = row_v;
        for (int32_t x = x0; x <= x1; x++) {
            // Testing the floats before the cast matters, because -0.5 would truncate to column 0
            // and smear the edge. This is also the bounds check for get_pixel, so the source clip
            // must lie inside the source.
            if (u >= u_lo && u < u_hi && v >= v_lo && v < v_hi) {
                uint32_t value = get_pixel(source, static_cast<int32_t>(u), static_cast<int32_t>(v));
                if (a->skip_index < 0 || value != static_cast<uint64_t>(a->skip_index)) {
                    plot(dest, x, y, value);
                }
            }
            u += step_c;
            v -= step_s;
        }
        row_u += step_s;
        row_v += step_c;
    }
}

namespace {

// One neighbour that receives a share of the error. Row 0 is the current row, and dx is mirrored
// on rows walked from right to left.
struct dither_term_t {
    int8_t dx;
    uint8_t row;
    uint8_t weight;
};

// Error diffusion: w0 / 256 of a pixel's residual goes to the next pixel on the row, each
// term's weight / 256 to the pixel dx along on the row `row` below.
struct dither_table_t {
    // Terms from count onwards are not read, so a shorter table pads its list with zeros.
    uint8_t count;
    uint8_t margin;
    uint8_t w0;
    dither_term_t terms[4];
};

// Indexed directly by the algorithm value, so the order here must follow that enumeration. In the
// second table the weights 112 + 48 + 80 + 16 make 256, which passes the whole residual on.
constexpr dither_table_t dither_tables[] = {
    {4, 2, 32, {{2, 0, 32}, {-1, 1, 32}, {0, 1, 32}, {0, 2, 32}}},  // Atkinson
    {3, 1, 112, {{-1, 1, 48}, {0, 1, 80}, {1, 1, 16}, {0, 0, 0}}},  // Floyd-Stenberg
};

// Must be at least the largest dx in the tables: error sent past either end of a row then lands in
// the padding, with no bounds test in the inner loop.
constexpr int32_t DITHER_MAX_MARGIN = 2;
// Rows up to this width are kept on the machine stack; wider ones on the collected heap.
constexpr int32_t DITHER_STACK_WIDTH = 480;

void dither_fill_row(int16_t *row, displayio_bitmap_t *source, int32_t y, displayio_colorspace_t cs) {
    // A reused row still has old error in its padding. For i = -1 and -2 this clears both cells on
    // the left and the cells at width and width + 1 on the right, so row must point behind its
    // left margin.
    for (int32_t i = -DITHER_MAX_MARGIN; i < 0; i++) {
        row[i] = 0;
        row[source->width - 1 - i] = 0;
    }
    bool swapped = cs == DISPLAYIO_COLORSPACE_RGB565_SWAPPED || cs == DISPLAYIO_COLORSPACE_BGR565_SWAPPED;
    bool bgr = cs == DISPLAYIO_COLORSPACE_BGR565 || cs == DISPLAYIO_COLORSPACE_BGR565_SWAPPED;
    for (int32_t x = 0; x < source->width; x++) {
        uint32_t p = get_pixel(source, x, y);
        if (cs == DISPLAYIO_COLORSPACE_L8) {
            row[x] = static_cast<int16_t>(p & 0xFF);
            continue;
        }
        if (swapped) {
            p = bswap16(p);
        }
        // The low bits are left at zero, and the weights below add up to slightly more than 256 in
        // turn. White gives 248, 252, 248, and 65344 >> 8 = 255.
        uint32_t r = (p >> 8) & 0xF8, g = (p >> 3) & 0xFC, b = (p << 3) & 0xFF;
        if (bgr) {
            uint32_t t = r;
            r = b;
            b = t;
        }
        row[x] = static_cast<int16_t>((78 * r + 154 * g + 29 * b) >> 8);
    }
}

}  // namespace

void common_hal_bitmaptools_dither(displayio_bitmap_t *dest, displayio_bitmap_t *source,
                                   displayio_colorspace_t colorspace, bitmaptools_dither_algorithm_t algorithm) {
    bitmaptools_require_writable(dest);
    const dither_table_t &table = dither_tables[algorithm];
    int32_t w = source->width, h = source->height;
    int32_t stride = w + 2 * DITHER_MAX_MARGIN;
    // Holds the current row and the two below it, as far down as the error terms reach. Cells are
    // signed 16-bit because luminance plus error can leave 0..255.
    int16_t stack_rows[3 * (DITHER_STACK_WIDTH + 2 * DITHER_MAX_MARGIN)];
    int16_t *store = stack_rows;
    if (w > DITHER_STACK_WIDTH) {
        store = m_new<int16_t>(3 * static_cast<size_t>(stride));
    }
    int16_t *rows[3];
    for (int i = 0; i < 3; i++) {
        rows[i] = store + i * stride + DITHER_MAX_MARGIN;
        // An image of fewer than three rows leaves some of these without source pixels; they start
        // at zero and still take in error, but are never output.
        memset(rows[i] - DITHER_MAX_MARGIN, 0, static_cast<size_t>(stride) * sizeof(int16_t));
        if (i < h) {
            dither_fill_row(rows[i], source, i, colorspace);
        }
    }
    // 0xFFFF is white in either byte order, so deeper destinations need no swap.
    uint32_t on = dest->bits_per_value == 1 ? 1 : 0xFFFF;
    int32_t e = 0;
    for (int32_t y = 0; y < h; y++) {
        bool right_to_left = (y & 1) != 0;
        for (int32_t i = 0; i < w; i++) {
            int32_t x = right_to_left ? w - 1 - i : i;
            // A value of 200 is drawn as on and leaves r = 200 - 255 = -55; a value of 100 is
            // drawn as off and leaves 100. In the second table the next pixel then gets -55 × 112
            // / 256 = -24.
            int32_t t = e + rows[0][x];
            int32_t r = t < 128 ? t : t - 255;
            for (int k = 0; k < table.count; k++) {
                const dither_term_t &term = table.terms[k];
                // Alternate rows run in opposite directions, so the offsets are mirrored to keep
                // pointing ahead of the walk.
                int32_t at = right_to_left ? x - term.dx : x + term.dx;
                rows[term.row][at] = static_cast<int16_t>(rows[term.row][at] + r * term.weight / 256);
            }
            // e is not reset between rows. Because the direction flips, the error of a row's last
            // pixel goes to the pixel directly below it.
            e = r * table.w0 / 256;
            // Written pixel by pixel through the bitmap's own packing, so a 1-bit destination
            // gets its first pixel in the first byte's top bit like any other bitmap write.
            plot(dest, x, y, t > 127 ? on : 0);
        }
        int16_t *free_row = rows[0];
        rows[0] = rows[1];
        rows[1] = rows[2];
        rows[2] = free_row;
        if (y + 3 < h) {
            // Row y + 3 receives its first error from row y + 1 at the earliest, so overwriting
            // the freed row here loses none.
            dither_fill_row(free_row, source, y + 3, colorspace);
        }
    }
    if (store != stack_rows) {
        m_free(store);
    }
    mark_all_dirty(dest);
}

namespace {

// A blend factor as a fraction of 256, bounded so that every product below fits 64 bits.
int32_t blend_factor(ox_float_t f) {
    ox_float_t v = f * 256.0f;
    // The negated test lets NaN in as well, which then becomes 0. A factor of 1.0 gives 256 and
    // 0.5 gives 128.
    if (!(v > -65536.0f)) {
        return v != v ? 0 : -65536;
    }
    if (v > 65536.0f) {
        return 65536;
    }
    return static_cast<int32_t>(v);
}

// Both sources take part: s1 weighted a1 and s2 weighted a2; false when the weights cancel.
bool blend_both(int64_t s1, int64_t s2, int64_t a1, int64_t a2, bitmaptools_blendmode_t mode, int64_t *out) {
    // With s1 = 100, s2 = 200, a1 = 256 and a2 = 128, both products are 25600. The normal mode
    // gives 25600 + 128 × 25600 / 256 = 38400, and 38400 / 256 = 150. Screen gives 51200 - 10000 =
    // 41200, and so 160.
    int64_t p1 = s1 * a1;
    int64_t q = a2 * s2;
    if (mode == BITMAPTOOLS_BLENDMODE_SCREEN) {
        q += p1 - q * p1 / 65536;
    } else {
        q += (256 - a2) * p1 / 256;
    }
    // The combined weight of both layers; dividing by it brings the sum back to the channel's
    // scale. It is 0 when both factors are 0, so the test must come before the division.
    int64_t d = a1 + a2 - a2 * a1 / 256;
    if (d <= 0) {
        return false;
    }
    *out = q / d;
    return true;
}

}  // namespace

void common_hal_bitmaptools_alphablend(displayio_bitmap_t *dest, displayio_bitmap_t *source1,
                                       displayio_bitmap_t *source2, displayio_colorspace_t colorspace,
                                       ox_float_t factor1, ox_float_t factor2, bitmaptools_blendmode_t blendmode,
                                       int64_t skip_source1_index, int64_t skip_source2_index,
                                       displayio_bitmap_t *mask) {
    bitmaptools_require_writable(dest);
    mark_all_dirty(dest);
    int64_t a1 = blend_factor(factor1), a2_all = blend_factor(factor2);
    bool swapped = colorspace == DISPLAYIO_COLORSPACE_RGB565_SWAPPED ||
                   colorspace == DISPLAYIO_COLORSPACE_BGR565_SWAPPED;
    for (int32_t y = 0; y < dest->height; y++) {
        for (int32_t x = 0; x < dest->width; x++) {
            uint32_t s1 = get_pixel(source1, x, y), s2 = get_pixel(source2, x, y);
            // Skip indexes are compared with the stored values, before any byte swap.
            bool use1 = skip_source1_index < 0 || s1 != static_cast<uint64_t>(skip_source1_index);
            bool use2 = skip_source2_index < 0 || s2 != static_cast<uint64_t>(skip_source2_index);
            int64_t a2 = a2_all;
            if (mask != nullptr) {
                int64_t m = get_pixel(mask, x, y);
                // The mask scales source2's weight, with 127 added for rounding: 255 leaves a2 as
                // it is, and 128 turns 256 into 129. At 0, source2 drops out and the pixel shows
                // source1 alone.
                a2 = (m * a2 + 127) / 255;
                use2 = use2 && m != 0;
            }
            // With both sources out, the destination keeps its pixel.
            if (!use1 && !use2) {
                continue;
            }
            if (colorspace == DISPLAYIO_COLORSPACE_L8) {
                int64_t v;
                if (use1 && use2) {
                    if (!blend_both(s1, s2, a1, a2, blendmode, &v)) {
                        // In greyscale, weights that cancel give black, while the 16-bit path
                        // below leaves the destination pixel alone.
                        v = 0;
                    }
                } else if (use1) {
                    v = s1 * a1 / 256;
                } else {
                    v = a2 * s2 / 256;
                }
                plot(dest, x, y, static_cast<uint32_t>(clamp64(v, 0, 255)));
                continue;
            }
            if (swapped) {
                s1 = bswap16(s1);
                s2 = bswap16(s2);
            }
            // The three channels are blended independently and return to the same bits, so
            // red-first and blue-first layouts share this code and just the byte order matters.
            int64_t c1[3] = {(s1 >> 8) & 0xF8, (s1 >> 3) & 0xFC, (s1 & 0x1F) * 8};
            int64_t c2[3] = {(s2 >> 8) & 0xF8, (s2 >> 3) & 0xFC, (s2 & 0x1F) * 8};
            int64_t out[3];
            bool write = true;
            for (int k = 0; k < 3 && write; k++) {
                if (use1 && use2) {
                    // Whether the blend is refused depends on the weights alone, so the first
                    // channel decides for the whole pixel.
                    write = blend_both(c1[k], c2[k], a1, a2, blendmode, &out[k]);
                } else if (use1) {
                    out[k] = c1[k] * a1 / 256;
                } else {
                    out[k] = a2 * c2[k] / 256;
                }
                // Out-of-range factors could otherwise carry one channel into the next.
                out[k] = clamp64(out[k], 0, 255);
            }
            if (!write) {
                continue;
            }
            // Drops the low bits again to get 5, 6 and 5: a channel value of 150 is stored as 150
            // >> 3 = 18 in a 5-bit field.
            uint32_t p = static_cast<uint32_t>((((out[1] >> 2) << 5) & 0x7E0) | ((out[2] >> 3) & 0x1F) |
                                               ((out[0] >> 3) << 11));
            plot(dest, x, y, swapped ? bswap16(p) : p);
        }
    }
}
