// The associative table behind dicts, module globals, instance attributes and constant method
// tables, the dict object that wraps it, and the hash table behind sets.
//
// Hash-table invariants: a present key is reachable from its home slot (the spread hash
// scaled to alloc) by stepping forward over present or deleted slots only, never over an
// empty one. So a removal may leave an empty slot only when the slot after it is empty too;
// otherwise it leaves the deleted marker. Deleted markers are dropped only by a rehash. A
// table grows when an insertion would fill more than 3/4 of its slots, or finds neither an
// empty nor a deleted slot.
//
// all_keys_are_qstrs: while set, every present key is a qstr word and keys compare as words.
// It is cleared by the first insertion of another key and set again only by rehash or clear.
#pragma once

#include "py/obj.h"

struct ox_map_elem_t {
    ox_obj_t key;
    ox_obj_t value;
};

// A hash table with open addressing and linear probing, or (is_ordered) an array in insertion
// order searched linearly; either may be fixed (read-only, usually a constant table in flash).
// Hash-table slot keys: OX_OBJ_NULL = never used since the last rehash, OX_OBJ_SENTINEL =
// deleted, anything else = present.
struct ox_map_t {
    size_t all_keys_are_qstrs : 1;
    size_t is_fixed : 1;
    size_t is_ordered : 1;
    size_t used : (8 * sizeof(size_t) - 3);
    size_t alloc;
    ox_map_elem_t *table;
};
static_assert(sizeof(ox_map_t) == 12);

struct ox_obj_dict_t {
    ox_obj_base_t base;
    ox_map_t map;
};

enum ox_map_lookup_kind_t : unsigned {
    OX_MAP_LOOKUP = 0,
    OX_MAP_LOOKUP_ADD_IF_NOT_FOUND = 1,
    OX_MAP_LOOKUP_REMOVE_IF_FOUND = 2,
    OX_MAP_LOOKUP_ADD_IF_NOT_FOUND_OR_REMOVE_IF_FOUND = 3,  // sets only
};

// A slot is present when its key is neither empty nor deleted.
inline bool ox_map_slot_is_filled(const ox_map_t *map, size_t pos) {
    return map->table[pos].key != OX_OBJ_NULL && map->table[pos].key != OX_OBJ_SENTINEL;
}

// The home slot of a hash in a table of alloc slots; it depends on nothing else, as keys that
// compare equal (1, 1.0 and True) have equal hashes. A hash below alloc is its own home, so
// that small integers take slots in a row (a dict of them prints in ascending order). Any
// other hash is spread over 32 bits by a multiplication by 2^32 / phi and its high bits
// scaled to the table size by another: no division (the board's processor has none), and
// strings whose hashes differ only in a few bits still spread.
inline size_t ox_map_home_slot(size_t hash, size_t alloc) {
    if (hash < alloc) {
        return hash;
    }
    uint32_t spread = static_cast<uint32_t>(hash) * 0x9E3779B1u;
    return static_cast<size_t>((static_cast<uint64_t>(spread) * alloc) >> 32);
}

// The most present keys a table of alloc slots holds before an insertion grows it: 3/4, as
// linear probing keeps its probes short only with empty slots left.
inline size_t ox_map_capacity(size_t alloc) {
    return alloc - alloc / 4;
}

// The table sizes a hash table grows through: the first entry >= x, or (x + x/2) | 1 beyond them.
size_t get_hash_alloc_greater_or_equal_to(size_t x);

void ox_map_init(ox_map_t *map, size_t n);
void ox_map_init_fixed_table(ox_map_t *map, size_t n, const ox_obj_t *table);
void ox_map_deinit(ox_map_t *map);
void ox_map_clear(ox_map_t *map);
void ox_map_rehash(ox_map_t *map);

// The element holding key, or null. ADD returns the new element with value null when the key
// was missing. REMOVE returns the removed element, whose value the caller reads before the
// next change to the map. A fixed map accepts only OX_MAP_LOOKUP.
ox_map_elem_t *ox_map_lookup(ox_map_t *map, ox_obj_t key, ox_map_lookup_kind_t kind);

// --- sets ---
struct ox_set_t {
    size_t alloc;
    size_t used;
    ox_obj_t *table;
};

void ox_set_init(ox_set_t *set, size_t n);
void ox_set_rehash(ox_set_t *set);
// kind bit 0 adds a missing item, bit 1 removes a found one. Returns the item found or added,
// or null on a miss without bit 0.
ox_obj_t ox_set_lookup(ox_set_t *set, ox_obj_t item, ox_map_lookup_kind_t kind);
// Removes and returns the present item in the lowest slot; null when the set is empty.
ox_obj_t ox_set_remove_first(ox_set_t *set);
void ox_set_clear(ox_set_t *set);
