// A fresh interpreter memory for each test: collected heap, Python stack, interned strings,
// and helpers to catch what the interpreter raises.
#pragma once

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "py/gc.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objstr.h"
#include "py/oxprint.h"
#include "py/oxstate.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "tests/support/interpreter.h"

// Runs f under a handler; returns the raised exception, or OX_OBJ_NULL when f returned.
inline ox_obj_t catch_raise(const std::function<void()> &f) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        f();
        nlr_pop();
        return OX_OBJ_NULL;
    }
    return reinterpret_cast<ox_obj_t>(nlr.ret_val);
}

// True when f raises an exception of the given type (or a subclass).
inline bool raises(const ox_obj_type_t *type, const std::function<void()> &f) {
    ox_obj_t exc = catch_raise(f);
    return exc != OX_OBJ_NULL && ox_obj_exception_match(exc, type);
}

// The text an object prints in the given kind. The sink is an extended one, as printing in
// JSON form requires (containers read their separators from it).
inline std::string print_to_string(ox_obj_t o, ox_print_kind_t kind = PRINT_STR, const char *item_separator = ", ",
                                   const char *key_separator = ": ") {
    std::string out;
    ox_print_ext_t sink = {{&out, [](void *data, const char *str, size_t len) {
                                static_cast<std::string *>(data)->append(str, len);
                            }},
                           item_separator,
                           key_separator};
    ox_obj_print_helper(&sink.base, o, kind);
    return out;
}

inline std::string repr(ox_obj_t o) {
    return print_to_string(o, PRINT_REPR);
}

inline std::string json(ox_obj_t o, const char *item_separator = ", ") {
    return print_to_string(o, PRINT_JSON, item_separator);
}

// The single argument of an exception, as text.
inline std::string exception_text(ox_obj_t exc) {
    return print_to_string(exc, PRINT_STR);
}


// Allocation that never collects while it lives: for tests that arrange the heap block by
// block (in the stress build every allocation would otherwise collect first).
struct NoAutoCollect {
    uint16_t saved = OX_STATE_MEM(gc_auto_collect_enabled);
    NoAutoCollect() { OX_STATE_MEM(gc_auto_collect_enabled) = 0; }
    ~NoAutoCollect() { OX_STATE_MEM(gc_auto_collect_enabled) = saved; }
};

// A fresh interpreter memory of HeapBytes for each test.
template <size_t HeapBytes, size_t PystackBytes = 2048>
class SizedHeapTest : public ::testing::Test {
protected:
    static constexpr size_t kHeapBytes = HeapBytes;
    static constexpr size_t kPystackBytes = PystackBytes;

    void SetUp() override {
        std::memset(heap_, 0, sizeof heap_);
        std::memset(pystack_, 0, sizeof pystack_);
        start_test_interpreter(heap_, kHeapBytes, pystack_, kPystackBytes);
    }

    void TearDown() override {
        qstr_reset();
        gc_deinit();
        gc_debug_fail_alloc_after(0);
    }

    size_t heap_used() {
        gc_info_t info;
        gc_info(&info);
        return info.used;
    }

    // Static, so that addresses are low ones as on the board (identities stay small integers).
    alignas(16) static inline uint8_t heap_[kHeapBytes];
    alignas(8) static inline uint8_t pystack_[kPystackBytes];
};

using HeapTest = SizedHeapTest<16 * 1024>;
