// Exception objects, their built-in hierarchy and tracebacks.
#pragma once

#include <cstdarg>

#include "py/messages.h"
#include "py/obj.h"
#include "py/objtuple.h"

// (file qstr, line, function qstr or 0) triples; the first triple is the innermost frame.
struct ox_obj_traceback_t {
    ox_obj_base_t base;
    uint16_t alloc;  // words
    uint16_t len;    // words
    size_t *data;
};

struct ox_obj_exception_t {
    ox_obj_base_t base;
    ox_obj_tuple_t *args;  // the empty tuple constant when there are none
    ox_obj_traceback_t *traceback;  // the empty traceback constant when none
    // The chained exceptions as objects (an instance of a Python-defined exception class, or a
    // native exception), or null; their fields are read through ox_obj_exception_get_native.
    struct ox_obj_exception_t *cause;
    struct ox_obj_exception_t *context;
    bool suppress_context;
    bool marked;  // set while a chain is printed, to stop at cycles
};
static_assert(sizeof(ox_obj_exception_t) == 24);

extern const ox_obj_type_t ox_type_traceback;
extern const ox_obj_traceback_t ox_const_empty_traceback_obj;

// The built-in exception types with their bases, in hierarchy order.
#define OX_EXCEPTION_LIST(X) \
    X(BaseException, object) \
    X(Exception, BaseException) \
    X(GeneratorExit, BaseException) \
    X(KeyboardInterrupt, BaseException) \
    X(ReloadException, BaseException) \
    X(SystemExit, BaseException) \
    X(ArithmeticError, Exception) \
    X(AssertionError, Exception) \
    X(AttributeError, Exception) \
    X(EOFError, Exception) \
    X(ImportError, Exception) \
    X(LookupError, Exception) \
    X(MemoryError, Exception) \
    X(NameError, Exception) \
    X(OSError, Exception) \
    X(RuntimeError, Exception) \
    X(StopAsyncIteration, Exception) \
    X(StopIteration, Exception) \
    X(SyntaxError, Exception) \
    X(TypeError, Exception) \
    X(ValueError, Exception) \
    X(Warning, Exception) \
    X(OverflowError, ArithmeticError) \
    X(ZeroDivisionError, ArithmeticError) \
    X(IndexError, LookupError) \
    X(KeyError, LookupError) \
    X(ConnectionError, OSError) \
    X(TimeoutError, OSError) \
    X(gaierror, OSError) \
    X(BrokenPipeError, ConnectionError) \
    X(NotImplementedError, RuntimeError) \
    X(IndentationError, SyntaxError) \
    X(UnicodeError, ValueError) \
    X(FutureWarning, Warning)

#define OX_EXCEPTION_DECLARE(name, base) extern const ox_obj_type_t ox_type_##name;
OX_EXCEPTION_LIST(OX_EXCEPTION_DECLARE)
#undef OX_EXCEPTION_DECLARE

ox_obj_t ox_obj_exception_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args);
ox_obj_t ox_obj_new_exception(const ox_obj_type_t *exc_type);
ox_obj_t ox_obj_new_exception_arg1(const ox_obj_type_t *exc_type, ox_obj_t arg);
ox_obj_t ox_obj_new_exception_args(const ox_obj_type_t *exc_type, size_t n_args, const ox_obj_t *args);
// With a message (stored compressed; expanded into the exception's own text) or a format
// message filled from the arguments. Out of memory: the exception loses its text, never its type.
ox_obj_t ox_obj_new_exception_msg(const ox_obj_type_t *exc_type, ox_rom_error_text_t msg);
ox_obj_t ox_obj_new_exception_msg_varg(const ox_obj_type_t *exc_type, ox_rom_error_text_t fmt, ...);
ox_obj_t ox_obj_new_exception_msg_vlist(const ox_obj_type_t *exc_type, ox_rom_error_text_t fmt, va_list ap);
// With a plain text that outlives the exception (not a message of the firmware's own).
ox_obj_t ox_obj_new_exception_msg_str(const ox_obj_type_t *exc_type, const char *text);

// The text for an error number: a descriptive one for the common numbers, copied into buf
// when it fits in len bytes; null otherwise.
const char *ox_common_errno_to_str(ox_obj_t errno_val, char *buf, size_t len);

// Tracebacks (never raising; an entry that finds no memory is dropped).
void ox_obj_exception_add_traceback(ox_obj_t exc, qstr file, size_t line, qstr block);
void ox_obj_exception_clear_traceback(ox_obj_t exc);
void ox_obj_exception_get_traceback(ox_obj_t exc, size_t *n, size_t **values);

// The exception with its chain (causes and contexts, each printed once) and its traceback,
// then its type name and message. limit 0 prints every frame; limit > 0 the limit outermost,
// outermost first; limit < 0 the |limit| innermost, innermost first.
void ox_obj_print_exception(const struct ox_print_t *print, ox_obj_t exc);
void ox_obj_print_exception_with_limit(const struct ox_print_t *print, ox_obj_t exc, ox_int_t limit);

// Sets an exception record to a fresh state of the given type (empty args, no traceback).
void ox_obj_exception_initialize0(ox_obj_exception_t *exc, const ox_obj_type_t *type);

bool ox_obj_is_exception_type(ox_obj_t o);
bool ox_obj_is_exception_instance(ox_obj_t o);
bool ox_obj_is_native_exception_instance(ox_obj_t o);
bool ox_obj_exception_match(ox_obj_t exc, const ox_obj_type_t *exc_type);
ox_obj_exception_t *ox_obj_exception_get_native(ox_obj_t o);
ox_obj_t ox_obj_exception_get_value(ox_obj_t exc);

// True when type is t or derives from it through the parent slots of native types.
bool ox_obj_type_is_subclass_native(const ox_obj_type_t *type, const ox_obj_type_t *t);
