// Time stamps and serial numbers for the FAT engine (get_fattime and make_volid of
// lib/oofatfs/diskio.h are defined beside this).
//
// The board has no clock that survives a reset, so files are stamped with one fixed time
// unless a workflow that knows the real time sets an override while it writes.
#pragma once

#include <cstdint>

// 2016-09-01 16:43:34 in FAT packing.
constexpr uint32_t FILESYSTEM_DEFAULT_FATTIME = 0x49218571;

// Stamps later writes with time (FAT packing); 0 returns to the fixed time. Main thread.
void override_fattime(uint32_t time);
