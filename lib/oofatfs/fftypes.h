// Fixed-width integer names used across the FAT engine's interface.
#pragma once

#include <cstdint>

typedef unsigned int UINT;
typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef uint64_t QWORD;
typedef uint16_t WCHAR; // one UTF-16 unit
typedef char TCHAR;     // paths and names are UTF-8 at the interface
typedef DWORD LBA_t;    // sector number on the device
typedef QWORD FSIZE_t;  // file size and position (exFAT files may exceed 4 GiB)
