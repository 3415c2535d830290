// The port's page cache over the drive's flash area (flash-map area 3).
//
// The area is a sequence of erase pages; its last page is the scratch page, never part of
// the volume. A block write to a page that is not cached either programs the block straight
// to flash (the block reads as erased) or makes the page the one cached page: its changed
// blocks wait in RAM (up to one buffer per block of the page, from the port heap) until a
// flush reads the page's other blocks, erases the page and programs it back. Without memory
// for the buffers the scratch page takes their place: changed blocks are programmed into the
// scratch page's slots, and a flush copies the page's unchanged blocks beside them, erases
// the page and copies all slots back.
//
// Invariants: a byte is programmed only while it reads as erased (a scratch slot is
// programmed at most once between erases of the scratch page); a block flagged as current
// (ROW_CURRENT) reads from the cache or scratch slot, every other block from flash; the RAM
// buffers exist only while a page is cached. The shared interface is supervisor/shared/flash.h.
#pragma once

#include <cstdint>

// Row flags, one byte per block of the cached page.
enum : uint8_t {
    ROW_CURRENT = 0x01,  // the block's content is in the cache (or scratch slot)
    ROW_DIRTY = 0x02,    // written since the last flush
    ROW_ERASED = 0x04,   // reads as erased: needs no programming
};

// What a reset does to the cache: forgets the area and the cached page without writing
// anything, so the next supervisor_flash_init starts afresh.
void supervisor_flash_deinit(void);

// For tests: the area offset of the cached page (-1: none) and whether RAM buffers hold it.
int32_t port_internal_flash_current_page(void);
bool port_internal_flash_has_ram_cache(void);
