// The bytecode virtual machine: dispatch loop, exception blocks, unwinding, generators' resume.
#include "py/vm.h"

#include "py/bc.h"
#include "py/builtin.h"
#include "py/compile.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objfun_bc.h"
#include "py/objlist.h"
#include "py/objset.h"
#include "py/objslice.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/oxconfig.h"
#include "py/oxstate.h"
#include "py/runtime.h"
#include "supervisor/shared/background_callback.h"

// The for-loop iterator frame: an ox_obj_iter_buf_t, or null and the iterator object.
constexpr size_t OX_ITER_BUF_NSLOTS = sizeof(ox_obj_iter_buf_t) / sizeof(ox_obj_t);
static_assert(OX_ITER_BUF_NSLOTS == 4);

// ---------------------------------------------------------------------------------------------
// Helpers kept out of the loop.

OX_NORETURN static void raise_unbound_local() {
    ox_raise_msg(&ox_type_NameError, OX_ERROR_TEXT("local variable referenced before assignment"));
}

// Value-stack slots no longer in use.
static inline void vm_clear_slots(ox_obj_t *slots, size_t n) {
    for (size_t i = 0; i < n; i++) {
        slots[i] = OX_OBJ_NULL;
    }
}

// The exception being handled in this activation: the innermost non-null prev_exc.
static ox_obj_t vm_handled_exception(ox_exc_stack_t *exc_stack, ox_exc_stack_t *exc_sp) {
    for (; exc_sp >= exc_stack; --exc_sp) {
        if (exc_sp->prev_exc != OX_OBJ_NULL) {
            return exc_sp->prev_exc;
        }
    }
    return OX_OBJ_NULL;
}

// exc.__context__ = handled. A chain that already leads back to exc is cut there first, so
// that contexts never form a cycle through exc; a chain that loops by itself (links set by
// hand) is walked only until the loop shows (the slow walker is overtaken).
static void vm_set_context(ox_obj_t exc, ox_obj_t handled) {
    auto next = [](ox_obj_t link) {
        ox_obj_exception_t *c = ox_obj_exception_get_native(link)->context;
        return c == nullptr ? OX_OBJ_NULL : OX_OBJ_FROM_PTR(c);
    };
    ox_obj_t slow = handled;
    for (ox_obj_t link = handled; link != OX_OBJ_NULL;) {
        ox_obj_t after = next(link);
        if (after == exc) {
            ox_obj_exception_get_native(link)->context = nullptr;
            break;
        }
        link = after;
        if (link != OX_OBJ_NULL) {
            ox_obj_t again = next(link);
            if (again == exc) {
                ox_obj_exception_get_native(link)->context = nullptr;
                break;
            }
            link = again;
        }
        slow = next(slow);
        if (link != OX_OBJ_NULL && link == slow) {
            break;
        }
    }
    ox_obj_exception_get_native(exc)->context = OX_OBJ_TO_PTR<ox_obj_exception_t>(handled);
}

// The traceback entry for the instruction at ip of this activation.
static void vm_add_traceback(ox_code_state_t *code_state, ox_obj_t exc, const uint8_t *ip) {
    const ox_obj_fun_bc_t *fun = code_state->fun_bc;
    const uint16_t *qstr_table = fun->context->constants.qstr_table;
    ox_bytecode_prelude_t p;
    ox_bytecode_prelude_decode(fun->bytecode, &p);
    size_t line = ox_bytecode_get_source_line(p.line_info, p.line_info_top, static_cast<size_t>(ip - p.code));
    ox_obj_exception_add_traceback(exc, qstr_table[0], line, qstr_table[ox_decode_uint_value(p.names)]);
}

// ---------------------------------------------------------------------------------------------
// Dispatch. Every handler starts at ENTRY(name) and ends in DISPATCH() (or a jump to one of
// the shared tails). ip is stored into the code state before every instruction, so a raise
// anywhere in an instruction sees the instruction's address; PROTECT(expr) marks each call
// that may raise and also stores sp, so the code state describes the stack exactly there.

#if ORVIX_VM_COMPUTED_GOTO
#define ENTRY(name) entry_##name:
#define ENTRY_MULTI(name) entry_##name:
#define ENTRY_DEFAULT entry_default:
#define DISPATCH() \
    do { \
        code_state->ip = ip; \
        goto *entry_table[*ip++]; \
    } while (0)
#else
#define ENTRY(name) case OX_BC_##name:
#define ENTRY_MULTI(name) case OX_BC_##name ... OX_BC_##name + OX_BC_##name##_COUNT - 1:
#define ENTRY_DEFAULT default:
#define DISPATCH() goto dispatch_loop
#endif

#define PROTECT(expr) (code_state->sp = sp, (expr))
#define TOP() (*sp)
#define SET_TOP(v) (*sp = (v))
#define PUSH(v) (*++sp = (v))
#define POP() (*sp--)

#define DECODE_UINT \
    size_t unum = 0; \
    do { \
        unum = (unum << 7) | (*ip & 0x7F); \
    } while (*ip++ & 0x80)
#define DECODE_ULABEL \
    size_t ulab; \
    if (ip[0] & 0x80) { \
        ulab = (ip[0] & 0x7Fu) | (static_cast<size_t>(ip[1]) << 7); \
        ip += 2; \
    } else { \
        ulab = ip[0]; \
        ip += 1; \
    }
#define DECODE_SLABEL \
    ox_int_t slab; \
    if (ip[0] & 0x80) { \
        slab = static_cast<ox_int_t>((ip[0] & 0x7Fu) | (static_cast<size_t>(ip[1]) << 7)) - 0x4000; \
        ip += 2; \
    } else { \
        slab = static_cast<ox_int_t>(ip[0]) - 64; \
        ip += 1; \
    }
#define DECODE_QSTR \
    qstr qst; \
    { \
        DECODE_UINT; \
        qst = qstr_table[unum]; \
    }

// Between a backward jump (or branch, or method call) and the next instruction: background
// work, then a pending exception (keyboard interrupt, reload) raised at this instruction.
#define DISPATCH_WITH_PEND_EXC_CHECK() \
    do { \
        background_callback_run_all(); \
        if (OX_UNLIKELY(OX_STATE_THREAD(ox_pending_exception) != OX_OBJ_NULL)) { \
            ox_handle_pending_internal(OX_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS); \
        } \
        DISPATCH(); \
    } while (0)

// A finally block whose body is already running is left by a return or jump: drop its marker
// (None or an exception, or a small-integer marker with the value below it), keeping TOS.
#define CANCEL_ACTIVE_FINALLY() \
    do { \
        if (ox_obj_is_small_int(sp[-1])) { \
            sp[-2] = sp[0]; \
            sp -= 2; \
        } else { \
            sp[-1] = sp[0]; \
            sp -= 1; \
        } \
    } while (0)

#if ORVIX_VM_COMPUTED_GOTO
// The 256-entry table of handler addresses, derived from the opcode lists of py/bc0.h: the
// entry for byte v is the label of the opcode whose value is v (or whose range holds v),
// else the default handler. Each entry is a chain of constant comparisons, one per list
// item, that the compiler folds to a single address. OX_VM_BIND(v) turns a list item X(...)
// into "(v == value) ? &&label :" by opening the comparison and letting the item close it.
#define OX_VM_LPAREN (
#define OX_VM_BIND(v) OX_VM_LPAREN (v) == OX_VM_BIND_CLOSE
#define OX_VM_BIND_CLOSE(name, value, ...) (value)) ? &&entry_##name:
#define OX_VM_BIND_MULTI(v) OX_VM_LPAREN static_cast<unsigned>((v) - OX_VM_BIND_MULTI_CLOSE
#define OX_VM_BIND_MULTI_CLOSE(name, first, count, ...) (first)) < (count)) ? &&entry_##name:
#define OX_VM_SLOT(v) (OX_BC_OPCODE_LIST(OX_VM_BIND(v)) OX_BC_MULTI_LIST(OX_VM_BIND_MULTI(v)) && entry_default),
#define OX_VM_ROW(h) \
    OX_VM_SLOT(h##0) OX_VM_SLOT(h##1) OX_VM_SLOT(h##2) OX_VM_SLOT(h##3) OX_VM_SLOT(h##4) OX_VM_SLOT(h##5) \
    OX_VM_SLOT(h##6) OX_VM_SLOT(h##7) OX_VM_SLOT(h##8) OX_VM_SLOT(h##9) OX_VM_SLOT(h##A) OX_VM_SLOT(h##B) \
    OX_VM_SLOT(h##C) OX_VM_SLOT(h##D) OX_VM_SLOT(h##E) OX_VM_SLOT(h##F)
#endif

#if ORVIX_VM_COMPUTED_GOTO && !defined(__clang__)
// Keep one dispatch jump at the end of every handler: global common-subexpression
// elimination and cross-jumping would merge them back into a single shared jump, which
// costs the branch predictor its per-handler history. (clang has no such per-function
// switch; it keeps the jumps apart by itself.)
#define OX_VM_DISPATCH_ATTR __attribute__((optimize("no-gcse", "no-crossjumping")))
#else
#define OX_VM_DISPATCH_ATTR
#endif

// Operands of the inline float arithmetic: two floats, or a float and a small integer whose
// magnitude is below 2^24, which a float holds exactly (so converting it cannot round
// differently from the generic path).
static inline bool vm_small_int_is_exact_float(ox_obj_t o) {
    if (!ox_obj_is_small_int(o)) {
        return false;
    }
    ox_int_t v = OX_OBJ_SMALL_INT_VALUE(o);
    return v > -(1 << 24) && v < (1 << 24);
}
static inline bool vm_float_operands(ox_obj_t lhs, ox_obj_t rhs) {
    if (ox_obj_is_float(lhs)) {
        return ox_obj_is_float(rhs) || vm_small_int_is_exact_float(rhs);
    }
    return ox_obj_is_float(rhs) && vm_small_int_is_exact_float(lhs);
}
static inline ox_float_t vm_float_of(ox_obj_t o) {
    return ox_obj_is_float(o) ? ox_obj_float_get(o) : static_cast<ox_float_t>(OX_OBJ_SMALL_INT_VALUE(o));
}

// The item of a plain list (not a subclass, which may define its own subscription) at a small
// integer index within range, negative ones counting from the end; null for anything else,
// which the generic subscription handles (and raises for).
static inline ox_obj_t *vm_list_item(ox_obj_t seq, ox_obj_t index) {
    if (!ox_obj_is_small_int(index) || !ox_obj_is_type(seq, &ox_type_list)) {
        return nullptr;
    }
    ox_obj_list_t *list = OX_OBJ_TO_PTR<ox_obj_list_t>(seq);
    ox_int_t i = OX_OBJ_SMALL_INT_VALUE(index);
    if (i < 0) {
        i += static_cast<ox_int_t>(list->len);
    }
    if (i < 0 || static_cast<size_t>(i) >= list->len) {
        return nullptr;
    }
    return &list->items[i];
}

// Whether o is an instance of a Python class, whose attribute loads read its own members first
// (the instance's attribute handler does that step the same way), and attr is not one of the
// two names the attribute protocol answers before any handler.
static inline bool vm_is_instance(ox_obj_t o, qstr attr) {
    if (!ox_obj_is_obj(o) || attr == OX_QSTR___class__ || attr == OX_QSTR___next__) {
        return false;
    }
    const ox_obj_type_t *type = OX_OBJ_TO_PTR<ox_obj_base_t>(o)->type;
    return OX_OBJ_TYPE_HAS_SLOT(type, attr) && OX_OBJ_TYPE_GET_SLOT(type, attr) == ox_obj_instance_attr;
}

OX_VM_DISPATCH_ATTR
ox_vm_return_kind_t ox_execute_bytecode(ox_code_state_t *code_state, ox_obj_t inject_exc_in) {
#if ORVIX_VM_COMPUTED_GOTO
    static const void *const entry_table[256] = {
        OX_VM_ROW(0x0) OX_VM_ROW(0x1) OX_VM_ROW(0x2) OX_VM_ROW(0x3) OX_VM_ROW(0x4) OX_VM_ROW(0x5)
        OX_VM_ROW(0x6) OX_VM_ROW(0x7) OX_VM_ROW(0x8) OX_VM_ROW(0x9) OX_VM_ROW(0xA) OX_VM_ROW(0xB)
        OX_VM_ROW(0xC) OX_VM_ROW(0xD) OX_VM_ROW(0xE) OX_VM_ROW(0xF)};
#endif
    // Survive a non-local return into this frame: fixed before the handler, or volatile.
    ox_obj_t *const fastn = &code_state->state[code_state->n_state - 1];
    ox_exc_stack_t *const exc_stack = ox_code_state_exc_stack(code_state);
    ox_exc_stack_t *volatile exc_sp = exc_stack + code_state->exc_sp_idx - 1;
    volatile ox_obj_t inject_exc = inject_exc_in;
    ox_obj_fun_bc_t *const fun_bc = code_state->fun_bc;
    const uint16_t *const qstr_table = fun_bc->context->constants.qstr_table;
    nlr_buf_t nlr;

outer_dispatch_loop:
    if (nlr_push(&nlr) == 0) {
        const uint8_t *ip = code_state->ip;
        ox_obj_t *sp = code_state->sp;
        size_t unwind_count;  // blocks a jump still has to leave (UNWIND_JUMP, END_FINALLY)

        if (inject_exc != OX_OBJ_NULL && *ip != OX_BC_YIELD_FROM) {
            ox_obj_t exc = inject_exc;
            inject_exc = OX_OBJ_NULL;
            nlr_raise(ox_make_raise_obj(exc));
        }

#if ORVIX_VM_COMPUTED_GOTO
        DISPATCH();
#else
    dispatch_loop:
        code_state->ip = ip;
        switch (*ip++) {
#endif

        ENTRY(LOAD_CONST_FALSE) {
            PUSH(ox_const_false);
            DISPATCH();
        }
        ENTRY(LOAD_CONST_NONE) {
            PUSH(ox_const_none);
            DISPATCH();
        }
        ENTRY(LOAD_CONST_TRUE) {
            PUSH(ox_const_true);
            DISPATCH();
        }
        ENTRY(LOAD_NULL) {
            PUSH(OX_OBJ_NULL);
            DISPATCH();
        }
        ENTRY(LOAD_CONST_SMALL_INT) {
            // Signed varint: bit 6 of the first byte is the sign, extended to the left.
            ox_uint_t v = (*ip & 0x40) ? ~static_cast<ox_uint_t>(0) : 0;
            do {
                v = (v << 7) | (*ip & 0x7Fu);
            } while (*ip++ & 0x80);
            PUSH(OX_OBJ_NEW_SMALL_INT(static_cast<ox_int_t>(v)));
            DISPATCH();
        }
        ENTRY_MULTI(LOAD_CONST_SMALL_INT_MULTI) {
            PUSH(OX_OBJ_NEW_SMALL_INT(static_cast<ox_int_t>(ip[-1]) - 0x80));
            DISPATCH();
        }
        ENTRY(LOAD_CONST_STRING) {
            DECODE_QSTR;
            PUSH(OX_OBJ_NEW_QSTR(qst));
            DISPATCH();
        }
        ENTRY(LOAD_CONST_OBJ) {
            DECODE_UINT;
            PUSH(fun_bc->context->constants.obj_table[unum]);
            DISPATCH();
        }

        ENTRY_MULTI(LOAD_FAST_MULTI) {
            ox_obj_t v = fastn[-static_cast<ox_int_t>(ip[-1] - OX_BC_LOAD_FAST_MULTI)];
            if (OX_UNLIKELY(v == OX_OBJ_NULL)) {
                raise_unbound_local();
            }
            PUSH(v);
            DISPATCH();
        }
        ENTRY(LOAD_FAST_N) {
            DECODE_UINT;
            ox_obj_t v = fastn[-static_cast<ox_int_t>(unum)];
            if (OX_UNLIKELY(v == OX_OBJ_NULL)) {
                raise_unbound_local();
            }
            PUSH(v);
            DISPATCH();
        }
        ENTRY(LOAD_DEREF) {
            DECODE_UINT;
            ox_obj_t v = ox_obj_cell_get(fastn[-static_cast<ox_int_t>(unum)]);
            if (OX_UNLIKELY(v == OX_OBJ_NULL)) {
                raise_unbound_local();
            }
            PUSH(v);
            DISPATCH();
        }
        ENTRY_MULTI(STORE_FAST_MULTI) {
            fastn[-static_cast<ox_int_t>(ip[-1] - OX_BC_STORE_FAST_MULTI)] = POP();
            DISPATCH();
        }
        ENTRY(STORE_FAST_N) {
            DECODE_UINT;
            fastn[-static_cast<ox_int_t>(unum)] = POP();
            DISPATCH();
        }
        ENTRY(STORE_DEREF) {
            DECODE_UINT;
            ox_obj_cell_set(fastn[-static_cast<ox_int_t>(unum)], POP());
            DISPATCH();
        }
        ENTRY(DELETE_FAST) {
            DECODE_UINT;
            if (fastn[-static_cast<ox_int_t>(unum)] == OX_OBJ_NULL) {
                raise_unbound_local();
            }
            fastn[-static_cast<ox_int_t>(unum)] = OX_OBJ_NULL;
            DISPATCH();
        }
        ENTRY(DELETE_DEREF) {
            DECODE_UINT;
            ox_obj_t cell = fastn[-static_cast<ox_int_t>(unum)];
            if (ox_obj_cell_get(cell) == OX_OBJ_NULL) {
                raise_unbound_local();
            }
            ox_obj_cell_set(cell, OX_OBJ_NULL);
            DISPATCH();
        }

        ENTRY(LOAD_NAME) {
            DECODE_QSTR;
            ox_obj_t pushed = PROTECT(ox_load_name(qst));
            PUSH(pushed);
            DISPATCH();
        }
        ENTRY(LOAD_GLOBAL) {
            DECODE_QSTR;
            ox_obj_t pushed = PROTECT(ox_load_global(qst));
            PUSH(pushed);
            DISPATCH();
        }
        ENTRY(STORE_NAME) {
            DECODE_QSTR;
            PROTECT(ox_store_name(qst, TOP()));
            --sp;
            DISPATCH();
        }
        ENTRY(STORE_GLOBAL) {
            DECODE_QSTR;
            PROTECT(ox_store_global(qst, TOP()));
            --sp;
            DISPATCH();
        }
        ENTRY(DELETE_NAME) {
            DECODE_QSTR;
            PROTECT(ox_delete_name(qst));
            DISPATCH();
        }
        ENTRY(DELETE_GLOBAL) {
            DECODE_QSTR;
            PROTECT(ox_delete_global(qst));
            DISPATCH();
        }

        ENTRY(LOAD_ATTR) {
            DECODE_QSTR;
            if (vm_is_instance(TOP(), qst)) {
                ox_map_elem_t *elem = ox_obj_instance_find_member(TOP(), qst);
                if (elem != nullptr) {
                    SET_TOP(elem->value);
                    DISPATCH();
                }
            }
            SET_TOP(PROTECT(ox_load_attr(TOP(), qst)));
            DISPATCH();
        }
        ENTRY(LOAD_METHOD) {
            DECODE_QSTR;
            PROTECT(ox_load_method(TOP(), qst, sp));
            ++sp;
            DISPATCH();
        }
        ENTRY(LOAD_SUPER_METHOD) {
            DECODE_QSTR;
            // super, __class__, self -> method, self
            --sp;
            PROTECT(ox_load_super_method(qst, sp - 1));
            DISPATCH();
        }
        ENTRY(STORE_ATTR) {
            DECODE_QSTR;
            PROTECT(ox_store_attr(sp[0], qst, sp[-1]));
            sp -= 2;
            DISPATCH();
        }
        ENTRY(LOAD_SUBSCR) {
            ox_obj_t index = TOP();
            --sp;
            ox_obj_t *item = vm_list_item(TOP(), index);
            if (item != nullptr) {
                SET_TOP(*item);
                DISPATCH();
            }
            SET_TOP(PROTECT(ox_obj_subscr(TOP(), index, OX_OBJ_SENTINEL)));
            DISPATCH();
        }
        ENTRY(STORE_SUBSCR) {
            // value, object, index; a null value deletes the item
            ox_obj_t *item = sp[-2] != OX_OBJ_NULL ? vm_list_item(sp[-1], sp[0]) : nullptr;
            if (item != nullptr) {
                *item = sp[-2];
                sp -= 3;
                DISPATCH();
            }
            PROTECT(ox_obj_subscr(sp[-1], sp[0], sp[-2]));
            sp -= 3;
            DISPATCH();
        }
        ENTRY(LOAD_BUILD_CLASS) {
            ox_obj_t pushed = PROTECT(ox_load_build_class());
            PUSH(pushed);
            DISPATCH();
        }

        ENTRY(DUP_TOP) {
            ox_obj_t v = TOP();
            PUSH(v);
            DISPATCH();
        }
        ENTRY(DUP_TOP_TWO) {
            sp += 2;
            sp[0] = sp[-2];
            sp[-1] = sp[-3];
            DISPATCH();
        }
        ENTRY(POP_TOP) {
            --sp;
            DISPATCH();
        }
        ENTRY(ROT_TWO) {
            ox_obj_t t = sp[0];
            sp[0] = sp[-1];
            sp[-1] = t;
            DISPATCH();
        }
        ENTRY(ROT_THREE) {
            ox_obj_t t = sp[0];
            sp[0] = sp[-1];
            sp[-1] = sp[-2];
            sp[-2] = t;
            DISPATCH();
        }

        ENTRY(JUMP) {
            DECODE_SLABEL;
            ip += slab;
            DISPATCH_WITH_PEND_EXC_CHECK();
        }
        ENTRY(POP_JUMP_IF_TRUE) {
            DECODE_SLABEL;
            ox_obj_t v = POP();
            if (v == ox_const_true || (v != ox_const_false && PROTECT(ox_obj_is_true(v)))) {
                ip += slab;
            }
            DISPATCH_WITH_PEND_EXC_CHECK();
        }
        ENTRY(POP_JUMP_IF_FALSE) {
            DECODE_SLABEL;
            ox_obj_t v = POP();
            if (v == ox_const_false || (v != ox_const_true && !PROTECT(ox_obj_is_true(v)))) {
                ip += slab;
            }
            DISPATCH_WITH_PEND_EXC_CHECK();
        }
        ENTRY(JUMP_IF_TRUE_OR_POP) {
            DECODE_ULABEL;
            if (PROTECT(ox_obj_is_true(TOP()))) {
                ip += ulab;
            } else {
                --sp;
            }
            DISPATCH_WITH_PEND_EXC_CHECK();
        }
        ENTRY(JUMP_IF_FALSE_OR_POP) {
            DECODE_ULABEL;
            if (!PROTECT(ox_obj_is_true(TOP()))) {
                ip += ulab;
            } else {
                --sp;
            }
            DISPATCH_WITH_PEND_EXC_CHECK();
        }

        ENTRY(SETUP_WITH) {
            DECODE_ULABEL;
            // manager -> __exit__, manager (its self), __enter__()
            ox_obj_t manager = TOP();
            PROTECT(ox_load_method(manager, OX_QSTR___exit__, sp));
            PROTECT(ox_load_method(manager, OX_QSTR___enter__, sp + 2));
            ox_obj_t entered = PROTECT(ox_call_method_n_kw(0, 0, sp + 2));
            ++sp;
            ox_exc_stack_t *b = exc_sp + 1;
            b->handler = ip + ulab;
            b->val_sp = reinterpret_cast<uintptr_t>(sp) | OX_EXC_STACK_FINALLY_TAG;
            b->prev_exc = OX_OBJ_NULL;
            exc_sp = b;
            PUSH(entered);
            DISPATCH();
        }
        ENTRY(SETUP_EXCEPT) {
            DECODE_ULABEL;
            ox_exc_stack_t *b = exc_sp + 1;
            b->handler = ip + ulab;
            b->val_sp = reinterpret_cast<uintptr_t>(sp);
            b->prev_exc = OX_OBJ_NULL;
            exc_sp = b;
            DISPATCH();
        }
        ENTRY(SETUP_FINALLY) {
            DECODE_ULABEL;
            ox_exc_stack_t *b = exc_sp + 1;
            b->handler = ip + ulab;
            b->val_sp = reinterpret_cast<uintptr_t>(sp) | OX_EXC_STACK_FINALLY_TAG;
            b->prev_exc = OX_OBJ_NULL;
            exc_sp = b;
            DISPATCH();
        }
        ENTRY(POP_EXCEPT_JUMP) {
            DECODE_ULABEL;
            ox_assert(exc_sp >= exc_stack);
            exc_sp = exc_sp - 1;
            ip += ulab;
            DISPATCH_WITH_PEND_EXC_CHECK();
        }
        ENTRY(WITH_CLEANUP) {
            // __exit__, its self, then the marker on top.
            ox_obj_t marker = TOP();
            if (marker == ox_const_none) {
                sp[1] = ox_const_none;
                sp[2] = ox_const_none;
                sp -= 2;
                PROTECT(ox_call_method_n_kw(3, 0, sp));
                SET_TOP(ox_const_none);
            } else if (ox_obj_is_small_int(marker)) {
                // A return (value, -1) or a jump (destination, count) passes through.
                ox_obj_t data = sp[-1];
                sp[-1] = ox_const_none;
                sp[0] = ox_const_none;
                sp[1] = ox_const_none;
                PROTECT(ox_call_method_n_kw(3, 0, sp - 3));
                sp[-3] = data;
                sp[-2] = marker;
                sp -= 2;
            } else {
                sp[1] = marker;
                sp[0] = OX_OBJ_FROM_PTR(ox_obj_get_type(marker));
                sp[2] = ox_const_none;
                sp -= 2;
                ox_obj_t swallow = PROTECT(ox_call_method_n_kw(3, 0, sp));
                if (PROTECT(ox_obj_is_true(swallow))) {
                    SET_TOP(ox_const_none);
                } else {
                    sp[0] = sp[3];
                }
            }
            DISPATCH();
        }
        ENTRY(END_FINALLY) {
            ox_assert(exc_sp >= exc_stack);
            exc_sp = exc_sp - 1;
            ox_obj_t marker = TOP();
            if (marker == ox_const_none) {
                --sp;
            } else if (ox_obj_is_small_int(marker)) {
                --sp;
                ox_int_t count = OX_OBJ_SMALL_INT_VALUE(marker);
                if (count < 0) {
                    goto unwind_return;
                }
                unwind_count = static_cast<size_t>(count);
                goto unwind_jump_resume;
            } else {
                nlr_raise(marker);
            }
            DISPATCH();
        }

        ENTRY(UNWIND_JUMP) {
            {
                DECODE_SLABEL;
                PUSH(reinterpret_cast<ox_obj_t>(ip + slab));
                unwind_count = *ip;
            }
        unwind_jump_resume:
            // TOS is the destination; unwind_count the blocks to leave (bit 7: drop an
            // iterator at the end). A block whose handler lies after the current
            // instruction has not started: its body runs first and resumes the jump from its
            // END_FINALLY. One at or before it is running (this jump may be its own first
            // instruction) and is cancelled.
            {
                size_t count = unwind_count;
                while ((count & 0x7F) != 0) {
                    --count;
                    ox_exc_stack_t *b = exc_sp;
                    if (b->val_sp & OX_EXC_STACK_FINALLY_TAG) {
                        if (b->handler > code_state->ip) {
                            PUSH(OX_OBJ_NEW_SMALL_INT(static_cast<ox_int_t>(count)));
                            ip = b->handler;
                            DISPATCH();
                        }
                        CANCEL_ACTIVE_FINALLY();
                    }
                    exc_sp = b - 1;
                }
                ip = reinterpret_cast<const uint8_t *>(POP());
                if (count != 0) {
                    sp -= OX_ITER_BUF_NSLOTS;
                }
            }
            DISPATCH_WITH_PEND_EXC_CHECK();
        }

        ENTRY(GET_ITER) {
            SET_TOP(PROTECT(ox_getiter(TOP(), nullptr)));
            DISPATCH();
        }
        ENTRY(GET_ITER_STACK) {
            ox_obj_t obj = TOP();
            auto *iter_buf = reinterpret_cast<ox_obj_iter_buf_t *>(sp);
            sp += OX_ITER_BUF_NSLOTS - 1;
            ox_obj_t it = PROTECT(ox_getiter(obj, iter_buf));
            if (it != OX_OBJ_FROM_PTR(iter_buf)) {
                sp[-3] = OX_OBJ_NULL;
                sp[-2] = it;
            }
            DISPATCH();
        }
        ENTRY(FOR_ITER) {
            DECODE_ULABEL;
            ox_obj_t it = sp[-3] == OX_OBJ_NULL ? sp[-2] : reinterpret_cast<ox_obj_t>(&sp[-3]);
            ox_obj_t value = PROTECT(ox_iternext_allow_raise(it));
            if (value == OX_OBJ_STOP_ITERATION) {
                sp -= OX_ITER_BUF_NSLOTS;
                ip += ulab;
            } else {
                PUSH(value);
            }
            DISPATCH();
        }

        ENTRY(BUILD_TUPLE) {
            DECODE_UINT;
            sp -= unum;
            sp[1] = PROTECT(ox_obj_new_tuple(unum, sp + 1));
            ++sp;
            DISPATCH();
        }
        ENTRY(BUILD_LIST) {
            DECODE_UINT;
            sp -= unum;
            sp[1] = PROTECT(ox_obj_new_list(unum, sp + 1));
            ++sp;
            DISPATCH();
        }
        ENTRY(BUILD_SET) {
            DECODE_UINT;
            sp -= unum;
            sp[1] = PROTECT(ox_obj_new_set(unum, sp + 1));
            ++sp;
            DISPATCH();
        }
        ENTRY(BUILD_MAP) {
            DECODE_UINT;
            ox_obj_t d = PROTECT(ox_obj_new_dict(unum));
            PUSH(d);
            DISPATCH();
        }
        ENTRY(STORE_MAP) {
            // map, value, key
            PROTECT(ox_obj_dict_store(sp[-2], sp[0], sp[-1]));
            sp -= 2;
            DISPATCH();
        }
        ENTRY(BUILD_SLICE) {
            DECODE_UINT;
            ox_obj_t step = ox_const_none;
            if (unum == 3) {
                step = POP();
            }
            ox_obj_t stop = POP();
            ox_obj_t start = TOP();
            // A slice used at once by the next subscript is built here, not on the heap.
            uint8_t next = *ip;
            if (next == OX_BC_LOAD_SUBSCR || next == OX_BC_STORE_SUBSCR) {
                ox_obj_t obj = sp[-1];
                if (ox_obj_get_type(obj)->flags & OX_TYPE_FLAG_STACK_SLICE) {
                    ox_obj_slice_t slice = {{&ox_type_slice}, start, stop, step};
                    ++ip;
                    if (next == OX_BC_LOAD_SUBSCR) {
                        --sp;
                        SET_TOP(PROTECT(ox_obj_subscr(obj, OX_OBJ_FROM_PTR(&slice), OX_OBJ_SENTINEL)));
                    } else {
                        PROTECT(ox_obj_subscr(obj, OX_OBJ_FROM_PTR(&slice), sp[-2]));
                        sp -= 3;
                    }
                    DISPATCH();
                }
            }
            SET_TOP(PROTECT(ox_obj_new_slice(start, stop, step)));
            DISPATCH();
        }
        ENTRY(STORE_COMP) {
            DECODE_UINT;
            ox_obj_t collection = sp[-static_cast<ox_int_t>(unum >> 2)];
            switch (unum & 3) {
                case 0:
                    PROTECT(ox_obj_list_append(collection, sp[0]));
                    --sp;
                    break;
                case 1:
                    PROTECT(ox_obj_dict_store(collection, sp[0], sp[-1]));
                    sp -= 2;
                    break;
                default:
                    PROTECT(ox_obj_set_store(collection, sp[0]));
                    --sp;
                    break;
            }
            DISPATCH();
        }
        ENTRY(UNPACK_SEQUENCE) {
            DECODE_UINT;
            PROTECT(ox_unpack_sequence(TOP(), unum, sp));
            sp += unum - 1;
            DISPATCH();
        }
        ENTRY(UNPACK_EX) {
            DECODE_UINT;
            PROTECT(ox_unpack_ex(TOP(), unum, sp));
            sp += (unum & 0xFF) + ((unum >> 8) & 0xFF);
            DISPATCH();
        }

        ENTRY(MAKE_FUNCTION) {
            DECODE_UINT;
            ox_obj_t pushed = PROTECT(ox_make_function_from_proto_fun(fun_bc->child_table[unum], fun_bc->context, nullptr));
            PUSH(pushed);
            DISPATCH();
        }
        ENTRY(MAKE_FUNCTION_DEFARGS) {
            DECODE_UINT;
            // positional defaults (tuple or null), keyword defaults (dict or null)
            --sp;
            SET_TOP(PROTECT(ox_make_function_from_proto_fun(fun_bc->child_table[unum], fun_bc->context, sp)));
            DISPATCH();
        }
        ENTRY(MAKE_CLOSURE) {
            DECODE_UINT;
            size_t n_closed = *ip++;
            sp -= n_closed - 1;
            SET_TOP(PROTECT(ox_make_closure_from_proto_fun(fun_bc->child_table[unum], fun_bc->context, n_closed, sp)));
            DISPATCH();
        }
        ENTRY(MAKE_CLOSURE_DEFARGS) {
            DECODE_UINT;
            size_t n_closed = *ip++;
            sp -= 2 + n_closed - 1;
            SET_TOP(PROTECT(
                ox_make_closure_from_proto_fun(fun_bc->child_table[unum], fun_bc->context, 0x100 | n_closed, sp)));
            DISPATCH();
        }

        // After a call its arguments' slots lie above the top; they are cleared, since the
        // collector scans value stacks whole and would keep what they held alive.
        ENTRY(CALL_FUNCTION) {
            DECODE_UINT;
            size_t n_args = unum & 0xFF, n_kw = (unum >> 8) & 0xFF;
            sp -= n_args + 2 * n_kw;
            SET_TOP(PROTECT(ox_call_function_n_kw(*sp, n_args, n_kw, sp + 1)));
            vm_clear_slots(sp + 1, n_args + 2 * n_kw);
            DISPATCH();
        }
        ENTRY(CALL_FUNCTION_VAR_KW) {
            DECODE_UINT;
            size_t n_slots = (unum & 0xFF) + 2 * ((unum >> 8) & 0xFF) + 1;
            sp -= n_slots;
            SET_TOP(PROTECT(ox_call_method_n_kw_var(false, unum, sp)));
            vm_clear_slots(sp + 1, n_slots);
            DISPATCH();
        }
        ENTRY(CALL_METHOD) {
            DECODE_UINT;
            size_t n_args = unum & 0xFF, n_kw = (unum >> 8) & 0xFF;
            sp -= n_args + 2 * n_kw + 1;
            SET_TOP(PROTECT(ox_call_method_n_kw(n_args, n_kw, sp)));
            vm_clear_slots(sp + 1, n_args + 2 * n_kw + 1);
            DISPATCH_WITH_PEND_EXC_CHECK();
        }
        ENTRY(CALL_METHOD_VAR_KW) {
            DECODE_UINT;
            size_t n_slots = (unum & 0xFF) + 2 * ((unum >> 8) & 0xFF) + 2;
            sp -= n_slots;
            SET_TOP(PROTECT(ox_call_method_n_kw_var(true, unum, sp)));
            vm_clear_slots(sp + 1, n_slots);
            DISPATCH();
        }

        ENTRY_MULTI(UNARY_OP_MULTI) {
            unsigned op = ip[-1] - OX_BC_UNARY_OP_MULTI;
            ox_obj_t v = TOP();
            if (op == OX_UNARY_OP_NOT) {
                if (v == ox_const_true || v == ox_const_false) {
                    SET_TOP(v ^ (ox_const_true ^ ox_const_false));
                    DISPATCH();
                }
            } else if (op == OX_UNARY_OP_NEGATIVE && ox_obj_is_small_int(v) && v != OX_OBJ_NEW_SMALL_INT(OX_SMALL_INT_MIN)) {
                SET_TOP(OX_OBJ_NEW_SMALL_INT(-OX_OBJ_SMALL_INT_VALUE(v)));
                DISPATCH();
            }
            SET_TOP(PROTECT(ox_unary_op(static_cast<ox_unary_op_t>(op), v)));
            DISPATCH();
        }
        ENTRY_MULTI(BINARY_OP_MULTI) {
            unsigned op = ip[-1] - OX_BC_BINARY_OP_MULTI;
            ox_obj_t rhs = POP();
            ox_obj_t lhs = TOP();
            // Small integers: comparisons and the arithmetic that stays small, inline.
            if (ox_obj_is_small_int(lhs & rhs)) {
                ox_int_t a = OX_OBJ_SMALL_INT_VALUE(lhs), b = OX_OBJ_SMALL_INT_VALUE(rhs);
                switch (op) {
                    case OX_BINARY_OP_LESS:
                        SET_TOP(ox_obj_new_bool(a < b));
                        DISPATCH();
                    case OX_BINARY_OP_MORE:
                        SET_TOP(ox_obj_new_bool(a > b));
                        DISPATCH();
                    case OX_BINARY_OP_EQUAL:
                        SET_TOP(ox_obj_new_bool(a == b));
                        DISPATCH();
                    case OX_BINARY_OP_LESS_EQUAL:
                        SET_TOP(ox_obj_new_bool(a <= b));
                        DISPATCH();
                    case OX_BINARY_OP_MORE_EQUAL:
                        SET_TOP(ox_obj_new_bool(a >= b));
                        DISPATCH();
                    case OX_BINARY_OP_NOT_EQUAL:
                        SET_TOP(ox_obj_new_bool(a != b));
                        DISPATCH();
                    case OX_BINARY_OP_ADD:
                    case OX_BINARY_OP_INPLACE_ADD: {
                        ox_int_t r = a + b;  // both 31-bit: no machine overflow
                        if (OX_SMALL_INT_FITS(r)) {
                            SET_TOP(OX_OBJ_NEW_SMALL_INT(r));
                            DISPATCH();
                        }
                        break;
                    }
                    case OX_BINARY_OP_SUBTRACT:
                    case OX_BINARY_OP_INPLACE_SUBTRACT: {
                        ox_int_t r = a - b;
                        if (OX_SMALL_INT_FITS(r)) {
                            SET_TOP(OX_OBJ_NEW_SMALL_INT(r));
                            DISPATCH();
                        }
                        break;
                    }
                    case OX_BINARY_OP_AND:
                    case OX_BINARY_OP_INPLACE_AND:
                        SET_TOP(lhs & rhs);
                        DISPATCH();
                    case OX_BINARY_OP_OR:
                    case OX_BINARY_OP_INPLACE_OR:
                        SET_TOP(lhs | rhs);
                        DISPATCH();
                    case OX_BINARY_OP_XOR:
                    case OX_BINARY_OP_INPLACE_XOR:
                        SET_TOP((lhs ^ rhs) | 1);
                        DISPATCH();
                    case OX_BINARY_OP_MULTIPLY:
                    case OX_BINARY_OP_INPLACE_MULTIPLY: {
                        int64_t r = static_cast<int64_t>(a) * b;
                        if (r >= OX_SMALL_INT_MIN && r <= OX_SMALL_INT_MAX) {
                            SET_TOP(OX_OBJ_NEW_SMALL_INT(static_cast<ox_int_t>(r)));
                            DISPATCH();
                        }
                        break;
                    }
                    case OX_BINARY_OP_FLOOR_DIVIDE:
                    case OX_BINARY_OP_INPLACE_FLOOR_DIVIDE:
                    case OX_BINARY_OP_MODULO:
                    case OX_BINARY_OP_INPLACE_MODULO: {
                        if (b == 0) {
                            break;  // ZeroDivisionError from the generic path
                        }
                        // C truncates towards zero; Python floors, so a remainder takes the
                        // divisor's sign.
                        ox_int_t q = a / b, r = a % b;
                        if (r != 0 && (r < 0) != (b < 0)) {
                            q -= 1;
                            r += b;
                        }
                        bool floor = op == OX_BINARY_OP_FLOOR_DIVIDE || op == OX_BINARY_OP_INPLACE_FLOOR_DIVIDE;
                        ox_int_t v = floor ? q : r;
                        if (OX_SMALL_INT_FITS(v)) {  // only MIN // -1 does not
                            SET_TOP(OX_OBJ_NEW_SMALL_INT(v));
                            DISPATCH();
                        }
                        break;
                    }
                    case OX_BINARY_OP_LSHIFT:
                    case OX_BINARY_OP_INPLACE_LSHIFT:
                        if (b >= 0 && b < 31) {
                            int64_t r = static_cast<int64_t>(a) * (static_cast<int64_t>(1) << b);
                            if (r >= OX_SMALL_INT_MIN && r <= OX_SMALL_INT_MAX) {
                                SET_TOP(OX_OBJ_NEW_SMALL_INT(static_cast<ox_int_t>(r)));
                                DISPATCH();
                            }
                        }
                        break;
                    case OX_BINARY_OP_RSHIFT:
                    case OX_BINARY_OP_INPLACE_RSHIFT:
                        if (b >= 0) {
                            SET_TOP(OX_OBJ_NEW_SMALL_INT(a >> (b < 31 ? b : 31)));
                            DISPATCH();
                        }
                        break;
                    default:
                        break;
                }
            } else if (vm_float_operands(lhs, rhs)) {
                // Floats, or a float and an integer a float holds exactly: the arithmetic and
                // comparisons of two floats, inline. Division by zero, and the rest, go the
                // generic way.
                ox_float_t a = vm_float_of(lhs), b = vm_float_of(rhs);
                bool both_floats = ox_obj_is_float(lhs) && ox_obj_is_float(rhs);
                switch (op) {
                    case OX_BINARY_OP_ADD:
                    case OX_BINARY_OP_INPLACE_ADD:
                        SET_TOP(ox_obj_new_float(a + b));
                        DISPATCH();
                    case OX_BINARY_OP_SUBTRACT:
                    case OX_BINARY_OP_INPLACE_SUBTRACT:
                        SET_TOP(ox_obj_new_float(a - b));
                        DISPATCH();
                    case OX_BINARY_OP_MULTIPLY:
                    case OX_BINARY_OP_INPLACE_MULTIPLY:
                        SET_TOP(ox_obj_new_float(a * b));
                        DISPATCH();
                    case OX_BINARY_OP_TRUE_DIVIDE:
                    case OX_BINARY_OP_INPLACE_TRUE_DIVIDE:
                        if (b != 0) {
                            SET_TOP(ox_obj_new_float(a / b));
                            DISPATCH();
                        }
                        break;
                    case OX_BINARY_OP_LESS:
                        if (both_floats) {
                            SET_TOP(ox_obj_new_bool(a < b));
                            DISPATCH();
                        }
                        break;
                    case OX_BINARY_OP_MORE:
                        if (both_floats) {
                            SET_TOP(ox_obj_new_bool(a > b));
                            DISPATCH();
                        }
                        break;
                    case OX_BINARY_OP_LESS_EQUAL:
                        if (both_floats) {
                            SET_TOP(ox_obj_new_bool(a <= b));
                            DISPATCH();
                        }
                        break;
                    case OX_BINARY_OP_MORE_EQUAL:
                        if (both_floats) {
                            SET_TOP(ox_obj_new_bool(a >= b));
                            DISPATCH();
                        }
                        break;
                    default:
                        break;
                }
            }
            SET_TOP(PROTECT(ox_binary_op(static_cast<ox_binary_op_t>(op), lhs, rhs)));
            DISPATCH();
        }

        ENTRY(IMPORT_NAME) {
            DECODE_QSTR;
            // level, fromlist -> module
            ox_obj_t fromlist = POP();
            SET_TOP(PROTECT(ox_import_name(qst, fromlist, TOP())));
            DISPATCH();
        }
        ENTRY(IMPORT_FROM) {
            DECODE_QSTR;
            ox_obj_t v = PROTECT(ox_import_from(TOP(), qst));
            PUSH(v);
            DISPATCH();
        }
        ENTRY(IMPORT_STAR) {
            PROTECT(ox_import_all(TOP()));
            --sp;
            DISPATCH();
        }

        ENTRY(RAISE_OBJ) {
            ox_obj_t exc = PROTECT(ox_make_raise_obj(TOP()));
            ox_obj_t handled = vm_handled_exception(exc_stack, exc_sp);
            if (handled != OX_OBJ_NULL && handled != exc) {
                vm_set_context(exc, handled);
            }
            nlr_raise(exc);
        }
        ENTRY(RAISE_FROM) {
            ox_obj_t cause = POP();
            ox_obj_t exc = PROTECT(ox_make_raise_obj(TOP()));
            ox_obj_t handled = vm_handled_exception(exc_stack, exc_sp);
            if (handled != OX_OBJ_NULL && handled != exc) {
                vm_set_context(exc, handled);
            }
            if (ox_obj_is_exception_type(cause)) {
                cause = PROTECT(ox_make_raise_obj(cause));
            }
            // The attribute store checks the cause's type and suppresses the context.
            PROTECT(ox_store_attr(exc, OX_QSTR___cause__, cause));
            nlr_raise(exc);
        }
        ENTRY(RAISE_LAST) {
            ox_obj_t handled = vm_handled_exception(exc_stack, exc_sp);
            if (handled == OX_OBJ_NULL) {
                // A new exception, not a re-raise: it gets this frame's entry here.
                ox_obj_t exc =
                    ox_obj_new_exception_msg(&ox_type_RuntimeError, OX_ERROR_TEXT("no active exception to reraise"));
                vm_add_traceback(code_state, exc, code_state->ip);
                nlr_raise(exc);
            }
            nlr_raise(handled);
        }

        ENTRY(RETURN_VALUE) {
        unwind_return:
            // A finally or with block that has not started runs first, with the return value
            // moved just above its stack base (dropping for-loop iterators in between) and
            // the marker -1; its END_FINALLY comes back here.
            while (exc_sp >= exc_stack) {
                ox_exc_stack_t *b = exc_sp;
                if (b->val_sp & OX_EXC_STACK_FINALLY_TAG) {
                    if (b->handler > code_state->ip) {
                        ox_obj_t *finally_sp = reinterpret_cast<ox_obj_t *>(b->val_sp & ~OX_EXC_STACK_FINALLY_TAG);
                        finally_sp[1] = sp[0];
                        sp = &finally_sp[1];
                        PUSH(OX_OBJ_NEW_SMALL_INT(-1));
                        ip = b->handler;
                        DISPATCH();
                    }
                    CANCEL_ACTIVE_FINALLY();
                }
                exc_sp = b - 1;
            }
            nlr_pop();
            code_state->sp = sp;
            background_callback_run_all();
            return OX_VM_RETURN_NORMAL;
        }

        ENTRY(YIELD_VALUE) {
        yield:
            nlr_pop();
            code_state->ip = ip;
            code_state->sp = sp;
            code_state->exc_sp_idx = static_cast<uint16_t>(exc_sp - exc_stack + 1);
            return OX_VM_RETURN_YIELD;
        }
        ENTRY(YIELD_FROM) {
            // inner iterator, value to send
            ox_obj_t thrown = inject_exc;
            inject_exc = OX_OBJ_NULL;
            ox_obj_t send = POP();
            ox_obj_t ret;
            ox_vm_return_kind_t kind;
            if (thrown != OX_OBJ_NULL) {
                kind = PROTECT(ox_resume(TOP(), OX_OBJ_NULL, thrown, &ret));
            } else {
                kind = PROTECT(ox_resume(TOP(), send, OX_OBJ_NULL, &ret));
            }
            if (kind == OX_VM_RETURN_YIELD) {
                --ip;  // the next resume enters this instruction again
                PUSH(ret);
                goto yield;
            }
            if (kind == OX_VM_RETURN_NORMAL) {
                SET_TOP(ret);
                if (thrown != OX_OBJ_NULL && ox_obj_exception_match(thrown, &ox_type_GeneratorExit)) {
                    nlr_raise(ox_make_raise_obj(thrown));
                }
                DISPATCH();
            }
            nlr_raise(ret);
        }

        ENTRY_DEFAULT {
            nlr_pop();
            code_state->state[0] = ox_obj_new_exception_msg(&ox_type_NotImplementedError, OX_ERROR_TEXT("opcode"));
            return OX_VM_RETURN_EXCEPTION;
        }

#if !ORVIX_VM_COMPUTED_GOTO
        }  // switch
#endif
    } else {
        // An exception raised at the instruction code_state->ip.
        ox_obj_t exc = reinterpret_cast<ox_obj_t>(nlr.ret_val);
        const uint8_t *ip = code_state->ip;

        if (*ip == OX_BC_FOR_ITER && ox_obj_exception_match(exc, &ox_type_StopIteration)) {
            // The loop's iterator raised StopIteration: the loop ends.
            ++ip;
            DECODE_ULABEL;
            code_state->ip = ip + ulab;
            code_state->sp -= OX_ITER_BUF_NSLOTS;
            goto outer_dispatch_loop;
        }
        if (*ip == OX_BC_YIELD_FROM && ox_obj_exception_match(exc, &ox_type_StopIteration)) {
            // The inner iterator finished: its value replaces it.
            *code_state->sp = ox_obj_exception_get_value(exc);
            code_state->ip = ip + 1;
            goto outer_dispatch_loop;
        }

        if (*ip != OX_BC_END_FINALLY && *ip != OX_BC_RAISE_LAST) {
            vm_add_traceback(code_state, exc, ip);
        }

        // An exception raised while another is being handled (here, or in the handler that
        // is being left) records that one as its context, unless it already has one.
        ox_exc_stack_t *b = exc_sp;
        ox_obj_t handled = vm_handled_exception(exc_stack, b);
        if (handled != OX_OBJ_NULL && handled != exc && ox_obj_exception_get_native(exc)->context == nullptr) {
            vm_set_context(exc, handled);
        }

        // Handlers at or before this instruction are running or done.
        while (b >= exc_stack && b->handler <= ip) {
            --b;
        }
        exc_sp = b;
        if (b >= exc_stack) {
            ox_obj_t *sp = reinterpret_cast<ox_obj_t *>(b->val_sp & ~OX_EXC_STACK_FINALLY_TAG);
            code_state->ip = b->handler;
            b->prev_exc = exc;
            *++sp = exc;
            code_state->sp = sp;
            goto outer_dispatch_loop;
        }
        code_state->state[0] = exc;
        return OX_VM_RETURN_EXCEPTION;
    }
}
