// Managed memory, class instances, blocks and the label buffer.
#include <string.h>

#include "test_support.h"

namespace {

using MemoryTest = LeakCheck;

// The test's view of the record that allocation_chain points to. It sits behind the usable bytes
// of a block, and its field order must match the real one.
struct Trailer {
    void *next;
    uint64_t size;
};

// Two requests for zero bytes return the same non-null address, and neither adds a block to the
// chain.
TEST_F(MemoryTest, ZeroSizeIsSharedEmptyText) {
    struct soap s;
    void *a = soap_malloc(&s, 0);
    void *b = soap_malloc(&s, 0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(s.allocation_chain, nullptr);
    soap_dealloc(&s, a);  // not in the chain: nothing released
    soap_end(&s);
}

// A request for 13 bytes is rounded up to 16, so the trailer starts at p + 16 and records 16, not
// 13. Its next is null because this is the first block.
TEST_F(MemoryTest, SizeIsRoundedAndTrailerFollows) {
    struct soap s;
    char *p = static_cast<char *>(soap_malloc(&s, 13));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(s.id_object_allocated, 1);
    Trailer *t = static_cast<Trailer *>(s.allocation_chain);
    EXPECT_EQ(reinterpret_cast<char *>(t), p + 16);
    EXPECT_EQ(t->size, 16u);
    EXPECT_EQ(t->next, nullptr);
    memset(p, 'x', 16);  // all 16 usable bytes belong to the block
    soap_end(&s);
    EXPECT_EQ(s.allocation_chain, nullptr);
}

// Without a context there is no chain to hold the block, so the caller must release it with
// SM_free.
TEST_F(MemoryTest, NullContextGivesUnmanagedBlock) {
    void *p = soap_malloc(nullptr, 13);
    ASSERT_NE(p, nullptr);
    SM_free(p);
    soap_dealloc(nullptr, p);  // no context: nothing happens
}

TEST_F(MemoryTest, StrdupCopiesIncludingNul) {
    struct soap s;
    EXPECT_EQ(soap_strdup(&s, nullptr), nullptr);
    char *p = soap_strdup(&s, "hello");
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p, "hello");
    soap_end(&s);
}

TEST_F(MemoryTest, DeallocOneBlockKeepsRecords) {
    struct soap s;
    char *a = static_cast<char *>(soap_malloc(&s, 10));
    char *b = static_cast<char *>(soap_malloc(&s, 20));
    char *c = static_cast<char *>(soap_malloc(&s, 30));
    struct SOAP_ENV__Fault f;
    s.fault_record = &f;
    s.soap_action = "x";
    soap_dealloc(&s, b);  // a block in the middle of the chain
    EXPECT_EQ(s.fault_record, &f);
    EXPECT_STREQ(s.soap_action, "x");
    // With b gone the chain holds a and c. This removes one end of it, and the next call removes
    // the sole block left.
    soap_dealloc(&s, a);
    soap_dealloc(&s, c);
    EXPECT_EQ(s.allocation_chain, nullptr);
}

// Unlike the release of one known block, an unknown address or null also resets the context's
// record and string pointers. The values set here are stack objects and literals, so the call may
// clear the pointers but must not free what they point to.
TEST_F(MemoryTest, DeallocUnknownOrAllForgetsManagedRecords) {
    struct soap s;
    struct SOAP_ENV__Fault f;
    struct SOAP_ENV__Header h;
    int unknown;
    // Null comes second because it is the call that releases the whole chain; the chain is checked
    // after the loop.
    for (void *p : {static_cast<void *>(&unknown), static_cast<void *>(nullptr)}) {
        soap_malloc(&s, 8);
        s.fault_record = &f;
        s.header_record = &h;
        s.soap_action = "a";
        s.http_user = "u";
        s.http_password = "p";
        s.auth_realm = "r";
        s.mime_boundary = const_cast<char *>("b");
        soap_dealloc(&s, p);
        EXPECT_EQ(s.fault_record, nullptr);
        EXPECT_EQ(s.header_record, nullptr);
        EXPECT_EQ(s.soap_action, nullptr);
        EXPECT_EQ(s.http_user, nullptr);
        EXPECT_EQ(s.http_password, nullptr);
        EXPECT_EQ(s.auth_realm, nullptr);
        EXPECT_EQ(s.mime_boundary, nullptr);
    }
    EXPECT_EQ(s.allocation_chain, nullptr);
}

TEST_F(MemoryTest, UnlinkTakesBlockOutOfCare) {
    struct soap s;
    char *p = soap_strdup(&s, "mine now");
    // A second block stays managed, so soap_end still has something to release after p has left
    // the chain.
    soap_malloc(&s, 8);
    soap_unlink(&s, p);
    soap_end(&s);
    EXPECT_STREQ(p, "mine now");  // still valid: the caller owns it
    SM_free(p);
    soap_unlink(&s, nullptr);
    soap_unlink(nullptr, p);
    int unknown;
    soap_unlink(&s, &unknown);
}

struct Counted {
    // Counts callback runs, not objects: deleting an array of three adds one. It is shared by the
    // tests, so those that use it reset it first.
    static int deletes;
    int id;
};
int Counted::deletes = 0;

// A negative size marks a single object, any other size an array. The form of delete must match
// the new that made the object.
void delete_counted(struct soap_clist *c) {
    Counted::deletes++;
    if (c->size < 0)
        delete static_cast<Counted *>(c->object);
    else
        delete[] static_cast<Counted *>(c->object);
}

// The newest record is found first. Deleting a runs the lambda, which adds 100 and frees nothing.
// Unlinking then drops the older record of a without a callback, and the null call deletes what
// remains, the array b, giving 101. The object a survives, so the test deletes it at the end.
// Without the unlink, a would be deleted twice.
TEST_F(MemoryTest, DeleteCallsCallbackOfFirstMatchOnly) {
    struct soap s;
    Counted::deletes = 0;
    Counted *a = new Counted{1};
    Counted *b = new Counted[3];
    ASSERT_NE(soap_link(&s, a, 99, -1, delete_counted), nullptr);
    ASSERT_NE(soap_link(&s, b, 99, 3, delete_counted), nullptr);
    // A second record naming the same object: only the first match goes.
    ASSERT_NE(soap_link(&s, a, 99, -1, [](struct soap_clist *) { Counted::deletes += 100; }),
              nullptr);
    soap_delete(&s, a);
    EXPECT_EQ(Counted::deletes, 100);
    soap_unlink(&s, a);  // forget the other record without deleting
    soap_delete(&s, nullptr);
    EXPECT_EQ(Counted::deletes, 101);
    EXPECT_EQ(s.instance_list, nullptr);
    delete a;
}

// soap_end drops the instance records without running their callbacks, so the object still belongs
// to the test. Code that wants the callbacks must call soap_delete before.
TEST_F(MemoryTest, EndForgetsInstancesWithoutDeletingThem) {
    struct soap s;
    Counted::deletes = 0;
    Counted *a = new Counted{1};
    soap_link(&s, a, 1, -1, delete_counted);
    soap_end(&s);
    EXPECT_EQ(Counted::deletes, 0);
    EXPECT_EQ(s.instance_list, nullptr);
    delete a;
}

// The object is not a block in the allocation chain, so the call goes on to the instance list and
// runs the callback. That frees a, hence no delete here.
TEST_F(MemoryTest, DeallocPassesUnknownPointerToDelete) {
    struct soap s;
    Counted::deletes = 0;
    Counted *a = new Counted{1};
    soap_link(&s, a, 1, -1, delete_counted);
    soap_dealloc(&s, a);
    EXPECT_EQ(Counted::deletes, 1);
}

TEST_F(MemoryTest, FcopyCopiesBytes) {
    char src[5] = "abcd", dst[5] = {0};
    soap_fcopy(nullptr, 1, 1, dst, 0, src, 5);
    EXPECT_STREQ(dst, "abcd");
}

// Each tarn_fail_after(1, 0) is used up by one failed allocation, so it is set again before each
// call that should fail.
TEST_F(MemoryTest, OutOfMemory) {
    struct soap s;
    tarn_fail_after(1, 0);
    EXPECT_EQ(soap_malloc(&s, 10), nullptr);
    EXPECT_EQ(s.status, STATUS_OUT_OF_MEMORY);
    tarn_fail_after(1, 0);
    EXPECT_EQ(soap_strdup(&s, "x"), nullptr);
    tarn_fail_after(1, 0);
    EXPECT_EQ(soap_link(&s, &s, 1, -1, nullptr), nullptr);
    // No failure is armed here: the size itself must be refused. Rounding SIZE_MAX up would wrap
    // to a tiny number and yield a block far too small.
    EXPECT_EQ(soap_malloc(&s, SIZE_MAX), nullptr);  // rounding would wrap
    EXPECT_EQ(s.status, STATUS_OUT_OF_MEMORY);
}

// ---- Blocks ----

using BlockTest = LeakCheck;

TEST_F(BlockTest, PiecesAreSavedInPushOrder) {
    struct soap s;
    ASSERT_EQ(soap_new_block(&s), STATUS_OK);
    const char *texts[] = {"abc", "defgh", "ijklmno"};
    for (const char *t : texts) {
        char *p = static_cast<char *>(soap_push_block(&s, strlen(t)));
        ASSERT_NE(p, nullptr);
        memcpy(p, t, strlen(t));
    }
    // 3 + 5 + 7 bytes. The terminators were not pushed, so the saved text has none and is compared
    // with memcmp.
    EXPECT_EQ(s.block_stack->total, 15u);
    // With a null destination the result is a managed block, released by soap_end. Saving also
    // ends the open block.
    char *saved = soap_save_block(&s, nullptr, 0);
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(memcmp(saved, "abcdefghijklmno", 15), 0);
    EXPECT_EQ(s.block_stack, nullptr);
    soap_end(&s);
}

TEST_F(BlockTest, SaveIntoGivenDestination) {
    struct soap s;
    char dest[8] = {0};
    soap_new_block(&s);
    memcpy(soap_push_block(&s, 4), "wxyz", 4);
    EXPECT_EQ(soap_save_block(&s, dest, 0), dest);
    EXPECT_EQ(memcmp(dest, "wxyz", 4), 0);
    EXPECT_EQ(s.allocation_chain, nullptr);  // nothing managed was needed
}

// Null from a save is not always a failure: with no pieces and no destination there is nothing to
// return, and the status stays OK. A piece of zero bytes with a destination returns that
// destination.
TEST_F(BlockTest, EmptyBlockSavesToGivenDestinationWithoutStatus) {
    struct soap s;
    char dest[1];
    soap_new_block(&s);
    EXPECT_EQ(soap_save_block(&s, nullptr, 0), nullptr);
    soap_new_block(&s);
    soap_push_block(&s, 0);
    EXPECT_EQ(soap_save_block(&s, dest, 0), dest);
    EXPECT_EQ(s.status, STATUS_OK);
    EXPECT_EQ(s.block_stack, nullptr);
}

TEST_F(BlockTest, SizePopAndWalk) {
    struct soap s;
    soap_new_block(&s);
    soap_push_block(&s, 10);
    // Resizes the latest piece from 10 to 2 bytes, and the total follows. Pushing 5 gives 7,
    // popping that piece gives 2 again.
    EXPECT_EQ(soap_size_block(&s, 2), 2u);
    soap_push_block(&s, 5);
    EXPECT_EQ(s.block_stack->total, 7u);
    soap_pop_block(&s);
    EXPECT_EQ(s.block_stack->total, 2u);
    memcpy(soap_push_block(&s, 3), "xyz", 3);
    // The walk goes in push order, and soap_block_size reports the piece the walk stands on: 2
    // bytes, then 3. Past the last piece, repeated calls keep returning null.
    char *first = soap_first_block(&s);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(soap_block_size(&s), 2u);
    char *second = soap_next_block(&s);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(soap_block_size(&s), 3u);
    EXPECT_EQ(memcmp(second, "xyz", 3), 0);
    EXPECT_EQ(soap_next_block(&s), nullptr);
    EXPECT_EQ(soap_next_block(&s), nullptr);
    soap_end_block(&s);
    soap_end_block(&s);  // nothing open: no harm
}

// Blocks stack: the inner one is on top with its own total, and the outer total of 100 is
// untouched by the inner push.
TEST_F(BlockTest, NestedBlocksAndFreeEndsAll) {
    struct soap s;
    soap_new_block(&s);
    soap_push_block(&s, 100);
    soap_new_block(&s);
    soap_push_block(&s, 50);
    EXPECT_EQ(s.block_stack->total, 50u);
    EXPECT_EQ(s.block_stack->next->total, 100u);
    soap_free(&s);
    EXPECT_EQ(s.block_stack, nullptr);
}

// Saving with 1 as last argument copies the pieces and shifts addresses that point into them. Here
// offset 8 becomes dest + 8 and offset 16 becomes dest + 16, while addresses outside the piece
// stay as they are.
TEST_F(BlockTest, RelocationMovesIdReferencesIntoPieces) {
    struct soap s;
    soap_new_block(&s);
    char *piece = static_cast<char *>(soap_push_block(&s, 32));
    memset(piece, 0, 32);
    char *outside = static_cast<char *>(soap_malloc(&s, 8));
    // An id entry whose object lies at offset 8 of the piece, one whose
    // object lies elsewhere, and a waiting pointer location in the piece
    // chained to one outside it.
    struct id_entry *e1 = soap_enter(&s, "#a");
    struct id_entry *e2 = soap_enter(&s, "#b");
    ASSERT_NE(e1, nullptr);
    ASSERT_NE(e2, nullptr);
    e1->object = piece + 8;
    e2->object = outside;
    // Null ends the chain of waiting places, which runs from the slot in the piece to this one.
    void *outside_slot = nullptr;
    void **in_piece_slot = reinterpret_cast<void **>(piece + 16);
    *in_piece_slot = &outside_slot;  // next waiting place, outside the piece
    e1->link_chain = in_piece_slot;
    char *dest = soap_save_block(&s, nullptr, 1);
    ASSERT_NE(dest, nullptr);
    EXPECT_EQ(e1->object, dest + 8);
    EXPECT_EQ(e2->object, outside);
    EXPECT_EQ(e1->link_chain, dest + 16);
    EXPECT_EQ(*reinterpret_cast<void **>(dest + 16), &outside_slot);
    soap_end(&s);
}

TEST_F(BlockTest, RelocationMovesPendingAttachmentSlots) {
    struct soap s;
    struct Holder {
        char *data;
        int32_t size;
        char *type;
        char *options;
    };
    soap_new_block(&s);
    Holder *h = static_cast<Holder *>(soap_push_block(&s, sizeof(Holder)));
    // Goes into the context's list and is not released by the test itself, so it comes from
    // SM_alloc and not from the stack.
    struct pending_reference *x =
        static_cast<struct pending_reference *>(SM_alloc(sizeof(struct pending_reference)));
    memset(x, 0, sizeof *x);
    x->data_slot = &h->data;
    x->size_slot = &h->size;
    x->type_slot = &h->type;
    x->options_slot = &h->options;
    s.xop_list = x;
    // The four slots are addresses of fields inside the piece. If one were not moved, a later
    // write through it would land in released memory.
    Holder *dest = reinterpret_cast<Holder *>(soap_save_block(&s, nullptr, 1));
    ASSERT_NE(dest, nullptr);
    EXPECT_EQ(x->data_slot, &dest->data);
    EXPECT_EQ(x->size_slot, &dest->size);
    EXPECT_EQ(x->type_slot, &dest->type);
    EXPECT_EQ(x->options_slot, &dest->options);
    soap_end(&s);
}

TEST_F(BlockTest, OutOfMemory) {
    struct soap s;
    tarn_fail_after(1, 0);
    EXPECT_EQ(soap_new_block(&s), STATUS_OUT_OF_MEMORY);
    EXPECT_EQ(s.status, STATUS_OK);  // returned, not stored
    ASSERT_EQ(soap_new_block(&s), STATUS_OK);
    tarn_fail_after(1, 0);
    EXPECT_EQ(soap_push_block(&s, 10), nullptr);
    EXPECT_EQ(s.status, STATUS_OUT_OF_MEMORY);
    // Reset so that the status checked after the save can only come from the save.
    s.status = STATUS_OK;
    soap_push_block(&s, 10);
    tarn_fail_after(1, 0);  // the managed destination
    EXPECT_EQ(soap_save_block(&s, nullptr, 0), nullptr);
    EXPECT_EQ(s.status, STATUS_OUT_OF_MEMORY);
    EXPECT_EQ(s.block_stack, nullptr);  // the block ended, pieces released
}

// ---- Label buffer ----

using LabelTest = LeakCheck;

// Lengths of two appends in a row and the capacity expected after both.
struct GrowthCase {
    size_t first, second, capacity;
};

TEST_F(LabelTest, GrowsGeometricallyAndKeepsOneSpareByte) {
    // Capacity starts at 64 and doubles until it exceeds the length. 63 fits in 64, but 64 needs
    // 128 to keep a spare byte. 60 + 10 = 70 also needs 128, and 200 + 300 = 500 fits in 512.
    const GrowthCase cases[] = {
        {10, 0, 64}, {63, 0, 64}, {64, 0, 128}, {100, 0, 128}, {60, 10, 128}, {200, 300, 512},
    };
    for (const GrowthCase &c : cases) {
        struct soap s;
        char text[600];
        memset(text, 'a', sizeof text);
        ASSERT_EQ(soap_append_lab(&s, text, c.first), STATUS_OK);
        ASSERT_EQ(soap_append_lab(&s, text, c.second), STATUS_OK);
        EXPECT_EQ(s.label_capacity, c.capacity) << c.first << "+" << c.second;
        EXPECT_EQ(s.label_index, c.first + c.second);
        EXPECT_LT(s.label_index, s.label_capacity);
    }
}

// A thousand single bytes cross the capacities 64, 128, 256 and 512, so the text must be carried
// over at each growth.
TEST_F(LabelTest, ContentSurvivesGrowth) {
    struct soap s;
    char expected[1000];
    for (int i = 0; i < 1000; i++) {
        char c = static_cast<char>('a' + i % 26);
        expected[i] = c;
        ASSERT_EQ(soap_append_lab(&s, &c, 1), STATUS_OK);
    }
    EXPECT_EQ(memcmp(s.label_buffer, expected, 1000), 0);
    // Storing replaces the text where appending extends it: the index falls from 1000 to 2.
    ASSERT_EQ(soap_store_lab(&s, "xy", 2), STATUS_OK);
    EXPECT_EQ(s.label_index, 2u);
    EXPECT_EQ(memcmp(s.label_buffer, "xy", 2), 0);
}

// Null text reserves space for the given length, but the index stays 0 because nothing was
// written.
TEST_F(LabelTest, NullTextOnlyMakesRoom) {
    struct soap s;
    ASSERT_EQ(soap_store_lab(&s, nullptr, 100), STATUS_OK);
    EXPECT_EQ(s.label_index, 0u);
    EXPECT_GT(s.label_capacity, 100u);
}

TEST_F(LabelTest, FailedGrowthLeavesNoBufferToWriteThrough) {
    struct soap s;
    ASSERT_EQ(soap_append_lab(&s, "abc", 3), STATUS_OK);
    // Adding 100 to the 3 bytes held exceeds 64 and forces a growth, which fails. The old text is
    // lost too. Capacity must drop to 0 with the buffer: if it stayed at 64, the next one-byte
    // append would seem to fit and write through null.
    tarn_fail_after(1, 0);
    char big[100] = {0};
    EXPECT_EQ(soap_append_lab(&s, big, 100), STATUS_OUT_OF_MEMORY);
    EXPECT_EQ(s.status, STATUS_OUT_OF_MEMORY);
    EXPECT_EQ(s.label_buffer, nullptr);
    EXPECT_EQ(s.label_capacity, 0u);
    EXPECT_EQ(s.label_index, 0u);
    // A later append starts afresh.
    ASSERT_EQ(soap_append_lab(&s, "z", 1), STATUS_OK);
    EXPECT_EQ(s.label_index, 1u);
    EXPECT_EQ(s.label_buffer[0], 'z');
}

TEST_F(LabelTest, HostileLengthIsRefused) {
    struct soap s;
    ASSERT_EQ(soap_append_lab(&s, "abc", 3), STATUS_OK);
    // 3 + (SIZE_MAX - 1) wraps around to 1, which would seem to fit in the 64 bytes present. The
    // length must be refused before such a sum is relied on.
    EXPECT_EQ(soap_append_lab(&s, nullptr, SIZE_MAX - 1), STATUS_OUT_OF_MEMORY);
}

}  // namespace
