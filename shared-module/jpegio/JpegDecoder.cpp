// jpegio.JpegDecoder: the glue between a source, the JPEG decoder and a bitmap.
#include "py/oxconfig.h"
#if LUMORADRV_HAS_JPEGLIB
#include "shared-module/jpegio/JpegDecoder.h"

#include <cstring>

// The decoder's header names the C library's FILE in prototypes that are never called here.
typedef struct jpegio_unused_file FILE;
#include <jpeglib.h>
#include <jerror.h>

#include "py/gc.h"
#include "py/nlr.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "shared-module/bitmaptools/__init__.h"

// Input is read from streams in pieces of this size, and skipped in pieces of at most it.
constexpr size_t JPEGIO_INPUT_PIECE = 512;

struct jpegio_state_t {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    jpeg_source_mgr src;
    jpegio_jpegdecoder_t *owner;
    uint8_t input[JPEGIO_INPUT_PIECE];
};

namespace {

OX_NORETURN void raise_result(int code) {
    switch (code) {
        case JPEGIO_INTERRUPTED:
            ox_raise_RuntimeError(OX_ERROR_TEXT("Interrupted by output function"));
        case JPEGIO_INPUT:
            ox_raise_RuntimeError(OX_ERROR_TEXT("Device error or wrong termination of input stream"));
        case JPEGIO_MEMORY:
            ox_raise_RuntimeError(OX_ERROR_TEXT("Insufficient memory pool for the image"));
        case JPEGIO_STREAM_BUFFER:
            ox_raise_RuntimeError(OX_ERROR_TEXT("Insufficient stream input buffer"));
        case JPEGIO_PARAMETER:
            ox_raise_RuntimeError(OX_ERROR_TEXT("Parameter error"));
        case JPEGIO_NOT_SUPPORTED:
            ox_raise_RuntimeError(OX_ERROR_TEXT("Right format but not supported"));
        case JPEGIO_UNSUPPORTED_JPEG:
            ox_raise_RuntimeError(OX_ERROR_TEXT("Unsupported JPEG (may be progressive)"));
        default:
            ox_raise_RuntimeError(OX_ERROR_TEXT("Data format error (may be broken data)"));
    }
}

// The decoder's own errors, by what they mean to the user of a baseline decoder.
int result_of(int msg_code) {
    switch (msg_code) {
        case JERR_OUT_OF_MEMORY:
        case JERR_IMAGE_TOO_BIG:
        case JERR_WIDTH_OVERFLOW:
            return JPEGIO_MEMORY;
        case JERR_BAD_PRECISION:
        case JERR_CCIR601_NOTIMPL:
        case JERR_COMPONENT_COUNT:
        case JERR_CONVERSION_NOTIMPL:
        case JERR_NOTIMPL:
        case JERR_NOT_COMPILED:
            return JPEGIO_NOT_SUPPORTED;
        case JERR_SOF_UNSUPPORTED:
        case JERR_ARITH_NOTIMPL:
            return JPEGIO_UNSUPPORTED_JPEG;
        default:
            return JPEGIO_FORMAT;
    }
}

// The decoder calls this instead of returning an error: it unwinds to the handler of the
// open or decode that called the decoder, which releases the decoder and raises again.
void error_exit(j_common_ptr cinfo) {
    raise_result(result_of(cinfo->err->msg_code));
}

// Warnings (corrupt data the decoder works around) are not shown.
void output_message(j_common_ptr) {}

jpegio_state_t *state_of(j_decompress_ptr cinfo) {
    return static_cast<jpegio_state_t *>(cinfo->client_data);
}

void init_source(j_decompress_ptr) {}
void term_source(j_decompress_ptr) {}

// A buffer hands over all its bytes at once; running out means the image is cut short.
boolean fill_from_buffer(j_decompress_ptr) {
    raise_result(JPEGIO_INPUT);
}

boolean fill_from_stream(j_decompress_ptr cinfo) {
    jpegio_state_t *state = state_of(cinfo);
    int err = 0;
    uintptr_t got = ox_stream_rw(state->owner->source, state->input, sizeof state->input, &err, OX_STREAM_RW_READ);
    if (err != 0) {
        ox_raise_OSError(err);
    }
    if (got == 0) {
        raise_result(JPEGIO_INPUT);
    }
    state->src.next_input_byte = state->input;
    state->src.bytes_in_buffer = got;
    return TRUE;
}

void skip_input(j_decompress_ptr cinfo, long num_bytes) {
    jpeg_source_mgr *src = cinfo->src;
    while (num_bytes > 0) {
        if (src->bytes_in_buffer == 0) {
            src->fill_input_buffer(cinfo);
        }
        size_t n = static_cast<size_t>(num_bytes) < src->bytes_in_buffer ? static_cast<size_t>(num_bytes)
                                                                          : src->bytes_in_buffer;
        src->next_input_byte += n;
        src->bytes_in_buffer -= n;
        num_bytes -= static_cast<long>(n);
    }
}

// Points the decoder at the buffer's bytes as they are now: a bytearray may have moved or
// changed length since open(), so the position is carried over as an offset.
void refresh_buffer(jpegio_jpegdecoder_t *self) {
    ox_buffer_info_t info;
    ox_get_buffer_raise(self->source, &info, OX_BUFFER_READ);
    jpeg_source_mgr *src = &self->state->src;
    size_t offset = static_cast<size_t>(src->next_input_byte - self->buffer_base);
    if (offset > info.len) {
        offset = info.len;
    }
    self->buffer_base = static_cast<const uint8_t *>(info.buf);
    src->next_input_byte = self->buffer_base + offset;
    src->bytes_in_buffer = info.len - offset;
}

}  // namespace

void common_hal_jpegio_jpegdecoder_construct(jpegio_jpegdecoder_t *self) {
    self->state = nullptr;
    self->source = ox_const_none;
    self->own_file = false;
    self->is_buffer = false;
    self->buffer_base = nullptr;
}

bool common_hal_jpegio_jpegdecoder_is_open(jpegio_jpegdecoder_t *self) {
    return self->state != nullptr;
}

void common_hal_jpegio_jpegdecoder_close(jpegio_jpegdecoder_t *self) {
    if (self->state != nullptr) {
        jpeg_destroy_decompress(&self->state->cinfo);
        m_free(self->state);
        self->state = nullptr;
    }
    ox_obj_t source = self->source;
    bool own_file = self->own_file;
    self->source = ox_const_none;
    self->own_file = false;
    self->buffer_base = nullptr;
    if (own_file) {
        ox_stream_close(source);
    }
}

void common_hal_jpegio_jpegdecoder_open(jpegio_jpegdecoder_t *self, ox_obj_t source, bool own_file, bool is_buffer,
                                        int *width, int *height) {
    common_hal_jpegio_jpegdecoder_close(self);
    self->source = source;
    self->own_file = own_file;
    self->is_buffer = is_buffer;
    auto *state = static_cast<jpegio_state_t *>(m_malloc(sizeof(jpegio_state_t)));
    state->owner = self;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        jpeg_decompress_struct *cinfo = &state->cinfo;
        cinfo->err = jpeg_std_error(&state->err);
        state->err.error_exit = error_exit;
        state->err.output_message = output_message;
        cinfo->client_data = state;
        jpeg_create_decompress(cinfo);
        // Registered as open only once there is a decoder to destroy.
        self->state = state;
        state->src.init_source = init_source;
        state->src.skip_input_data = skip_input;
        state->src.resync_to_restart = jpeg_resync_to_restart;
        state->src.term_source = term_source;
        if (is_buffer) {
            ox_buffer_info_t info;
            ox_get_buffer_raise(source, &info, OX_BUFFER_READ);
            self->buffer_base = static_cast<const uint8_t *>(info.buf);
            state->src.next_input_byte = self->buffer_base;
            state->src.bytes_in_buffer = info.len;
            state->src.fill_input_buffer = fill_from_buffer;
        } else {
            state->src.next_input_byte = state->input;
            state->src.bytes_in_buffer = 0;
            state->src.fill_input_buffer = fill_from_stream;
        }
        cinfo->src = &state->src;
        jpeg_read_header(cinfo, TRUE);
        // A baseline decoder decodes one sequential Huffman-coded scan after another.
        if (cinfo->progressive_mode || cinfo->arith_code) {
            raise_result(JPEGIO_UNSUPPORTED_JPEG);
        }
        // Only grey and colour (YCbCr or RGB) images convert to RGB565; CMYK ones do not.
        if (cinfo->num_components != 1 && cinfo->num_components != 3) {
            raise_result(JPEGIO_NOT_SUPPORTED);
        }
        *width = static_cast<int>(cinfo->image_width);
        *height = static_cast<int>(cinfo->image_height);
        nlr_pop();
    } else {
        common_hal_jpegio_jpegdecoder_close(self);
        nlr_jump(nlr.ret_val);
    }
}

void common_hal_jpegio_jpegdecoder_decode(jpegio_jpegdecoder_t *self, displayio_bitmap_t *bitmap,
                                          const jpegio_placement_t *placement) {
    jpegio_placement_t p = *placement;
    jpeg_decompress_struct *cinfo = &self->state->cinfo;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        if (self->is_buffer) {
            refresh_buffer(self);
        }
        cinfo->scale_num = 1;
        cinfo->scale_denom = 1u << p.scale;
        cinfo->out_color_space = JCS_RGB565;
        cinfo->dither_mode = JDITHER_NONE;
        jpeg_start_decompress(cinfo);
        int width = static_cast<int>(cinfo->output_width);
        int height = static_cast<int>(cinfo->output_height);
        int x_end = p.x2 < width ? p.x2 : width;
        int y_end = p.y2 < height ? p.y2 : height;
        // Each decoded row, seen as a one-row bitmap, is blitted to where it lands. Rows above
        // the clip rectangle are decoded and dropped; below it the decode stops.
        size_t row_words = (static_cast<size_t>(width) + 1) / 2;
        auto *row = static_cast<uint32_t *>(m_malloc(sizeof(uint32_t) * row_words));
        displayio_bitmap_t row_bitmap;
        common_hal_displayio_bitmap_construct_from_buffer(&row_bitmap, static_cast<uint32_t>(width), 1, 16, row, true);
        int64_t skip_source = p.skip_source ? static_cast<int64_t>(p.skip_source_index) : -1;
        int64_t skip_dest = p.skip_dest ? static_cast<int64_t>(p.skip_dest_index) : -1;
        for (int py = 0; py < y_end; py++) {
            JSAMPROW rows[1] = {reinterpret_cast<JSAMPROW>(row)};
            jpeg_read_scanlines(cinfo, rows, 1);
            if (py >= p.y1 && x_end > p.x1) {
                common_hal_bitmaptools_blit(bitmap, &row_bitmap, p.x, p.y + py - p.y1, p.x1, 0, x_end, 1, skip_source,
                                            skip_dest);
            }
        }
        m_free(row);
        nlr_pop();
    } else {
        common_hal_jpegio_jpegdecoder_close(self);
        nlr_jump(nlr.ret_val);
    }
    common_hal_jpegio_jpegdecoder_close(self);
}

#endif  // LUMORADRV_HAS_JPEGLIB
