// Pointer table (shared and cyclic data on output) and id table (ids,
// references and forward references on input).
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace {

using PointerTableTest = LeakCheck;
using IdTableTest = LeakCheck;

constexpr int kTypeA = 21;
constexpr int kTypeB = 22;

TEST(IdHash, KnownValues) {
    struct Case {
        const char *text;
        int hash;
    } cases[] = {
        {"", 0},
        {"a", 97},
        {"\xFF", 1325},  // (2^64 - 1) mod 1999: the byte counts as -1
        {"ab", static_cast<int>((97ull * 65599 + 98) % 1999)},
    };
    for (const Case &c : cases) EXPECT_EQ(soap_hash(c.text), c.hash) << c.text;
    std::string long_key(100000, 'x');
    int h = soap_hash(long_key.c_str());
    EXPECT_GE(h, 0);
    EXPECT_LT(h, SOAP_ID_TABLE_SIZE);
}

TEST_F(PointerTableTest, EntriesComeInBlocksAndNumbersCount) {
    struct soap s;
    static char objects[40];
    struct pointer_entry *e;
    for (int i = 0; i < 33; i++)
        EXPECT_EQ(soap_pointer_enter(&s, &objects[i], nullptr, 0, kTypeA, &e), i + 1);
    ASSERT_NE(s.pointer_entry_blocks, nullptr);
    ASSERT_NE(s.pointer_entry_blocks->next, nullptr);
    EXPECT_EQ(s.pointer_entry_blocks->next->next, nullptr);
    EXPECT_EQ(s.pointer_block_used, 1);
    for (int i = 0; i < 33; i++) {
        EXPECT_EQ(soap_pointer_lookup(&s, &objects[i], kTypeA, &e), i + 1);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->address, &objects[i]);
    }
    EXPECT_EQ(soap_pointer_lookup(&s, &objects[0], kTypeB, &e), 0);
    EXPECT_EQ(e, nullptr);
    EXPECT_EQ(soap_pointer_lookup(&s, nullptr, kTypeA, &e), 0);
    soap_free(&s);
    EXPECT_EQ(s.pointer_entry_blocks, nullptr);
    EXPECT_EQ(soap_pointer_lookup(&s, &objects[0], kTypeA, &e), 0);
}

TEST_F(PointerTableTest, SameListToldApartByAddressAndType) {
    struct soap s;
    static char area[3 * 8192];
    struct pointer_entry *e;
    int n1 = soap_pointer_enter(&s, &area[0], nullptr, 0, kTypeA, &e);
    int n2 = soap_pointer_enter(&s, &area[8192], nullptr, 0, kTypeA, &e);
    int n3 = soap_pointer_enter(&s, &area[0], nullptr, 0, kTypeB, &e);
    EXPECT_EQ(soap_pointer_lookup(&s, &area[0], kTypeA, &e), n1);
    EXPECT_EQ(soap_pointer_lookup(&s, &area[8192], kTypeA, &e), n2);
    EXPECT_EQ(soap_pointer_lookup(&s, &area[0], kTypeB, &e), n3);
    EXPECT_EQ(soap_pointer_lookup(&s, &area[16384], kTypeA, &e), 0);
}

TEST_F(PointerTableTest, ReferenceMarksSharedObjects) {
    struct soap s;
    int object = 0;
    EXPECT_EQ(soap_reference(&s, &object, kTypeA), 0);
    EXPECT_EQ(soap_reference(&s, &object, kTypeA), MARK_SHARED);
    EXPECT_EQ(soap_reference(&s, &object, kTypeA), MARK_SHARED);
    EXPECT_EQ(soap_reference(&s, nullptr, kTypeA), 1);
    // Written in place already: further references do not descend.
    int other = 0;
    EXPECT_EQ(soap_reference(&s, &other, kTypeA), 0);
    soap_embedded(&s, &other, kTypeA);
    EXPECT_EQ(soap_reference(&s, &other, kTypeA), MARK_EMBEDDED);

    struct soap tree(MODE_TREE);
    EXPECT_EQ(soap_reference(&tree, &object, kTypeA), 1);
    EXPECT_EQ(tree.pointer_entry_blocks, nullptr);
}

TEST_F(PointerTableTest, ArraysMatchByDataPointerAndSizes) {
    struct soap s;
    int data[6];
    struct {
        void *data;
        int32_t size[2];
    } a = {data, {2, 3}}, b = {data, {2, 3}}, c = {data, {3, 2}};
    auto *ra = reinterpret_cast<const struct array_record *>(&a);
    auto *rb = reinterpret_cast<const struct array_record *>(&b);
    auto *rc = reinterpret_cast<const struct array_record *>(&c);
    EXPECT_EQ(soap_array_reference(&s, &a, ra, 2, kTypeA), 0);
    // Another record of the same array is the same value.
    EXPECT_EQ(soap_array_reference(&s, &b, rb, 2, kTypeA), MARK_SHARED);
    // Different shape: another value.
    EXPECT_EQ(soap_array_reference(&s, &c, rc, 2, kTypeA), 0);
    // The first dimension alone agrees with neither... nor with c.
    struct pointer_entry *e;
    EXPECT_NE(soap_array_pointer_lookup(&s, &c, rc, 1, kTypeA, &e), 0);
    EXPECT_EQ(soap_array_pointer_lookup(&s, &a, ra, 2, kTypeB, &e), 0);
    struct {
        void *data;
        int32_t size[1];
    } empty = {nullptr, {0}};
    auto *re = reinterpret_cast<const struct array_record *>(&empty);
    EXPECT_EQ(soap_array_reference(&s, &empty, re, 1, kTypeA), 1);
    // MODE_TREE does not stop array marking.
    s.active_mode |= MODE_TREE;
    EXPECT_EQ(soap_array_reference(&s, &a, ra, 2, kTypeA), MARK_SHARED);
}

// A lookup by address finds what the address's own list holds: an array
// entered under a data pointer of another list is not an object of that
// address, and marking the address afterwards enters a new object.
TEST_F(PointerTableTest, ArrayEntryIsNoObjectOfItsRecordAddress) {
    struct Array {
        void *data;
        int32_t size[1];
    };
    alignas(64) static char storage[256];
    struct Case {
        size_t data_offset;  // from the record
        bool same_list;
    } cases[] = {{64, false}, {0, true}};
    for (const Case &c : cases) {
        struct soap s;
        auto *a = reinterpret_cast<Array *>(storage);
        a->data = c.same_list ? static_cast<void *>(storage) : storage + c.data_offset;
        a->size[0] = 4;
        auto *ra = reinterpret_cast<const struct array_record *>(a);
        ASSERT_EQ(soap_array_reference(&s, a, ra, 1, kTypeA), 0);
        struct pointer_entry *e;
        if (c.same_list) {
            EXPECT_NE(soap_pointer_lookup(&s, a, kTypeA, &e), 0);
            EXPECT_EQ(soap_reference(&s, a, kTypeA), MARK_SHARED);
        } else {
            EXPECT_EQ(soap_pointer_lookup(&s, a, kTypeA, &e), 0);
            EXPECT_EQ(e, nullptr);
            EXPECT_EQ(soap_reference(&s, a, kTypeA), 0);
            EXPECT_EQ(soap_reference(&s, a, kTypeA), MARK_SHARED);
        }
    }
}

TEST_F(PointerTableTest, FailedEntryMeansDoNotDescend) {
    for_each_allocation_failure([](long) {
        struct soap s;
        static char objects[100];
        bool failed = false;
        for (int i = 0; i < 100; i++) {
            int r = soap_reference(&s, &objects[i], kTypeA);
            if (r == 1) {
                EXPECT_EQ(s.status, STATUS_OUT_OF_MEMORY);
                failed = true;
                break;
            }
            EXPECT_EQ(r, 0);
        }
        return failed;
    });
}

// Independent style: SOAP 1.1 with an encoding style, outside the header.
struct soap *independent(struct soap *s) {
    s->soap_version = 1;
    s->encoding_style = "";
    s->message_phase = 0;
    return s;
}

TEST_F(PointerTableTest, EmbeddedIdInBothStyles) {
    int object = 0, unknown = 0;
    struct pointer_entry *e;
    {
        struct soap s;
        independent(&s);
        soap_reference(&s, &object, kTypeA);
        EXPECT_EQ(soap_embedded_id(&s, -1, &object, kTypeA), -1);
        soap_pointer_lookup(&s, &object, kTypeA, &e);
        EXPECT_EQ(e->send_mark, MARK_SHARED);
        EXPECT_EQ(soap_embedded_id(&s, 5, &object, kTypeA), 5);
        EXPECT_EQ(soap_is_embedded(&s, e), 1);
        EXPECT_EQ(soap_embedded_id(&s, -1, &unknown, kTypeA), -1);
    }
    {
        struct soap s;
        s.soap_version = 2;
        s.encoding_style = "";
        int n = soap_pointer_enter(&s, &object, nullptr, 0, kTypeA, &e);
        EXPECT_EQ(soap_is_embedded(&s, e), 0);
        EXPECT_EQ(soap_embedded_id(&s, -1, &object, kTypeA), n);
        EXPECT_EQ(soap_is_embedded(&s, e), 1);
        EXPECT_EQ(e->count_mark, MARK_ONCE);  // only the sending pass's mark
        EXPECT_EQ(soap_embedded_id(&s, 0, &object, kTypeA), 0);
        EXPECT_EQ(soap_embedded_id(&s, 9, &unknown, kTypeA), 0);
        EXPECT_EQ(soap_embedded_id(&s, -1, &unknown, kTypeA), 0);
        s.active_mode |= MODE_COUNTING;
        EXPECT_EQ(soap_embedded_id(&s, 9, &object, kTypeA), 9);
        EXPECT_EQ(e->count_mark, MARK_EMBEDDED);
        s.active_mode = MODE_TREE;
        EXPECT_EQ(soap_embedded_id(&s, -7, &object, kTypeA), -7);
    }
}

TEST_F(PointerTableTest, EmbedGivesIdOnceToSharedObjects) {
    struct soap s;
    s.soap_version = 2;
    int shared = 0, single = 0;
    soap_reference(&s, &shared, kTypeA);
    soap_reference(&s, &shared, kTypeA);
    soap_reference(&s, &single, kTypeA);
    struct pointer_entry *e;
    int n = soap_pointer_lookup(&s, &shared, kTypeA, &e);
    EXPECT_EQ(soap_embed(&s, &shared, nullptr, 0, "x", kTypeA), n);
    EXPECT_EQ(s.encoding_style_pending, 1);
    EXPECT_EQ(soap_embed(&s, &shared, nullptr, 0, "x", kTypeA), 0);  // written already
    EXPECT_EQ(soap_embed(&s, &single, nullptr, 0, "x", kTypeA), 0);
    int unknown;
    EXPECT_EQ(soap_embed(&s, &unknown, nullptr, 0, "x", kTypeA), 0);
    // In the header nothing gets an id.
    s.message_phase = 3;
    EXPECT_EQ(soap_is_single(&s, e), 1);
    s.message_phase = 0;
    EXPECT_EQ(soap_is_single(&s, nullptr), 0);
    // The counting pass decides alike with its own mark.
    s.active_mode |= MODE_COUNTING;
    EXPECT_EQ(soap_embed(&s, &shared, nullptr, 0, "x", kTypeA), n);
}

// ---- id table --------------------------------------------------------------

// Two 64-bit fields on every platform: while a copy waits, the id table
// threads a pointer through the first bytes of its place, so only extra
// keeps its value (long would be 32 bits on Windows).
struct Cell {
    int64_t value;
    int64_t extra;
};

TEST_F(IdTableTest, AReferenceLeftInAnAbandonedBlockIsResolvedIntoLiveMemory) {
    // An array reader waits for "#r" in a piece of its block, then gives up
    // on the array and ends the block; "#r" comes later in the message. The
    // resolution must not write into released memory (the sanitizer builds
    // see it), and everything is released with the message.
    struct soap s;
    ASSERT_EQ(soap_new_block(&s), STATUS_OK);
    void **slots = static_cast<void **>(soap_push_block(&s, 4 * sizeof(void *)));
    ASSERT_NE(slots, nullptr);
    slots[1] = nullptr;
    soap_id_lookup(&s, "#r", &slots[1], kTypeA, sizeof(Cell), 0);
    soap_end_block(&s);
    EXPECT_EQ(s.block_stack, nullptr);
    ASSERT_NE(soap_id_enter(&s, "#r", nullptr, kTypeA, sizeof(Cell), 0, nullptr, nullptr, nullptr),
              nullptr);
    EXPECT_EQ(soap_resolve(&s), STATUS_OK);
    soap_end(&s);
    // Without references waiting, an ended block is released at once.
    ASSERT_EQ(soap_new_block(&s), STATUS_OK);
    ASSERT_NE(soap_push_block(&s, 16), nullptr);
    soap_end_block(&s);
    EXPECT_EQ(s.library_private.retired_blocks, nullptr);
}

TEST_F(IdTableTest, ReferenceBeforeAndAfterItsId) {
    struct soap s;
    Cell *before = reinterpret_cast<Cell *>(0x1), *after = nullptr;
    void **loc =
        soap_id_lookup(&s, "#r", reinterpret_cast<void **>(&before), kTypeA, sizeof(Cell), 0);
    EXPECT_EQ(loc, reinterpret_cast<void **>(&before));
    EXPECT_EQ(before, nullptr);
    EXPECT_EQ(soap_lookup_type(&s, "#r"), kTypeA);
    Cell *obj = static_cast<Cell *>(
        soap_id_enter(&s, "#r", nullptr, kTypeA, sizeof(Cell), 0, nullptr, nullptr, nullptr));
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(s.id_object_allocated, 1);
    EXPECT_EQ(before, nullptr);  // served at the end only
    soap_id_lookup(&s, "#r", reinterpret_cast<void **>(&after), kTypeA, sizeof(Cell), 0);
    EXPECT_EQ(after, obj);
    EXPECT_EQ(soap_resolve(&s), STATUS_OK);
    EXPECT_EQ(before, obj);

    // Null or empty keys leave everything alone.
    void *slot = &s;
    EXPECT_EQ(soap_id_lookup(&s, "", &slot, kTypeA, 1, 0), &slot);
    EXPECT_EQ(soap_id_lookup(&s, nullptr, &slot, kTypeA, 1, 0), &slot);
    EXPECT_EQ(slot, &s);
    EXPECT_EQ(soap_lookup_type(&s, ""), 0);
    EXPECT_EQ(soap_lookup_type(&s, nullptr), 0);
    EXPECT_EQ(soap_lookup_type(&s, "#none"), 0);
    soap_end(&s);
}

// Locations waiting one pointer level deeper get a cell each when a
// shallower reference arrives. When a cell cannot be had, the locations not
// yet given one stay on the waiting chain: none is left holding the address
// of another location instead of being served.
TEST_F(IdTableTest, FailedCellKeepsEveryWaitingLocationOnTheChain) {
    for (long failing = 1; failing <= 3; failing++) {
        struct soap s;
        void *slots[3] = {nullptr, nullptr, nullptr};
        for (void *&slot : slots)
            ASSERT_NE(soap_id_lookup(&s, "#deep", &slot, kTypeA, sizeof(Cell), 1), nullptr);
        void *shallow = nullptr;
        tarn_fail_after(failing, 0);
        EXPECT_EQ(soap_id_lookup(&s, "#deep", &shallow, kTypeA, sizeof(Cell), 0), nullptr);
        tarn_fail_after(0, 0);
        EXPECT_EQ(s.status, STATUS_OUT_OF_MEMORY);
        Cell target = {1, 0};
        ASSERT_NE(
            soap_id_enter(&s, "#deep", &target, kTypeA, sizeof(Cell), 1, nullptr, nullptr, nullptr),
            nullptr);
        ASSERT_EQ(soap_resolve(&s), STATUS_OK);
        for (void *slot : slots) {
            EXPECT_NE(slot, nullptr) << failing;
            for (void *&other : slots) EXPECT_NE(slot, &other) << failing;
        }
        soap_end(&s);
    }
}

TEST_F(IdTableTest, ManyReferencesToOneForwardId) {
    struct soap s;
    std::vector<Cell *> slots(10000, nullptr);
    for (Cell *&slot : slots)
        ASSERT_NE(soap_id_lookup(&s, "#shared", reinterpret_cast<void **>(&slot), kTypeA,
                                 sizeof(Cell), 0),
                  nullptr);
    Cell target = {7, 0};
    soap_id_enter(&s, "#shared", &target, kTypeA, sizeof(Cell), 0, nullptr, nullptr, nullptr);
    EXPECT_EQ(s.id_object_allocated, 0);
    ASSERT_EQ(soap_resolve(&s), STATUS_OK);
    for (Cell *slot : slots) ASSERT_EQ(slot, &target);
}

TEST_F(IdTableTest, PointerLevelsGetCells) {
    struct soap s;
    Cell target = {1, 2};
    // A location one level deeper than the object: it receives a cell that
    // holds the object's address.
    soap_id_enter(&s, "#t", &target, kTypeA, sizeof(Cell), 0, nullptr, nullptr, nullptr);
    Cell **deep = nullptr;
    ASSERT_NE(soap_id_lookup(&s, "#t", reinterpret_cast<void **>(&deep), kTypeA, sizeof(Cell), 1),
              nullptr);
    ASSERT_NE(deep, nullptr);
    EXPECT_EQ(*deep, &target);

    // Forward: first a level-1 location, then a level-0 one lowers the
    // entry; both end up right after resolution.
    Cell **f1 = nullptr;
    Cell *f0 = nullptr;
    soap_id_lookup(&s, "#u", reinterpret_cast<void **>(&f1), kTypeA, sizeof(Cell), 1);
    soap_id_lookup(&s, "#u", reinterpret_cast<void **>(&f0), kTypeA, sizeof(Cell), 0);
    Cell **f2 = nullptr;
    soap_id_lookup(&s, "#u", reinterpret_cast<void **>(&f2), kTypeA, sizeof(Cell), 1);
    Cell later = {3, 4};
    soap_id_enter(&s, "#u", &later, kTypeA, sizeof(Cell), 0, nullptr, nullptr, nullptr);
    ASSERT_EQ(soap_resolve(&s), STATUS_OK);
    EXPECT_EQ(f0, &later);
    ASSERT_NE(f1, nullptr);
    EXPECT_EQ(*f1, &later);
    ASSERT_NE(f2, nullptr);
    EXPECT_EQ(*f2, &later);
    soap_end(&s);
}

TEST_F(IdTableTest, FailuresLeaveTheKeyInIdBuffer) {
    struct soap s;
    Cell a = {}, b = {};
    Cell *slot = nullptr;
    // Duplicate id.
    ASSERT_EQ(soap_id_enter(&s, "#d", &a, kTypeA, sizeof a, 0, nullptr, nullptr, nullptr), &a);
    EXPECT_EQ(soap_id_enter(&s, "#d", &b, kTypeA, sizeof b, 0, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(s.status, STATUS_DUPLICATE_ID);
    EXPECT_STREQ(s.id_buffer, "#d");
    // A reference of another type to a known object.
    EXPECT_EQ(soap_id_lookup(&s, "#d", reinterpret_cast<void **>(&slot), kTypeB, sizeof a, 0),
              nullptr);
    EXPECT_EQ(s.status, STATUS_INCOMPATIBLE_REF);
    // A copy of another type.
    Cell place;
    EXPECT_EQ(soap_id_forward(&s, "#d", &place, 0, kTypeB, kTypeB, sizeof place, 0, nullptr),
              nullptr);
    EXPECT_EQ(s.status, STATUS_INCOMPATIBLE_REF);
    // An id whose copies wait with another type.
    ASSERT_EQ(soap_id_forward(&s, "#c", &place, 0, kTypeA, kTypeA, sizeof place, 0, nullptr),
              &place);
    EXPECT_EQ(soap_id_enter(&s, "#c", &b, kTypeB, sizeof b, 0, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(s.status, STATUS_INCOMPATIBLE_REF);
    EXPECT_STREQ(s.id_buffer, "#c");
    // The key may come from id_buffer itself, as the reader passes it.
    strcpy(s.id_buffer, "#d");
    EXPECT_EQ(soap_id_enter(&s, s.id_buffer, &b, kTypeA, sizeof b, 0, nullptr, nullptr, nullptr),
              nullptr);
    EXPECT_STREQ(s.id_buffer, "#d");
}

TEST_F(IdTableTest, ObjectOfAnotherTypeServesWaitingPointersOnlyWhenLargeEnough) {
    struct Small {
        int x;
    };
    struct Large {
        Cell base;
        char more[32];
    };
    struct soap s;
    Cell *slot = nullptr;
    // References waiting for a Cell: a larger object of another type may
    // take them, a smaller one may not.
    ASSERT_NE(soap_id_lookup(&s, "#big", reinterpret_cast<void **>(&slot), kTypeA, sizeof(Cell), 0),
              nullptr);
    Large large = {};
    EXPECT_EQ(soap_id_enter(&s, "#big", &large, kTypeB, sizeof large, 0, nullptr, nullptr, nullptr),
              &large);
    ASSERT_NE(
        soap_id_lookup(&s, "#small", reinterpret_cast<void **>(&slot), kTypeA, sizeof(Cell), 0),
        nullptr);
    Small small = {};
    EXPECT_EQ(
        soap_id_enter(&s, "#small", &small, kTypeB, sizeof small, 0, nullptr, nullptr, nullptr),
        nullptr);
    EXPECT_EQ(s.status, STATUS_INCOMPATIBLE_REF);
    EXPECT_STREQ(s.id_buffer, "#small");
    soap_end(&s);
}

TEST_F(IdTableTest, MissingIdFailsResolution) {
    struct soap s;
    Cell *slot = nullptr;
    soap_id_lookup(&s, "#x", reinterpret_cast<void **>(&slot), kTypeA, sizeof(Cell), 0);
    EXPECT_EQ(soap_resolve(&s), STATUS_MISSING_ID);
    EXPECT_EQ(s.status, STATUS_MISSING_ID);
    EXPECT_STREQ(s.id_buffer, "x");
    // Keys that are not in-document references may stay without object.
    soap_free(&s);
    soap_id_lookup(&s, "cid:part", reinterpret_cast<void **>(&slot), kTypeA, sizeof(Cell), 0);
    EXPECT_EQ(soap_resolve(&s), STATUS_OK);
}

TEST_F(IdTableTest, KeysLongerThanTheBuffers) {
    struct soap s;
    std::string key = "#" + std::string(200000, 'k');
    Cell a = {}, b = {};
    ASSERT_EQ(soap_id_enter(&s, key.c_str(), &a, kTypeA, sizeof a, 0, nullptr, nullptr, nullptr),
              &a);
    EXPECT_EQ(soap_id_enter(&s, key.c_str(), &b, kTypeA, sizeof b, 0, nullptr, nullptr, nullptr),
              nullptr);
    EXPECT_EQ(s.status, STATUS_DUPLICATE_ID);
    EXPECT_EQ(strlen(s.id_buffer), sizeof s.id_buffer - 1);
    Cell *slot = nullptr;
    std::string missing = "#" + std::string(5000, 'm');
    soap_id_lookup(&s, missing.c_str(), reinterpret_cast<void **>(&slot), kTypeA, sizeof a, 0);
    EXPECT_EQ(soap_resolve(&s), STATUS_MISSING_ID);
    EXPECT_EQ(std::string(s.id_buffer), std::string(sizeof s.id_buffer - 1, 'm'));
}

TEST_F(IdTableTest, AMillionIds) {
    struct soap s;
    constexpr int kCount = 1000000;
    std::vector<Cell> objects(kCount);
    std::vector<Cell *> refs(kCount, nullptr);
    char key[32];
    // Every reference comes before its id: all are forward.
    for (int i = 0; i < kCount; i++) {
        snprintf(key, sizeof key, "#_%d", i);
        ASSERT_NE(
            soap_id_lookup(&s, key, reinterpret_cast<void **>(&refs[i]), kTypeA, sizeof(Cell), 0),
            nullptr);
    }
    for (int i = 0; i < kCount; i++) {
        snprintf(key, sizeof key, "#_%d", i);
        ASSERT_EQ(
            soap_id_enter(&s, key, &objects[i], kTypeA, sizeof(Cell), 0, nullptr, nullptr, nullptr),
            &objects[i]);
    }
    ASSERT_EQ(soap_resolve(&s), STATUS_OK);
    for (int i = 0; i < kCount; i++) ASSERT_EQ(refs[i], &objects[i]);
}

// ---- forward copies --------------------------------------------------------

struct Outer {
    Cell inner;
    long tail;
};

TEST_F(IdTableTest, CopyWaitsForTheCopyInsideItsObject) {
    // a = {inner: copy of b, tail}; t = copy of a. t must see b's data,
    // whichever order the table lists the entries in.
    struct Keys {
        const char *outer, *inner;
    } orders[] = {{"#a", "#b"}, {"#b", "#a"}};
    for (const Keys &k : orders) {
        struct soap s;
        Outer a = {{0, 0}, 5}, t = {};
        Cell b = {41, 42};
        const char *ka = k.outer, *kb = k.inner;
        ASSERT_NE(soap_id_forward(&s, ka, &t, 0, kTypeA, kTypeA, sizeof t, 0, nullptr), nullptr);
        ASSERT_NE(soap_id_forward(&s, kb, &a.inner, 0, kTypeB, kTypeB, sizeof b, 0, nullptr),
                  nullptr);
        soap_id_enter(&s, ka, &a, kTypeA, sizeof a, 0, nullptr, nullptr, nullptr);
        soap_id_enter(&s, kb, &b, kTypeB, sizeof b, 0, nullptr, nullptr, nullptr);
        ASSERT_EQ(soap_resolve(&s), STATUS_OK);
        EXPECT_EQ(a.inner.value, 41);
        EXPECT_EQ(t.inner.value, 41);
        EXPECT_EQ(t.inner.extra, 42);
        EXPECT_EQ(t.tail, 5);
    }
}

int converted_copies = 0;
void convert_copy(struct soap *, int source_type, int target_type, void *target, size_t length,
                  const void *source, size_t size) {
    converted_copies++;
    EXPECT_EQ(source_type, kTypeA);
    EXPECT_EQ(target_type, kTypeB);
    EXPECT_EQ(length, 3u);
    EXPECT_EQ(size, sizeof(Cell));
    static_cast<long *>(target)[0] = static_cast<const Cell *>(source)->value * 10;
}

TEST_F(IdTableTest, ForwardNodesCallTheCopyCallback) {
    struct soap s;
    Cell a = {4, 0};
    long converted = 0;
    char small[4] = {};
    Cell *pointer_place = nullptr;
    converted_copies = 0;
    ASSERT_EQ(
        soap_id_forward(&s, "#a", &converted, 3, kTypeA, kTypeB, sizeof(Cell), 0, convert_copy),
        &converted);
    // Too small for the copy chain: goes through soap_fcopy.
    ASSERT_EQ(soap_id_forward(&s, "#s", small, 0, kTypeA, kTypeA, sizeof small, 0, nullptr), small);
    // A place one pointer level deeper receives a pointer to the object.
    ASSERT_EQ(
        soap_id_forward(&s, "#a", &pointer_place, 0, kTypeA, kTypeA, sizeof(Cell), 1, soap_fcopy),
        &pointer_place);
    soap_id_enter(&s, "#a", &a, kTypeA, sizeof a, 0, nullptr, nullptr, nullptr);
    char source[4] = {'a', 'b', 'c', 0};
    soap_id_enter(&s, "#s", source, kTypeA, sizeof source, 0, nullptr, nullptr, nullptr);
    ASSERT_EQ(soap_resolve(&s), STATUS_OK);
    EXPECT_EQ(converted_copies, 1);
    EXPECT_EQ(converted, 40);
    EXPECT_STREQ(small, "abc");
    EXPECT_EQ(pointer_place, &a);
    EXPECT_EQ(s.id_table[soap_hash("#a")]->forward_list, nullptr);
    soap_end(&s);
}

TEST_F(IdTableTest, LongChainOfCopiesIsServedInOrder) {
    // x[i] is a copy of x[i + 1]; every x[i] also carries an id. The
    // entries are entered so that table order is the worst order.
    struct soap s;
    constexpr int kCount = 100000;
    std::vector<Cell> x(kCount + 1);
    char key[32], next[32];
    for (int i = 0; i <= kCount; i++) {
        snprintf(key, sizeof key, "#c%d", i);
        ASSERT_NE(soap_id_enter(&s, key, &x[i], kTypeA, sizeof(Cell), 0, nullptr, nullptr, nullptr),
                  nullptr);
        if (i < kCount) {
            snprintf(next, sizeof next, "#c%d", i + 1);
            ASSERT_NE(soap_id_forward(&s, next, &x[i], 0, kTypeA, kTypeA, sizeof(Cell), 0, nullptr),
                      nullptr);
        }
    }
    x[kCount] = {99, 98};
    ASSERT_EQ(soap_resolve(&s), STATUS_OK);
    for (int i = 0; i <= kCount; i++) {
        ASSERT_EQ(x[i].value, 99) << i;
        ASSERT_EQ(x[i].extra, 98) << i;
    }
}

TEST_F(IdTableTest, CopiesWaitingOnEachOtherAreLeftUndone) {
    struct soap s;
    Cell a = {1, 1}, b = {2, 2}, c = {};
    soap_id_enter(&s, "#a", &a, kTypeA, sizeof a, 0, nullptr, nullptr, nullptr);
    soap_id_enter(&s, "#b", &b, kTypeA, sizeof b, 0, nullptr, nullptr, nullptr);
    soap_id_forward(&s, "#b", &a, 0, kTypeA, kTypeA, sizeof a, 0, nullptr);
    soap_id_forward(&s, "#a", &b, 0, kTypeA, kTypeA, sizeof b, 0, nullptr);
    // c does not depend on the cycle... but its source does.
    soap_id_forward(&s, "#a", &c, 0, kTypeA, kTypeA, sizeof c, 0, nullptr);
    EXPECT_EQ(soap_resolve(&s), STATUS_OK);
    EXPECT_EQ(a.extra, 1);
    EXPECT_EQ(b.extra, 2);
    EXPECT_EQ(c.extra, 0);
}

TEST_F(IdTableTest, AllocationFailuresAreClean) {
    for_each_allocation_failure([](long) {
        struct soap s;
        Cell objects[8] = {};
        Cell *slots[8] = {};
        Cell copies[8] = {};
        Cell **deep = nullptr;
        char key[16];
        bool failed = false;
        for (int i = 0; i < 8 && !failed; i++) {
            snprintf(key, sizeof key, "#%d", i);
            failed =
                !soap_id_lookup(&s, key, reinterpret_cast<void **>(&slots[i]), kTypeA, sizeof(Cell),
                                0) ||
                !soap_id_forward(&s, key, &copies[i], 0, kTypeA, kTypeA, sizeof(Cell), 0,
                                 i % 2 ? soap_fcopy : nullptr) ||
                !soap_id_enter(&s, key, i % 3 ? &objects[i] : nullptr, kTypeA, sizeof(Cell), 0,
                               nullptr, nullptr, nullptr) ||
                !soap_id_lookup(&s, key, reinterpret_cast<void **>(&deep), kTypeA, sizeof(Cell), 1);
        }
        if (!failed) failed = soap_resolve(&s) != STATUS_OK;
        if (failed) {
            EXPECT_EQ(s.status, STATUS_OUT_OF_MEMORY);
        }
        soap_end(&s);
        return failed;
    });
}

}  // namespace
