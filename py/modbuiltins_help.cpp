// help(): the welcome text, the list of built-in modules, and the members of an object.
#include "py/builtin.h"
#include "py/map.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objlist.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/oxprint.h"
#include "py/runtime.h"
#include "shared/runtime/sys_stdio.h"

// Answers help() requests by writing to the system's stdout printer; the caller gets None back.
// builtin_help picks the output from its argument: nothing gives the welcome text, the name
// modules gives the module table, and any other object goes to help_print_obj. The module table
// merges the keys of two maps into one list, which has to be complete before it is sorted and laid
// out in columns. For an object, one dict is chosen, from a module's globals or a type's locals,
// and help_print_dict lists it.
constexpr size_t HELP_MODULE_COLUMNS = 4;
constexpr int HELP_MODULE_COLUMN_WIDTH = 18;

// Adds the map's keys to the end of the list and leaves out those already there. Because of that
// test, calls with several maps on the same list build a union, at the cost of one search of the
// list per key.
void ox_help_add_from_map(ox_obj_t list, const ox_map_t *map) {
    // The walk covers alloc slots and tests each one, since filled slots can have empty ones
    // between them.
    for (size_t i = 0; i < map->alloc; ++i) {
        if (!ox_map_slot_is_filled(map, i)) {
            continue;
        }
        ox_obj_t key = map->table[i].key;
        if (!ox_obj_is_true(ox_binary_op(OX_BINARY_OP_CONTAINS, list, key))) {
            ox_obj_list_append(list, key);
        }
    }
}

// Sorted, filled column by column, so that a name's neighbours below it come next.
static void help_print_modules(const ox_print_t *print) {
    ox_obj_t list = ox_obj_new_list(0, nullptr);
    ox_help_add_from_map(list, &ox_builtin_module_map.map);
    ox_help_add_from_map(list, &ox_builtin_extensible_module_map.map);
    ox_obj_list_sort(1, &list, nullptr);
    size_t len;
    ox_obj_t *items;
    ox_obj_list_get(list, &len, &items);
    // Rounds up, so a partly filled last column still fits: 10 names give (10 + 3) / 4 = 3 rows,
    // and row 0 shows items 0, 3, 6 and 9. An empty list gives 0 rows and prints no names.
    size_t rows = (len + HELP_MODULE_COLUMNS - 1) / HELP_MODULE_COLUMNS;
    for (size_t row = 0; row < rows; ++row) {
        for (size_t i = row; i < len; i += rows) {
            int width = ox_print_str(print, ox_obj_str_get_str(items[i]));
            // The last name of a row gets no padding, so rows do not end in spaces.
            if (i + rows >= len) {
                break;
            }
            // A name as wide as a column still gets a space before the next one.
            int pad = HELP_MODULE_COLUMN_WIDTH - width;
            // Whole columns are added until the gap is positive: a name 20 wide starts with pad
            // -2, which becomes 16, so the next name begins at column 36 and stays aligned.
            while (pad < 1) {
                pad += HELP_MODULE_COLUMN_WIDTH;
            }
            ox_print_strn(print, "", 0, 0, ' ', pad);
        }
        ox_print_str(print, "\n");
    }
    ox_print_str(print, "Plus any modules on the filesystem\n");
}

// Entries appear in the order of the map's slots, unsorted, unlike the module names.
static void help_print_dict(const ox_print_t *print, const ox_obj_dict_t *dict) {
    const ox_map_t *map = &dict->map;
    for (size_t i = 0; i < map->alloc; ++i) {
        if (ox_map_slot_is_filled(map, i)) {
            ox_print_str(print, "  ");
            ox_obj_print_helper(print, map->table[i].key, PRINT_STR);
            ox_print_str(print, " -- ");
            ox_obj_print_helper(print, map->table[i].value, PRINT_STR);
            ox_print_str(print, "\n");
        }
    }
}

static void help_print_obj(const ox_print_t *print, ox_obj_t o) {
    ox_print_str(print, "object ");
    ox_obj_print_helper(print, o, PRINT_STR);
    ox_printf(print, " is of type %q\n", static_cast<qstr>(ox_obj_get_type_qstr(o)));
    const ox_obj_dict_t *members = nullptr;
    if (ox_obj_is_module(o)) {
        members = ox_obj_module_get_globals(o);
    } else {
        // A type is described by its own members and any other object by those of its type.
        // Without the first case, asking about a type would list the members of the type of types.
        // Only this one type's table is read, with no walk to base types.
        const ox_obj_type_t *type =
            ox_obj_is_type(o, &ox_type_type) ? OX_OBJ_TO_PTR<ox_obj_type_t>(o) : ox_obj_get_type(o);
        if (OX_OBJ_TYPE_HAS_SLOT(type, locals_dict)) {
            members = OX_OBJ_TYPE_GET_SLOT(type, locals_dict);
        }
    }
    // With no table the heading line is the whole answer. The dict test guards the cast-free use
    // in help_print_dict, which reads the map inside directly.
    if (members != nullptr && ox_obj_is_dict_or_ordereddict(OX_OBJ_FROM_PTR(members))) {
        help_print_dict(print, members);
    }
}

static ox_obj_t builtin_help(size_t n_args, const ox_obj_t *args) {
    const ox_print_t *print = &ox_sys_stdout_print;
    if (n_args == 0) {
        // The text has no directives: it is printed as its own format.
        ox_cprintf(print, OX_ERROR_TEXT("Welcome to Lumora 10.3.0-alpha.4!\n"
                                        "\n"
                                        "Guides, examples and the module reference are at https://lumora.invalid/\n"
                                        "\n"
                                        "To list the built-in modules type `help(\"modules\")`.\n"));
        return ox_const_none;
    }
    ox_obj_t o = args[0];
    // This has to come before help_print_obj, which would otherwise describe the string itself.
    // The match compares interned ids, not characters.
    if (ox_obj_is_qstr(o) && OX_OBJ_QSTR_VALUE(o) == OX_QSTR_modules) {
        help_print_modules(print);
        return ox_const_none;
    }
    help_print_obj(print, o);
    return ox_const_none;
}
OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ox_builtin_help_obj, 0, 1, builtin_help);
