// Fuzz target for the MessagePack reader: any bytes unpacked from an in-memory stream in a fresh
// interpreter, into lists or into tuples (chosen by the first byte). Unpacking must return a
// value or raise ValueError (a UnicodeError for text that is not UTF-8 among them), EOFError
// for input that ends inside a value, TypeError for a key that cannot be hashed, MemoryError,
// or RuntimeError for nesting deeper than the machine stack: never crash, hang, overflow the
// stack or draw a sanitizer report (lengths and counts come from the input and must never be
// trusted with an allocation). A value it returns must pack, and the packed form must unpack
// to an equal value that packs to as many bytes again.
//
// LLVMFuzzerTestOneInput is the entry a coverage-guided fuzzer calls; main() is a small
// mutation fuzzer of its own over built-in seeds (and the corpus files given; ITERATIONS 0
// replays the files alone):  fuzz_msgpack ITERATIONS SEED [FILE...]
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "py/nlr.h"
#include "py/objdict.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objstringio.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "shared-module/msgpack/__init__.h"
#include "tests/support/fuzz_driver.h"
#include "tests/support/interpreter.h"

namespace {

alignas(16) uint8_t heap[128 * 1024];
alignas(8) uint8_t pystack[4096];
long outcomes[3];  // decoded, refused, out of memory or stack
bool last_decoded;
const uint8_t *input_data;  // the input being run, shown with a fault
size_t input_size;

[[noreturn]] void fault(const char *what, ox_obj_t exc) {
    std::fprintf(stderr, "fuzz_msgpack: %s", what);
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

ox_obj_t stream_over(const uint8_t *data, size_t size) {
    ox_obj_t bytes = ox_obj_new_bytes(data, size);
    return ox_call_function_1(OX_OBJ_FROM_PTR(&ox_type_bytesio), bytes);
}

ox_obj_t pack_to_bytes(ox_obj_t value) {
    ox_obj_t stream = ox_call_function_0(OX_OBJ_FROM_PTR(&ox_type_bytesio));
    common_hal_msgpack_pack(value, stream, OX_OBJ_NULL);
    return ox_call_function_0(ox_load_attr(stream, OX_QSTR_getvalue));
}

struct shape_t {
    bool nan;  // a float that equals nothing
    bool big_int;  // an integer past the small ones, which has no packed form
};

// What a value holds that changes its round trip, walked without recursion.
shape_t shape_of(ox_obj_t value) {
    shape_t shape = {false, false};
    std::vector<ox_obj_t> todo{value};
    while (!todo.empty()) {
        ox_obj_t o = todo.back();
        todo.pop_back();
        if (ox_obj_is_float(o) && std::isnan(ox_obj_float_get(o))) {
            shape.nan = true;
        }
        if (ox_obj_is_int(o) && !ox_obj_is_small_int(o)) {
            shape.big_int = true;
        }
        if (ox_obj_is_type(o, &ox_type_list) || ox_obj_is_type(o, &ox_type_tuple)) {
            size_t len;
            ox_obj_t *items;
            ox_obj_get_array(o, &len, &items);
            todo.insert(todo.end(), items, items + len);
        } else if (ox_obj_is_dict_or_ordereddict(o)) {
            ox_map_t *map = ox_obj_dict_get_map(o);
            for (size_t i = 0; i < map->alloc; i++) {
                if (map->table[i].key != OX_OBJ_NULL && map->table[i].key != OX_OBJ_SENTINEL) {
                    todo.push_back(map->table[i].key);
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

// pack of a value that unpack returned, read back: an equal value that packs to as many bytes.
// A value holding a big integer must instead be refused as one without a packed form.
void round_trip(ox_obj_t value, bool use_list) {
    shape_t shape = shape_of(value);
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ox_obj_t packed = pack_to_bytes(value);
        if (shape.big_int) {
            fault("a big integer was packed", OX_OBJ_NULL);
        }
        size_t len;
        const char *buf = ox_obj_str_get_data(packed, &len);
        ox_obj_t again = common_hal_msgpack_unpack(stream_over(reinterpret_cast<const uint8_t *>(buf), len),
                                                   OX_OBJ_NULL, use_list);
        if (!shape.nan && !ox_obj_equal(value, again)) {
            fault("the round trip gives another value", OX_OBJ_NULL);
        }
        // Dicts are written in table order, which may differ between equal dicts, but every
        // value takes the same form.
        size_t again_len;
        ox_obj_str_get_data(pack_to_bytes(again), &again_len);
        if (again_len != len) {
            fault("packing the round trip's value gives another length", OX_OBJ_NULL);
        }
        nlr_pop();
    } else {
        ox_obj_t exc = reinterpret_cast<ox_obj_t>(nlr.ret_val);
        // The packer and the comparison recurse as the reader does, each with its own frames.
        if (!is_out_of_room(exc) && !(shape.big_int && ox_obj_exception_match(exc, &ox_type_ValueError))) {
            fault("a value unpack returned does not round-trip", exc);
        }
    }
}

// The value unpack returns, or null when it raised what it may raise.
ox_obj_t decode(const uint8_t *data, size_t size, bool use_list) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ox_obj_t value = common_hal_msgpack_unpack(stream_over(data, size), OX_OBJ_NULL, use_list);
        nlr_pop();
        return value;
    }
    ox_obj_t exc = reinterpret_cast<ox_obj_t>(nlr.ret_val);
    if (!ox_obj_is_exception_instance(exc)) {
        fault("a non-exception was raised", OX_OBJ_NULL);
    }
    bool room = is_out_of_room(exc);
    if (!room && !ox_obj_exception_match(exc, &ox_type_ValueError) && !ox_obj_exception_match(exc, &ox_type_EOFError) &&
        !ox_obj_exception_match(exc, &ox_type_TypeError)) {
        fault("unpack raised", exc);
    }
    outcomes[room ? 2 : 1]++;
    return OX_OBJ_NULL;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) {
        return 0;
    }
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
    bool use_list = (data[0] & 1) == 0;
    ox_obj_t value = decode(data + 1, size - 1, use_list);
    last_decoded = value != OX_OBJ_NULL;
    if (last_decoded) {
        outcomes[0]++;
        round_trip(value, use_list);
    }
    qstr_reset();
    gc_deinit();
    return 0;
}

namespace {

using bytes_t = std::vector<uint8_t>;

bytes_t repeat(const bytes_t &b, size_t n) {
    bytes_t out;
    for (size_t i = 0; i < n; i++) {
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

// Each seed starts with the byte that picks lists (even) or tuples (odd).
std::vector<bytes_t> seeds() {
    std::vector<bytes_t> s = {
        // {"pins": [1, -1, 200, -200, 70000], "on": True, "x": None, "f": 1.5}
        {0, 0x84, 0xa4, 'p', 'i', 'n', 's', 0x95, 0x01, 0xff, 0xcc, 0xc8, 0xd1, 0xff, 0x38, 0xce, 0x00, 0x01, 0x11,
         0x70, 0xa2, 'o', 'n', 0xc3, 0xa1, 'x', 0xc0, 0xa1, 'f', 0xca, 0x3f, 0xc0, 0x00, 0x00},
        // (b"\x00\x01", ExtType(5, b"ab"), ExtType(-3, 16 bytes), 1e300, False)
        {1, 0x95, 0xc4, 0x02, 0x00, 0x01, 0xd5, 0x05, 'a', 'b', 0xd8, 0xfd, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12,
         13, 14, 15, 16, 0xcb, 0x7e, 0x37, 0xe4, 0x3c, 0x88, 0x00, 0x75, 0x9c, 0xc2},
        // 64-bit integers at the edges, a 16-bit-length string and an 8-bit-length ext
        {0, 0x94, 0xcf, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xd3, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00,
         0x00, 0x00, 0xda, 0x00, 0x03, 0xc3, 0xa9, 'z', 0xc7, 0x03, 0x7f, 'e', 'x', 't'},
        // 32-bit integers past the small range, a map with a tuple key, a NaN
        {1, 0x93, 0xce, 0x80, 0x00, 0x00, 0x00, 0xd2, 0x80, 0x00, 0x00, 0x00, 0x81, 0x92, 0x01, 0x02, 0xcb, 0x7f,
         0xf8, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
        // Counts and lengths far beyond the input.
        {0, 0xdd, 0xff, 0xff, 0xff, 0xff, 0x01},
        {0, 0xdf, 0xff, 0xff, 0xff, 0xff, 0x01, 0x02},
        {0, 0xc6, 0xff, 0xff, 0xff, 0xff, 0x00},
        {0, 0xdb, 0x7f, 0xff, 0xff, 0xff, 'a'},
        {0, 0xc9, 0xff, 0xff, 0xff, 0xfe, 0x01},
    };
    // Nesting far deeper than the machine stack takes.
    for (size_t n : {64, 2000, 20000}) {
        bytes_t arrays(1, 0);
        bytes_t nested = repeat({0x91}, n);
        arrays.insert(arrays.end(), nested.begin(), nested.end());
        arrays.push_back(0xc0);
        s.push_back(arrays);
        bytes_t maps(1, 1);
        nested = repeat({0x81, 0xa1, 'k'}, n);
        maps.insert(maps.end(), nested.begin(), nested.end());
        maps.push_back(0x90);
        s.push_back(maps);
    }
    return s;
}

bytes_t mutate(const bytes_t &base, const std::vector<bytes_t> &pool, std::mt19937 &rng) {
    bytes_t s = base;
    int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits; e++) {
        size_t at = s.size() > 1 ? 1 + rng() % (s.size() - 1) : 1;
        switch (rng() % 8) {
            case 0:  // flip a bit
                if (at < s.size()) {
                    s[at] ^= static_cast<uint8_t>(1u << (rng() % 8));
                }
                break;
            case 1:
            case 2:  // a random byte: most are type codes
                if (at < s.size()) {
                    s[at] = static_cast<uint8_t>(rng());
                }
                break;
            case 3:  // cut the end
                s.resize(at);
                break;
            case 4:  // insert bytes
                s.insert(s.begin() + static_cast<long>(std::min(at, s.size())), 1 + rng() % 4,
                         static_cast<uint8_t>(rng()));
                break;
            case 5: {  // splice in part of another input
                const bytes_t &other = pool[rng() % pool.size()];
                if (other.size() > 2) {
                    size_t from = 1 + rng() % (other.size() - 1);
                    size_t n = 1 + rng() % std::min<size_t>(other.size() - from, 64);
                    s.insert(s.begin() + static_cast<long>(std::min(at, s.size())),
                             other.begin() + static_cast<long>(from), other.begin() + static_cast<long>(from + n));
                }
                break;
            }
            case 6:  // lists or tuples
                s[0] ^= 1;
                break;
            default:  // delete a byte
                if (at < s.size()) {
                    s.erase(s.begin() + static_cast<long>(at));
                }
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
    auto run = [](const bytes_t &s) { LLVMFuzzerTestOneInput(s.data(), s.size()); };
    if (iterations == 0) {
        for (int i = 3; i < argc; i++) {
            std::ifstream f(argv[i], std::ios::binary);
            std::stringstream ss;
            ss << f.rdbuf();
            std::string text = ss.str();
            run(bytes_t(text.begin(), text.end()));
        }
        std::printf("fuzz_msgpack: %d files replayed, no faults\n", argc - 3);
        return 0;
    }
    std::vector<bytes_t> pool = seeds();
    for (int i = 3; i < argc; i++) {
        std::string text = fuzz_read_file(argv[i]);  // the corpus
        pool.emplace_back(text.begin(), text.end());
    }
    for (const bytes_t &s : pool) {
        run(s);
    }
    long seeded = static_cast<long>(pool.size());
    for (long it = 0; it < iterations; it++) {
        bytes_t s = mutate(pool[rng() % pool.size()], pool, rng);
        run(s);
        // Inputs that still decode keep deeper paths reachable for later mutations.
        if ((last_decoded || rng() % 64 == 0) && pool.size() < 512) {
            pool.push_back(s);
        }
    }
    std::printf("fuzz_msgpack: %ld inputs (%ld decoded, %ld refused, %ld out of memory or stack), no faults\n",
                iterations + seeded, outcomes[0], outcomes[1], outcomes[2]);
    return 0;
}

// On the board's stack, where programs unpack data from files and the network.
int main(int argc, char **argv) { return run_main_on_board_stack(fuzz_main, argc, argv); }
