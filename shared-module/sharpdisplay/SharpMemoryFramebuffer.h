// sharpdisplay.SharpMemoryFramebuffer: the frame buffer of a memory LCD on an SPI bus, laid out
// as the panel's write command takes it, so that sending a row is one SPI write:
//   byte 0: the write command (0x80, or 0x90 for the colour panels), whose bit 0x40 (VCOM)
//           is inverted before every transfer;
//   then per row y: its address (monochrome: y + 1 with its bit order reversed; colour:
//           y + 1), the pixels (1 bit each, or 4 for colour, the first pixel in the most
//           significant bits), a zero byte;
//   a final zero byte.
// The panel's select line is active high.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/obj.h"
#include "shared-bindings/digitalio/DigitalInOut.h"

struct sharpdisplay_framebuffer_obj_t {
    ox_obj_base_t base;
    ox_obj_t bus;  // busio.SPI
    ox_obj_t chip_select;  // DigitalInOut
    uint8_t *buffer;  // on the port heap, made on first use
    size_t buffer_len;
    uint16_t width;
    uint16_t height;
    uint32_t baudrate;
    bool full_refresh;  // every row goes out next time
    bool jdi_display;
    bool deinited;
};

extern const ox_obj_type_t sharpdisplay_framebuffer_type;

// Bytes per row in the buffer: the address byte, the pixels and the trailing zero.
uint16_t sharpdisplay_row_stride(uint16_t width, bool jdi_display);
// The row's address byte.
uint8_t sharpdisplay_row_address(uint16_t y, bool jdi_display);

void common_hal_sharpdisplay_framebuffer_construct(sharpdisplay_framebuffer_obj_t *self, ox_obj_t spi,
                                                   ox_obj_t chip_select, uint32_t baudrate, uint16_t width,
                                                   uint16_t height, bool jdi_display);
void common_hal_sharpdisplay_framebuffer_deinit(sharpdisplay_framebuffer_obj_t *self);
// Makes the buffer on first use (MemoryError when the port heap has no room).
void common_hal_sharpdisplay_framebuffer_get_bufinfo(sharpdisplay_framebuffer_obj_t *self, ox_buffer_info_t *bufinfo);
// Sends the rows set in the mask (every row after the buffer was made); nothing while the SPI
// bus is taken.
void common_hal_sharpdisplay_framebuffer_swapbuffers(sharpdisplay_framebuffer_obj_t *self, const uint32_t *mask);
