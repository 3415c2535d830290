// Exception objects: construction (with the emergency fall-backs for out-of-memory), the
// built-in hierarchy, matching, and printing of the exception itself.
#include "py/objexcept.h"

#include <cstdarg>
#include <cstring>

#include "py/builtin.h"
#include "py/gc.h"
#include "py/objstr.h"
#include "py/objtype.h"
#include "py/oxprint.h"
#include "py/oxstate.h"
#include "py/runtime.h"

const ox_obj_traceback_t ox_const_empty_traceback_obj = {{&ox_type_traceback}, 0, 0, nullptr};

static void traceback_print(const ox_print_t *print, ox_obj_t o, ox_print_kind_t) {
    ox_print_str(print, "<traceback object>");
    (void)o;
}

OX_DEFINE_CONST_OBJ_TYPE(ox_type_traceback, OX_QSTR_traceback, OX_TYPE_FLAG_NONE, (print, traceback_print));

ox_obj_exception_t *ox_obj_exception_get_native(ox_obj_t o) {
    // An instance of a Python-defined exception class keeps its native exception as its
    // native part. One made by __new__ alone has none yet: build it bare rather than hand out
    // the placeholder, since tracebacks are added to whatever this returns.
    if (ox_obj_is_instance(o)) {
        auto *inst = OX_OBJ_TO_PTR<ox_obj_instance_t>(o);
        if (inst->subobj[0] == OX_OBJ_FROM_PTR(&native_base_init_wrapper_obj)) {
            const ox_obj_type_t *native = nullptr;
            ox_obj_instance_count_native_bases(inst->base.type, &native);
            inst->subobj[0] = OX_OBJ_TYPE_GET_SLOT(native, make_new)(native, 0, 0, nullptr);
        }
        return OX_OBJ_TO_PTR<ox_obj_exception_t>(inst->subobj[0]);
    }
    return OX_OBJ_TO_PTR<ox_obj_exception_t>(o);
}

// The message part: nothing for no arguments, the one argument in str form, or the tuple.
const char *ox_common_errno_to_str(ox_obj_t errno_val, char *buf, size_t len);

static void exception_print(const ox_print_t *print, ox_obj_t o, ox_print_kind_t kind) {
    ox_obj_exception_t *exc = ox_obj_exception_get_native(o);
    // The subclass flag is a bit combined with the print kind. It is split off here so that the
    // kind can be compared by equality. With the flag set the type name is left out, while
    // PRINT_EXC still writes the ": " separator.
    unsigned k = kind & ~PRINT_EXC_SUBCLASS;
    bool subclass = (kind & PRINT_EXC_SUBCLASS) != 0;
    if (k == PRINT_EXC && !subclass) {
        ox_print_str(print, qstr_str(exc->base.type->name));
        ox_print_str(print, ": ");
    } else if (k == PRINT_EXC) {
        ox_print_str(print, ": ");
    }
    // For ValueError(1, 2), PRINT_REPR writes the name here and then falls through to the tuple at
    // the end, giving "ValueError(1, 2)". PRINT_STR gives just "(1, 2)", and PRINT_EXC gives
    // "ValueError: (1, 2)".
    if (k == PRINT_REPR && !subclass) {
        ox_print_str(print, qstr_str(exc->base.type->name));
    } else if (k == PRINT_STR || k == PRINT_EXC) {
        if (exc->args->len == 0) {
            return;
        }
        // OSError(errno[, text]) with a known number reads "[Errno n] description[: text]".
        if (exc->base.type == &ox_type_OSError && exc->args->len <= 2) {
            char buf[50];
            // A non-null text also proves that the first argument is a small int, which makes the
            // OX_OBJ_SMALL_INT_VALUE below valid. OSError(2, "x") prints "[Errno 2] No such
            // file/directory: x", while OSError(99) has no text and falls through to the
            // one-argument case, printing "99".
            const char *text = ox_common_errno_to_str(exc->args->items[0], buf, sizeof buf);
            if (text != nullptr) {
                ox_printf(print, "[Errno %d] %s", static_cast<int>(OX_OBJ_SMALL_INT_VALUE(exc->args->items[0])), text);
                if (exc->args->len == 2) {
                    ox_print_str(print, ": ");
                    ox_obj_print_helper(print, exc->args->items[1], PRINT_STR);
                }
                return;
            }
        }
        if (exc->args->len == 1) {
            ox_obj_print_helper(print, exc->args->items[0], PRINT_STR);
            return;
        }
    }
    ox_obj_print_helper(print, OX_OBJ_FROM_PTR(exc->args), PRINT_REPR);
}

const char *ox_common_errno_to_str(ox_obj_t errno_val, char *buf, size_t len) {
    if (!ox_obj_is_small_int(errno_val)) {
        return nullptr;
    }
    // The common numbers have a descriptive text; the others are shown by their symbolic name.
    ox_rom_error_text_t text = nullptr;
    switch (OX_OBJ_SMALL_INT_VALUE(errno_val)) {
        case 1:  // EPERM
            text = OX_ERROR_TEXT("Operation not permitted");
            break;
        case 2:  // ENOENT
            text = OX_ERROR_TEXT("No such file/directory");
            break;
        case 5:  // EIO
            text = OX_ERROR_TEXT("Input/output error");
            break;
        case 13:  // EACCES
            text = OX_ERROR_TEXT("Permission denied");
            break;
        case 17:  // EEXIST
            text = OX_ERROR_TEXT("File exists");
            break;
        case 19:  // ENODEV
            text = OX_ERROR_TEXT("No such device");
            break;
        case 22:  // EINVAL
            text = OX_ERROR_TEXT("Invalid argument");
            break;
        case 28:  // ENOSPC
            text = OX_ERROR_TEXT("No space left on device");
            break;
        case 30:  // EROFS
            text = OX_ERROR_TEXT("Read-only filesystem");
            break;
        default:
            break;
    }
    if (text != nullptr && decompress_length(text) <= len) {
        return decompress(text, buf);
    }
    // The others read as their symbolic name from errno.errorcode (EBADF), when listed.
    qstr name = ox_errno_to_str(errno_val);
    if (name == 0) {
        return nullptr;
    }
    size_t name_len;
    const char *name_text = reinterpret_cast<const char *>(qstr_data(name, &name_len));
    if (name_len >= len) {
        return nullptr;
    }
    std::memcpy(buf, name_text, name_len);
    buf[name_len] = '\0';
    return buf;
}

// Attributes of every exception type. Loads: args, value (StopIteration only), __cause__,
// __context__, __suppress_context__, __traceback__, and for OSError and its subclasses errno,
// strerror, filename, filename2. Stores: the chaining attributes and __traceback__.
static void exception_attr(ox_obj_t self, qstr attr, ox_obj_t *dest) {
    // dest carries both the request and the answer. On entry a null dest[0] means load, and the
    // sentinel with a value in dest[1] means store. A load answers by filling dest[0], a store by
    // setting it to null, and an attribute that is not handled leaves dest unchanged.
    ox_obj_exception_t *exc = ox_obj_exception_get_native(self);
    auto exc_or_none = [](ox_obj_exception_t *e) { return e == nullptr ? ox_const_none : OX_OBJ_FROM_PTR(e); };
    if (dest[0] != OX_OBJ_NULL) {
        if (dest[0] != OX_OBJ_SENTINEL || dest[1] == OX_OBJ_NULL) {
            return;  // deleting is not supported
        }
        ox_obj_t value = dest[1];
        if (attr == OX_QSTR___cause__ || attr == OX_QSTR___context__) {
            // None is stored as a null link, and loads turn null back into None through
            // exc_or_none.
            ox_obj_exception_t *link = nullptr;
            if (value != ox_const_none) {
                if (!ox_obj_is_exception_instance(value)) {
                    ox_raise_msg_varg(&ox_type_TypeError, OX_ERROR_TEXT("%q must be of type %q or %q, not %q"), attr,
                                      static_cast<qstr>(OX_QSTR_BaseException), static_cast<qstr>(OX_QSTR_None),
                                      ox_obj_get_type_qstr(value));
                }
                // Links hold the exception object itself, so its Python class stays visible.
                link = OX_OBJ_TO_PTR<ox_obj_exception_t>(value);
            }
            if (attr == OX_QSTR___cause__) {
                exc->cause = link;
                // Storing a cause hides the context, even when the cause is None. After storing
                // None, cause is null and suppress_context is true, so the printer finds nothing
                // to chain, which is the effect of "raise X from None".
                exc->suppress_context = true;
            } else {
                exc->context = link;
            }
        } else if (attr == OX_QSTR___suppress_context__) {
            exc->suppress_context = ox_obj_is_true(value);
        } else if (attr == OX_QSTR___traceback__) {
            if (value == ox_const_none) {
                // None maps to the shared empty record, and loading __traceback__ turns that
                // record back into None, so the constant is not handed out as an object.
                exc->traceback = const_cast<ox_obj_traceback_t *>(&ox_const_empty_traceback_obj);
            } else if (ox_obj_is_type(value, &ox_type_traceback)) {
                exc->traceback = OX_OBJ_TO_PTR<ox_obj_traceback_t>(value);
            } else {
                ox_raise_msg_varg(&ox_type_TypeError, OX_ERROR_TEXT("%q must be of type %q or %q, not %q"), attr,
                                  static_cast<qstr>(OX_QSTR_traceback), static_cast<qstr>(OX_QSTR_None),
                                  ox_obj_get_type_qstr(value));
            }
        } else {
            return;
        }
        // Reached after a successful store; the null tells the caller that the attribute was
        // accepted. The error branches above raise before this point, and an unknown name returns
        // with the sentinel still in place.
        dest[0] = OX_OBJ_NULL;
        return;
    }
    size_t n = exc->args->len;
    const ox_obj_t *args = exc->args->items;
    if (attr == OX_QSTR_args) {
        dest[0] = OX_OBJ_FROM_PTR(exc->args);
    } else if (attr == OX_QSTR_value && exc->base.type == &ox_type_StopIteration) {
        dest[0] = n == 0 ? ox_const_none : args[0];
    } else if (attr == OX_QSTR___cause__) {
        dest[0] = exc_or_none(exc->cause);
    } else if (attr == OX_QSTR___context__) {
        dest[0] = exc_or_none(exc->context);
    } else if (attr == OX_QSTR___suppress_context__) {
        dest[0] = ox_obj_new_bool(exc->suppress_context);
    } else if (attr == OX_QSTR___traceback__) {
        dest[0] = exc->traceback == nullptr || exc->traceback == &ox_const_empty_traceback_obj
                      ? ox_const_none
                      : OX_OBJ_FROM_PTR(exc->traceback);
    } else if (ox_obj_type_is_subclass_native(exc->base.type, &ox_type_OSError)) {
        if (attr == OX_QSTR_errno) {
            dest[0] = n == 0 ? ox_const_none : args[0];
        } else if (attr == OX_QSTR_strerror) {
            // With the number alone, the description is looked up and copied into a new str,
            // because buf is on the stack. With two or more arguments the caller's own second
            // argument is returned, even if the number has a known description.
            if (n == 1) {
                char buf[50];
                const char *text = ox_common_errno_to_str(args[0], buf, sizeof buf);
                dest[0] = text == nullptr ? ox_const_none : ox_obj_new_str_copy(&ox_type_str, reinterpret_cast<const uint8_t *>(text), std::strlen(text));
            } else {
                dest[0] = n >= 2 ? args[1] : ox_const_none;
            }
        } else if (attr == OX_QSTR_filename) {
            dest[0] = n > 2 ? args[2] : ox_const_none;
        } else if (attr == OX_QSTR_filename2) {
            // Argument 3 is skipped: OSError(2, "t", "a", 0, "b") gives filename "a" and filename2
            // "b".
            dest[0] = n > 4 ? args[4] : ox_const_none;
        }
    }
}

// Each listed type gets the same constructor, printer and attribute handler, and differs in its
// name and parent. The shared make_new also serves as the identity mark that
// ox_obj_is_exception_type and ox_obj_is_native_exception_instance look for, so replacing it for
// one type changes those tests.
#define OX_EXCEPTION_DEFINE(name, base_name) \
    OX_DEFINE_CONST_OBJ_TYPE(ox_type_##name, OX_QSTR_##name, OX_TYPE_FLAG_NONE, \
                             (make_new, ox_obj_exception_make_new), (print, exception_print), (attr, exception_attr), \
                             (parent, &ox_type_##base_name));
// BaseException has no base among the exception types; `object` stands above it.
OX_EXCEPTION_LIST(OX_EXCEPTION_DEFINE)
#undef OX_EXCEPTION_DEFINE

void ox_obj_exception_initialize0(ox_obj_exception_t *exc, const ox_obj_type_t *type) {
    // Each field is set because the record may be the reused emergency one, still holding the
    // state of an earlier exception. args and traceback point at shared constants, which must be
    // replaced rather than written through.
    exc->base.type = type;
    exc->args = const_cast<ox_obj_tuple_t *>(&ox_const_empty_tuple_obj);
    exc->traceback = const_cast<ox_obj_traceback_t *>(&ox_const_empty_traceback_obj);
    exc->cause = nullptr;
    exc->context = nullptr;
    exc->suppress_context = false;
    exc->marked = false;
}

// Allocates the record without raising; with no memory the one emergency record is reused,
// so an out-of-memory condition can still be reported.
static ox_obj_exception_t *exception_alloc(const ox_obj_type_t *type) {
    auto *exc = static_cast<ox_obj_exception_t *>(m_malloc_maybe(sizeof(ox_obj_exception_t)));
    if (exc == nullptr) {
        // There is a single such record per VM state, so a later exception made without memory
        // overwrites an earlier one that still lives in it.
        exc = &OX_STATE_VM(ox_emergency_exception_obj);
    }
    ox_obj_exception_initialize0(exc, type);
    return exc;
}

// The runtime's own exceptions, made without raising: with no memory the emergency record
// stands in and the arguments may be lost, so that running out of memory can be reported.
static ox_obj_t exception_new_quietly(const ox_obj_type_t *type, size_t n_args, const ox_obj_t *args) {
    ox_obj_exception_t *exc = exception_alloc(type);
    if (n_args != 0) {
        auto *t = static_cast<ox_obj_tuple_t *>(m_malloc_maybe(sizeof(ox_obj_tuple_t) + n_args * sizeof(ox_obj_t)));
        if (t != nullptr) {
            t->base.type = &ox_type_tuple;
            t->len = n_args;
            std::memcpy(t->items, args, n_args * sizeof(ox_obj_t));
            exc->args = t;
        }
    }
    return OX_OBJ_FROM_PTR(exc);
}

// An exception a program constructs: with no memory that is a MemoryError, as for any other
// object (the emergency record is shared, and must not become two of the program's objects).
ox_obj_t ox_obj_exception_make_new(const ox_obj_type_t *type, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    if (n_kw != 0) {
        ox_raise_TypeError(OX_ERROR_TEXT("function doesn't take keyword arguments"));
    }
    auto *exc = static_cast<ox_obj_exception_t *>(m_malloc(sizeof(ox_obj_exception_t)));
    ox_obj_exception_initialize0(exc, type);
    if (n_args != 0) {
        auto *t = static_cast<ox_obj_tuple_t *>(m_malloc(sizeof(ox_obj_tuple_t) + n_args * sizeof(ox_obj_t)));
        t->base.type = &ox_type_tuple;
        t->len = n_args;
        std::memcpy(t->items, args, n_args * sizeof(ox_obj_t));
        exc->args = t;
    }
    return OX_OBJ_FROM_PTR(exc);
}

ox_obj_t ox_obj_new_exception(const ox_obj_type_t *exc_type) {
    return exception_new_quietly(exc_type, 0, nullptr);
}

ox_obj_t ox_obj_new_exception_arg1(const ox_obj_type_t *exc_type, ox_obj_t arg) {
    return exception_new_quietly(exc_type, 1, &arg);
}

ox_obj_t ox_obj_new_exception_args(const ox_obj_type_t *exc_type, size_t n_args, const ox_obj_t *args) {
    return exception_new_quietly(exc_type, n_args, args);
}

// A str object for a message, without raising; null when even its record cannot be had.
static ox_obj_str_t *message_str_alloc() {
    // Callers answer a null result by building an exception without arguments. On success just the
    // type is set here; exception_with_text must fill in data, length and hash before the object
    // is used.
    if (!gc_alloc_possible()) {
        return nullptr;
    }
    auto *s = static_cast<ox_obj_str_t *>(m_malloc_maybe(sizeof(ox_obj_str_t)));
    if (s != nullptr) {
        s->base.type = &ox_type_str;
    }
    return s;
}

// Points the str at text without copying it, so text must live as long as the exception: a heap
// buffer handed over by the caller, or constant storage. len leaves out the terminating NUL, and
// the hash covers exactly those len bytes.
static ox_obj_t exception_with_text(const ox_obj_type_t *exc_type, ox_obj_str_t *s, const char *text, size_t len) {
    s->data = reinterpret_cast<const uint8_t *>(text);
    s->len = len;
    s->hash = qstr_compute_hash(s->data, len);
    return ox_obj_new_exception_arg1(exc_type, OX_OBJ_FROM_PTR(s));
}

// The text is referenced, not copied, so it must be NUL-terminated and outlive the exception.
// Passing a stack buffer would leave the message dangling.
ox_obj_t ox_obj_new_exception_msg_str(const ox_obj_type_t *exc_type, const char *text) {
    ox_obj_str_t *s = message_str_alloc();
    if (s == nullptr) {
        return ox_obj_new_exception(exc_type);
    }
    return exception_with_text(exc_type, s, text, std::strlen(text));
}

ox_obj_t ox_obj_new_exception_msg(const ox_obj_type_t *exc_type, ox_rom_error_text_t msg) {
    ox_obj_str_t *s = message_str_alloc();
    if (s == nullptr) {
        return ox_obj_new_exception(exc_type);
    }
    // The expanded text is kept by the exception; without room for it the message is empty.
    char *buf = static_cast<char *>(m_malloc_maybe_without_collect(decompress_length(msg)));
    // There are two levels of fall-back. Without the str record the exception has no arguments at
    // all; without the text buffer it has one argument, an empty string.
    if (buf == nullptr) {
        return exception_with_text(exc_type, s, "", 0);
    }
    decompress(msg, buf);
    return exception_with_text(exc_type, s, buf, std::strlen(buf));
}

// A print sink over a heap buffer that grows by what is missing plus 16 bytes; when growing
// fails the text is cut at the buffer's end.
struct message_sink_t {
    char *buf;
    size_t len;
    size_t cap;  // bytes, the terminating NUL included
};

static void message_sink_strn(void *data, const char *str, size_t len) {
    auto *sink = static_cast<message_sink_t *>(data);
    if (sink->buf == nullptr) {
        return;
    }
    // Keeps len + 1 <= cap, so there is room for the final NUL. With cap 20 and len 18, a write of
    // 5 bytes is short by 4, and the buffer grows to 20 + 4 + 16 = 40.
    if (sink->len + len + 1 > sink->cap) {
        size_t need = sink->len + len + 1 - sink->cap;
        // Growing may move the block, so buf is replaced together with cap. On failure the old
        // block stays in use.
        char *bigger = static_cast<char *>(m_realloc_maybe(sink->buf, sink->cap + need + 16, true));
        if (bigger != nullptr) {
            sink->buf = bigger;
            sink->cap += need + 16;
        } else {
            // In the same example a failed growth leaves 20 - 1 - 18 = 1 byte to copy, and the
            // last byte is kept for the NUL.
            len = sink->cap - 1 - sink->len;
        }
    }
    std::memcpy(sink->buf + sink->len, str, len);
    sink->len += len;
}

ox_obj_t ox_obj_new_exception_msg_vlist(const ox_obj_type_t *exc_type, ox_rom_error_text_t fmt, va_list ap) {
    ox_obj_str_t *s = message_str_alloc();
    if (s == nullptr) {
        return ox_obj_new_exception(exc_type);
    }
    char format[256];
    decompress(fmt, format);
    // The text's length is measured first, so its buffer is taken at once and never has to
    // grow: a message is whole, or (without room even for it) empty, never cut short.
    size_t length = 0;
    ox_print_t counter = {&length, [](void *data, const char *, size_t len) { *static_cast<size_t *>(data) += len; }};
    va_list measure;
    va_copy(measure, ap);
    ox_vprintf(&counter, format, measure);
    va_end(measure);
    message_sink_t sink;
    sink.len = 0;
    sink.cap = length + 1;
    sink.buf = static_cast<char *>(m_malloc_maybe_without_collect(sink.cap));
    if (sink.buf == nullptr) {
        return exception_with_text(exc_type, s, "", 0);
    }
    ox_print_t print = {&sink, message_sink_strn};
    ox_vprintf(&print, format, ap);
    sink.buf[sink.len] = 0;
    return exception_with_text(exc_type, s, sink.buf, sink.len);
}

ox_obj_t ox_obj_new_exception_msg_varg(const ox_obj_type_t *exc_type, ox_rom_error_text_t fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    ox_obj_t exc = ox_obj_new_exception_msg_vlist(exc_type, fmt, ap);
    va_end(ap);
    return exc;
}

// A type counts as a subclass of itself. Single parents are followed in the loop, and recursion is
// needed just for a tuple of bases. The walk ends with false at a type whose parent slot is
// missing or null.
bool ox_obj_type_is_subclass_native(const ox_obj_type_t *type, const ox_obj_type_t *t) {
    for (;;) {
        if (type == t) {
            return true;
        }
        if (!OX_OBJ_TYPE_HAS_SLOT(type, parent)) {
            return false;
        }
        const void *parent = OX_OBJ_TYPE_GET_SLOT(type, parent);
        if (parent == nullptr) {
            return false;
        }
        const auto *p = static_cast<const ox_obj_type_t *>(parent);
        // The parent slot holds either a type or a tuple of types. Both begin with an object
        // header, so reading base.type through the type pointer tells them apart before other
        // fields are touched.
        if (p->base.type == &ox_type_tuple) {
            // Several bases: search each one.
            const auto *bases = static_cast<const ox_obj_tuple_t *>(parent);
            for (size_t i = 0; i < bases->len; i++) {
                if (ox_obj_type_is_subclass_native(OX_OBJ_TO_PTR<ox_obj_type_t>(bases->items[i]), t)) {
                    return true;
                }
            }
            return false;
        }
        type = p;
    }
}

bool ox_obj_is_exception_type(ox_obj_t o) {
    if (!ox_obj_is_type(o, &ox_type_type)) {
        return false;
    }
    const auto *t = OX_OBJ_TO_PTR<ox_obj_type_t>(o);
    // The shared constructor settles the common case without walking the ancestors. The walk that
    // follows finds types that descend from BaseException but have a different constructor.
    if (OX_OBJ_TYPE_HAS_SLOT(t, make_new) && OX_OBJ_TYPE_GET_SLOT(t, make_new) == ox_obj_exception_make_new) {
        return true;
    }
    return ox_obj_type_is_subclass_native(t, &ox_type_BaseException);
}

bool ox_obj_is_exception_instance(ox_obj_t o) {
    return ox_obj_is_obj(o) && ox_obj_is_exception_type(OX_OBJ_FROM_PTR(ox_obj_get_type(o)));
}

// Stricter than ox_obj_is_exception_instance: the object's own type must use the native
// constructor. A type that inherits from BaseException with another make_new passes that test and
// fails this one.
bool ox_obj_is_native_exception_instance(ox_obj_t o) {
    if (!ox_obj_is_obj(o)) {
        return false;
    }
    const ox_obj_type_t *t = ox_obj_get_type(o);
    return OX_OBJ_TYPE_HAS_SLOT(t, make_new) && OX_OBJ_TYPE_GET_SLOT(t, make_new) == ox_obj_exception_make_new;
}

bool ox_obj_exception_match(ox_obj_t exc, const ox_obj_type_t *exc_type) {
    // exc may be an instance or an exception type. Whatever is not an instance is taken to be a
    // type pointer without a check, so other objects must not be passed.
    const ox_obj_type_t *t = ox_obj_is_exception_instance(exc) ? ox_obj_get_type(exc) : OX_OBJ_TO_PTR<ox_obj_type_t>(exc);
    return ox_obj_type_is_subclass_native(t, exc_type);
}

ox_obj_t ox_obj_exception_get_value(ox_obj_t exc) {
    ox_obj_exception_t *e = ox_obj_exception_get_native(exc);
    // The first argument stands for the exception's value, and None is returned when there are no
    // arguments.
    return e->args->len == 0 ? ox_const_none : e->args->items[0];
}

// Tracebacks: (file, line, function) triples, innermost first, grown 3 words at a time. Never
// raises: with no memory the entry is dropped (the emergency record stands in for the
// traceback record itself).
void ox_obj_exception_add_traceback(ox_obj_t exc, qstr file, size_t line, qstr block) {
    ox_obj_exception_t *e = ox_obj_exception_get_native(exc);
    // The shared empty record is constant, so the first entry needs a record of its own. The
    // fields are reset after the choice because the emergency record may hold entries from an
    // earlier use.
    if (e->traceback == nullptr || e->traceback == &ox_const_empty_traceback_obj) {
        auto *tb = static_cast<ox_obj_traceback_t *>(m_malloc_maybe(sizeof(ox_obj_traceback_t)));
        if (tb == nullptr) {
            tb = &OX_STATE_VM(ox_emergency_traceback_obj);
        }
        tb->base.type = &ox_type_traceback;
        tb->alloc = 0;
        tb->len = 0;
        tb->data = nullptr;
        e->traceback = tb;
    }
    ox_obj_traceback_t *tb = e->traceback;
    // The array is allocated separately from the record. If this fails the record stays attached
    // with null data, which reads as an empty traceback, and the next call tries again.
    if (tb->data == nullptr) {
        tb->data = static_cast<size_t *>(m_malloc_maybe(3 * sizeof(size_t)));
        if (tb->data == nullptr) {
            return;
        }
        // alloc and len count words, not entries, so one triple takes 3.
        tb->alloc = 3;
    } else if (tb->len + 2 >= tb->alloc) {
        // alloc moves in steps of 3, so 65532 may still grow to 65535, the largest 16-bit count.
        // That makes 21845 entries, and further calls are dropped.
        if (tb->alloc > UINT16_MAX - 3) {
            return;  // the 16-bit counts are full: keep the outermost entries already stored
        }
        auto *grown = static_cast<size_t *>(m_realloc_maybe(tb->data, (tb->alloc + 3) * sizeof(size_t), true));
        if (grown == nullptr) {
            return;
        }
        tb->data = grown;
        tb->alloc = static_cast<uint16_t>(tb->alloc + 3);
    }
    size_t *entry = &tb->data[tb->len];
    entry[0] = file;
    entry[1] = line;
    entry[2] = block;
    tb->len = static_cast<uint16_t>(tb->len + 3);
}

// Just detaches the record. Its entries are not altered, so a traceback object obtained earlier
// through __traceback__ keeps them, and the next added entry starts a new record.
void ox_obj_exception_clear_traceback(ox_obj_t exc) {
    ox_obj_exception_get_native(exc)->traceback = const_cast<ox_obj_traceback_t *>(&ox_const_empty_traceback_obj);
}

// Hands out the exception's own array, not a copy. Adding another entry can move the array, so the
// pointer should not be kept across such a call. The count is in words, three per entry.
void ox_obj_exception_get_traceback(ox_obj_t exc, size_t *n, size_t **values) {
    ox_obj_traceback_t *tb = ox_obj_exception_get_native(exc)->traceback;
    if (tb == nullptr || tb->data == nullptr) {
        *n = 0;
        *values = nullptr;
        return;
    }
    *n = tb->len;
    *values = tb->data;
}

static void print_traceback_entry(const ox_print_t *print, const size_t *entry) {
    ox_printf(print, "  File \"%q\", line %d", static_cast<qstr>(entry[0]), static_cast<int>(entry[1]));
    if (entry[2] != 0) {
        ox_printf(print, ", in %q\n", static_cast<qstr>(entry[2]));
    } else {
        ox_print_str(print, "\n");
    }
}

// The exception printed before this one in a chain, or null: the cause when the context is
// suppressed or absent, else the context; *header is the line that joins them.
static ox_obj_exception_t *chain_link(ox_obj_exception_t *native, const char **header) {
    ox_obj_exception_t *linked = native->context;
    *header = "During handling of the above exception, another exception occurred:";
    if (native->suppress_context || linked == nullptr) {
        linked = native->cause;
        *header = "The above exception was the direct cause of the following exception:";
    }
    if (linked == nullptr || !ox_obj_is_exception_instance(OX_OBJ_FROM_PTR(linked))) {
        return nullptr;
    }
    return ox_obj_exception_get_native(OX_OBJ_FROM_PTR(linked));
}

// The exception `steps` links down the chain from exc.
static ox_obj_t chain_at(ox_obj_t exc, size_t steps) {
    const char *header;
    for (; steps > 0; steps--) {
        exc = OX_OBJ_FROM_PTR(chain_link(ox_obj_exception_get_native(exc), &header));
    }
    return exc;
}

static void print_one_exception(const ox_print_t *print, ox_obj_t exc, ox_int_t limit) {
    if (ox_obj_is_exception_instance(exc)) {
        size_t n;
        size_t *values;
        ox_obj_exception_get_traceback(exc, &n, &values);
        if (n > 0) {
            size_t entries = n / 3;
            ox_print_str(print, "Traceback (most recent call last):\n");
            if (limit < 0) {
                // The innermost |limit| entries, innermost first.
                size_t count = static_cast<size_t>(-limit) < entries ? static_cast<size_t>(-limit) : entries;
                for (size_t i = 0; i < count; i++) {
                    print_traceback_entry(print, &values[3 * i]);
                }
            } else {
                // The outermost entries (all, or the first limit of them), outermost first.
                size_t count = limit == 0 || static_cast<size_t>(limit) > entries ? entries : static_cast<size_t>(limit);
                for (size_t i = 0; i < count; i++) {
                    print_traceback_entry(print, &values[3 * (entries - 1 - i)]);
                }
            }
        }
    }
    // The message runs the arguments' own __str__ and __repr__, which may raise; whoever prints
    // a traceback has nothing above it to catch that, so the failure is noted where the text
    // stops.
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ox_obj_print_helper(print, exc, PRINT_EXC);
        nlr_pop();
    } else {
        ox_print_str(print, "<exception str() failed>");
    }
    ox_print_str(print, "\n");
}

// The chain is printed oldest first without recursion, so a chain of any length fits the
// machine stack. Walking it marks each member below the printed one; a marked one ends the
// walk, which stops cycles (a cycle back to the printed exception shows it once more).
void ox_obj_print_exception_with_limit(const ox_print_t *print, ox_obj_t exc, ox_int_t limit) {
    size_t depth = 0;
    if (ox_obj_is_exception_instance(exc)) {
        ox_obj_exception_t *native = ox_obj_exception_get_native(exc);
        const char *header;
        for (ox_obj_exception_t *linked = chain_link(native, &header); linked != nullptr && !linked->marked;
             linked = chain_link(linked, &header)) {
            linked->marked = true;
            depth++;
        }
        for (size_t i = depth; i > 0; i--) {
            ox_obj_t older = chain_at(exc, i);
            print_one_exception(print, older, limit);
            chain_link(ox_obj_exception_get_native(chain_at(exc, i - 1)), &header);
            ox_printf(print, "\n%s\n\n", header);
            ox_obj_exception_get_native(older)->marked = false;
        }
    }
    print_one_exception(print, exc, limit);
}

// A limit of 0 means no limit, so the whole traceback is printed.
void ox_obj_print_exception(const ox_print_t *print, ox_obj_t exc) {
    ox_obj_print_exception_with_limit(print, exc, 0);
}
