// Fuzz target for the JSON reader: any bytes given to json.loads in a fresh interpreter. The
// reader must return a value or raise ValueError (a UnicodeError for text that is not UTF-8
// among them) or MemoryError, never crash, hang or draw a sanitizer report; it keeps its own
// stack of open containers, so nesting as deep as the heap allows must not touch the machine
// stack. json.load over a stream of the same bytes must give the same value, and the value must
// survive a round trip: json.dumps of it read back by json.loads is an equal value (keys that
// are not str come back as the str of their text; writing a value nested too deep for the
// machine stack may raise RuntimeError instead; infinities, which JSON text cannot hold, are
// left out).
//
// LLVMFuzzerTestOneInput is the entry a coverage-guided fuzzer calls; main() is a small
// mutation fuzzer of its own over built-in seeds (and the corpus files given; ITERATIONS 0
// replays the files alone):  fuzz_json ITERATIONS SEED [FILE...]
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "py/nlr.h"
#include "py/objdict.h"
#include "py/objlist.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/objstringio.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "tests/support/fuzz_driver.h"
#include "tests/support/interpreter.h"

namespace {

alignas(16) uint8_t heap[128 * 1024];
alignas(8) uint8_t pystack[4096];
long outcomes[3];  // decoded, refused, out of memory
bool last_decoded;
const uint8_t *input_data;  // the input being run, shown with a fault
size_t input_size;

[[noreturn]] void fault(const char *what, ox_obj_t exc) {
    std::fprintf(stderr, "fuzz_json: %s", what);
    if (exc != OX_OBJ_NULL) {
        std::fprintf(stderr, " (%s)", qstr_str(ox_obj_get_type(exc)->name));
    }
    std::fprintf(stderr, "\ninput (%zu bytes):", input_size);
    for (size_t i = 0; i < input_size && i < 256; i++) {
        std::fprintf(stderr, " %02x", input_data[i]);
    }
    std::fputc('\n', stderr);
    std::abort();
}

ox_obj_t json_fun(qstr name) {
    return ox_load_attr(OX_OBJ_FROM_PTR(&ox_module_json), name);
}

struct shape_t {
    bool non_finite;  // a float JSON text cannot hold
    bool other_keys;  // a dict key that is not a str (written as the text of the key)
};

// What a value holds that changes its round trip, walked without recursion.
shape_t shape_of(ox_obj_t value) {
    shape_t shape = {false, false};
    std::vector<ox_obj_t> todo{value};
    while (!todo.empty()) {
        ox_obj_t o = todo.back();
        todo.pop_back();
        if (ox_obj_is_float(o) && !std::isfinite(ox_obj_float_get(o))) {
            shape.non_finite = true;
        }
        if (ox_obj_is_type(o, &ox_type_list)) {
            size_t len;
            ox_obj_t *items;
            ox_obj_list_get(o, &len, &items);
            todo.insert(todo.end(), items, items + len);
        } else if (ox_obj_is_dict_or_ordereddict(o)) {
            ox_map_t *map = ox_obj_dict_get_map(o);
            for (size_t i = 0; i < map->alloc; i++) {
                ox_obj_t key = map->table[i].key;
                if (key != OX_OBJ_NULL && key != OX_OBJ_SENTINEL) {
                    if (!ox_obj_is_qstr(key) && !ox_obj_is_type(key, &ox_type_str)) {
                        shape.other_keys = true;
                    }
                    todo.push_back(key);
                    todo.push_back(map->table[i].value);
                }
            }
        }
    }
    return shape;
}

bool is_out_of_room(ox_obj_t exc) {
    return ox_obj_exception_match(exc, &ox_type_MemoryError) || ox_obj_exception_match(exc, &ox_type_RuntimeError);
}

// A value that loads returned: json.load over a stream of the same bytes gives it too, and
// dumps of it read back gives an equal value when every key is a str; keys of other types
// come back as the str of their JSON text, and that value goes round unchanged.
void round_trip(ox_obj_t value, const uint8_t *data, size_t size) {
    shape_t shape = shape_of(value);
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        // The stream reader takes the same value from the same bytes.
        ox_obj_t stream = ox_call_function_1(OX_OBJ_FROM_PTR(&ox_type_bytesio), ox_obj_new_bytes(data, size));
        ox_obj_t streamed = ox_call_function_1(json_fun(OX_QSTR_load), stream);
        if (!ox_obj_equal(value, streamed)) {
            fault("load from a stream gives another value than loads", OX_OBJ_NULL);
        }
        ox_obj_t text = ox_call_function_1(json_fun(OX_QSTR_dumps), value);
        if (!shape.non_finite) {
            ox_obj_t again = ox_call_function_1(json_fun(OX_QSTR_loads), text);
            if (!shape.other_keys && !ox_obj_equal(value, again)) {
                fault("the round trip gives another value", OX_OBJ_NULL);
            }
            // Keys that are not str come back as the str of their text, and go round as such.
            ox_obj_t twice = ox_call_function_1(json_fun(OX_QSTR_loads),
                                                ox_call_function_1(json_fun(OX_QSTR_dumps), again));
            if (!ox_obj_equal(again, twice)) {
                fault("the second round trip gives another value", OX_OBJ_NULL);
            }
        }
        nlr_pop();
    } else {
        ox_obj_t exc = reinterpret_cast<ox_obj_t>(nlr.ret_val);
        // Writing and comparing recurse: values nested as deep as the reader allows may need
        // more machine stack than the board has.
        if (!is_out_of_room(exc)) {
            fault("a value loads returned does not round-trip", exc);
        }
    }
}

// The value loads returns, or null when it raised what it may raise.
ox_obj_t decode(const uint8_t *data, size_t size) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ox_obj_t value = ox_call_function_1(json_fun(OX_QSTR_loads), ox_obj_new_bytes(data, size));
        nlr_pop();
        return value;
    }
    ox_obj_t exc = reinterpret_cast<ox_obj_t>(nlr.ret_val);
    if (!ox_obj_is_exception_instance(exc)) {
        fault("a non-exception was raised", OX_OBJ_NULL);
    }
    bool memory = ox_obj_exception_match(exc, &ox_type_MemoryError);
    if (!memory && !ox_obj_exception_match(exc, &ox_type_ValueError)) {
        fault("loads raised", exc);
    }
    outcomes[memory ? 2 : 1]++;
    return OX_OBJ_NULL;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    input_data = data;
    input_size = size;
    start_test_interpreter(heap, sizeof heap, pystack, sizeof pystack);
    set_board_stack_limit();
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ox_init();
        nlr_pop();
    } else {
        fault("the interpreter did not start", OX_OBJ_NULL);
    }
    ox_obj_t value = decode(data, size);
    last_decoded = value != OX_OBJ_NULL;
    if (last_decoded) {
        outcomes[0]++;
        round_trip(value, data, size);
    }
    qstr_reset();
    gc_deinit();
    return 0;
}

namespace {

std::string repeat(const std::string &s, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; i++) {
        out += s;
    }
    return out;
}

std::vector<std::string> seeds() {
    std::vector<std::string> s = {
        "{\"name\": \"board\", \"pins\": [1, 2, 3], \"on\": true, \"off\": false, \"none\": null}",
        "[1.5, -2e3, 0.25E-2, 12345678901234567890123, -0, 1e999]",
        "\"esc \\\" \\\\ \\/ \\b \\f \\n \\r \\t \\u00e9 \\ud83d\\ude00 \\ud800 x\"",
        "{\"a\": {\"b\": {\"c\": [[], {}, [{}]]}}, \"d\": \"\xc3\xa9\xe2\x82\xac\"}",
        "  [ 1 , 2 : 3 ]  ",
        "{1: 2, \"k\": [true false null]}",
        "-12",
        "[\"\\u0041\\u00ff\\uffff\", 3.0e+2]",
    };
    // Nesting far deeper than the machine stack could take by recursion.
    for (size_t n : {64, 1000, 20000}) {
        s.push_back(repeat("[", n) + repeat("]", n));
        s.push_back(repeat("{\"k\": [", n) + repeat("]}", n));
        s.push_back(repeat("[", n));
    }
    return s;
}

const char *const kTokens[] = {
    "[", "]", "{", "}", ",", ":", "\"", "\\", "\\u", "\\ud834", "\\udd1e", "true", "false", "null", "-",
    "0", "1e", ".5", "E+", " ", "\n", "9999999999999999999999", "\xff", "\xc3", "\xe2\x82", "\"k\": ",
};

std::string mutate(const std::string &in, const std::vector<std::string> &pool, std::mt19937 &rng) {
    std::string s = in;
    int steps = 1 + static_cast<int>(rng() % 6);
    for (int k = 0; k < steps; k++) {
        size_t pos = s.empty() ? 0 : rng() % (s.size() + 1);
        switch (rng() % 6) {
            case 0:  // a random byte
                if (!s.empty()) {
                    s[rng() % s.size()] = static_cast<char>(rng());
                }
                break;
            case 1:
            case 2:  // insert a token
                s.insert(pos, kTokens[rng() % (sizeof kTokens / sizeof kTokens[0])]);
                break;
            case 3:  // delete a run
                s.erase(pos, 1 + rng() % 8);
                break;
            case 4: {  // splice in part of another input
                const std::string &other = pool[rng() % pool.size()];
                if (!other.empty()) {
                    size_t from = rng() % other.size();
                    s.insert(pos, other.substr(from, 1 + rng() % 64));
                }
                break;
            }
            default:  // cut the end
                s.resize(pos);
                break;
        }
    }
    if (s.size() > 64 * 1024) {
        s.resize(64 * 1024);
    }
    return s;
}

}  // namespace

static int fuzz_main(int argc, char **argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s ITERATIONS SEED [FILE...]\n", argv[0]);
        return 2;
    }
    long iterations = std::strtol(argv[1], nullptr, 10);
    std::mt19937 rng(static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10)));
    auto run = [](const std::string &s) {
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(s.data()), s.size());
    };
    if (iterations == 0) {
        for (int i = 3; i < argc; i++) {
            std::ifstream f(argv[i], std::ios::binary);
            std::stringstream ss;
            ss << f.rdbuf();
            run(ss.str());
        }
        std::printf("fuzz_json: %d files replayed, no faults\n", argc - 3);
        return 0;
    }
    std::vector<std::string> pool = seeds();
    for (int i = 3; i < argc; i++) {
        pool.push_back(fuzz_read_file(argv[i]));  // the corpus
    }
    for (const std::string &s : pool) {
        run(s);
    }
    for (long it = 0; it < iterations; it++) {
        std::string s = mutate(pool[rng() % pool.size()], pool, rng);
        run(s);
        // Inputs that still decode keep deeper paths reachable for later mutations.
        if ((last_decoded || rng() % 64 == 0) && pool.size() < 512) {
            pool.push_back(s);
        }
    }
    std::printf("fuzz_json: %ld inputs (%ld decoded, %ld refused, %ld out of memory), no faults\n",
                iterations + static_cast<long>(seeds().size()), outcomes[0], outcomes[1], outcomes[2]);
    return 0;
}

// On the board's stack, where programs read JSON from files and the network.
int main(int argc, char **argv) { return run_main_on_board_stack(fuzz_main, argc, argv); }
