// The pointer table keeps finding every entry however many there are, also
// when its address index cannot grow.
#include "test_support.h"

namespace {

using PointerIndexTest = LeakCheck;

constexpr int kObjects = 5000;

// Enters kObjects addresses under two types and checks every lookup; returns
// false when an entry itself could not be made.
bool enter_and_find(struct soap *s, const char *objects) {
    int number = s->id_counter;  // entries are numbered on from here
    for (int type = 1; type <= 2; type++)
        for (int i = 0; i < kObjects; i++)
            if (soap_reference(s, objects + i * 8, type) != 0) return false;
    for (int type = 1; type <= 2; type++) {
        for (int i = 0; i < kObjects; i++) {
            struct pointer_entry *e;
            EXPECT_EQ(soap_pointer_lookup(s, objects + i * 8, type, &e), ++number);
            EXPECT_NE(e, nullptr);
            EXPECT_EQ(soap_reference(s, objects + i * 8, type), MARK_SHARED);
        }
    }
    struct pointer_entry *e;
    EXPECT_EQ(soap_pointer_lookup(s, objects + kObjects * 8, 1, &e), 0);
    EXPECT_EQ(e, nullptr);
    EXPECT_EQ(soap_pointer_lookup(s, objects, 3, &e), 0);
    return true;
}

TEST_F(PointerIndexTest, ManyEntriesFoundByAddressAndType) {
    static char objects[(kObjects + 1) * 8];
    struct soap s;
    ASSERT_TRUE(enter_and_find(&s, objects));
    soap_end(&s);
    // A second message starts with an empty table.
    struct pointer_entry *e;
    EXPECT_EQ(soap_pointer_lookup(&s, objects, 1, &e), 0);
    ASSERT_TRUE(enter_and_find(&s, objects));
}

TEST_F(PointerIndexTest, LookupsStayRightWhenTheIndexCannotGrow) {
    static char objects[(kObjects + 1) * 8];
    // Fail one allocation at a time: either an entry block (the reference
    // reports it) or an index growth (lookups fall back on the lists).
    for (long n = 1; n <= 40; n++) {
        struct soap s;
        tarn_fail_after(n, 0);
        bool completed = enter_and_find(&s, objects);
        tarn_fail_after(0, 0);
        if (!completed) {
            EXPECT_EQ(s.status, STATUS_OUT_OF_MEMORY);
        }
        soap_end(&s);
    }
}

TEST_F(PointerIndexTest, NewestEntryOfTheSameKeyWins) {
    struct soap s;
    struct {
        int *ptr;
        int32_t size[1];
    } a1 = {nullptr, {4}}, a2 = {nullptr, {2}};
    // An array entry is found by its record's address only when its data
    // pointer leads to the same list: here the data pointer is that address.
    a1.ptr = a2.ptr = reinterpret_cast<int *>(&a1);
    // The same record address entered twice as arrays of different sizes.
    ASSERT_EQ(soap_array_reference(&s, &a1, reinterpret_cast<struct array_record *>(&a1), 1, 7), 0);
    a1.size[0] = 2;
    struct pointer_entry *e1, *e2;
    int n1 = soap_pointer_enter(&s, &a1, reinterpret_cast<struct array_record *>(&a2), 1, 7, &e1);
    ASSERT_NE(n1, 0);
    EXPECT_EQ(soap_pointer_lookup(&s, &a1, 7, &e2), n1);
    EXPECT_EQ(e2, e1);
}

}  // namespace
