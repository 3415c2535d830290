// The one interpreter state record, ox_state_ctx: the thread part, the VM part and the
// memory part.
//
// The collector scans as roots every word from the thread part's dict_locals up to (not
// including) the VM part's qstr_last_chunk; the fields in that range are laid out so that it
// is exactly OX_STATE_ROOT_WORDS words, checked below. Only the interpreter thread touches
// this record, except ox_pending_exception, which the console input path also writes (with
// interrupts disabled around the read-and-clear).
#pragma once

#include "py/map.h"
#include "py/misc.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objlist.h"
#include "py/obj.h"
#include "py/oxconfig.h"
#include "py/qstr.h"

struct ox_state_mem_area_t {
    ox_state_mem_area_t *next;
    uint8_t *gc_alloc_table_start;
    size_t gc_alloc_table_byte_len;
    uint8_t *gc_finaliser_table_start;
    uint8_t *gc_collect_table_start;
    uint8_t *gc_pool_start;
    uint8_t *gc_pool_end;
    size_t gc_last_used_block;
    // gc_free_bound[k - 1]: no run of k FREE blocks starts before this block (k = 1 … 7);
    // the last entry, for runs of 8, also bounds every longer run.
    size_t gc_free_bound[8];
    // The same for runs of gc_large_run blocks or more: the size of the last long request.
    size_t gc_large_run;
    size_t gc_large_bound;
};
static_assert(sizeof(ox_state_mem_area_t) == 72);

struct ox_state_mem_t {
    ox_state_mem_area_t area;
    int gc_stack_overflow;
    size_t gc_block_stack[ORVIX_GC_MARK_STACK_LEN];
    ox_state_mem_area_t *gc_area_stack[ORVIX_GC_MARK_STACK_LEN];
    uint16_t gc_auto_collect_enabled;
    ox_state_mem_area_t *gc_last_free_area;
    size_t gc_peak_total;  // most bytes the areas' pools have held at once
    size_t gc_live_blocks;  // blocks still allocated after the last collection
    // One below the lowest pool start and one below the highest pool end of all areas: most
    // words a collection reads (zeros, small integers, text) fall outside and are dismissed
    // without a walk of the areas. Kept off by one so that the state, when it is scanned, does
    // not hold the address of a pool's first block.
    uintptr_t gc_heap_below;
    uintptr_t gc_heap_last;
};

enum ox_warnings_action_t : ox_uint_t {
    WARNINGS_DEFAULT = 0,
    WARNINGS_ERROR = 1,
    WARNINGS_IGNORE = 2,
    WARNINGS_ALWAYS = 3,
    WARNINGS_MODULE = 4,
    WARNINGS_ONCE = 5,
};

struct ox_state_thread_t {
    char *stack_top;
    size_t stack_limit;
    uint8_t *pystack_start;
    uint8_t *pystack_end;
    uint8_t *pystack_cur;
    uint16_t gc_lock_depth;  // bit 0: a collection runs; the bits above count explicit locks in steps of 2

    // Collector roots begin here.
    ox_obj_dict_t *dict_locals;
    ox_obj_dict_t *dict_globals;
    nlr_buf_t *nlr_top;
    nlr_jump_callback_node_t *nlr_jump_callback_top;
    volatile ox_obj_t ox_pending_exception;
    ox_obj_t stop_iteration_arg;
    ox_warnings_action_t warnings_action;
};

struct ox_state_vm_t {
    // Collector roots continue here (see the thread part).
    const qstr_pool_t *last_pool;
    void *m_tracked_head;
    ox_obj_traceback_t ox_emergency_traceback_obj;
    ox_obj_exception_t ox_emergency_exception_obj;
    ox_obj_exception_t ox_kbd_exception;
    ox_obj_exception_t ox_reload_exception;
    ox_obj_dict_t ox_loaded_modules_dict;
    ox_obj_dict_t dict_main;
    ox_obj_dict_t *ox_module_builtins_override_dict;
    ox_obj_t cwd_path;
    const char *readline_hist[ORVIX_READLINE_HIST_SIZE];
    ox_obj_list_t ox_sys_argv_obj;
    ox_obj_t sys_mutable[1];  // sys.path
    ox_obj_t wifi_monitor_singleton;
    uint16_t *qstr_index;  // see py/qstr.cpp; null while run-time qstrs are found by scanning
    struct ox_vfs_mount_t *vfs_cur;
    struct ox_vfs_mount_t *vfs_mount_table;
    // Collector roots end here; the mount table head and the three fields below are scanned
    // once more as four words (a chunk is otherwise kept alive only by its first string).
    char *qstr_last_chunk;
    size_t qstr_last_alloc;
    size_t qstr_last_used;
    size_t qstr_index_mask;   // slots - 1 (a power of two less one), 0 without an index
    size_t qstr_index_used;
    bool qstr_index_failed;   // an index could not be allocated: scan until the next reset
    size_t qstr_longest;      // the longest text interned in this run

    uint8_t ox_optimise_value;
};

struct ox_state_ctx_t {
    ox_state_thread_t thread;
    ox_state_vm_t vm;
    ox_state_mem_t mem;
};

extern ox_state_ctx_t ox_state_ctx;

#define OX_STATE_VM(x) (ox_state_ctx.vm.x)
#define OX_STATE_MEM(x) (ox_state_ctx.mem.x)
#define OX_STATE_THREAD(x) (ox_state_ctx.thread.x)

constexpr size_t OX_STATE_ROOT_WORDS = 57;
static_assert(offsetof(ox_state_ctx_t, vm) + offsetof(ox_state_vm_t, qstr_last_chunk) -
                      (offsetof(ox_state_ctx_t, thread) + offsetof(ox_state_thread_t, dict_locals)) ==
                  OX_STATE_ROOT_WORDS * sizeof(void *),
              "the root range of the interpreter state must be exactly its 56 words");
