// The map (hash table or ordered array) and the set table: lookup, insertion, removal, growth.
#include "py/map.h"

#include <cstring>

#include "py/gc.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"

// Sizes a hash table grows through: roughly ×1.3 steps, primes from 17 on so that hashes
// with common factors still spread.
static constexpr uint16_t hash_allocation_sizes[] = {
    0,    2,    4,    6,    8,    10,   12,   17,    23,    29,    37,    47,    59,    73,    97,    127,   167,
    223,  293,  389,  521,  691,  919,  1223, 1627,  2161,  3229,  4831,  7243,  10861, 16273, 24407, 36607,
    54907,
};
static_assert(OX_ARRAY_SIZE(hash_allocation_sizes) == 34);

// Tables of names up to this many slots are read by scanning rather than probing.
static constexpr size_t SMALL_TABLE_SCAN = 17;

// Takes the first listed size that is not below x, so 13 gives 17 and 0 stays 0. Past the end of
// the list the size grows by half and is forced odd: 54908 gives 54908 + 27454 = 82362, then
// 82363.
size_t get_hash_alloc_greater_or_equal_to(size_t x) {
    for (uint16_t size : hash_allocation_sizes) {
        if (size >= x) {
            return size;
        }
    }
    return (x + x / 2) | 1;
}

// A capacity of zero is a null table. The slots are not filled here, so probing relies on m_new
// handing out words that read as OX_OBJ_NULL.
static ox_map_elem_t *new_table(size_t n) {
    return n == 0 ? nullptr : m_new<ox_map_elem_t>(n);
}

// The capacity is n exactly, not rounded to a listed size. With n = 0 nothing is allocated until
// the first add.
void ox_map_init(ox_map_t *map, size_t n) {
    map->alloc = n;
    map->table = new_table(n);
    map->all_keys_are_qstrs = 1;
    map->is_fixed = 0;
    map->is_ordered = 0;
    map->used = 0;
}

// Borrows the array without copying it. n counts key/value pairs, not words, and every key must be
// a qstr, because the flag set here makes lookups compare bare words. is_fixed keeps the array
// from being freed, and since its const is cast away nothing may write through table.
void ox_map_init_fixed_table(ox_map_t *map, size_t n, const ox_obj_t *table) {
    map->alloc = n;
    map->used = n;
    map->all_keys_are_qstrs = 1;
    map->is_fixed = 1;
    map->is_ordered = 1;
    map->table = reinterpret_cast<ox_map_elem_t *>(const_cast<ox_obj_t *>(table));
}

void ox_map_deinit(ox_map_t *map) {
    if (!map->is_fixed) {
        m_free(map->table);
    }
    map->alloc = 0;
    map->used = 0;
    map->table = nullptr;
}

// Drops the storage instead of emptying the slots. is_ordered survives, so an ordered map stays
// ordered, while a fixed map turns into an ordinary growable one that no longer refers to its
// array.
void ox_map_clear(ox_map_t *map) {
    if (!map->is_fixed) {
        m_free(map->table);
    }
    map->alloc = 0;
    map->used = 0;
    map->all_keys_are_qstrs = 1;
    map->is_fixed = 0;
    map->table = nullptr;
}

// Moves to the next larger size and adds each live key again, since a key's position depends on
// hash % alloc. Removed markers are left behind. used and all_keys_are_qstrs restart from their
// empty state because the adds rebuild them. The new table has more slots than there are keys, so
// these adds cannot trigger another growth.
void ox_map_rehash(ox_map_t *map) {
    size_t old_alloc = map->alloc;
    size_t new_alloc = get_hash_alloc_greater_or_equal_to(old_alloc + 1);
    ox_map_elem_t *old_table = map->table;
    // Allocate before touching the map, so that a MemoryError leaves it intact.
    ox_map_elem_t *table = new_table(new_alloc);
    map->alloc = new_alloc;
    map->used = 0;
    map->all_keys_are_qstrs = 1;
    map->table = table;
    for (size_t i = 0; i < old_alloc; i++) {
        ox_obj_t key = old_table[i].key;
        if (key != OX_OBJ_NULL && key != OX_OBJ_SENTINEL) {
            ox_map_lookup(map, key, OX_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = old_table[i].value;
        }
    }
    m_free(old_table);
}

// A plain str value (a qstr or an object of type str itself, never a subclass, whose __eq__
// and __hash__ may be its own): its hash, computed and stored when missing.
static inline bool plain_str_hash(ox_obj_t o, size_t *hash) {
    if (ox_obj_is_qstr(o)) {
        *hash = qstr_hash(OX_OBJ_QSTR_VALUE(o));
        return true;
    }
    if (!ox_obj_is_type(o, &ox_type_str)) {
        return false;
    }
    ox_obj_str_t *s = OX_OBJ_TO_PTR<ox_obj_str_t>(o);
    if (s->hash == 0) {
        s->hash = qstr_compute_hash(s->data, s->len);
    }
    *hash = s->hash;
    return true;
}

// Equality of a stored key and a probe. Two qstrs, or two small integers, are equal only as
// the same word, so the full comparison is skipped for them. Two plain strings are compared
// here: their stored hashes first, which tells most mismatches apart without reading a byte.
static inline bool keys_equal(ox_obj_t stored, ox_obj_t key, bool compare_by_word) {
    if (stored == key) {
        return true;
    }
    if (compare_by_word) {
        return false;
    }
    if ((ox_obj_is_qstr(stored) && ox_obj_is_qstr(key)) || (ox_obj_is_small_int(stored) && ox_obj_is_small_int(key))) {
        return false;
    }
    size_t hs, hk;
    if (plain_str_hash(stored, &hs) && plain_str_hash(key, &hk)) {
        if (hs != hk) {
            return false;
        }
        size_t ls, lk;
        const char *ds = ox_obj_str_get_data_no_check(stored, &ls);
        const char *dk = ox_obj_str_get_data_no_check(key, &lk);
        return ls == lk && std::memcmp(ds, dk, ls) == 0;
    }
    if (ox_obj_is_type(stored, &ox_type_tuple) && ox_obj_is_type(key, &ox_type_tuple)) {
        // Plain tuples (grid cells, pairs of names): two small integers or two qstrs are equal
        // exactly when they are the same word. Up to the first other item that decides,
        // without the general machinery; from there on the full comparison runs, in order,
        // as it would (it also knows that a NaN is not equal to itself).
        const auto *ts = OX_OBJ_TO_PTR<ox_obj_tuple_t>(stored);
        const auto *tk = OX_OBJ_TO_PTR<ox_obj_tuple_t>(key);
        if (ts->len != tk->len) {
            return false;
        }
        size_t i = 0;
        for (; i < ts->len; i++) {
            ox_obj_t x = ts->items[i], y = tk->items[i];
            if (!(ox_obj_is_small_int(x) && ox_obj_is_small_int(y)) && !(ox_obj_is_qstr(x) && ox_obj_is_qstr(y))) {
                break;
            }
            if (x != y) {
                return false;
            }
        }
        if (i == ts->len) {
            return true;
        }
    }
    return ox_obj_equal(stored, key);
}

// The hash taken as an unsigned number, so that negative hashes also land in range.
static inline size_t key_hash(ox_obj_t key) {
    if (ox_obj_is_small_int(key)) {
        return static_cast<size_t>(OX_OBJ_SMALL_INT_VALUE(key));
    }
    size_t hash;
    if (plain_str_hash(key, &hash)) {
        return hash;
    }
    return static_cast<size_t>(OX_OBJ_SMALL_INT_VALUE(ox_unary_op(OX_UNARY_OP_HASH, key)));
}


static inline bool table_is_full(size_t used, size_t alloc) {
    return used >= ox_map_capacity(alloc);
}

static ox_map_elem_t *ordered_lookup(ox_map_t *map, ox_obj_t key, ox_map_lookup_kind_t kind, bool compare_by_word) {
    ox_map_elem_t *top = map->table + map->used;
    ox_map_elem_t *elem = map->table;
    if (compare_by_word) {
        // The constant-table path: a tight scan over words.
        while (elem < top && elem->key != key) {
            ++elem;
        }
    } else {
        while (elem < top) {
            ox_map_elem_t *table = map->table;
            size_t used = map->used;
            bool equal = keys_equal(elem->key, key, false);
            if (map->table != table || map->used != used) {
                // A key's __eq__ changed the map: scan it again from the start.
                top = map->table + map->used;
                elem = map->table;
                continue;
            }
            if (equal) {
                break;
            }
            ++elem;
        }
    }
    if (elem < top) {
        if (kind & OX_MAP_LOOKUP_REMOVE_IF_FOUND) {
            // The removed pair lands just past the new end, where the caller reads its value.
            ox_obj_t value = elem->value;
            --map->used;
            std::memmove(elem, elem + 1, (top - elem - 1) * sizeof(ox_map_elem_t));
            elem = top - 1;
            elem->key = OX_OBJ_NULL;
            elem->value = value;
        }
        return elem;
    }
    if (!(kind & OX_MAP_LOOKUP_ADD_IF_NOT_FOUND)) {
        return nullptr;
    }
    if (map->used == map->alloc) {
        size_t old_alloc = map->alloc;
        map->table = m_renew<ox_map_elem_t>(map->table, old_alloc + 4);
        std::memset(map->table + old_alloc, 0, 4 * sizeof(ox_map_elem_t));
        map->alloc = old_alloc + 4;
    }
    elem = &map->table[map->used++];
    elem->key = key;
    elem->value = OX_OBJ_NULL;
    if (!ox_obj_is_qstr(key)) {
        map->all_keys_are_qstrs = 0;
    }
    return elem;
}

ox_map_elem_t *ox_map_lookup(ox_map_t *map, ox_obj_t key, ox_map_lookup_kind_t kind) {
    // Python-level mutation of a fixed map is refused before it gets here.
    ox_assert(!map->is_fixed || kind == OX_MAP_LOOKUP);

    bool compare_by_word = map->all_keys_are_qstrs;
    if (compare_by_word && !ox_obj_is_qstr(key)) {
        if (ox_obj_is_type(key, &ox_type_str) || (ox_obj_get_type(key)->flags & OX_TYPE_FLAG_INSTANCE)) {
            // A heap str, or an instance of a Python class (a str subclass, or any class with
            // its own __eq__ and __hash__), may equal a qstr.
            compare_by_word = false;
        } else if (!(kind & OX_MAP_LOOKUP_ADD_IF_NOT_FOUND)) {
            // No qstr equals a value that is not a string.
            return nullptr;
        }
    }

    if (map->is_ordered) {
        return ordered_lookup(map, key, kind, compare_by_word);
    }

    // A small table of names (an instance's members, a class's methods, a small module) is
    // searched by comparing words across it: cheaper than hashing and dividing. Each key is
    // in the table once, so the slot found is the one the probe would find; a key that is
    // absent is added (or reported absent) by the probe below.
    if (compare_by_word && map->alloc <= SMALL_TABLE_SCAN && !(kind & OX_MAP_LOOKUP_REMOVE_IF_FOUND)) {
        for (ox_map_elem_t *slot = map->table, *end = map->table + map->alloc; slot < end; ++slot) {
            if (slot->key == key) {
                return slot;
            }
        }
        if (kind == OX_MAP_LOOKUP) {
            return nullptr;
        }
    }

    size_t hash = key_hash(key);
    for (;;) {
        if (map->alloc == 0) {
            if (!(kind & OX_MAP_LOOKUP_ADD_IF_NOT_FOUND)) {
                return nullptr;
            }
            ox_map_rehash(map);
        }
        size_t alloc = map->alloc;
        ox_map_elem_t *table = map->table;
        size_t start = ox_map_home_slot(hash, alloc);
        size_t pos = start;
        ox_map_elem_t *avail = nullptr;
        bool changed = false;
        for (;;) {
            ox_map_elem_t *slot = &table[pos];
            if (slot->key == OX_OBJ_NULL) {
                if (!(kind & OX_MAP_LOOKUP_ADD_IF_NOT_FOUND)) {
                    return nullptr;
                }
                if (avail == nullptr) {
                    avail = slot;
                }
                break;
            }
            if (slot->key == OX_OBJ_SENTINEL) {
                if (avail == nullptr) {
                    avail = slot;
                }
            } else {
                bool equal = keys_equal(slot->key, key, compare_by_word);
                // A key's __eq__ may have changed the map: the probe starts again on the
                // table as it is now, never on one that was freed.
                if (map->table != table || map->alloc != alloc) {
                    changed = true;
                    break;
                }
                if (equal) {
                    if (kind & OX_MAP_LOOKUP_REMOVE_IF_FOUND) {
                        --map->used;
                        size_t next = pos + 1 == alloc ? 0 : pos + 1;
                        slot->key = table[next].key == OX_OBJ_NULL ? OX_OBJ_NULL : OX_OBJ_SENTINEL;
                    }
                    return slot;
                }
            }
            pos = pos + 1 == alloc ? 0 : pos + 1;
            if (pos == start) {
                if (!(kind & OX_MAP_LOOKUP_ADD_IF_NOT_FOUND)) {
                    return nullptr;
                }
                break;
            }
        }
        if (changed) {
            continue;
        }
        if (avail != nullptr && table_is_full(map->used, alloc)) {
            ox_map_rehash(map);
            continue;
        }
        if (avail != nullptr) {
            ++map->used;
            avail->key = key;
            avail->value = OX_OBJ_NULL;
            if (!ox_obj_is_qstr(key)) {
                map->all_keys_are_qstrs = 0;
            }
            return avail;
        }
        // Full circle over present keys only: grow and probe again.
        ox_map_rehash(map);
    }
}

// ---------------------------------------------------------------------------------------------
// The set table: the same probing and markers over single words.

static inline bool items_equal(ox_obj_t stored, ox_obj_t item) {
    // Sets keep no all-qstrs flag, so the word-only shortcut is never available.
    return keys_equal(stored, item, false);
}

void ox_set_init(ox_set_t *set, size_t n) {
    set->alloc = n;
    set->used = 0;
    set->table = n == 0 ? nullptr : m_new<ox_obj_t>(n);
}

// Follows the map's growth: allocate first, then add each present item again, leaving removed
// markers behind.
void ox_set_rehash(ox_set_t *set) {
    size_t old_alloc = set->alloc;
    ox_obj_t *old_table = set->table;
    size_t new_alloc = get_hash_alloc_greater_or_equal_to(old_alloc + 1);
    ox_obj_t *table = m_new<ox_obj_t>(new_alloc);
    set->alloc = new_alloc;
    set->used = 0;
    set->table = table;
    for (size_t i = 0; i < old_alloc; i++) {
        if (old_table[i] != OX_OBJ_NULL && old_table[i] != OX_OBJ_SENTINEL) {
            ox_set_lookup(set, old_table[i], OX_MAP_LOOKUP_ADD_IF_NOT_FOUND);
        }
    }
    m_free(old_table);
}

// Marks slot pos as no longer present, by the same next-slot rule as maps.
static void set_vacate(ox_set_t *set, size_t pos) {
    // pos must hold a present item, as used is lowered unconditionally. The neighbour wraps
    // around, so in a table of 4 slot 3 looks at slot 0.
    size_t next = pos + 1 == set->alloc ? 0 : pos + 1;
    set->table[pos] = set->table[next] == OX_OBJ_NULL ? OX_OBJ_NULL : OX_OBJ_SENTINEL;
    --set->used;
}

ox_obj_t ox_set_lookup(ox_set_t *set, ox_obj_t item, ox_map_lookup_kind_t kind) {
    size_t hash = key_hash(item);
    for (;;) {
        if (set->alloc == 0) {
            if (!(kind & OX_MAP_LOOKUP_ADD_IF_NOT_FOUND)) {
                return OX_OBJ_NULL;
            }
            ox_set_rehash(set);
        }
        size_t alloc = set->alloc;
        ox_obj_t *table = set->table;
        size_t start = ox_map_home_slot(hash, alloc);
        size_t pos = start;
        ox_obj_t *avail = nullptr;
        bool changed = false;
        for (;;) {
            ox_obj_t *slot = &table[pos];
            if (*slot == OX_OBJ_NULL) {
                if (!(kind & OX_MAP_LOOKUP_ADD_IF_NOT_FOUND)) {
                    return OX_OBJ_NULL;
                }
                if (avail == nullptr) {
                    avail = slot;
                }
                break;
            }
            if (*slot == OX_OBJ_SENTINEL) {
                if (avail == nullptr) {
                    avail = slot;
                }
            } else {
                ox_obj_t stored = *slot;
                bool equal = items_equal(stored, item);
                // An item's __eq__ may have changed the set: probe the table as it is now.
                if (set->table != table || set->alloc != alloc) {
                    changed = true;
                    break;
                }
                if (equal) {
                    if (kind & OX_MAP_LOOKUP_REMOVE_IF_FOUND) {
                        set_vacate(set, pos);
                    }
                    return stored;
                }
            }
            pos = pos + 1 == alloc ? 0 : pos + 1;
            if (pos == start) {
                if (!(kind & OX_MAP_LOOKUP_ADD_IF_NOT_FOUND)) {
                    return OX_OBJ_NULL;
                }
                break;
            }
        }
        if (changed) {
            continue;
        }
        if (avail != nullptr && table_is_full(set->used, alloc)) {
            ox_set_rehash(set);
            continue;
        }
        if (avail != nullptr) {
            ++set->used;
            *avail = item;
            return item;
        }
        ox_set_rehash(set);
    }
}

// Takes the first present item in slot order, which is not insertion order. Each call scans from
// slot 0 again, and an empty set gives OX_OBJ_NULL.
ox_obj_t ox_set_remove_first(ox_set_t *set) {
    for (size_t pos = 0; pos < set->alloc; pos++) {
        ox_obj_t item = set->table[pos];
        if (item != OX_OBJ_NULL && item != OX_OBJ_SENTINEL) {
            set_vacate(set, pos);
            return item;
        }
    }
    return OX_OBJ_NULL;
}

// Capacity returns to zero, so the next add allocates afresh through ox_set_rehash.
void ox_set_clear(ox_set_t *set) {
    m_free(set->table);
    set->alloc = 0;
    set->used = 0;
    set->table = nullptr;
}
