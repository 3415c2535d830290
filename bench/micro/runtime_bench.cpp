// Micro-benchmark of the runtime's hot paths: small-integer binary operators and comparisons,
// and method lookup on a native type whose locals are a constant table. Prints nanoseconds per
// operation and a checksum (which must not change between builds).
#include <chrono>
#include <cstdio>
#include <cstring>

#include "py/gc.h"
#include "py/map.h"
#include "py/objfun.h"
#include "py/oxstate.h"
#include "py/qstr.h"
#include "py/runtime.h"

namespace {

// Backing memory for the collector, handed over whole by gc_init in main; the 16-byte alignment is
// set here because a plain byte array promises none.
alignas(16) uint8_t heap[64 * 1024];
alignas(8) uint8_t pystack[4096];

constexpr long kRounds = 2000000;

// Taking the body as a template parameter lets each lambda be inlined, so the timing need not
// include an indirect call. Results are summed and printed, which keeps the compiler from dropping
// the work as unused. The sum is unsigned, so overflow wraps in a defined way.
template <typename F>
void run(const char *name, long ops_per_round, F body) {
    uintptr_t sum = 0;
    auto start = std::chrono::steady_clock::now();
    for (long r = 0; r < kRounds; r++) {
        sum += body(r);
    }
    auto ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    // The divisor counts operations, not rounds: with 5 operations a round it is 2,000,000 * 5 =
    // 10,000,000. Converting to double first keeps the product from overflowing a 32-bit long.
    std::printf("%-32s %7.2f ns/op  checksum %lu\n", name, ns / (double(kRounds) * ops_per_round),
                static_cast<unsigned long>(sum));
}

// Exists to be found, not run: the lookup benchmark loads it from the table but doesn't call it.
ox_obj_t method(ox_obj_t self) {
    return self;
}
OX_DEFINE_CONST_FUN_OBJ_1(method_obj, method);

// Sixteen entries, as a typical built-in type has; the lookups ask for the last ones.
const ox_map_elem_t locals_table[] = {
    {OX_ROM_QSTR(OX_QSTR_append), OX_ROM_PTR(&method_obj)}, {OX_ROM_QSTR(OX_QSTR_clear), OX_ROM_PTR(&method_obj)},
    {OX_ROM_QSTR(OX_QSTR_copy), OX_ROM_PTR(&method_obj)},   {OX_ROM_QSTR(OX_QSTR_count), OX_ROM_PTR(&method_obj)},
    {OX_ROM_QSTR(OX_QSTR_extend), OX_ROM_PTR(&method_obj)}, {OX_ROM_QSTR(OX_QSTR_index), OX_ROM_PTR(&method_obj)},
    {OX_ROM_QSTR(OX_QSTR_insert), OX_ROM_PTR(&method_obj)}, {OX_ROM_QSTR(OX_QSTR_pop), OX_ROM_PTR(&method_obj)},
    {OX_ROM_QSTR(OX_QSTR_remove), OX_ROM_PTR(&method_obj)}, {OX_ROM_QSTR(OX_QSTR_reverse), OX_ROM_PTR(&method_obj)},
    {OX_ROM_QSTR(OX_QSTR_sort), OX_ROM_PTR(&method_obj)},   {OX_ROM_QSTR(OX_QSTR_get), OX_ROM_PTR(&method_obj)},
    {OX_ROM_QSTR(OX_QSTR_keys), OX_ROM_PTR(&method_obj)},   {OX_ROM_QSTR(OX_QSTR_items), OX_ROM_PTR(&method_obj)},
    {OX_ROM_QSTR(OX_QSTR_values), OX_ROM_PTR(&method_obj)}, {OX_ROM_QSTR(OX_QSTR_update), OX_ROM_PTR(&method_obj)},
};
OX_DEFINE_CONST_DICT(locals, locals_table);
OX_DEFINE_CONST_OBJ_TYPE(bench_type, OX_QSTR_object, OX_TYPE_FLAG_NONE,
                         (locals_dict, const_cast<ox_obj_dict_t *>(&locals)));

// The base alone is enough, since the lookup needs the object's type and no instance data.
struct bench_obj_t {
    ox_obj_base_t base;
};
const bench_obj_t instance = {{&bench_type}};

}  // namespace

int main() {
    // Clear the state before the init calls that follow, or this would wipe what they set up.
    std::memset(&ox_state_ctx, 0, sizeof ox_state_ctx);
    ox_stack_ctrl_init();
    ox_pystack_init(pystack, pystack + sizeof pystack);
    gc_init(heap, heap + sizeof heap);
    qstr_init();
    ox_init();

    run("small int + - * // % (5 ops)", 5, [](long r) {
        // The mask keeps a in 0..65535, so the largest intermediate is 65535 * 7 = 458745. For r =
        // 10 the chain gives 17, 10, 70, 10, 3.
        ox_obj_t a = OX_OBJ_NEW_SMALL_INT(static_cast<ox_int_t>(r & 0xFFFF));
        ox_obj_t b = OX_OBJ_NEW_SMALL_INT(7);
        ox_obj_t x = ox_binary_op(OX_BINARY_OP_ADD, a, b);
        x = ox_binary_op(OX_BINARY_OP_SUBTRACT, x, b);
        x = ox_binary_op(OX_BINARY_OP_MULTIPLY, x, b);
        x = ox_binary_op(OX_BINARY_OP_FLOOR_DIVIDE, x, b);
        x = ox_binary_op(OX_BINARY_OP_MODULO, x, b);
        // Sums the object's encoded word, not the integer it stands for.
        return static_cast<uintptr_t>(x);
    });
    run("small int < == (2 ops)", 2, [](long r) {
        ox_obj_t a = OX_OBJ_NEW_SMALL_INT(static_cast<ox_int_t>(r & 0xFFFF));
        ox_obj_t b = OX_OBJ_NEW_SMALL_INT(1000);
        // Each full cycle of 65536 values adds 1000 for less-than and 1 for equality. The
        // 2,000,000 rounds make 30 cycles plus 33920 values, which again pass 1000, so correct
        // operators give 31 * 1001 = 31031.
        return static_cast<uintptr_t>(ox_binary_op(OX_BINARY_OP_LESS, a, b) == ox_const_true) +
               static_cast<uintptr_t>(ox_binary_op(OX_BINARY_OP_EQUAL, a, b) == ox_const_true);
    });
    // The length must stay 4 to match the r & 3 index below.
    static const qstr names[4] = {OX_QSTR_keys, OX_QSTR_items, OX_QSTR_values, OX_QSTR_update};
    run("method lookup, 16-entry table", 1, [](long r) {
        ox_obj_t dest[2];
        ox_load_method_maybe(OX_OBJ_FROM_PTR(&instance), names[r & 3], dest);
        // Adds one for each filled slot, so a round with both filled adds 2, and 4,000,000 over
        // the run.
        return static_cast<uintptr_t>(dest[0] != OX_OBJ_NULL) + static_cast<uintptr_t>(dest[1] != OX_OBJ_NULL);
    });
    return 0;
}
