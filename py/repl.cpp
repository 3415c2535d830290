// Tab completion for the interactive prompt.
#include "py/repl.h"

#include <cstring>

#include "py/objmodule.h"
#include "py/oxstate.h"
#include "py/qstr.h"
#include "py/runtime.h"

namespace {

// Works out what the Tab key can add to the text typed so far. The word at the end of the text is
// cut off and its dotted prefix resolved to an object, starting from the __main__ dict. The
// interned names are then scanned with one filter, first for the matches and their common prefix,
// and a second time to print them when nothing can be added. Attribute reads go through the
// protected lookup, since a getter may raise in the middle of typing.
bool is_word_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
}

// An attribute of obj (a module when obj is null) without raising: null when absent.
ox_obj_t lookup(ox_obj_t obj, qstr q) {
    ox_obj_t dest[2] = {OX_OBJ_NULL, OX_OBJ_NULL};
    ox_load_method_protected(obj, q, dest, true);
    return dest[0];
}

// One more than the highest qstr in use, as the newest pool's first number is the combined length
// of the older pools.
size_t qstr_count() {
    const qstr_pool_t *pool = OX_STATE_VM(last_pool);
    return pool->total_prev_len + pool->len;
}

}  // namespace

ptrdiff_t ox_repl_autocomplete(const char *str, size_t len, const ox_print_t *print, const char **compl_str) {
    const char *org_str = str;
    size_t org_len = len;
    // The word before the end: letters, digits, '_' and '.'.
    const char *top = str + len;
    // Stops behind the nearest non-word character: in "x = os.pa" the word is os.pa. If there is
    // none, str and len go on covering the whole text.
    for (const char *s = top; --s >= str;) {
        if (!is_word_char(*s)) {
            ++s;
            str = s;
            len = static_cast<size_t>(top - s);
            break;
        }
    }

    bool match_modules = org_len >= 7 && std::strncmp(org_str, "import ", 7) == 0;
    ox_obj_t obj = OX_OBJ_FROM_PTR(&OX_STATE_VM(dict_main));  // stands for the __main__ namespace
    bool obj_is_main = true;
    // Resolve the dotted prefix from __main__, one existing attribute at a time.
    for (;;) {
        const char *s_start = str;
        while (str < top && *str != '.') {
            ++str;
        }
        if (str == top) {
            str = s_start;
            len = static_cast<size_t>(top - str);
            break;
        }
        // Finds but does not intern, so a mistyped prefix leaves no new qstr behind.
        qstr q = qstr_find_strn(s_start, static_cast<size_t>(str - s_start));
        if (q == OX_QSTRnull) {
            return 0;
        }
        ox_obj_t next;
        if (obj_is_main) {
            ox_map_elem_t *e = ox_map_lookup(&OX_STATE_VM(dict_main).map, OX_OBJ_NEW_QSTR(q), OX_MAP_LOOKUP);
            next = e != nullptr ? e->value : OX_OBJ_NULL;
        } else {
            next = lookup(obj, q);
        }
        if (next == OX_OBJ_NULL) {
            return 0;
        }
        obj = next;
        obj_is_main = false;
        ++str;  // past the '.'
    }

    // Scan every interned name for candidates.
    size_t n_qstr = qstr_count();
    size_t match_len = 0;
    qstr q_first = 0, q_last = 0;
    auto is_candidate = [&](qstr q, const char *d, size_t d_len) {
        if (d_len < len || std::strncmp(d, str, len) != 0) {
            return false;
        }
        // With nothing typed yet, names that begin with an underscore are left out; typing the
        // underscore brings them in.
        if (len == 0 && d[0] == '_') {
            return false;
        }
        if (match_modules) {
            ox_obj_t key = OX_OBJ_NEW_QSTR(q);
            return ox_map_lookup(const_cast<ox_map_t *>(&ox_builtin_module_map.map), key, OX_MAP_LOOKUP) != nullptr ||
                   ox_map_lookup(const_cast<ox_map_t *>(&ox_builtin_extensible_module_map.map), key, OX_MAP_LOOKUP) !=
                       nullptr;
        }
        if (obj_is_main) {
            return ox_map_lookup(&OX_STATE_VM(dict_main).map, OX_OBJ_NEW_QSTR(q), OX_MAP_LOOKUP) != nullptr;
        }
        return lookup(obj, q) != OX_OBJ_NULL;
    };
    // 0 and 1 are no string and the empty string. The bound was read before the loop, so names
    // interned by a getter during the scan are not visited.
    for (qstr q = 2; q < n_qstr; q++) {
        size_t d_len;
        const char *d = reinterpret_cast<const char *>(qstr_data(q, &d_len));
        if (!is_candidate(q, d, d_len)) {
            continue;
        }
        if (q_first == 0) {
            q_first = q;
            match_len = d_len;
        } else {
            // The common prefix of all matches.
            const char *first = qstr_str(q_first);
            // The matches share the len bytes already typed, so comparison starts behind them. If
            // p matches only print and property, match_len ends at 2 and the single byte r is
            // added.
            size_t common = len;
            while (common < match_len && common < d_len && first[common] == d[common]) {
                common++;
            }
            match_len = common;
        }
        q_last = q;
    }

    if (q_first == 0) {
        // Nothing matches: at the very start, complete the word "import ".
        static const char import_str[] = "import ";
        if (org_len >= 1 && org_len <= 6 && std::strncmp(org_str, import_str, org_len) == 0) {
            *compl_str = import_str + org_len;
            return static_cast<ptrdiff_t>(7 - org_len);
        }
        return 0;
    }
    // A lone match returns here even when it adds 0 bytes, so a name typed in full is not listed.
    if (q_first == q_last || match_len > len) {
        *compl_str = qstr_str(q_first) + len;
        return static_cast<ptrdiff_t>(match_len - len);
    }

    // Several matches with nothing to add: list them in columns of 16 on lines of 64.
    constexpr size_t WORD_SLOT_LEN = 16, MAX_LINE_LEN = 64;
    size_t line_len = MAX_LINE_LEN;  // force a newline before the first name
    for (qstr q = q_first; q <= q_last; q++) {
        size_t d_len;
        const char *d = reinterpret_cast<const char *>(qstr_data(q, &d_len));
        if (!is_candidate(q, d, d_len)) {
            continue;
        }
        // Spaces up to the next multiple of 16, at least two: after 5 characters the gap is 11,
        // after 15 it is 1 and becomes 17.
        int gap = static_cast<int>((line_len + WORD_SLOT_LEN - 1) / WORD_SLOT_LEN * WORD_SLOT_LEN - line_len);
        if (gap < 2) {
            gap += WORD_SLOT_LEN;
        }
        if (line_len + static_cast<size_t>(gap) + d_len <= MAX_LINE_LEN) {
            for (int k = 0; k < gap; k++) {
                ox_print_str(print, " ");
            }
            ox_print_str(print, d);
            line_len += static_cast<size_t>(gap) + d_len;
        } else {
            ox_printf(print, "\n%s", d);
            line_len = d_len;
        }
    }
    ox_print_str(print, "\n");
    return -1;
}
