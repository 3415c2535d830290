// The internal flash drive below the file system: the port's page cache over the flash
// area (implemented by the port), and the supervisor's flush timing on top of it.
//
// Blocks are 512 bytes, numbered from 0 at the start of the drive's flash area; the block
// count excludes the port's scratch page. Every supervisor_flash_* and port_internal_* call
// is atomic with respect to the others: they serialise on the port's recursive flash mutex,
// which supervisor_flash_lock also takes (so a caller can join its own bookkeeping to a
// block operation). Callers are the main thread and the USB stack's thread; never interrupt
// context.
//
// Invariant of the flush timing: whenever written data may sit only in RAM (the page cache),
// filesystem_dirty is true and the supervisor tick is held on, so the countdown flushes it
// within about a second. Only supervisor_flash_flush, which writes the cache out first,
// clears it.
#pragma once

#include <cstdint>

#include "extmod/vfs_fat.h"

constexpr uint32_t FILESYSTEM_BLOCK_SIZE = 512;
constexpr uint32_t FILESYSTEM_FLUSH_INTERVAL_MS = 1000;

// ---------------------------------------------------------------------------------------------
// The port's page cache

// Opens the drive's flash area and learns its geometry; idempotent. Without an area (or
// memory for the row flags) the block count stays 0 and every block operation fails.
void supervisor_flash_init(void);
uint32_t supervisor_flash_get_block_size(void);
uint32_t supervisor_flash_get_block_count(void);
// 0 on success, 1 on error (a block beyond the count, or a flash failure; nothing is read
// or written when the range is out of bounds).
uint32_t supervisor_flash_read_blocks(uint8_t *dest, uint32_t block, uint32_t count);
uint32_t supervisor_flash_write_blocks(const uint8_t *src, uint32_t block, uint32_t count);
// Writes the cached page to flash, keeping the cache. True when nothing is left unwritten.
bool port_internal_flash_flush(void);
// Writes the cached page and gives its RAM back (kept if the page could not be written).
void supervisor_flash_release_cache(void);
void supervisor_flash_lock(void);
void supervisor_flash_unlock(void);

// ---------------------------------------------------------------------------------------------
// Flush timing (supervisor)

// The flush countdown in ticks; 0 stops it. Written by the tick and the main thread.
extern volatile uint32_t filesystem_flush_interval_ms;
extern volatile bool filesystem_flush_requested;
// Blocks were written since the last flush; the supervisor tick is held on meanwhile.
extern volatile bool filesystem_dirty;

// Marks the drive dirty (holding the tick on) before a block write. Callers hold the flash
// lock across this and the write, so a concurrent flush cannot clear the mark in between.
void filesystem_mark_dirty(void);
// Port flush, then (if everything reached flash) releases the tick and clears the mark.
void supervisor_flash_flush(void);
// From the 1 ms tick, interrupt context: counts down while dirty and requests a flush.
void filesystem_tick(void);
// From the background tick, main thread: carries out a requested flush.
void filesystem_background(void);

// ---------------------------------------------------------------------------------------------
// The drive's block device, as the FAT engine and the USB host see it

// Device block 0 is a synthetic partition table with one FAT partition from block 1 over
// every flash block; device block n >= 1 is flash block n - 1, so the device has flash
// block count + 1 blocks. Writing block 0 alone is accepted and discarded (formatting
// rewrites the partition's type byte), a write over block 0 and beyond is refused. The
// transfers return 0 on success and 1 on error.
void supervisor_flash_init_vfs(fs_user_mount_t *vfs);
int flash_read_blocks(ox_obj_t self, uint8_t *dest, uint32_t block, uint32_t count);
int flash_write_blocks(ox_obj_t self, uint8_t *src, uint32_t block, uint32_t count);
// Handles initialise, deinitialise, sync, block count and block size; false for the others.
bool flash_ioctl(ox_obj_t self, uint32_t op, uint32_t arg, ox_int_t *out);
