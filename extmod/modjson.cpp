// The json module: values to JSON text through the JSON print form of each type, and a small
// single-pass reader that takes one character at a time from a buffer, a stream or any object
// with readinto, keeping its own stack of open containers (no recursion, so nesting depth is
// bounded only by memory).
//
// The reader is lenient on purpose: commas and colons are skipped like white space and either
// closing bracket closes either kind of container. Everything else malformed is a ValueError.
#include <cstring>

#include "py/objarray.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/oxprint.h"
#include "py/parsenum.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "py/vstr.h"

namespace {

// ---------------------------------------------------------------------------------------------
// Writing.

struct json_separators_t {
    const char *item;
    const char *key;
};

void get_separators(ox_obj_t arg, json_separators_t *seps) {
    if (arg == OX_OBJ_NULL || arg == ox_const_none) {
        seps->item = ", ";
        seps->key = ": ";
        return;
    }
    size_t len;
    ox_obj_t *items;
    ox_obj_get_array(arg, &len, &items);
    ox_arg_validate_length(len, 2, OX_QSTR_separators);
    seps->item = ox_obj_str_get_str(items[0]);
    seps->key = ox_obj_str_get_str(items[1]);
}

void dump_to(const ox_print_t *sink, ox_obj_t obj, ox_obj_t separators) {
    json_separators_t seps;
    get_separators(separators, &seps);
    ox_print_ext_t ext = {*sink, seps.item, seps.key};
    ox_obj_print_helper(&ext.base, obj, PRINT_JSON);
}

const ox_arg_t dump_args[] = {
    {OX_QSTR_separators, OX_ARG_OBJ | OX_ARG_KW_ONLY, {.u_rom_obj = nullptr}},
};

ox_obj_t json_dumps(size_t n_args, const ox_obj_t *args, ox_map_t *kw_args) {
    ox_arg_check_num_sig(n_args, 0, OX_OBJ_FUN_MAKE_SIG(1, 1, false));
    ox_arg_val_t vals[1];
    ox_arg_parse_all(0, nullptr, kw_args, 1, dump_args, vals);
    vstr_t vstr;
    ox_print_t print;
    vstr_init_print(&vstr, 8, &print);
    dump_to(&print, args[0], vals[0].u_obj);
    return ox_obj_new_str_from_utf8_vstr(&vstr);
}
OX_DEFINE_CONST_FUN_OBJ_KW(json_dumps_obj, 1, json_dumps);

ox_obj_t json_dump(size_t n_args, const ox_obj_t *args, ox_map_t *kw_args) {
    ox_arg_check_num_sig(n_args, 0, OX_OBJ_FUN_MAKE_SIG(2, 2, false));
    ox_arg_val_t vals[1];
    ox_arg_parse_all(0, nullptr, kw_args, 1, dump_args, vals);
    ox_get_stream_raise(args[1], OX_STREAM_OP_WRITE);
    ox_print_t print = {reinterpret_cast<void *>(args[1]), ox_stream_write_adaptor};
    dump_to(&print, args[0], vals[0].u_obj);
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_KW(json_dump_obj, 2, json_dump);

// ---------------------------------------------------------------------------------------------
// Reading.

constexpr size_t READINTO_CHUNK = 64;

struct json_source_t {
    // In-memory text (loads): read in place.
    bool in_memory;
    const uint8_t *buf_cur;
    const uint8_t *buf_end;
    // A stream: its read function.
    ox_obj_t stream;
    ox_stream_read_fun_t read;
    // Any other object: its bound readinto method, the refill buffer and the position in it.
    ox_obj_t readinto[3];
    ox_obj_t chunk;
    uint8_t *chunk_data;
    size_t chunk_fill;
    size_t chunk_pos;
    uint8_t cur;  // the current character, 0 at the end of the input
    bool stale;  // cur is used up: the next look reads the next character
};

OX_NORETURN void raise_syntax() {
    ox_raise_ValueError(OX_ERROR_TEXT("syntax error in JSON"));
}

// Reads one byte into cur (0 at the end); a failing read raises OSError.
void source_fetch(json_source_t *s) {
    s->stale = false;
    if (s->in_memory) {
        s->cur = s->buf_cur < s->buf_end ? *s->buf_cur++ : 0;
        return;
    }
    if (s->read != nullptr) {
        uint8_t b;
        int err = 0;
        uintptr_t n = s->read(s->stream, &b, 1, &err);
        if (n == OX_STREAM_ERROR) {
            ox_raise_OSError(err);
        }
        s->cur = n == 0 ? 0 : b;
        return;
    }
    if (s->chunk_pos >= s->chunk_fill) {
        ox_obj_t got = ox_call_method_n_kw(1, 0, s->readinto);
        if (got == ox_const_none) {
            ox_raise_OSError(OX_EAGAIN);
        }
        ox_int_t n = ox_obj_get_int(got);
        if (n < 0 || static_cast<size_t>(n) > READINTO_CHUNK) {
            ox_raise_ValueError(nullptr);
        }
        s->chunk_fill = static_cast<size_t>(n);
        s->chunk_pos = 0;
        if (n == 0) {
            s->cur = 0;
            return;
        }
    }
    s->cur = s->chunk_data[s->chunk_pos++];
}

// Moves past the current character without reading the next one yet, so that a value read
// by load() ends at its last character and leaves the rest of the stream unread.
void source_next(json_source_t *s) {
    s->stale = true;
}

uint8_t source_cur(json_source_t *s) {
    if (s->stale) {
        source_fetch(s);
    }
    return s->cur;
}

bool is_space(uint8_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

int hex_value(uint8_t c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    c = static_cast<uint8_t>(c | 0x20);
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// Four hex digits after \u (the current character is the 'u').
unsigned read_hex4(json_source_t *s) {
    unsigned v = 0;
    for (int i = 0; i < 4; ++i) {
        source_next(s);
        int d = hex_value(source_cur(s));
        if (d < 0) {
            raise_syntax();
        }
        v = (v << 4) | static_cast<unsigned>(d);
    }
    return v;
}

// The string after its opening quote (current character); ends past the closing quote.
ox_obj_t read_string(json_source_t *s, vstr_t *vstr) {
    vstr_reset(vstr);
    unsigned pending_high = 0;  // a \u high surrogate waiting for its low half
    for (;;) {
        uint8_t c = source_cur(s);
        if (c == 0) {
            raise_syntax();
        }
        if (c == '"') {
            break;
        }
        if (c == '\\') {
            source_next(s);
            c = source_cur(s);
            if (c == 'u') {
                unsigned cp = read_hex4(s);
                if (pending_high != 0 && cp >= 0xDC00 && cp <= 0xDFFF) {
                    vstr_cut_tail_bytes(vstr, 3);
                    cp = 0x10000 + ((pending_high - 0xD800) << 10) + (cp - 0xDC00);
                    pending_high = 0;
                } else {
                    pending_high = cp >= 0xD800 && cp <= 0xDBFF ? cp : 0;
                }
                vstr_add_char(vstr, cp);
                source_next(s);
                continue;
            }
            switch (c) {
                case 0:
                    raise_syntax();
                case 'b':
                    c = 8;
                    break;
                case 'f':
                    c = 12;
                    break;
                case 'n':
                    c = 10;
                    break;
                case 'r':
                    c = 13;
                    break;
                case 't':
                    c = 9;
                    break;
                default:
                    break;
            }
        }
        pending_high = 0;
        vstr_add_byte(vstr, c);
        source_next(s);
    }
    source_next(s);
    return ox_obj_new_str_from_vstr(vstr);
}

// The number whose first character is the current one; ends at the first character after it.
ox_obj_t read_number(json_source_t *s, vstr_t *vstr) {
    vstr_reset(vstr);
    bool is_float = false;
    for (;;) {
        uint8_t c = source_cur(s);
        if (c == '.' || c == 'e' || c == 'E') {
            is_float = true;
        } else if (!(c == '+' || c == '-' || (c >= '0' && c <= '9'))) {
            break;
        }
        vstr_add_byte(vstr, c);
        source_next(s);
    }
    if (is_float) {
        return ox_parse_num_decimal(vstr->buf, vstr->len, false, false, nullptr);
    }
    return ox_parse_num_integer(vstr->buf, vstr->len, 10, nullptr);
}

// The rest of a literal whose first character was just consumed.
void expect_word(json_source_t *s, const char *rest) {
    for (; *rest != 0; ++rest) {
        if (source_cur(s) != static_cast<uint8_t>(*rest)) {
            raise_syntax();
        }
        source_next(s);
    }
}

ox_obj_t json_load_from(json_source_t *s, bool return_first_json) {
    vstr_t vstr;
    vstr_init(&vstr, 8);
    ox_obj_t stack = OX_OBJ_NULL;  // the enclosing containers, innermost last
    ox_obj_t current = OX_OBJ_NULL;
    ox_obj_t pending_key = OX_OBJ_NULL;
    ox_obj_t value = OX_OBJ_NULL;  // the complete outermost value
    source_next(s);
    for (;;) {
        uint8_t c = source_cur(s);
        if (c == 0) {
            raise_syntax();
        }
        ox_obj_t next = OX_OBJ_NULL;
        bool is_container = false;
        bool closed = false;
        switch (c) {
            case ' ':
            case '\t':
            case '\n':
            case '\r':
            case ',':
            case ':':
                source_next(s);
                continue;
            case '"':
                source_next(s);
                next = read_string(s, &vstr);
                break;
            case 't':
                source_next(s);
                expect_word(s, "rue");
                next = ox_const_true;
                break;
            case 'f':
                source_next(s);
                expect_word(s, "alse");
                next = ox_const_false;
                break;
            case 'n':
                source_next(s);
                expect_word(s, "ull");
                next = ox_const_none;
                break;
            case '[':
                source_next(s);
                next = ox_obj_new_list(0, nullptr);
                is_container = true;
                break;
            case '{':
                source_next(s);
                next = ox_obj_new_dict(0);
                is_container = true;
                break;
            case ']':
            case '}': {
                source_next(s);
                if (current == OX_OBJ_NULL) {
                    raise_syntax();
                }
                // A key without its value is lost input, not a lenient reading.
                if (pending_key != OX_OBJ_NULL) {
                    raise_syntax();
                }
                if (stack == OX_OBJ_NULL || OX_OBJ_TO_PTR<ox_obj_list_t>(stack)->len == 0) {
                    value = current;
                    closed = true;
                    break;
                }
                current = ox_obj_list_pop(stack, -1);
                continue;
            }
            default:
                if (c == '-' || (c >= '0' && c <= '9')) {
                    next = read_number(s, &vstr);
                    break;
                }
                raise_syntax();
        }
        if (!closed) {
            if (current == OX_OBJ_NULL) {
                if (is_container) {
                    current = next;
                    continue;
                }
                value = next;
            } else {
                if (ox_obj_is_type(current, &ox_type_list)) {
                    ox_obj_list_append(current, next);
                } else if (pending_key == OX_OBJ_NULL) {
                    if (is_container) {
                        raise_syntax();
                    }
                    pending_key = next;
                } else {
                    ox_obj_dict_store(current, pending_key, next);
                    pending_key = OX_OBJ_NULL;
                }
                if (is_container) {
                    if (stack == OX_OBJ_NULL) {
                        stack = ox_obj_new_list(0, nullptr);
                    }
                    ox_obj_list_append(stack, current);
                    current = next;
                }
                continue;
            }
        }
        // The outermost value is complete.
        if (!return_first_json) {
            while (is_space(source_cur(s))) {
                source_next(s);
            }
            if (source_cur(s) != 0) {
                raise_syntax();
            }
        }
        vstr_clear(&vstr);
        return value;
    }
}

ox_obj_t json_load(ox_obj_t stream_obj) {
    json_source_t s = {};
    const ox_stream_p_t *stream = ox_get_stream(stream_obj);
    if (stream != nullptr && stream->read != nullptr) {
        s.stream = stream_obj;
        s.read = stream->read;
    } else {
        ox_load_method(stream_obj, OX_QSTR_readinto, s.readinto);
        vstr_t chunk;
        vstr_init_len(&chunk, READINTO_CHUNK);
        s.chunk = ox_obj_new_bytearray_by_ref(READINTO_CHUNK, chunk.buf);
        s.chunk_data = reinterpret_cast<uint8_t *>(chunk.buf);
        s.readinto[2] = s.chunk;
    }
    return json_load_from(&s, true);
}
OX_DEFINE_CONST_FUN_OBJ_1(json_load_obj, json_load);

ox_obj_t json_loads(ox_obj_t data) {
    ox_buffer_info_t info;
    ox_get_buffer_raise(data, &info, OX_BUFFER_READ);
    json_source_t s = {};
    s.buf_cur = static_cast<const uint8_t *>(info.buf);
    s.buf_end = s.buf_cur + info.len;
    s.in_memory = true;
    return json_load_from(&s, false);
}
OX_DEFINE_CONST_FUN_OBJ_1(json_loads_obj, json_loads);

const ox_map_elem_t json_module_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_json)},
    {OX_ROM_QSTR(OX_QSTR_dump), OX_ROM_PTR(&json_dump_obj)},
    {OX_ROM_QSTR(OX_QSTR_dumps), OX_ROM_PTR(&json_dumps_obj)},
    {OX_ROM_QSTR(OX_QSTR_load), OX_ROM_PTR(&json_load_obj)},
    {OX_ROM_QSTR(OX_QSTR_loads), OX_ROM_PTR(&json_loads_obj)},
};
OX_DEFINE_CONST_DICT(json_module_globals, json_module_globals_table);

}  // namespace

const ox_obj_module_t ox_module_json = {{&ox_type_module}, const_cast<ox_obj_dict_t *>(&json_module_globals)};
