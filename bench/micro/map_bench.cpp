// Micro-benchmark of map lookups: qstr keys in a constant method table, qstr keys in a hashed
// globals-like map, small-integer keys in a hashed map. Prints nanoseconds per lookup and a
// checksum (which must not change between builds).
#include <chrono>
#include <cstdio>
#include <cstring>

#include "py/gc.h"
#include "py/map.h"
#include "py/oxstate.h"
#include "py/qstr.h"
#include "py/runtime.h"

namespace {

alignas(16) uint8_t heap[64 * 1024];

constexpr size_t kKeys = 24;
constexpr long kRounds = 400000;

ox_obj_t qkey(size_t i) {
    return OX_OBJ_NEW_QSTR(OX_QSTR__lt_module_gt_ + i);
}

template <typename F>
void run(const char *name, F lookup) {
    uintptr_t sum = 0;
    auto start = std::chrono::steady_clock::now();
    for (long r = 0; r < kRounds; r++) {
        for (size_t i = 0; i < kKeys; i++) {
            sum += lookup(i);
        }
    }
    auto ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    std::printf("%-28s %7.2f ns/lookup  checksum %lu\n", name, ns / (kRounds * kKeys), static_cast<unsigned long>(sum));
}

}  // namespace

int main() {
    std::memset(&ox_state_ctx, 0, sizeof ox_state_ctx);
    ox_stack_ctrl_init();
    gc_init(heap, heap + sizeof heap);
    qstr_init();

    // A constant table as built-in types have: fixed, ordered, all keys qstrs.
    static ox_obj_t const_table[2 * kKeys];
    for (size_t i = 0; i < kKeys; i++) {
        const_table[2 * i] = qkey(i);
        const_table[2 * i + 1] = OX_OBJ_NEW_SMALL_INT(static_cast<ox_int_t>(i));
    }
    ox_map_t fixed;
    ox_map_init_fixed_table(&fixed, kKeys, const_table);

    ox_map_t globals, ints;
    ox_map_init(&globals, 0);
    ox_map_init(&ints, 0);
    for (size_t i = 0; i < kKeys; i++) {
        ox_map_lookup(&globals, qkey(i), OX_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = OX_OBJ_NEW_SMALL_INT(1);
        ox_map_lookup(&ints, OX_OBJ_NEW_SMALL_INT(static_cast<ox_int_t>(i * 7)), OX_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value =
            OX_OBJ_NEW_SMALL_INT(2);
    }

    run("qstr, constant table", [&](size_t i) { return ox_map_lookup(&fixed, qkey(i), OX_MAP_LOOKUP)->value; });
    run("qstr, hashed map", [&](size_t i) { return ox_map_lookup(&globals, qkey(i), OX_MAP_LOOKUP)->value; });
    run("qstr miss, hashed map", [&](size_t i) {
        return reinterpret_cast<uintptr_t>(ox_map_lookup(&globals, qkey(i + kKeys), OX_MAP_LOOKUP));
    });
    run("small int, hashed map", [&](size_t i) {
        return ox_map_lookup(&ints, OX_OBJ_NEW_SMALL_INT(static_cast<ox_int_t>(i * 7)), OX_MAP_LOOKUP)->value;
    });

    qstr_reset();
    gc_deinit();
    return 0;
}
