// Memory LCD frame buffers: the buffer in the panel's line format and its transfer.
#include "shared-module/sharpdisplay/SharpMemoryFramebuffer.h"

#include <cstring>

#include "py/gc.h"
#include "py/runtime.h"
#include "shared-bindings/busio/SPI.h"
#include "supervisor/port_heap.h"

namespace {

busio_spi_obj_t *spi_of(sharpdisplay_framebuffer_obj_t *self) {
    return OX_OBJ_TO_PTR<busio_spi_obj_t>(self->bus);
}

void set_select(sharpdisplay_framebuffer_obj_t *self, bool on) {
    digitalinout_set_value(OX_OBJ_TO_PTR<digitalio_digitalinout_obj_t>(self->chip_select), on);
}

}  // namespace

uint16_t sharpdisplay_row_stride(uint16_t width, bool jdi_display) {
    return static_cast<uint16_t>((jdi_display ? (width + 1) / 2 : (width + 7) / 8) + 2);
}

uint8_t sharpdisplay_row_address(uint16_t y, bool jdi_display) {
    uint8_t a = static_cast<uint8_t>(y + 1);
    if (jdi_display) {
        return a;
    }
    // The monochrome panel takes the address least significant bit first.
    uint8_t r = 0;
    for (int i = 0; i < 8; i++) {
        r = static_cast<uint8_t>(r | (((a >> i) & 1) << (7 - i)));
    }
    return r;
}

void common_hal_sharpdisplay_framebuffer_construct(sharpdisplay_framebuffer_obj_t *self, ox_obj_t spi,
                                                   ox_obj_t chip_select, uint32_t baudrate, uint16_t width,
                                                   uint16_t height, bool jdi_display) {
    self->bus = spi;
    self->chip_select = chip_select;
    self->baudrate = baudrate;
    self->width = width;
    self->height = height;
    self->jdi_display = jdi_display;
    self->buffer = nullptr;
    self->buffer_len = 0;
    self->full_refresh = true;
    self->deinited = false;
    // Deselected (low) until a transfer: the select line is active high.
    digitalinout_switch_to_output(OX_OBJ_TO_PTR<digitalio_digitalinout_obj_t>(chip_select), false,
                                  DRIVE_MODE_PUSH_PULL);
}

void common_hal_sharpdisplay_framebuffer_deinit(sharpdisplay_framebuffer_obj_t *self) {
    if (self->deinited) {
        return;
    }
    self->deinited = true;
    digitalinout_deinit(OX_OBJ_TO_PTR<digitalio_digitalinout_obj_t>(self->chip_select));
    port_free(OX_OBJ_TO_PTR<digitalio_digitalinout_obj_t>(self->chip_select));
    self->chip_select = ox_const_none;
    port_free(self->buffer);
    self->buffer = nullptr;
    self->buffer_len = 0;
}

void common_hal_sharpdisplay_framebuffer_get_bufinfo(sharpdisplay_framebuffer_obj_t *self, ox_buffer_info_t *bufinfo) {
    if (self->buffer == nullptr && !self->deinited) {
        uint16_t stride = sharpdisplay_row_stride(self->width, self->jdi_display);
        size_t len = static_cast<size_t>(stride) * self->height + 2;
        uint8_t *b = static_cast<uint8_t *>(port_malloc(len, true));
        if (b == nullptr) {
            m_malloc_fail(len);
        }
        memset(b, 0, len);
        b[0] = self->jdi_display ? 0x90 : 0x80;
        for (uint16_t y = 0; y < self->height; y++) {
            b[1 + static_cast<size_t>(y) * stride] = sharpdisplay_row_address(y, self->jdi_display);
        }
        self->buffer = b;
        self->buffer_len = len;
        self->full_refresh = true;
    }
    bufinfo->buf = self->buffer;
    bufinfo->len = self->buffer_len;
    bufinfo->typecode = 'B';
}

void common_hal_sharpdisplay_framebuffer_swapbuffers(sharpdisplay_framebuffer_obj_t *self, const uint32_t *mask) {
    busio_spi_obj_t *spi = spi_of(self);
    if (self->buffer == nullptr || self->deinited || !common_hal_busio_spi_try_lock(spi)) {
        return;
    }
    common_hal_busio_spi_configure(spi, self->baudrate, 0, 0, 8);
    set_select(self, true);
    self->buffer[0] ^= 0x40;
    common_hal_busio_spi_write(spi, self->buffer, 1);
    uint16_t stride = sharpdisplay_row_stride(self->width, self->jdi_display);
    for (uint16_t y = 0; y < self->height; y++) {
        if (self->full_refresh || (mask[y / 32] & (1u << (y % 32))) != 0) {
            common_hal_busio_spi_write(spi, self->buffer + 1 + static_cast<size_t>(y) * stride, stride);
        }
    }
    static const uint8_t trailer[2] = {0, 0};
    common_hal_busio_spi_write(spi, trailer, self->jdi_display ? 2 : 1);
    set_select(self, false);
    common_hal_busio_spi_unlock(spi);
    self->full_refresh = false;
}
