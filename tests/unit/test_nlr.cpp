// Non-local return: nesting, registers surviving a jump, clean-up callbacks and the Python stack.
#include <string>
#include <vector>

#include "heap_fixture.h"

// GCC 12 takes a recursion whose only other path ends in a noreturn call for an endless one.
#pragma GCC diagnostic ignored "-Winfinite-recursion"
// The register test keeps values in registers across a jump on purpose.
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wclobbered"
#endif

namespace {

// Gives these tests a suite name of their own; the heap set-up is HeapTest's.
class NlrTest : public HeapTest {};

// Shared by the tests that use record_cleanup(), so each of them clears it first.
std::vector<std::string> events;

struct CleanupRecord {
    nlr_jump_callback_node_t node;  // first, so the node's address is the record's
    const char *name;
};
// ctx is the address of the node that was pushed. The cast to the whole record holds only as long
// as node stays its first member.
void record_cleanup(void *ctx) {
    events.push_back(static_cast<CleanupRecord *>(ctx)->name);
}

// Registers one callback in each frame and raises from the deepest. Called with 1, the frame of
// depth 1 registers "outer" and that of depth 0 registers "inner" before the jump. Keeping it out
// of line gives each level a real frame to unwind.
__attribute__((noinline)) void raise_with_callbacks(int depth) {
    CleanupRecord rec{{}, depth == 0 ? "inner" : "outer"};
    // The record lives in this stack frame, so its callback has to run, or be popped, before the
    // frame is given up.
    nlr_push_jump_callback(&rec.node, record_cleanup);
    if (depth <= 0) {
        ox_raise_ValueError(OX_ERROR_TEXT("deep"));
    } else {
        raise_with_callbacks(depth - 1);
    }
    // The partner of the push for a normal return: false takes the node off without running it.
    // The recursion here ends in a raise, so the jump does the work instead.
    nlr_pop_jump_callback(false);
}

TEST_F(NlrTest, JumpRunsCallbacksInnermostFirstAndUnwindsPystack) {
    events.clear();
    // Remembered because the jump has to restore it: the 64 bytes allocated below are not released
    // by the code that takes them.
    uint8_t *pystack_before = OX_STATE_THREAD(pystack_cur);
    nlr_buf_t nlr;
    // nlr_push() returns 0 when the handler is set up and comes back a second time, not 0, when a
    // jump lands here.
    if (nlr_push(&nlr) == 0) {
        ox_pystack_alloc(64);
        raise_with_callbacks(1);
        FAIL() << "no jump";
    } else {
        // The raised exception travels in ret_val of the buffer that caught it.
        EXPECT_EQ(exception_text(reinterpret_cast<ox_obj_t>(nlr.ret_val)), "deep");
    }
    EXPECT_EQ(events, (std::vector<std::string>{"inner", "outer"}));
    EXPECT_EQ(OX_STATE_THREAD(pystack_cur), pystack_before);
    // Landing removes the handler from the chain. No nlr_pop() may follow on this path.
    EXPECT_EQ(OX_STATE_THREAD(nlr_top), nullptr);
    EXPECT_EQ(OX_STATE_THREAD(nlr_jump_callback_top), nullptr);
}

TEST_F(NlrTest, CallbacksOutsideTheHandlerStay) {
    // A callback registered before the handler belongs to an outer region: the jump to the
    // inner handler must not run it.
    events.clear();
    CleanupRecord outer{{}, "outside"};
    nlr_push_jump_callback(&outer.node, record_cleanup);
    // catch_raise() sets up the inner handler, so only the callback pushed inside it belongs to
    // the region being left.
    ox_obj_t e = catch_raise([] { raise_with_callbacks(0); });
    EXPECT_NE(e, OX_OBJ_NULL);
    EXPECT_EQ(events, (std::vector<std::string>{"inner"}));
    // The outer node must be on top again, which shows that the inner one was taken off as it ran.
    EXPECT_EQ(OX_STATE_THREAD(nlr_jump_callback_top), &outer.node);
    // Here true runs the callback while popping it, which is how a region is left normally with
    // its clean-up done.
    nlr_pop_jump_callback(true);
    EXPECT_EQ(events.back(), "outside");
}

// Stacks one handler for each level from n down to 0 and raises at level 0, whose own handler is
// the first to catch it.
__attribute__((noinline)) int nested_levels(int n) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        if (n == 0) {
            nlr_raise(ox_obj_new_exception(&ox_type_KeyError));
        }
        // Would return normally only if a deeper level had caught the exception for good. The
        // nlr_pop() then has to come before the return, since the buffer dies with this frame.
        int r = nested_levels(n - 1);
        nlr_pop();
        return r;
    }
    // Re-raise until the outermost level, counting the landings.
    if (n < 5) {
        // The handler that caught the jump is already off the chain, so jumping again with the
        // same value lands one level further out.
        nlr_jump(nlr.ret_val);
    }
    return 100 + n;
}

TEST_F(NlrTest, NestedHandlersReraiseOutwards) {
    // The exception lands at levels 0 to 4 in turn, and each passes it on. Level 5 keeps it and
    // returns 100 + 5. The limit in the helper is fixed at 5, so another starting depth would need
    // that changed too.
    EXPECT_EQ(nested_levels(5), 105);
    EXPECT_EQ(OX_STATE_THREAD(nlr_top), nullptr);
}

TEST_F(NlrTest, PopLeavesTheEnclosingHandler) {
    nlr_buf_t outer, inner;
    // Volatile, so that its value is in memory and does not depend on registers restored by the
    // jump.
    volatile int landed = 0;
    if (nlr_push(&outer) == 0) {
        if (nlr_push(&inner) == 0) {
            // Taking inner off the chain before its block ends makes outer the target again. The
            // raise below would otherwise go to a handler that has been left.
            nlr_pop();  // leave inner normally
        }
        EXPECT_EQ(OX_STATE_THREAD(nlr_top), &outer);
        nlr_raise(ox_obj_new_exception(&ox_type_OSError));
    } else {
        landed = 1;
    }
    EXPECT_EQ(landed, 1);
    // Reading outer.ret_val also proves which of the two buffers received the exception.
    EXPECT_TRUE(ox_obj_exception_match(reinterpret_cast<ox_obj_t>(outer.ret_val), &ox_type_OSError));
}

// Callee-saved registers must hold the caller's values after landing: a loop keeps its
// variables in them while jumps go through deeper frames.
__attribute__((noinline)) void jump_from_deep(int n) {
    if (n <= 0) {
        nlr_raise(ox_obj_new_exception(&ox_type_ValueError));
    } else {
        jump_from_deep(n - 1);
    }
}

TEST_F(NlrTest, RegistersSurviveManyJumps) {
    // Volatile, because it changes between jumps and must not be rolled back to a value saved in a
    // register.
    volatile int sum = 0;
    for (int k = 0; k < 200; k++) {
        volatile int i = k;
        // Values computed before the handler and used after it: the compiler keeps them in
        // callee-saved registers across the call.
        int a = i * 3, b = i + 7, c = i ^ 0x55;
        // A new handler for each round: landing uses it up, so it cannot serve the next jump.
        nlr_buf_t nlr;
        if (nlr_push(&nlr) == 0) {
            // i % 7 varies the number of frames jumped over from 1 to 7, so the registers are
            // saved and reused at different depths.
            jump_from_deep(i % 7);
            nlr_pop();
        }
        // Reached after the landing. For k = 1 the terms are 3, 8 and 1 ^ 0x55 = 84, which adds
        // 95; a register not restored would change the sum.
        sum = sum + a + b + c;
    }
    int expect = 0;
    // The same sum worked out with no jumps, as the reference.
    for (int i = 0; i < 200; i++) {
        expect += i * 3 + i + 7 + (i ^ 0x55);
    }
    EXPECT_EQ(sum, expect);
}

TEST_F(NlrTest, ExceptionHierarchyMatching) {
    // Matching follows the base classes upwards. The two false cases with Exception matter to
    // programs: KeyboardInterrupt and ReloadException pass through an "except Exception" handler.
    struct Case {
        const ox_obj_type_t *raised, *caught;
        bool matches;
    } cases[] = {
        {&ox_type_KeyError, &ox_type_LookupError, true},
        {&ox_type_KeyError, &ox_type_Exception, true},
        {&ox_type_KeyError, &ox_type_IndexError, false},
        {&ox_type_BrokenPipeError, &ox_type_OSError, true},
        {&ox_type_KeyboardInterrupt, &ox_type_Exception, false},
        {&ox_type_KeyboardInterrupt, &ox_type_BaseException, true},
        {&ox_type_NotImplementedError, &ox_type_RuntimeError, true},
        {&ox_type_UnicodeError, &ox_type_ValueError, true},
        {&ox_type_ReloadException, &ox_type_Exception, false},
    };
    for (const Case &c : cases) {
        ox_obj_t e = ox_obj_new_exception(c.raised);
        EXPECT_EQ(ox_obj_exception_match(e, c.caught), c.matches)
            << qstr_str(c.raised->name) << " vs " << qstr_str(c.caught->name);
        EXPECT_TRUE(ox_obj_is_exception_instance(e));
    }
    // Types outside the table of cases are tested as types, not instances: gaierror counts as an
    // exception type, int does not.
    EXPECT_TRUE(ox_obj_is_exception_type(OX_OBJ_FROM_PTR(&ox_type_gaierror)));
    EXPECT_FALSE(ox_obj_is_exception_type(OX_OBJ_FROM_PTR(&ox_type_int)));
    ox_obj_t args[] = {OX_OBJ_NEW_SMALL_INT(1), OX_OBJ_NEW_SMALL_INT(2)};
    // Several arguments print as a tuple, while none at all leaves the name, a colon and a space,
    // as the next check shows. The repr form has the tuple even for one argument, hence the
    // trailing comma.
    EXPECT_EQ(print_to_string(ox_obj_new_exception_args(&ox_type_ValueError, 2, args), PRINT_EXC), "ValueError: (1, 2)");
    EXPECT_EQ(print_to_string(ox_obj_new_exception(&ox_type_ValueError), PRINT_EXC), "ValueError: ");
    EXPECT_EQ(print_to_string(ox_obj_new_exception_msg_str(&ox_type_ValueError, "x"), PRINT_REPR), "ValueError('x',)");
}

}  // namespace

namespace {

TEST_F(NlrTest, TracebackGrowsThreeWordsAnEntry) {
    ox_obj_t e = ox_obj_new_exception(&ox_type_ValueError);
    // A hundred entries, so the storage has to grow while the earlier ones are kept.
    for (size_t i = 0; i < 100; i++) {
        ox_obj_exception_add_traceback(e, OX_QSTR__lt_module_gt_, i + 1, OX_QSTR___main__);
    }
    size_t n;
    size_t *values;
    ox_obj_exception_get_traceback(e, &n, &values);
    // Three words an entry, 100 * 3 = 300, in the order file, line, block name. Entry i starts at
    // values[3 * i], so values[299] is the block name of the last one.
    ASSERT_EQ(n, 300u);
    EXPECT_EQ(values[0], static_cast<size_t>(OX_QSTR__lt_module_gt_));
    EXPECT_EQ(values[1], 1u);  // the first stored entry is the innermost frame
    EXPECT_EQ(values[299], static_cast<size_t>(OX_QSTR___main__));
    ox_obj_exception_clear_traceback(e);
    ox_obj_exception_get_traceback(e, &n, &values);
    // Clearing leaves a count of 0 and the exception itself usable: the next part adds to it
    // again.
    EXPECT_EQ(n, 0u);

    // Without memory the entries are dropped, never raised.
    gc_lock();
    ox_obj_exception_add_traceback(e, OX_QSTR__lt_module_gt_, 7, 0);
    // Unlocked before the result is read, so that later allocations are possible again.
    gc_unlock();
    ox_obj_exception_get_traceback(e, &n, &values);
    EXPECT_EQ(n, 0u);
}

}  // namespace

namespace {

// Prints an exception into a string. The default limit of 0 prints all frames.
std::string printed_exception(ox_obj_t exc, ox_int_t limit = 0) {
    std::string out;
    // The lambda captures nothing, so it can serve as a plain function pointer. The string reaches
    // it through the data pointer, and out must outlive the printing call.
    ox_print_t sink = {&out, [](void *data, const char *str, size_t len) {
                           static_cast<std::string *>(data)->append(str, len);
                       }};
    ox_obj_print_exception_with_limit(&sink, exc, limit);
    return out;
}

// An exception that left three frames: innermost g (line 3), then f (line 7), then the module.
ox_obj_t with_frames(const ox_obj_type_t *type, const char *msg) {
    ox_obj_t e = ox_obj_new_exception_msg_str(type, msg);
    qstr file = qstr_from_str("code.py");
    // Frames are added in the order an exception leaves them, from the inside out. The printed
    // traceback has the opposite order.
    ox_obj_exception_add_traceback(e, file, 3, qstr_from_str("g"));
    ox_obj_exception_add_traceback(e, file, 7, qstr_from_str("f"));
    ox_obj_exception_add_traceback(e, file, 9, OX_QSTR__lt_module_gt_);
    return e;
}

TEST_F(NlrTest, PrintingWithTracebackAndLimits) {
    ox_obj_t e = with_frames(&ox_type_ValueError, "bad");
    const char *all =
        "Traceback (most recent call last):\n"
        "  File \"code.py\", line 9, in <module>\n"
        "  File \"code.py\", line 7, in f\n"
        "  File \"code.py\", line 3, in g\n"
        "ValueError: bad\n";
    EXPECT_EQ(printed_exception(e), all);
    EXPECT_EQ(printed_exception(e, 1),
              "Traceback (most recent call last):\n  File \"code.py\", line 9, in <module>\nValueError: bad\n");
    EXPECT_EQ(printed_exception(e, -1),
              "Traceback (most recent call last):\n  File \"code.py\", line 3, in g\nValueError: bad\n");
    // No frames: just the exception; no arguments: the name, a colon and a space.
    EXPECT_EQ(printed_exception(ox_obj_new_exception(&ox_type_ValueError)), "ValueError: \n");
    // An entry without a function name ends after the line number.
    ox_obj_t anon = ox_obj_new_exception(&ox_type_KeyError);
    ox_obj_exception_add_traceback(anon, qstr_from_str("x.py"), 1, 0);
    EXPECT_EQ(printed_exception(anon), "Traceback (most recent call last):\n  File \"x.py\", line 1\nKeyError: \n");
}

TEST_F(NlrTest, PrintingChainsAndStoppingAtCycles) {
    ox_obj_t a = ox_obj_new_exception_msg_str(&ox_type_ValueError, "a");
    ox_obj_t b = ox_obj_new_exception_msg_str(&ox_type_TypeError, "b");
    // The chain links are pointers to the native exception structs, not object words, hence the
    // conversion on both sides.
    ox_obj_exception_get_native(a)->context = ox_obj_exception_get_native(b);
    // The exception that came first is printed first: b was being handled when a was raised, so a
    // ends the output.
    EXPECT_EQ(printed_exception(a),
              "TypeError: b\n\nDuring handling of the above exception, another exception occurred:\n\nValueError: a\n");
    // A cause (raise ... from) suppresses the context.
    ox_obj_exception_get_native(a)->cause = ox_obj_exception_get_native(b);
    // The context still points at b, and the flag keeps b from being reported a second time as
    // context. Only the text between the two changes.
    ox_obj_exception_get_native(a)->suppress_context = true;
    EXPECT_EQ(printed_exception(a),
              "TypeError: b\n\nThe above exception was the direct cause of the following exception:\n\nValueError: a\n");
    // A cycle of contexts prints a, b, a and stops.
    ox_obj_exception_get_native(a)->cause = nullptr;
    ox_obj_exception_get_native(a)->suppress_context = false;
    // Now a leads to b and b back to a, so a printer that simply followed the links would never
    // end. Coming back to a prints it once more and goes no further.
    ox_obj_exception_get_native(b)->context = ox_obj_exception_get_native(a);
    const char *sep = "\n\nDuring handling of the above exception, another exception occurred:\n\n";
    EXPECT_EQ(printed_exception(a), std::string("ValueError: a") + sep + "TypeError: b" + sep + "ValueError: a\n");
}

}  // namespace

namespace {

// Calls the type's attribute handler directly, so a name it does not know gives OX_OBJ_NULL
// instead of an AttributeError. Slot indices count from 1, hence the - 1, and the type passed in
// must have an attr slot.
ox_obj_t attr_of(ox_obj_t o, const char *name) {
    // Both words start as null, which asks for a load. A dest[0] still null afterwards means not
    // found.
    ox_obj_t dest[2] = {OX_OBJ_NULL, OX_OBJ_NULL};
    ox_obj_get_type(o)->slots[ox_obj_get_type(o)->slot_index_attr - 1].attr(o, qstr_from_str(name), dest);
    return dest[0];
}

TEST_F(NlrTest, OSErrorTextsAndAttributes) {
    // One array serves several exceptions: a count of 1 takes just the number, a count of 2 adds
    // the text "f".
    ox_obj_t two[] = {OX_OBJ_NEW_SMALL_INT(2), OX_OBJ_NEW_QSTR(qstr_from_str("f"))};
    ox_obj_t e1 = ox_obj_new_exception_args(&ox_type_OSError, 1, two);
    ox_obj_t e2 = ox_obj_new_exception_args(&ox_type_OSError, 2, two);
    ox_obj_t unknown = ox_obj_new_exception_arg1(&ox_type_OSError, OX_OBJ_NEW_SMALL_INT(999));
    EXPECT_EQ(print_to_string(e1, PRINT_STR), "[Errno 2] No such file/directory");
    EXPECT_EQ(print_to_string(e2, PRINT_EXC), "OSError: [Errno 2] No such file/directory: f");
    // 999 has no known text, so the bracketed form is dropped and the bare argument is printed.
    EXPECT_EQ(print_to_string(unknown, PRINT_STR), "999");
    EXPECT_EQ(attr_of(e1, "errno"), OX_OBJ_NEW_SMALL_INT(2));
    EXPECT_EQ(print_to_string(attr_of(e1, "strerror")), "No such file/directory");
    // With two arguments strerror is the second argument itself. With one it is looked up from the
    // number, and it is None if the number is unknown, as the next check shows.
    EXPECT_EQ(attr_of(e2, "strerror"), two[1]);
    EXPECT_EQ(attr_of(unknown, "strerror"), ox_const_none);
    EXPECT_EQ(attr_of(e2, "filename"), ox_const_none);
    // A subclass of OSError has the attributes but not the "[Errno n]" form.
    ox_obj_t sub = ox_obj_new_exception_args(&ox_type_TimeoutError, 1, two);
    EXPECT_EQ(attr_of(sub, "errno"), OX_OBJ_NEW_SMALL_INT(2));
    // The number alone is printed, although errno still answers 2.
    EXPECT_EQ(print_to_string(sub, PRINT_STR), "2");
}

TEST_F(NlrTest, ChainingAttributes) {
    ox_obj_t e = ox_obj_new_exception(&ox_type_ValueError);
    ox_obj_t cause = ox_obj_new_exception(&ox_type_KeyError);
    EXPECT_EQ(attr_of(e, "__cause__"), ox_const_none);
    EXPECT_EQ(attr_of(e, "__traceback__"), ox_const_none);
    // An exception without arguments shares the one constant empty tuple, so comparing addresses
    // is enough.
    EXPECT_EQ(attr_of(e, "args"), ox_const_empty_tuple);
    EXPECT_EQ(attr_of(e, "value"), OX_OBJ_NULL);  // only StopIteration has it
    ox_obj_t stop = ox_obj_new_exception_arg1(&ox_type_StopIteration, OX_OBJ_NEW_SMALL_INT(4));
    EXPECT_EQ(attr_of(stop, "value"), OX_OBJ_NEW_SMALL_INT(4));

    ox_store_attr(e, qstr_from_str("__cause__"), cause);
    EXPECT_EQ(attr_of(e, "__cause__"), cause);
    // Storing a cause sets this flag as well, which the printing test above had to do by hand
    // because it wrote to the struct directly.
    EXPECT_EQ(attr_of(e, "__suppress_context__"), ox_const_true);
    // A value of the wrong type is refused with a message naming the expected and the actual type.
    // None is accepted, as the store at the end of the test shows for __cause__.
    ox_obj_t err = catch_raise([&] { ox_store_attr(e, qstr_from_str("__traceback__"), OX_OBJ_NEW_SMALL_INT(5)); });
    ASSERT_TRUE(ox_obj_exception_match(err, &ox_type_TypeError));
    EXPECT_EQ(exception_text(err), "__traceback__ must be of type traceback or None, not int");
    err = catch_raise([&] { ox_store_attr(e, qstr_from_str("__context__"), OX_OBJ_NEW_SMALL_INT(5)); });
    EXPECT_EQ(exception_text(err), "__context__ must be of type BaseException or None, not int");
    ox_store_attr(e, qstr_from_str("__cause__"), ox_const_none);
    EXPECT_EQ(attr_of(e, "__cause__"), ox_const_none);
}

}  // namespace
