// The settings file, /settings.toml on the drive: single values looked up on demand.
//
// Every lookup opens the file, scans it from the start one byte at a time and closes it again;
// nothing is cached. The syntax is a small subset of TOML: top-level `key = value` lines,
// quoted strings with escapes, bare values, comments, and nothing after the first line that
// starts with '['. The first definition of a key wins. Lookups never raise and need no
// interpreter unless the caller passes a growable vstr (which allocates on the collected heap).
#pragma once

#include <cstddef>

#include "py/obj.h"
#include "py/vstr.h"

enum settings_err_t : unsigned {
    SETTINGS_OK = 0,
    SETTINGS_ERR_OPEN = 1,       // no drive, or the file cannot be opened
    SETTINGS_ERR_UNICODE = 2,    // a \u or \U escape names a code point of 0x110000 or more
    SETTINGS_ERR_LENGTH = 3,     // the value does not fit the caller's buffer
    SETTINGS_ERR_NOT_FOUND = 4,  // not in the file, or only after the first table header
    SETTINGS_ERR_BAD_VALUE = 5,  // a syntax error in the value, or a value of the wrong kind
};

// The value's text is appended to vstr; a fixed vstr that overflows only has its length
// increased (the text never overruns it), so the caller can see SETTINGS_ERR_LENGTH coming.
settings_err_t settings_get_vstr(const char *key, vstr_t *vstr, bool *quoted);
settings_err_t settings_get_raw_vstr(const char *key, vstr_t *vstr);
// Into buffer[size], NUL-terminated; SETTINGS_ERR_LENGTH when text and terminator exceed size
// (the buffer then holds as much as fits, terminated).
settings_err_t settings_get_buf_terminated(const char *key, char *buffer, size_t size, bool *quoted);

// Typed readers. These three report invalid values on the console; the others are silent.
settings_err_t settings_get_str(const char *key, char *buffer, size_t size);  // quoted only
settings_err_t settings_get_int(const char *key, ox_int_t *value);            // unquoted only
settings_err_t settings_get_float(const char *key, ox_float_t *value);        // unquoted only
settings_err_t settings_get_bool(const char *key, bool *value);               // true / false
// A quoted value becomes a str; otherwise the first of boolean, integer and float that parses.
// Needs an interpreter (the str and a big integer live on the collected heap).
settings_err_t settings_get_obj(const char *key, ox_obj_t *value);

// The interpretation of one value's text, shared by the readers above.
settings_err_t settings_parse_int(const char *text, size_t len, ox_int_t *value);
settings_err_t settings_parse_bool(const char *text, size_t len, bool *value);
settings_err_t settings_parse_float(const char *text, size_t len, ox_float_t *value);

// The file as the scanner reads it. read_byte answers 0 at the end of the file and on an
// error; more is false once the position reached the size or the file reported an error.
struct settings_file_t {
    void *context;
    uint8_t (*read_byte)(void *context);
    bool (*more)(void *context);
    void (*seek_to_end)(void *context);
    void (*close)(void *context);
};

// Opens /settings.toml on the drive's volume through the FAT engine; false when there is no
// drive or no file. A test may point this elsewhere.
extern bool (*settings_file_open)(settings_file_t *file);
