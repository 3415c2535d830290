// gifio.OnDiskGif: the glue between a stream, the GIF decoder and a bitmap.
#include "py/oxconfig.h"
#if LUMORADRV_HAS_GIFLIB
#include "shared-module/gifio/OnDiskGif.h"

#include <gif_lib.h>

#include <cstring>

#include "lib/codec_heap/codec_heap.h"
#include "py/gc.h"
#include "py/nlr.h"
#include "py/runtime.h"
#include "py/stream.h"

namespace {

// The decoder's input: reads from the stream. An exception raised by the stream must not
// unwind through the decoder (it would leave it half-way through a record), so it is caught
// here and raised again once the decoder has returned.
int read_stream(GifFileType *gif, GifByteType *buf, int len) {
    auto *self = static_cast<gifio_ondiskgif_t *>(gif->UserData);
    if (len <= 0 || self->read_exception != OX_OBJ_NULL || self->read_errno != 0) {
        return 0;
    }
    uintptr_t got = 0;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        int err = 0;
        got = ox_stream_rw(self->file, buf, static_cast<uintptr_t>(len), &err, OX_STREAM_RW_READ);
        self->read_errno = err;
        nlr_pop();
    } else {
        self->read_exception = static_cast<ox_obj_t>(reinterpret_cast<uintptr_t>(nlr.ret_val));
        return 0;
    }
    return static_cast<int>(got);
}

// After a decoder call failed: the stream's own error if it had one, MemoryError when the
// decoder found no memory, else the file is bad.
OX_NORETURN void raise_failure(gifio_ondiskgif_t *self, int gif_error) {
    if (self->read_exception != OX_OBJ_NULL) {
        ox_obj_t exc = self->read_exception;
        self->read_exception = OX_OBJ_NULL;
        nlr_raise(exc);
    }
    if (self->read_errno != 0) {
        int err = self->read_errno;
        self->read_errno = 0;
        ox_raise_OSError(err);
    }
    if (codec_heap_take_failure() || gif_error == D_GIF_ERR_NOT_ENOUGH_MEM) {
        m_malloc_fail(sizeof(GifFileType));
    }
    ox_arg_error_invalid(OX_QSTR_file);
}

void close_decoder(gifio_ondiskgif_t *self) {
    if (self->gif != nullptr) {
        int err;
        DGifCloseFile(self->gif, &err);
        self->gif = nullptr;
    }
}

// Opens the decoder on the stream from the start of the GIF.
void open_decoder(gifio_ondiskgif_t *self) {
    close_decoder(self);
    int err = 0;
    if (ox_stream_seek(self->file, self->start, 0, &err) == OX_STREAM_ERROR) {
        ox_raise_OSError(err);
    }
    self->read_errno = 0;
    self->read_exception = OX_OBJ_NULL;
    codec_heap_take_failure();  // failures before this one are not this decoder's
    self->gif = DGifOpen(self, read_stream, &err);
    if (self->gif == nullptr) {
        raise_failure(self, err);
    }
    self->delay_cs = 0;
    self->transparent_index = -1;
    self->disposal = 0;
}

// The image descriptor just read has been copied into the decoder's list of saved images;
// a player keeps none of them, so that memory stays flat however many frames there are.
void drop_saved_images(GifFileType *gif) {
    GifFreeSavedImages(gif);
    gif->ImageCount = 0;
}

// Reads an extension record; a graphic control extension sets the next image's delay,
// transparency and disposal.
void read_extension(gifio_ondiskgif_t *self) {
    int code;
    GifByteType *block;
    if (DGifGetExtension(self->gif, &code, &block) == GIF_ERROR) {
        raise_failure(self, self->gif->Error);
    }
    if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4) {
        self->disposal = (block[1] >> 2) & 7;
        self->delay_cs = static_cast<uint16_t>(block[2] | block[3] << 8);
        self->transparent_index = (block[1] & 1) ? block[4] : -1;
    }
    while (block != nullptr) {
        if (DGifGetExtensionNext(self->gif, &block) == GIF_ERROR) {
            raise_failure(self, self->gif->Error);
        }
    }
}

// Counts the frames and their delays, skipping the image data undecoded.
void scan(gifio_ondiskgif_t *self) {
    self->frame_count = 0;
    self->duration_ms = 0;
    self->min_delay_ms = 0;
    self->max_delay_ms = 0;
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(self->gif, &type) == GIF_ERROR) {
            raise_failure(self, self->gif->Error);
        }
        if (type == TERMINATE_RECORD_TYPE) {
            return;
        }
        if (type == EXTENSION_RECORD_TYPE) {
            read_extension(self);
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE || DGifGetImageDesc(self->gif) == GIF_ERROR) {
            raise_failure(self, self->gif->Error);
        }
        drop_saved_images(self->gif);
        int code_size;
        GifByteType *block;
        if (DGifGetCode(self->gif, &code_size, &block) == GIF_ERROR) {
            raise_failure(self, self->gif->Error);
        }
        while (block != nullptr) {
            if (DGifGetCodeNext(self->gif, &block) == GIF_ERROR) {
                raise_failure(self, self->gif->Error);
            }
        }
        uint32_t delay_ms = 10u * self->delay_cs;
        self->min_delay_ms = self->frame_count == 0 || delay_ms < self->min_delay_ms ? delay_ms : self->min_delay_ms;
        self->max_delay_ms = delay_ms > self->max_delay_ms ? delay_ms : self->max_delay_ms;
        self->duration_ms += delay_ms;
        self->frame_count++;
        self->delay_cs = 0;
    }
}

// Writes a pixel of the canvas, clipped to the bitmap (frames may reach past the canvas).
void put_pixel(gifio_ondiskgif_t *self, int x, int y, uint32_t value) {
    if (x < self->bitmap->width && y < self->bitmap->height) {
        displayio_bitmap_write_pixel(self->bitmap, static_cast<int16_t>(x), static_cast<int16_t>(y), value);
    }
}

uint16_t rgb565(const GifColorType &c) {
    return static_cast<uint16_t>((c.Red >> 3) << 11 | (c.Green >> 2) << 5 | c.Blue >> 3);
}

// The colour of index i in the table, black past its end.
GifColorType colour_at(const ColorMapObject *map, unsigned i) {
    if (map == nullptr || i >= static_cast<unsigned>(map->ColorCount)) {
        return GifColorType{0, 0, 0};
    }
    return map->Colors[i];
}

// Fills the last frame's area with the background colour, when that frame asked for it.
void dispose_previous(gifio_ondiskgif_t *self) {
    if (self->prev_disposal != DISPOSE_BACKGROUND) {
        return;
    }
    unsigned background = static_cast<unsigned>(self->gif->SBackGroundColor);
    uint32_t value = self->palette != nullptr ? background : rgb565(colour_at(self->gif->SColorMap, background));
    int x2 = self->prev_left + self->prev_width;
    int y2 = self->prev_top + self->prev_height;
    x2 = x2 < self->bitmap->width ? x2 : self->bitmap->width;
    y2 = y2 < self->bitmap->height ? y2 : self->bitmap->height;
    for (int y = self->prev_top; y < y2; y++) {
        for (int x = self->prev_left; x < x2; x++) {
            put_pixel(self, x, y, value);
        }
    }
}

// Decodes the image whose descriptor comes next and draws it.
void draw_image(gifio_ondiskgif_t *self) {
    GifFileType *gif = self->gif;
    if (DGifGetImageDesc(gif) == GIF_ERROR) {
        raise_failure(self, self->gif->Error);
    }
    drop_saved_images(gif);
    dispose_previous(self);
    const GifImageDesc &image = gif->Image;
    const ColorMapObject *map = image.ColorMap != nullptr ? image.ColorMap : gif->SColorMap;
    uint16_t colours[256];
    if (self->palette != nullptr) {
        for (unsigned i = 0; i < 256; i++) {
            GifColorType c = colour_at(map, i);
            common_hal_displayio_palette_set_color(self->palette, i,
                                                   static_cast<uint32_t>(c.Red) << 16 | c.Green << 8 | c.Blue);
            common_hal_displayio_palette_make_opaque(self->palette, i);
        }
        if (self->transparent_index >= 0) {
            common_hal_displayio_palette_make_transparent(self->palette, static_cast<uint32_t>(self->transparent_index));
        }
    } else {
        for (unsigned i = 0; i < 256; i++) {
            colours[i] = rgb565(colour_at(map, i));
        }
    }
    // An interlaced image sends every 8th row from 0, every 8th from 4, every 4th from 2,
    // then the odd rows.
    static const uint8_t pass_start[4] = {0, 4, 2, 1};
    static const uint8_t pass_step[4] = {8, 8, 4, 2};
    unsigned passes = image.Interlace ? 4 : 1;
    int width = image.Width;
    int height = image.Height;
    for (unsigned pass = 0; pass < passes; pass++) {
        int start = image.Interlace ? pass_start[pass] : 0;
        int step = image.Interlace ? pass_step[pass] : 1;
        for (int row = start; row < height; row += step) {
            // The canvas limits the line buffer; a wider image is decoded in canvas-wide pieces.
            int done = 0;
            while (done < width) {
                int piece = width - done < GIFIO_ONDISKGIF_MAX_WIDTH ? width - done : GIFIO_ONDISKGIF_MAX_WIDTH;
                if (DGifGetLine(gif, self->line, piece) == GIF_ERROR) {
                    raise_failure(self, self->gif->Error);
                }
                int y = image.Top + row;
                for (int i = 0; i < piece; i++) {
                    int x = image.Left + done + i;
                    uint8_t index = self->line[i];
                    if (self->palette != nullptr) {
                        put_pixel(self, x, y, index);
                    } else if (index != self->transparent_index) {
                        put_pixel(self, x, y, colours[index]);
                    }
                }
                done += piece;
            }
        }
    }
    self->prev_disposal = self->disposal;
    self->prev_left = static_cast<uint16_t>(image.Left);
    self->prev_top = static_cast<uint16_t>(image.Top);
    self->prev_width = static_cast<uint16_t>(width);
    self->prev_height = static_cast<uint16_t>(height);
}

}  // namespace

void common_hal_gifio_ondiskgif_construct(gifio_ondiskgif_t *self, ox_obj_t file, bool use_palette, bool own_file) {
    self->file = file;
    self->own_file = own_file;
    int err = 0;
    uintptr_t at = ox_stream_seek(file, 0, 1, &err);
    if (at == OX_STREAM_ERROR) {
        ox_raise_OSError(err);
    }
    self->start = static_cast<int32_t>(at);
    open_decoder(self);
    if (self->gif->SWidth > GIFIO_ONDISKGIF_MAX_WIDTH) {
        ox_raise_ValueError_varg(OX_ERROR_TEXT("%q must be <= %d"), static_cast<qstr>(OX_QSTR_width),
                                 static_cast<int>(GIFIO_ONDISKGIF_MAX_WIDTH));
    }
    if (self->gif->SWidth <= 0 || self->gif->SHeight <= 0 || self->gif->SHeight > 32767) {
        ox_arg_error_invalid(OX_QSTR_file);
    }
    scan(self);
    open_decoder(self);
    // Playing from the start again after the last frame keeps this: the last frame's disposal
    // applies before the first is drawn over it.
    self->prev_disposal = 0;
    self->line = static_cast<uint8_t *>(m_malloc_helper(GIFIO_ONDISKGIF_MAX_WIDTH, M_MALLOC_RAISE));
    self->bitmap = ox_obj_malloc<displayio_bitmap_t>(&displayio_bitmap_type);
    common_hal_displayio_bitmap_construct(self->bitmap, static_cast<uint32_t>(self->gif->SWidth),
                                          static_cast<uint32_t>(self->gif->SHeight), use_palette ? 8 : 16);
    self->palette = nullptr;
    if (use_palette) {
        self->palette = ox_obj_malloc<displayio_palette_t>(&displayio_palette_type);
        common_hal_displayio_palette_construct(self->palette, 256, false);
    }
}

namespace {

uint32_t play_next_frame(gifio_ondiskgif_t *self) {
    if (self->gif == nullptr) {
        open_decoder(self);  // opening again failed after an earlier error
    }
    bool rewound = false;
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(self->gif, &type) == GIF_ERROR) {
            raise_failure(self, self->gif->Error);
        }
        if (type == EXTENSION_RECORD_TYPE) {
            read_extension(self);
        } else if (type == IMAGE_DESC_RECORD_TYPE) {
            draw_image(self);
            break;
        } else if (type == TERMINATE_RECORD_TYPE) {
            if (rewound) {
                return 0;  // a GIF with no image
            }
            open_decoder(self);
            rewound = true;
        } else {
            raise_failure(self, self->gif->Error);
        }
    }
    displayio_area_t all = {0, 0, static_cast<int16_t>(self->bitmap->width), static_cast<int16_t>(self->bitmap->height),
                            nullptr};
    displayio_bitmap_set_dirty_area(self->bitmap, &all);
    uint32_t delay_ms = 10u * self->delay_cs;
    self->delay_cs = 0;
    self->transparent_index = -1;
    self->disposal = 0;
    return delay_ms;
}

}  // namespace

uint32_t common_hal_gifio_ondiskgif_next_frame(gifio_ondiskgif_t *self) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        uint32_t delay_ms = play_next_frame(self);
        nlr_pop();
        return delay_ms;
    }
    // A frame that fails leaves the decoder inside its records: the next call starts again from
    // the first frame. When even that fails, the next call reports it.
    nlr_buf_t again;
    if (nlr_push(&again) == 0) {
        open_decoder(self);
        nlr_pop();
    }
    nlr_jump(nlr.ret_val);
}

void common_hal_gifio_ondiskgif_deinit(gifio_ondiskgif_t *self) {
    if (self->file == OX_OBJ_NULL) {
        return;
    }
    close_decoder(self);
    ox_obj_t file = self->file;
    self->file = OX_OBJ_NULL;
    self->line = nullptr;
    if (self->own_file) {
        ox_stream_close(file);
    }
}

bool common_hal_gifio_ondiskgif_deinited(gifio_ondiskgif_t *self) {
    return self->file == OX_OBJ_NULL;
}

#endif  // LUMORADRV_HAS_GIFLIB
