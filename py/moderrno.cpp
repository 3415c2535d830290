// The errno module: the platform's error numbers by name, and errorcode from number to name.
#include "py/builtin.h"
#include "py/objfun.h"
#include "py/objmodule.h"

// Keeps the error names and numbers in one list and expands it twice, into a number-to-name dict
// and into the module's name-to-number globals. A new error is therefore added in one place and
// shows up in both directions. ox_errno_to_str searches the first table to name an error for C++
// callers. Numbers have to stay distinct, because they are the keys of that table.
#define ERRNO_LIST(X) \
    X(EPERM, 1) \
    X(ENOENT, 2) \
    X(EIO, 5) \
    X(EBADF, 9) \
    X(EAGAIN, 11) \
    X(ENOMEM, 12) \
    X(EACCES, 13) \
    X(EEXIST, 17) \
    X(ENODEV, 19) \
    X(EISDIR, 21) \
    X(EINVAL, 22) \
    X(ENOSPC, 28) \
    X(EROFS, 30) \
    X(EOPNOTSUPP, 95) \
    X(ECONNRESET, 104) \
    X(ENOBUFS, 105) \
    X(ECONNREFUSED, 111) \
    X(EADDRINUSE, 112) \
    X(ECONNABORTED, 113) \
    X(ETIMEDOUT, 116) \
    X(EHOSTUNREACH, 118) \
    X(EINPROGRESS, 119) \
    X(EALREADY, 120) \
    X(ENOTCONN, 128)

// Puts the number first, as the key: the ENOENT row becomes 2 -> ENOENT.
#define ERRNO_CODE_ENTRY_(name, num) {OX_ROM_INT(num), OX_ROM_QSTR(OX_QSTR_##name)},
static const ox_map_elem_t errorcode_table[] = {ERRNO_LIST(ERRNO_CODE_ENTRY_)};
#undef ERRNO_CODE_ENTRY_

// Keyed by small integers, so not a qstr-keyed table.
static const ox_obj_dict_t errorcode_dict = {
    {&ox_type_dict},
    {0, 1, 1, OX_ARRAY_SIZE(errorcode_table), OX_ARRAY_SIZE(errorcode_table),
     const_cast<ox_map_elem_t *>(errorcode_table)}};

// The same row the other way round, ENOENT -> 2, for use as a module attribute.
#define ERRNO_CONST_ENTRY_(name, num) {OX_ROM_QSTR(OX_QSTR_##name), OX_ROM_INT(num)},
static const ox_map_elem_t errno_module_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_errno)},
    {OX_ROM_QSTR(OX_QSTR_errorcode), OX_ROM_PTR(&errorcode_dict)},
    ERRNO_LIST(ERRNO_CONST_ENTRY_)
};
#undef ERRNO_CONST_ENTRY_
static OX_DEFINE_CONST_DICT(errno_module_globals, errno_module_globals_table);

const ox_obj_module_t ox_module_errno = {{&ox_type_module}, const_cast<ox_obj_dict_t *>(&errno_module_globals)};

qstr ox_errno_to_str(ox_obj_t errno_val) {
    // The cast drops const for the lookup's signature; the plain lookup mode adds nothing to the
    // table. For 2 the result is the qstr of ENOENT; a number not in the list, such as 3, gives 0.
    ox_map_elem_t *elem =
        ox_map_lookup(const_cast<ox_map_t *>(&errorcode_dict.map), errno_val, OX_MAP_LOOKUP);
    return elem != nullptr ? OX_OBJ_QSTR_VALUE(elem->value) : 0;
}
