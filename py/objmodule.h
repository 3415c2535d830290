// Module objects, the registry of modules compiled into the firmware, and sys.modules.
//
// A module is its globals dict. Built-in modules are constant records in flash whose globals
// are fixed tables: loading reads the table, storing is refused, except for `builtins`
// (stores go to the built-ins override dict, created on first use) and `sys` (its one mutable
// attribute, `path`, lives in the interpreter state). Modules made at run time have an
// ordinary dict that starts with `__name__` and are registered in sys.modules under their full
// dotted name, so that a name is bound to at most one module object per interpreter run.
//
// Two tables of built-in modules exist: the plain one, which shadows files of the same name on
// the search path, and the extensible one, whose modules a file on the search path replaces.
#pragma once

#include "py/obj.h"
#include "py/objdict.h"

struct ox_print_t;

extern const ox_obj_type_t ox_type_module;

// Modules built on the operating system's mbedTLS, present where the build has it.
#if LUMORADRV_HAS_MBEDTLS
#define OX_BUILTIN_MBEDTLS_MODULE_LIST(X) \
    X(hashlib, ox_module_hashlib) \
    X(ssl, ox_module_ssl)
#else
#define OX_BUILTIN_MBEDTLS_MODULE_LIST(X)
#endif

// Modules built on the port's JPEG decoder, present where the build has it.
#if LUMORADRV_HAS_JPEGLIB
#define OX_BUILTIN_JPEG_MODULE_LIST(X) X(jpegio, ox_module_jpegio)
#else
#define OX_BUILTIN_JPEG_MODULE_LIST(X)
#endif

// The built-in modules. Each list entry is (module name, module object); a module joins a
// table by adding its line here and defining its object in its own file.
#define OX_BUILTIN_MODULE_LIST(X) \
    X(tarrow_bus_device, ox_module_tarrow_bus_device) \
    X(tarrow_bus_device_dot_i2c_device, ox_module_tarrow_bus_device_i2c_device) \
    X(tarrow_bus_device_dot_spi_device, ox_module_tarrow_bus_device_spi_device) \
    OX_BUILTIN_MBEDTLS_MODULE_LIST(X) \
    X(aesio, ox_module_aesio) \
    X(bitmapfilter, ox_module_bitmapfilter) \
    X(bitmaptools, ox_module_bitmaptools) \
    X(board, ox_module_board) \
    X(builtins, ox_module_builtins) \
    X(busdisplay, ox_module_busdisplay) \
    X(busio, ox_module_busio) \
    X(digitalio, ox_module_digitalio) \
    X(displayio, ox_module_displayio) \
    X(epaperdisplay, ox_module_epaperdisplay) \
    X(fontio, ox_module_fontio) \
    X(fourwire, ox_module_fourwire) \
    X(framebufferio, ox_module_framebufferio) \
    X(gc, ox_module_gc) \
    X(getpass, ox_module_getpass) \
    X(gifio, ox_module_gifio) \
    X(i2cdisplaybus, ox_module_i2cdisplaybus) \
    X(ipaddress, ox_module_ipaddress) \
    OX_BUILTIN_JPEG_MODULE_LIST(X) \
    X(lvfontio, ox_module_lvfontio) \
    X(math, ox_module_math) \
    X(microcontroller, ox_module_microcontroller) \
    X(msgpack, ox_module_msgpack) \
    X(orvix, ox_module_orvix) \
    X(nvm, ox_module_nvm) \
    X(os, ox_module_os) \
    X(rainbowio, ox_module_rainbowio) \
    X(random, ox_module_random) \
    X(rotaryio, ox_module_rotaryio) \
    X(sdcardio, ox_module_sdcardio) \
    X(sharpdisplay, ox_module_sharpdisplay) \
    X(socketpool, ox_module_socketpool) \
    X(storage, ox_module_storage) \
    X(struct, ox_module_struct) \
    X(supervisor, ox_module_supervisor) \
    X(sys, ox_module_sys) \
    X(terminalio, ox_module_terminalio) \
    X(tilepalettemapper, ox_module_tilepalettemapper) \
    X(time, ox_module_time) \
    X(usb_cdc, ox_module_usb_cdc) \
    X(vectorio, ox_module_vectorio) \
    X(traceback, ox_module_traceback) \
    X(warnings, ox_module_warnings) \
    X(wifi, ox_module_wifi) \
    X(zlib, ox_module_zlib) \
    X(__future__, ox_module___future__) \
    X(__main__, ox_module___main__)

#define OX_BUILTIN_EXTENSIBLE_MODULE_LIST(X) \
    X(array, ox_module_array) \
    X(collections, ox_module_collections) \
    X(errno, ox_module_errno) \
    X(io, ox_module_io) \
    X(json, ox_module_json)

#define OX_MODULE_DECLARE_(name, sym) extern const ox_obj_module_t sym;
OX_BUILTIN_MODULE_LIST(OX_MODULE_DECLARE_)
OX_BUILTIN_EXTENSIBLE_MODULE_LIST(OX_MODULE_DECLARE_)
#undef OX_MODULE_DECLARE_

// Fixed maps from module-name qstr to module object, in table order.
extern const ox_obj_dict_t ox_builtin_module_map;
extern const ox_obj_dict_t ox_builtin_extensible_module_map;

// The module registered under name, or a new one (globals holding `__name__`) registered now.
ox_obj_t ox_obj_new_module(qstr module_name);
// The built-in module of that name from the plain table (extensible false) or the
// extensible one, or null. "usys" names sys.
ox_obj_t ox_module_get_builtin(qstr module_name, bool extensible);
// Calls the module's `__init__` attribute, if it has one, with no arguments.
void ox_module_call_init(ox_obj_t module);

inline ox_obj_dict_t *ox_obj_module_get_globals(ox_obj_t module) {
    return OX_OBJ_TO_PTR<ox_obj_module_t>(module)->globals;
}
inline bool ox_obj_is_module(ox_obj_t o) {
    return ox_obj_is_type(o, &ox_type_module);
}
