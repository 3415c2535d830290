// Helpers every hardware module's Python face shares: the deinitialised-object error, the
// context-manager methods and property records.
#pragma once

#include "py/obj.h"
#include "py/objfun.h"

// ValueError for an operation on an object whose resource has been released.
OX_NORETURN void raise_deinited_error(void);

// __exit__(self, type, value, traceback): calls self.deinit() and returns None, so an
// exception raised in the with block goes on. __enter__ of such classes is ox_identity_obj.
extern const ox_obj_fun_builtin_var_t default___exit___obj;
extern const ox_obj_fun_builtin_fixed_t ox_identity_obj;

// A property record from the addresses of its getter and setter function objects
// (getter(self), setter(self, value)); a read-only one has None as its setter, so assigning
// raises the runtime's attribute error.
#define OX_DEFINE_CONST_PROPERTY(sym, getter_fun_obj, setter_fun_obj) \
    const ox_obj_property_t sym = { \
        {&ox_type_property}, {OX_ROM_PTR(getter_fun_obj), OX_ROM_PTR(setter_fun_obj), ox_const_none}}
#define OX_DEFINE_CONST_READ_ONLY_PROPERTY(sym, getter_fun_obj) \
    const ox_obj_property_t sym = {{&ox_type_property}, {OX_ROM_PTR(getter_fun_obj), ox_const_none, ox_const_none}}
