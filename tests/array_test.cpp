// SOAP-encoded array sizes, offsets and positions.
#include <string.h>

#include <string>

#include "convert_fixture.h"

namespace {

using Arrays = ConvertContext;

// A count of zero gives the first size, the same as a count of one: the first element is read
// whatever the count says, so a caller must pass at least one size.
TEST_F(Arrays, SizeIsTheProduct) {
    int a[] = {2, 3, 4};
    EXPECT_EQ(soap_size(a, 3), 24);
    EXPECT_EQ(soap_size(a, 1), 2);
    EXPECT_EQ(soap_size(a, 0), 2);
}

TEST_F(Arrays, GetSizeWithAndWithoutOffsets) {
    struct size_case {
        const char *sizes;
        const char *offsets;
        int count;
        int offset;
    };
    // The count is the product of the sizes less the flattened offset: "[2,3]" with "[1,0]" starts
    // at 1*3+0 = 3 and leaves 6-3 = 3. An offset equal to the size leaves 0, a valid empty rest,
    // while -1 is kept for refusals. 65536*65536 is 2^32, which would wrap to 0 in 32 bits and
    // pass for an empty array.
    static const size_case cases[] = {
        {"[2,3]", nullptr, 6, 0},
        {"[2,3]", "[1,0]", 3, 3},
        {"[2,3]", "", 6, 0},
        {"[5]", "[2]", 3, 2},
        {"[5]", "[5]", 0, 5},
        {"2 3", nullptr, 6, 0},  // SOAP 1.2 arraySize
        {"[100000]", nullptr, 100000, 0},
        {"[1000,1000]", nullptr, -1, 0},    // more than an array may hold
        {"[65536,65536]", nullptr, -1, 0},  // a product that wraps 32 bits
        {"[99999999999999999999]", nullptr, -1, 0},
        {"[-1]", nullptr, -1, 0},
        {"[2,-3]", nullptr, -1, 0},
        {"[]", nullptr, -1, 0},
        {"[2,]", nullptr, -1, 0},
        {"", nullptr, -1, 0},
        {"[5]", "[-1]", -1, 0},
        {"[5]", "[6]", -1, 0},  // offset beyond the end
        {"[5]", "[99999999999999]", -1, 0},
        {"[2,3]", "[999999,999999]", -1, 0},
    };
    for (const size_case &c : cases) {
        // No row expects -7, so a successful call that forgets to store the offset fails the check
        // below.
        int offset = -7;
        EXPECT_EQ(soap_getsize(c.sizes, c.offsets, &offset), c.count)
            << c.sizes << " " << (c.offsets ? c.offsets : "-");
        // After a refusal the offset is not compared; the 0 in those rows is only filler.
        if (c.count >= 0) {
            EXPECT_EQ(offset, c.offset) << c.sizes;
        }
    }
    int offset;
    EXPECT_EQ(soap_getsize(nullptr, nullptr, &offset), -1);
}

TEST_F(Arrays, GetSizesFillsTheCallersArrayOnly) {
    struct sizes_case {
        const char *text;
        int dims;
        int product;
        int sizes[3];
    };
    static const sizes_case cases[] = {
        {"xsd:int[][2,3]", 2, 6, {2, 3}},
        {"xsd:int[2,3]", 2, 6, {2, 3}},
        {"xsd:int[7]", 1, 7, {7}},
        {"xsd:int[2,3,4]", 3, 24, {2, 3, 4}},
        {"2 3", 2, 6, {2, 3}},
        {"xsd:int[1,2,3]", 2, -1, {}},  // more sizes than the array holds
        {"xsd:int[1,2,3]", 0, -1, {}},
        {"xsd:int[-2,3]", 2, -1, {}},
        {"xsd:int[1000,1000]", 2, -1, {}},
        {"", 2, -1, {}},
    };
    for (const sizes_case &c : cases) {
        // Guard cells on both sides catch a write outside the array.
        int cells[5] = {-9, -9, -9, -9, -9};
        EXPECT_EQ(soap_getsizes(c.text, cells + 1, c.dims), c.product) << c.text;
        EXPECT_EQ(cells[0], -9) << c.text;
        // The cell just past the caller's array moves with dims. With dims 0 it is cells[1], so
        // not even one size may be stored; with dims 3 it is cells[4], the last cell.
        EXPECT_EQ(cells[c.dims + 1], -9) << c.text;
        if (c.product >= 0) {
            for (int i = 0; i < c.dims; i++) EXPECT_EQ(cells[i + 1], c.sizes[i]) << c.text;
        }
    }
    // Thousands of sizes against a small array.
    std::string many = "xsd:int[";
    // 5001 sizes whose product is just 1, so the refusal has to come from their number and not
    // from a product that is too large.
    for (int i = 0; i < 5000; i++) many += "1,";
    many += "1]";
    int cells[4] = {-9, -9, -9, -9};
    EXPECT_EQ(soap_getsizes(many.c_str(), cells + 1, 2), -1);
    EXPECT_EQ(cells[0], -9);
    EXPECT_EQ(cells[3], -9);
}

TEST_F(Arrays, OffsetsAndPositions) {
    int sizes[] = {3, 4};
    int offsets[2] = {-1, -1};
    // Row-major position: 2*4+1 = 9, where the 4 is the second size.
    EXPECT_EQ(soap_getoffsets("[2,1]", sizes, offsets, 2), 9);
    EXPECT_EQ(offsets[0], 2);
    EXPECT_EQ(offsets[1], 1);
    EXPECT_EQ(soap_getoffsets("[1]", sizes, nullptr, 1), 1);
    EXPECT_EQ(soap_getoffsets("[1,2,3]", sizes, offsets, 2), 6);  // extra indices ignored
    EXPECT_EQ(soap_getoffsets("", sizes, offsets, 2), 0);
    EXPECT_EQ(soap_getoffsets(nullptr, sizes, offsets, 2), 0);
    EXPECT_EQ(soap_getoffsets("[-1,0]", sizes, offsets, 2), -1);
    int huge[] = {2000000000, 2000000000};
    // Each index is below its size, yet the position is about 4*10^18: it fits 64 bits but not an
    // int, so it must be refused rather than truncated.
    EXPECT_EQ(soap_getoffsets("[1999999999,1999999999]", huge, nullptr, 2), -1);
    EXPECT_EQ(soap_getoffsets("[99999999999999999999,0]", sizes, nullptr, 2), -1);
}

// A sparse array read back into its slots from the positions of its items.
TEST_F(Arrays, SparseItemsLandInTheirSlots) {
    int sizes[2];
    ASSERT_EQ(soap_getsizes("xsd:string[2,3]", sizes, 2), 6);
    const char *slots[6] = {};
    static const struct {
        const char *position;
        const char *value;
    } items[] = {{"[1,2]", "last"},
                 {"[0,0]", "first"},
                 {"[1,0]", "middle"},
                 {"[2,0]", "x"},
                 {"[0,-1]", "y"}};
    for (const auto &item : items) {
        int at = soap_getoffsets(item.position, sizes, nullptr, 2);
        // "[1,2]" lands at 1*3+2 = 5, the last slot. "[2,0]" works out to 2*3+0 = 6, one past the
        // end, and "[0,-1]" is negative; the caller's own range check is what keeps such items out
        // of slots.
        if (at >= 0 && at < 6) slots[at] = item.value;
    }
    EXPECT_STREQ(slots[0], "first");
    EXPECT_STREQ(slots[3], "middle");
    EXPECT_STREQ(slots[5], "last");
    EXPECT_EQ(slots[1], nullptr);
}

TEST_F(Arrays, PutSizesAndOffsets) {
    int sizes[] = {2, 3};
    int offsets[] = {1, 0};
    s.soap_version = 1;
    EXPECT_STREQ(soap_putsizes(&s, "xsd:int", sizes, 2), "xsd:int[2,3]");
    EXPECT_STREQ(soap_putsize(&s, "xsd:int", 5), "xsd:int[5]");
    // Each offset is added to its size before writing: 2+1 and 3+0 give [3,3].
    EXPECT_STREQ(soap_putsizesoffsets(&s, "xsd:int", sizes, offsets, 2), "xsd:int[3,3]");
    EXPECT_EQ(soap_putsizes(&s, nullptr, sizes, 2), nullptr);
    s.soap_version = 2;
    EXPECT_STREQ(soap_putsizes(&s, "xsd:int", sizes, 2), "xsd:int[2 3");
    EXPECT_STREQ(soap_putoffsets(&s, offsets, 2), "[1,0]");
    EXPECT_STREQ(soap_putoffset(&s, 4), "[4]");
    // Written and read back.
    s.soap_version = 1;
    int back[2];
    EXPECT_EQ(soap_getsizes(soap_putsizes(&s, "xsd:int", sizes, 2), back, 2), 6);
    EXPECT_EQ(back[0], 2);
    EXPECT_EQ(back[1], 3);
}

TEST_F(Arrays, BuiltTextsStayInTheirBuffers) {
    std::string type(2000, 't');
    int sizes[300];
    // Ten digits per size, so 300 of them need over 3000 characters. The three calls overflow
    // after a long type name, after a short one, and with no type at all; each text must be cut to
    // leave one byte for the terminator.
    for (int &v : sizes) v = 2147483647;
    const char *t = soap_putsizes(&s, type.c_str(), sizes, 300);
    EXPECT_EQ(strlen(t), (size_t)SOAP_TEXT_BUFFER_SIZE - 1);
    t = soap_putsizes(&s, "xsd:int", sizes, 300);
    EXPECT_EQ(strlen(t), (size_t)SOAP_TEXT_BUFFER_SIZE - 1);
    t = soap_putoffsets(&s, sizes, 300);
    EXPECT_EQ(strlen(t), (size_t)SOAP_TEXT_BUFFER_SIZE - 1);
}

}  // namespace
