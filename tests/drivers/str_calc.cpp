// Reads text operations one per line, runs them on the real str and bytes objects, and prints
// one result line each, for the differential test against CPython.
//
// Values are tokens separated by spaces:
//   s<hex>  str with these UTF-8 bytes (s alone: empty)   b<hex>  bytes
//   i<dec>  int      f<hex>  float of these IEEE single bits      N  None      B0 / B1  bools
//   T<n>    tuple of the n values that follow              L<n>  list of the n values
//   D<n>    dict of the n key, value pairs that follow
// Lines:
//   call <name> <self> <args...>   the method `name` of self called with args
//   op <name> <lhs> <rhs>          add mul mod lt le gt ge eq in
//   index <self> <i>               self[i]
//   slice <self> <start> <stop> [<step>]
//   repr <value> / str <value> / json <value>    the printed form, as a str
//   len <value>
//   new str|bytes <args...>        the constructor called with args
// Each result line is "ok <value>" or "exc <ExceptionTypeName> <hex of the message>".
// Test input is well formed: C++ objects alive across a raise here are never destroyed.
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>

#include "tests/support/interpreter.h"
#include "py/gc.h"
#include "py/map.h"
#include "py/nlr.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objslice.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/oxprint.h"
#include "py/oxstate.h"
#include "py/qstr.h"
#include "py/runtime.h"

namespace {

alignas(16) uint8_t heap[256 * 1024];
alignas(8) uint8_t pystack[8192];

std::string from_hex(const std::string &h) {
    std::string out;
    for (size_t i = 0; i + 1 < h.size(); i += 2) {
        out.push_back(static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16)));
    }
    return out;
}

std::string to_hex(const char *data, size_t len) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < len; i++) {
        out.push_back(digits[static_cast<uint8_t>(data[i]) >> 4]);
        out.push_back(digits[static_cast<uint8_t>(data[i]) & 15]);
    }
    return out;
}

ox_obj_t parse_value(std::istringstream &in);

ox_obj_t parse_token(const std::string &t, std::istringstream &in) {
    switch (t[0]) {
        case 's': {
            std::string s = from_hex(t.substr(1));
            return ox_obj_new_str(s.data(), s.size());
        }
        case 'b': {
            std::string s = from_hex(t.substr(1));
            return ox_obj_new_bytes(reinterpret_cast<const uint8_t *>(s.data()), s.size());
        }
        case 'i':
            return ox_obj_new_int(std::stol(t.substr(1)));
        case 'f': {
            uint32_t bits = static_cast<uint32_t>(std::stoul(t.substr(1), nullptr, 16));
            return ox_obj_new_float(ox_float_from_bits(bits));
        }
        case 'N':
            return ox_const_none;
        case 'B':
            return ox_obj_new_bool(t[1] == '1');
        case 'T':
        case 'L': {
            size_t n = std::stoul(t.substr(1));
            ox_obj_t items[16];
            if (n > 16) {
                std::exit(2);
            }
            for (size_t i = 0; i < n; i++) {
                items[i] = parse_value(in);
            }
            return t[0] == 'T' ? ox_obj_new_tuple(n, items) : ox_obj_new_list(n, items);
        }
        case 'D': {
            size_t n = std::stoul(t.substr(1));
            ox_obj_t d = ox_obj_new_dict(n);
            for (size_t i = 0; i < n; i++) {
                ox_obj_t k = parse_value(in);
                ox_obj_t v = parse_value(in);
                ox_obj_dict_store(d, k, v);
            }
            return d;
        }
        default:
            std::fprintf(stderr, "bad token %s\n", t.c_str());
            std::exit(2);
    }
}

ox_obj_t parse_value(std::istringstream &in) {
    std::string t;
    if (!(in >> t)) {
        std::fprintf(stderr, "missing value\n");
        std::exit(2);
    }
    return parse_token(t, in);
}

void print_value(std::string &out, ox_obj_t o) {
    if (o == ox_const_none) {
        out += "N";
    } else if (o == ox_const_true || o == ox_const_false) {
        out += o == ox_const_true ? "B1" : "B0";
    } else if (ox_obj_is_small_int(o)) {
        out += "i" + std::to_string(OX_OBJ_SMALL_INT_VALUE(o));
    } else if (ox_obj_is_qstr(o) || ox_obj_is_type(o, &ox_type_str) || ox_obj_is_type(o, &ox_type_bytes)) {
        size_t len;
        const char *data = ox_obj_str_get_data_no_check(o, &len);
        out += (ox_obj_is_type(o, &ox_type_bytes) ? "b" : "s") + to_hex(data, len);
    } else if (ox_obj_is_type(o, &ox_type_tuple) || ox_obj_is_type(o, &ox_type_list)) {
        size_t n;
        ox_obj_t *items;
        ox_obj_get_array(o, &n, &items);
        out += (ox_obj_is_type(o, &ox_type_tuple) ? "T" : "L") + std::to_string(n);
        for (size_t i = 0; i < n; i++) {
            out += " ";
            print_value(out, items[i]);
        }
    } else {
        out += "?";
    }
}

ox_obj_t printed(ox_obj_t o, ox_print_kind_t kind) {
    vstr_t vstr;
    ox_print_t print;
    vstr_init_print(&vstr, 16, &print);
    ox_obj_print_helper(&print, o, kind);
    return ox_obj_new_str_from_vstr(&vstr);
}

ox_binary_op_t op_by_name(const std::string &name) {
    static const struct {
        const char *name;
        ox_binary_op_t op;
    } ops[] = {
        {"add", OX_BINARY_OP_ADD}, {"mul", OX_BINARY_OP_MULTIPLY}, {"mod", OX_BINARY_OP_MODULO},
        {"lt", OX_BINARY_OP_LESS}, {"le", OX_BINARY_OP_LESS_EQUAL}, {"gt", OX_BINARY_OP_MORE},
        {"ge", OX_BINARY_OP_MORE_EQUAL}, {"eq", OX_BINARY_OP_EQUAL}, {"in", OX_BINARY_OP_IN},
    };
    for (const auto &o : ops) {
        if (name == o.name) {
            return o.op;
        }
    }
    std::fprintf(stderr, "bad op %s\n", name.c_str());
    std::exit(2);
}

ox_obj_t run_line(const std::string &line) {
    std::istringstream in(line);
    std::string cmd;
    in >> cmd;
    if (cmd == "call") {
        std::string name;
        in >> name;
        ox_obj_t args[2 + 16];  // on the machine stack, which the collector scans
        ox_obj_t self = parse_value(in);
        size_t n = 0;
        std::string t;
        while (n < 16 && in >> t) {
            args[2 + n++] = parse_token(t, in);
        }
        ox_load_method(self, qstr_from_str(name.c_str()), args);
        return ox_call_method_n_kw(n, 0, args);
    }
    if (cmd == "op") {
        std::string name;
        in >> name;
        ox_obj_t a = parse_value(in);
        ox_obj_t b = parse_value(in);
        return ox_binary_op(op_by_name(name), a, b);
    }
    if (cmd == "index") {
        ox_obj_t s = parse_value(in);
        return ox_obj_subscr(s, parse_value(in), OX_OBJ_SENTINEL);
    }
    if (cmd == "slice") {
        ox_obj_t s = parse_value(in);
        ox_obj_t a = parse_value(in);
        ox_obj_t b = parse_value(in);
        std::string t;
        ox_obj_t step = (in >> t) ? parse_token(t, in) : ox_const_none;
        return ox_obj_subscr(s, ox_obj_new_slice(a, b, step), OX_OBJ_SENTINEL);
    }
    if (cmd == "repr" || cmd == "str" || cmd == "json") {
        ox_obj_t v = parse_value(in);
        return printed(v, cmd == "repr" ? PRINT_REPR : cmd == "str" ? PRINT_STR : PRINT_JSON);
    }
    if (cmd == "new") {
        std::string name;
        in >> name;
        ox_obj_t args[16];
        size_t n = 0;
        std::string t;
        while (n < 16 && in >> t) {
            args[n++] = parse_token(t, in);
        }
        const ox_obj_type_t *type = name == "str" ? &ox_type_str : &ox_type_bytes;
        return OX_OBJ_TYPE_GET_SLOT(type, make_new)(type, n, 0, args);
    }
    if (cmd == "len") {
        return ox_obj_len(parse_value(in));
    }
    std::fprintf(stderr, "bad command %s\n", cmd.c_str());
    std::exit(2);
}

}  // namespace

int main() {
    start_test_interpreter(heap, sizeof heap, pystack, sizeof pystack);

    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.empty()) {
            continue;
        }
        std::string out;
        nlr_buf_t nlr;
        if (nlr_push(&nlr) == 0) {
            ox_obj_t r = run_line(line);
            nlr_pop();
            out = "ok ";
            print_value(out, r);
        } else {
            ox_obj_t exc = reinterpret_cast<ox_obj_t>(nlr.ret_val);
            vstr_t vstr;
            ox_print_t print;
            vstr_init_print(&vstr, 16, &print);
            ox_obj_print_helper(&print, exc, PRINT_STR);
            out = std::string("exc ") + ox_obj_get_type_str(exc) + " " + to_hex(vstr.buf, vstr.len);
        }
        std::cout << out << "\n";
        gc_collect();
    }
    return 0;
}
