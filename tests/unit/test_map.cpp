// The map and set tables: growth, probing, deletion markers, ordered and fixed maps, the
// qstr fast path.
#include <map>
#include <random>
#include <set>
#include <vector>

#include "heap_fixture.h"
#include "py/map.h"
#include "py/objlist.h"
#include "py/objstr.h"

namespace {

class MapTest : public HeapTest {};

ox_obj_t I(ox_int_t v) {
    return OX_OBJ_NEW_SMALL_INT(v);
}

ox_obj_t Q(qstr q) {
    return OX_OBJ_NEW_QSTR(q);
}

void store(ox_map_t *map, ox_obj_t key, ox_obj_t value) {
    ox_map_lookup(map, key, OX_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = value;
}

// The value stored under key, or OX_OBJ_NULL when missing.
ox_obj_t find(ox_map_t *map, ox_obj_t key) {
    ox_map_elem_t *e = ox_map_lookup(map, key, OX_MAP_LOOKUP);
    return e == nullptr ? OX_OBJ_NULL : e->value;
}

// The table size after k insertions into an empty table: each growth takes one step of the
// sequence, taken when the table holds its capacity.
size_t alloc_after(size_t k) {
    size_t alloc = 0;
    while (ox_map_capacity(alloc) < k) {
        alloc = get_hash_alloc_greater_or_equal_to(alloc + 1);
    }
    return alloc;
}

// The first n small integers from 0 up whose home slot in a table of alloc slots is home.
std::vector<ox_int_t> keys_at_home(size_t home, size_t alloc, size_t n) {
    std::vector<ox_int_t> keys;
    for (ox_int_t k = 0; keys.size() < n; k++) {
        if (ox_map_home_slot(static_cast<size_t>(k), alloc) == home) {
            keys.push_back(k);
        }
    }
    return keys;
}

TEST(MapSizes, HomeSlotsAndCapacity) {
    // Every slot is some hash's home; a hash below the size is its own.
    EXPECT_EQ(ox_map_home_slot(5, 8), 5u);
    EXPECT_EQ(ox_map_home_slot(8, 8), static_cast<size_t>((uint64_t{8u * 0x9E3779B1u} * 8) >> 32));
    for (size_t alloc : {2u, 8u, 17u, 97u, 1223u}) {
        std::set<size_t> homes;
        for (size_t k = 0; k < 8 * alloc; k++) {
            size_t h = ox_map_home_slot(k, alloc);
            ASSERT_LT(h, alloc);
            homes.insert(h);
        }
        EXPECT_EQ(homes.size(), alloc);
    }
    const size_t caps[][2] = {{0, 0}, {2, 2}, {4, 3}, {8, 6}, {17, 13}, {97, 73}};
    for (const auto &c : caps) {
        EXPECT_EQ(ox_map_capacity(c[0]), c[1]);
    }
}

TEST(MapSizes, SequenceAndBeyond) {
    const size_t sizes[] = {0,   2,   4,   6,   8,   10,   12,   17,   23,   29,   37,    47,    59,    73,    97,    127,   167,
                            223, 293, 389, 521, 691, 919, 1223, 1627, 2161, 3229, 4831, 7243, 10861, 16273, 24407, 36607, 54907};
    for (size_t i = 1; i < OX_ARRAY_SIZE(sizes); i++) {
        EXPECT_EQ(get_hash_alloc_greater_or_equal_to(sizes[i - 1] + 1), sizes[i]);
        EXPECT_EQ(get_hash_alloc_greater_or_equal_to(sizes[i]), sizes[i]);
    }
    EXPECT_EQ(get_hash_alloc_greater_or_equal_to(0), 0u);
    EXPECT_EQ(get_hash_alloc_greater_or_equal_to(54908), 82363u);
    EXPECT_EQ(get_hash_alloc_greater_or_equal_to(60000), 90001u);  // (60000 + 30000) | 1
}

TEST_F(MapTest, InitClearAndDeinitFields) {
    ox_map_t map;
    ox_map_init(&map, 5);
    EXPECT_EQ(map.alloc, 5u);
    EXPECT_EQ(map.used, 0u);
    EXPECT_EQ(map.all_keys_are_qstrs, 1u);
    EXPECT_EQ(map.is_fixed, 0u);
    EXPECT_EQ(map.is_ordered, 0u);
    for (size_t i = 0; i < 5; i++) {
        EXPECT_EQ(map.table[i].key, OX_OBJ_NULL);
    }
    ox_map_t empty;
    ox_map_init(&empty, 0);
    EXPECT_EQ(empty.table, nullptr);

    store(&map, I(1), I(2));
    map.is_ordered = 1;  // clear keeps the order flag
    EXPECT_EQ(map.all_keys_are_qstrs, 0u);
    ox_map_clear(&map);
    EXPECT_EQ(map.alloc, 0u);
    EXPECT_EQ(map.used, 0u);
    EXPECT_EQ(map.table, nullptr);
    EXPECT_EQ(map.all_keys_are_qstrs, 1u);
    EXPECT_EQ(map.is_ordered, 1u);

    static const ox_obj_t fixed_table[] = {Q(OX_QSTR_keys), I(1), Q(OX_QSTR_values), I(2)};
    ox_map_t fixed;
    ox_map_init_fixed_table(&fixed, 2, fixed_table);
    EXPECT_EQ(fixed.alloc, 2u);
    EXPECT_EQ(fixed.used, 2u);
    EXPECT_TRUE(fixed.all_keys_are_qstrs && fixed.is_fixed && fixed.is_ordered);
    EXPECT_EQ(find(&fixed, Q(OX_QSTR_values)), I(2));
    ox_map_deinit(&fixed);  // leaves the constant table alone
    EXPECT_EQ(fixed_table[3], I(2));
    EXPECT_EQ(fixed.used, 0u);
    EXPECT_EQ(fixed.is_fixed, 1u);
}

// A table grows only when full: after k insertions the size is the first entry >= k.
TEST_F(MapTest, GrowthFollowsTheSequence) {
    for (bool qstr_keys : {false, true}) {
        ox_map_t map;
        ox_map_init(&map, 0);
        for (size_t k = 1; k <= 60; k++) {
            ox_obj_t key = qstr_keys ? Q(OX_QSTR__lt_module_gt_ + k) : I(static_cast<ox_int_t>(k) * 7 - 100);
            store(&map, key, I(static_cast<ox_int_t>(k)));
            ASSERT_EQ(map.alloc, alloc_after(k)) << k << (qstr_keys ? " qstr" : " int");
            ASSERT_EQ(map.used, k);
        }
        for (size_t k = 1; k <= 60; k++) {
            ox_obj_t key = qstr_keys ? Q(OX_QSTR__lt_module_gt_ + k) : I(static_cast<ox_int_t>(k) * 7 - 100);
            EXPECT_EQ(find(&map, key), I(static_cast<ox_int_t>(k)));
        }
        EXPECT_EQ(map.all_keys_are_qstrs, qstr_keys ? 1u : 0u);
    }
}

TEST_F(MapTest, FullTableRehashesButReusesADeletedSlot) {
    ox_map_t map;
    ox_map_init(&map, 0);
    store(&map, I(10), I(1));
    EXPECT_EQ(map.alloc, 2u);
    store(&map, I(11), I(2));
    EXPECT_EQ(map.alloc, 2u);

    // In a full table every removal leaves the deleted marker, and the next insertion takes it.
    ox_map_elem_t *gone = ox_map_lookup(&map, I(10), OX_MAP_LOOKUP_REMOVE_IF_FOUND);
    ASSERT_NE(gone, nullptr);
    EXPECT_EQ(gone->value, I(1));
    EXPECT_EQ(gone->key, OX_OBJ_SENTINEL);
    store(&map, I(12), I(3));
    EXPECT_EQ(map.alloc, 2u);
    EXPECT_EQ(map.used, 2u);

    store(&map, I(13), I(4));
    EXPECT_EQ(map.alloc, 4u);
    EXPECT_EQ(find(&map, I(11)), I(2));
    EXPECT_EQ(find(&map, I(12)), I(3));
    EXPECT_EQ(find(&map, I(13)), I(4));
    EXPECT_EQ(find(&map, I(10)), OX_OBJ_NULL);
}

// Small integers hash to themselves, so keys congruent mod the size share a chain.
TEST_F(MapTest, DeletionsInsideCollisionChainsKeepKeysFindable) {
    ox_map_t map;
    ox_map_init(&map, 8);
    // Five keys sharing slot 1 as home: four make a chain over slots 1 to 4.
    const std::vector<ox_int_t> k = keys_at_home(1, 8, 5);
    for (size_t i = 0; i < 4; i++) {
        store(&map, I(k[i]), I(k[i] + 1));
    }
    for (size_t i = 0; i < 4; i++) {
        EXPECT_EQ(map.table[1 + i].key, I(k[i]));
    }

    struct Step {
        ox_int_t remove;
        size_t slot;
        ox_obj_t marker;  // what the slot holds after the removal
    } steps[] = {
        {k[1], 2, OX_OBJ_SENTINEL},  // a key follows: the chain must stay walkable
        {k[3], 4, OX_OBJ_NULL},      // the end of the chain: nothing follows
        {k[0], 1, OX_OBJ_SENTINEL},  // followed by a deleted marker, which still continues the chain
    };
    for (const Step &s : steps) {
        ox_map_elem_t *e = ox_map_lookup(&map, I(s.remove), OX_MAP_LOOKUP_REMOVE_IF_FOUND);
        ASSERT_EQ(e, &map.table[s.slot]) << s.remove;
        EXPECT_EQ(e->value, I(s.remove + 1));
        EXPECT_EQ(e->key, s.marker) << s.remove;
        EXPECT_EQ(ox_map_lookup(&map, I(s.remove), OX_MAP_LOOKUP), nullptr);
    }
    EXPECT_EQ(find(&map, I(k[2])), I(k[2] + 1));
    EXPECT_EQ(map.used, 1u);

    // A new colliding key takes the first deleted slot of its chain.
    ox_map_elem_t *e = ox_map_lookup(&map, I(k[4]), OX_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    EXPECT_EQ(e, &map.table[1]);
    // An existing key is found, not added again, although a deleted slot comes first.
    EXPECT_EQ(ox_map_lookup(&map, I(k[2]), OX_MAP_LOOKUP_ADD_IF_NOT_FOUND), &map.table[3]);
    EXPECT_EQ(map.used, 2u);
}

TEST_F(MapTest, ChainsWrapAroundTheEnd) {
    ox_map_t map;
    ox_map_init(&map, 8);
    const std::vector<ox_int_t> k = keys_at_home(7, 8, 3);
    for (ox_int_t key : k) {
        store(&map, I(key), I(key * 10));
    }
    EXPECT_EQ(map.table[7].key, I(k[0]));
    EXPECT_EQ(map.table[0].key, I(k[1]));
    EXPECT_EQ(map.table[1].key, I(k[2]));
    ox_map_lookup(&map, I(k[0]), OX_MAP_LOOKUP_REMOVE_IF_FOUND);
    EXPECT_EQ(map.table[7].key, OX_OBJ_SENTINEL);  // slot 0, its successor, holds a key
    EXPECT_EQ(find(&map, I(k[1])), I(k[1] * 10));
    EXPECT_EQ(find(&map, I(k[2])), I(k[2] * 10));
}

TEST_F(MapTest, NegativeHashesReduceAsUnsigned) {
    ox_map_t map;
    ox_map_init(&map, 6);
    struct Case {
        ox_int_t key;
        size_t slot;
    } cases[] = {
        {-1, ox_map_home_slot(0xFFFFFFFFu, 6)},
        {-6, ox_map_home_slot(0xFFFFFFFAu, 6)},
        {OX_SMALL_INT_MIN, ox_map_home_slot(0xC0000000u, 6)},
    };
    for (const Case &c : cases) {
        ox_map_elem_t *e = ox_map_lookup(&map, I(c.key), OX_MAP_LOOKUP_ADD_IF_NOT_FOUND);
        e->value = I(1);
        EXPECT_EQ(e, &map.table[c.slot]) << c.key;
    }
}

// Random insertions and removals over heavily colliding keys, checked against std::map, with
// the table's own invariants checked after every step.
TEST_F(MapTest, RandomOperationsAgreeWithAnOracle) {
    std::mt19937 rng(1234);
    for (int round = 0; round < 4; round++) {
        ox_map_t map;
        ox_map_init(&map, 0);
        std::map<ox_int_t, ox_int_t> oracle;
        for (int step = 0; step < 1500; step++) {
            // Multiples of 29 collide in every table up to that size.
            ox_int_t stride = round < 2 ? 29 : 1;
            ox_int_t key = static_cast<ox_int_t>(rng() % 40) * stride - 300;
            unsigned op = rng() % 3;
            if (op < 2) {
                store(&map, I(key), I(step));
                oracle[key] = step;
            } else {
                ox_map_elem_t *e = ox_map_lookup(&map, I(key), OX_MAP_LOOKUP_REMOVE_IF_FOUND);
                auto it = oracle.find(key);
                ASSERT_EQ(e != nullptr, it != oracle.end()) << step;
                if (e != nullptr) {
                    EXPECT_EQ(e->value, I(it->second));
                    oracle.erase(it);
                }
            }
            ASSERT_EQ(map.used, oracle.size());
            size_t present = 0;
            for (size_t i = 0; i < map.alloc; i++) {
                present += ox_map_slot_is_filled(&map, i);
            }
            ASSERT_EQ(present, map.used);
            for (ox_int_t j = 0; j < 41; j++) {  // the 40 keys in use and one never used
                ox_int_t k = j * stride - 300;
                auto it = oracle.find(k);
                ox_obj_t v = find(&map, I(k));
                ASSERT_EQ(v, it == oracle.end() ? OX_OBJ_NULL : I(it->second)) << "step " << step << " key " << k;
            }
        }
    }
}

TEST_F(MapTest, OrderedMapKeepsInsertionOrder) {
    ox_map_t map;
    ox_map_init(&map, 0);
    map.is_ordered = 1;
    const ox_int_t keys[] = {50, 3, 17, -4, 8, 99, 0, 21, 42, 5};
    for (size_t i = 0; i < OX_ARRAY_SIZE(keys); i++) {
        store(&map, I(keys[i]), I(static_cast<ox_int_t>(i)));
        EXPECT_EQ(map.alloc, (i / 4 + 1) * 4);  // grows by 4
    }
    // Removal shifts the rest down and parks the removed pair just past the end.
    ox_map_elem_t *e = ox_map_lookup(&map, I(-4), OX_MAP_LOOKUP_REMOVE_IF_FOUND);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e, &map.table[map.used]);
    EXPECT_EQ(e->key, OX_OBJ_NULL);
    EXPECT_EQ(e->value, I(3));
    const ox_int_t after[] = {50, 3, 17, 8, 99, 0, 21, 42, 5};
    ASSERT_EQ(map.used, OX_ARRAY_SIZE(after));
    for (size_t i = 0; i < map.used; i++) {
        EXPECT_EQ(map.table[i].key, I(after[i]));
    }
    // A rehash re-inserts in table order, so the order survives it.
    ox_map_rehash(&map);
    EXPECT_EQ(map.is_ordered, 1u);
    EXPECT_EQ(map.alloc, get_hash_alloc_greater_or_equal_to(13));
    ASSERT_EQ(map.used, OX_ARRAY_SIZE(after));
    for (size_t i = 0; i < map.used; i++) {
        EXPECT_EQ(map.table[i].key, I(after[i]));
    }
    EXPECT_EQ(map.all_keys_are_qstrs, 0u);
}

TEST_F(MapTest, FixedMapAllowsOnlyPlainLookups) {
    static const ox_obj_t table[] = {Q(OX_QSTR_keys), I(1)};
    ox_map_t map;
    ox_map_init_fixed_table(&map, 1, table);
    EXPECT_EQ(find(&map, Q(OX_QSTR_keys)), I(1));
    EXPECT_EQ(find(&map, Q(OX_QSTR_items)), OX_OBJ_NULL);
    EXPECT_DEATH(ox_map_lookup(&map, Q(OX_QSTR_items), OX_MAP_LOOKUP_ADD_IF_NOT_FOUND), "assertion failed");
    EXPECT_DEATH(ox_map_lookup(&map, Q(OX_QSTR_keys), OX_MAP_LOOKUP_REMOVE_IF_FOUND), "assertion failed");
}

TEST_F(MapTest, QstrFastPath) {
    for (bool ordered : {false, true}) {
        ox_map_t map;
        ox_map_init(&map, 0);
        map.is_ordered = ordered;
        store(&map, Q(OX_QSTR_keys), I(1));
        store(&map, Q(OX_QSTR_values), I(2));
        EXPECT_EQ(map.all_keys_are_qstrs, 1u);

        // An all-qstr map answers a non-string key without hashing it: even an unhashable
        // list is simply not found.
        ox_obj_list_t list = {{&ox_type_list}, 0, 0, nullptr};
        EXPECT_EQ(catch_raise([&] { EXPECT_EQ(find(&map, OX_OBJ_FROM_PTR(&list)), OX_OBJ_NULL); }), OX_OBJ_NULL);
        EXPECT_EQ(find(&map, I(1)), OX_OBJ_NULL);

        // A heap string equal to an interned key finds it; one that is not does not.
        ox_obj_t heap_keys = ox_obj_new_str_copy(&ox_type_str, reinterpret_cast<const uint8_t *>("keys"), 4);
        ox_obj_t heap_other = ox_obj_new_str_copy(&ox_type_str, reinterpret_cast<const uint8_t *>("kezs"), 4);
        EXPECT_EQ(find(&map, heap_keys), I(1)) << ordered;
        EXPECT_EQ(find(&map, heap_other), OX_OBJ_NULL);
        // Adding under a heap string equal to a present key updates that key.
        store(&map, heap_keys, I(5));
        EXPECT_EQ(map.used, 2u);
        EXPECT_EQ(find(&map, Q(OX_QSTR_keys)), I(5));
        EXPECT_EQ(map.all_keys_are_qstrs, 1u);

        // The first other key clears the flag; then lookups compare with full equality.
        store(&map, I(7), I(3));
        EXPECT_EQ(map.all_keys_are_qstrs, 0u);
        EXPECT_EQ(find(&map, ox_const_true), OX_OBJ_NULL);
        store(&map, I(1), I(4));
        EXPECT_EQ(find(&map, ox_const_true), I(4));  // True == 1
        if (!ordered) {  // an ordered map compares without hashing
            EXPECT_TRUE(raises(&ox_type_TypeError, [&] { find(&map, OX_OBJ_FROM_PTR(&list)); }));
        }

        // Removing the other keys leaves the flag clear; a rehash sets it again.
        ox_map_lookup(&map, I(7), OX_MAP_LOOKUP_REMOVE_IF_FOUND);
        ox_map_lookup(&map, I(1), OX_MAP_LOOKUP_REMOVE_IF_FOUND);
        EXPECT_EQ(map.all_keys_are_qstrs, 0u);
        ox_map_rehash(&map);
        EXPECT_EQ(map.all_keys_are_qstrs, 1u);
        EXPECT_EQ(find(&map, Q(OX_QSTR_values)), I(2));
    }
}

// Lookups, replacing stores and removals never allocate: with the next allocation armed to
// fail, none of them raises.
TEST_F(MapTest, LookupsDoNotAllocate) {
    ox_map_t hashed, ordered;
    ox_map_init(&hashed, 0);
    ox_map_init(&ordered, 0);
    ordered.is_ordered = 1;
    for (size_t k = 0; k < 20; k++) {
        store(&hashed, Q(OX_QSTR__lt_module_gt_ + k), I(1));
        store(&hashed, I(static_cast<ox_int_t>(k)), I(2));
        store(&ordered, Q(OX_QSTR__lt_module_gt_ + k), I(3));
    }
    gc_debug_fail_alloc_after(1);
    ox_obj_t exc = catch_raise([&] {
        for (size_t k = 0; k < 40; k++) {
            find(&hashed, Q(OX_QSTR__lt_module_gt_ + k));
            find(&hashed, I(static_cast<ox_int_t>(k)));
            find(&ordered, Q(OX_QSTR__lt_module_gt_ + k));
        }
        store(&hashed, I(3), I(4));
        store(&ordered, Q(OX_QSTR__lt_module_gt_ + 3), I(4));
        ox_map_lookup(&hashed, I(5), OX_MAP_LOOKUP_REMOVE_IF_FOUND);
        ox_map_lookup(&ordered, Q(OX_QSTR__lt_module_gt_ + 5), OX_MAP_LOOKUP_REMOVE_IF_FOUND);
    });
    gc_debug_fail_alloc_after(0);
    EXPECT_EQ(exc, OX_OBJ_NULL);
}

// ---------------------------------------------------------------------------------------------

class MapSetTest : public HeapTest {};

TEST_F(MapSetTest, AddRemoveAndToggle) {
    ox_set_t set;
    ox_set_init(&set, 0);
    EXPECT_EQ(ox_set_lookup(&set, I(3), OX_MAP_LOOKUP), OX_OBJ_NULL);
    EXPECT_EQ(set.alloc, 0u);
    for (size_t k = 1; k <= 30; k++) {
        EXPECT_EQ(ox_set_lookup(&set, I(static_cast<ox_int_t>(k) * 10), OX_MAP_LOOKUP_ADD_IF_NOT_FOUND),
                  I(static_cast<ox_int_t>(k) * 10));
        ASSERT_EQ(set.alloc, alloc_after(k));
    }
    EXPECT_EQ(ox_set_lookup(&set, I(10), OX_MAP_LOOKUP_ADD_IF_NOT_FOUND), I(10));
    EXPECT_EQ(set.used, 30u);
    EXPECT_EQ(ox_set_lookup(&set, I(10), OX_MAP_LOOKUP_REMOVE_IF_FOUND), I(10));
    EXPECT_EQ(ox_set_lookup(&set, I(10), OX_MAP_LOOKUP), OX_OBJ_NULL);
    EXPECT_EQ(ox_set_lookup(&set, I(10), OX_MAP_LOOKUP_REMOVE_IF_FOUND), OX_OBJ_NULL);

    // Kind 3 removes what is there and adds what is not.
    const auto toggle = OX_MAP_LOOKUP_ADD_IF_NOT_FOUND_OR_REMOVE_IF_FOUND;
    EXPECT_EQ(ox_set_lookup(&set, I(20), toggle), I(20));
    EXPECT_EQ(ox_set_lookup(&set, I(20), OX_MAP_LOOKUP), OX_OBJ_NULL);
    EXPECT_EQ(ox_set_lookup(&set, I(20), toggle), I(20));
    EXPECT_EQ(ox_set_lookup(&set, I(20), OX_MAP_LOOKUP), I(20));
    EXPECT_EQ(set.used, 29u);

    // A found item is the stored one: True finds 1.
    EXPECT_EQ(ox_set_lookup(&set, ox_const_true, OX_MAP_LOOKUP), OX_OBJ_NULL);
    ox_set_lookup(&set, I(1), OX_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    EXPECT_EQ(ox_set_lookup(&set, ox_const_true, OX_MAP_LOOKUP), I(1));

    ox_set_clear(&set);
    EXPECT_EQ(set.alloc, 0u);
    EXPECT_EQ(set.used, 0u);
    EXPECT_EQ(set.table, nullptr);
}

TEST_F(MapSetTest, RemoveFirstTakesTheLowestSlot) {
    ox_set_t set;
    ox_set_init(&set, 8);
    // a and b share home slot 5 (b lands in slot 6); c's home is 2 and d's is 7.
    const std::vector<ox_int_t> ab = keys_at_home(5, 8, 2);
    const ox_int_t a = ab[0], b = ab[1], c = keys_at_home(2, 8, 1)[0], d = keys_at_home(7, 8, 1)[0];
    for (ox_int_t k : {a, b, c, d}) {
        ox_set_lookup(&set, I(k), OX_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    }
    EXPECT_EQ(set.table[6], I(b));
    const ox_int_t expected_order[] = {c, a, b, d};
    for (ox_int_t k : expected_order) {
        EXPECT_EQ(ox_set_remove_first(&set), I(k));
    }
    EXPECT_EQ(ox_set_remove_first(&set), OX_OBJ_NULL);
    EXPECT_EQ(set.used, 0u);
    // a was followed by b, so its slot kept the deleted marker; c and d were chain ends.
    EXPECT_EQ(set.table[5], OX_OBJ_SENTINEL);
    EXPECT_EQ(set.table[2], OX_OBJ_NULL);
    EXPECT_EQ(set.table[7], OX_OBJ_NULL);
}

TEST_F(MapSetTest, RandomOperationsAgreeWithAnOracle) {
    std::mt19937 rng(99);
    ox_set_t set;
    ox_set_init(&set, 0);
    std::set<ox_int_t> oracle;
    for (int step = 0; step < 2000; step++) {
        ox_int_t item = static_cast<ox_int_t>(rng() % 50) * 23;
        unsigned kind = rng() % 4;
        ox_obj_t r = ox_set_lookup(&set, I(item), static_cast<ox_map_lookup_kind_t>(kind));
        bool was_there = oracle.count(item) != 0;
        EXPECT_EQ(r != OX_OBJ_NULL, was_there || (kind & 1)) << step;
        if (was_there && (kind & 2)) {
            oracle.erase(item);
        } else if (!was_there && (kind & 1)) {
            oracle.insert(item);
        }
        ASSERT_EQ(set.used, oracle.size());
        for (ox_int_t k = 0; k < 50 * 23; k += 23) {
            ASSERT_EQ(ox_set_lookup(&set, I(k), OX_MAP_LOOKUP) != OX_OBJ_NULL, oracle.count(k) != 0) << step;
        }
    }
}

}  // namespace
